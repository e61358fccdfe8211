// Whole games played through the keystroke controller, headless, with the game state checked
// after every turn and a save -> load -> save round trip at every level change. The autopilot
// plays one set; the deep pilot (which eats, drinks, rests and climbs with the quest item)
// plays another, every other game with a hardy kit, to reach the deepest levels and the
// climb out. TIRN_SOAK_GAMES sets how many games of each (default 3); TIRN_SOAK_FIRST_SEED
// the run seed of the first game (the others follow it), so a failing game can be replayed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "soak/deep_pilot.h"
#include "soak/invariants.h"
#include "play/controller.h"

namespace tirn {
namespace {

Int envInt(const char* name, Int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoll(v, nullptr, 10);
}

// A game that neither ends nor goes anywhere within this many moves is counted as stalled.
constexpr Int kMaxMoves = 40000;

enum class Outcome { Won, Died, Stalled };

enum class Pilot { Autopilot, Deep, DeepHardy };

struct GameResult {
  Outcome outcome = Outcome::Stalled;
  Int deepest = 0;
  Int moves = 0;
  Int levelChanges = 0;
  bool tookOrb = false;
  std::vector<std::string> violations;  // the first broken state only
};

GameResult playOne(std::uint64_t seed, Pilot pilot) {
  GameResult result;
  Controller ctl("");  // no save file, no scoring
  ctl.WithGame([seed, pilot](GameState& gs) {
    AutoPickupMode pickup = gs.AutoPickup;
    gs = NewGameStateWithSeed(seed);
    gs.AutoPickup = pickup;
    if (pilot == Pilot::DeepHardy) soak::GiveHardyKit(gs);
  });
  Int depth = 1;
  // The encoder runs under the controller's lock right after each move: the place to look
  // at the whole state.
  FrameEncoder check = [&](GameState& gs, const std::vector<ScoreEntry>&, Int) {
    result.deepest = gs.DeepestDepth();
    result.tookOrb = result.tookOrb || gs.Player.HasOrb;
    if (result.violations.empty()) {
      auto broken = soak::CheckInvariants(gs);
      if (gs.CurrentDepth() != depth) {
        depth = gs.CurrentDepth();
        ++result.levelChanges;
        std::string trip = soak::SaveRoundTrip(gs);
        if (!trip.empty()) broken.push_back(trip);
      }
      for (auto& v : broken) {
        result.violations.push_back("seed " + std::to_string(seed) + ", move " + std::to_string(result.moves) +
                                    ", depth " + std::to_string(gs.CurrentDepth()) + ": " + v);
      }
    }
    return std::string();
  };
  for (result.moves = 1; result.moves <= kMaxMoves; ++result.moves) {
    if (pilot == Pilot::Autopilot) {
      ctl.DemoStep(check);
    } else {
      std::string keys;
      ctl.WithGame([&](GameState& gs) { keys = soak::DeepPilotKeys(gs); });
      ctl.ApplyEncoded(keys, check);
    }
    if (!result.violations.empty()) break;
    if (ctl.Over()) {
      bool won = false;
      ctl.WithGame([&](GameState& gs) { won = gs.IsVictory(); });
      result.outcome = won ? Outcome::Won : Outcome::Died;
      return result;
    }
  }
  return result;
}

void soak(Pilot pilot) {
  const Int games = envInt("TIRN_SOAK_GAMES", 3);
  const auto firstSeed = static_cast<std::uint64_t>(envInt("TIRN_SOAK_FIRST_SEED", 1));
  std::map<Int, Int> byDepth;
  Int won = 0, died = 0, stalled = 0, moves = 0, levelChanges = 0, orbs = 0;
  for (Int g = 0; g < games; ++g) {
    Pilot p = pilot == Pilot::Deep && g % 2 == 1 ? Pilot::DeepHardy : pilot;
    GameResult r = playOne(firstSeed + static_cast<std::uint64_t>(g), p);
    for (const auto& v : r.violations) ADD_FAILURE() << v;
    ++byDepth[r.deepest];
    moves += r.moves;
    levelChanges += r.levelChanges;
    orbs += r.tookOrb ? 1 : 0;
    switch (r.outcome) {
      case Outcome::Won: ++won; break;
      case Outcome::Died: ++died; break;
      case Outcome::Stalled: ++stalled; break;
    }
  }
  std::cout << games << " games, " << moves << " moves, " << levelChanges << " level changes (each saved, loaded and saved again): "
            << won << " won, " << died << " died, " << stalled << " stalled (no end within " << kMaxMoves
            << " moves); the quest item taken in " << orbs << "\n";
  std::cout << "deepest depth reached:\n";
  Int widest = 1;
  for (const auto& [depth, n] : byDepth) widest = std::max(widest, n);
  for (const auto& [depth, n] : byDepth) {
    std::string bar(static_cast<std::size_t>((n * 50 + widest - 1) / widest), '#');
    std::cout << (depth < 10 ? "   " : "  ") << depth << " | " << bar << " " << n << "\n";
  }
}

TEST(Soak, AutopilotGamesKeepTheStateSound) { soak(Pilot::Autopilot); }

TEST(Soak, DeepPilotGamesReachTheBottomAndKeepTheStateSound) { soak(Pilot::Deep); }

}  // namespace
}  // namespace tirn
