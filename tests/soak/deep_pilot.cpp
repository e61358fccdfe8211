/*
 * Chooses one action per call by descending a fixed order of needs: heal, fight an adjacent
 * monster, eat, rest, then travel. No state is kept here between calls, so each choice is made
 * afresh from the game passed in. A need that can't be met, such as hunger with no food in the
 * pack, falls through to the next one, and gs.DemoMove() is the last resort.
 */
#include "soak/deep_pilot.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "game/creatures/autopilot.h"

namespace tirn::soak {

namespace {

Int chebyshev(Position a, Position b) { return std::max(std::abs(a.X - b.X), std::abs(a.Y - b.Y)); }

// The pack letter of the first item that `wanted` accepts.
std::string packLetter(const GameState& gs, bool (*wanted)(const Item&)) {
  const auto& inv = gs.Player.Inventory;
  if (!inv) return "";
  for (Int i = 0; i < Inventory::kSlots; ++i) {
    if (inv->Slots[i] && wanted(*inv->Slots[i])) return std::string(1, static_cast<char>('a' + i));
  }
  return "";
}

bool isFood(const Item& it) { return it.Kind == ItemFood && !it.IsCorpse; }
bool isHealing(const Item& it) {
  return it.Kind == ItemPotion && (it.Effect == EffectHeal || it.Effect == EffectFullHeal);
}

std::optional<Position> orbCell(const Level& level) {
  for (Int y = 0; y < level.Height(); ++y) {
    for (Int x = 0; x < level.Width(); ++x) {
      if (level.At(x, y) == ORB) return Position{x, y};
    }
  }
  return std::nullopt;
}

std::string key(char32_t k) { return std::string(1, static_cast<char>(k)); }

}  // namespace

std::string DeepPilotKeys(GameState& gs) {
  const Player& p = gs.Player;
  const Position here = p.Pos();
  const std::optional<Position> foe = nearestVisibleMonster(gs);
  const bool foeClose = foe && chebyshev(*foe, here) <= 1;

  // Tested before the fight below, so a potion is drunk even with a monster adjacent. With 120
  // maximum hit points this starts at 40, not at 41.
  if (p.HitPoints * 3 <= p.MaxHitPoints) {
    std::string potion = packLetter(gs, isHealing);
    if (!potion.empty()) return "i" + potion;
  }
  if (foeClose) return key(gs.DemoMove());
  if (p.Hunger < 300) {
    std::string food = packLetter(gs, isFood);
    if (!food.empty()) return "i" + food;
  }
  // Rest until nearly whole, unless something is coming (resting needs a fed stomach).
  if (p.HitPoints * 4 < p.MaxHitPoints * 3 && p.Hunger > 100 && !(foe && chebyshev(*foe, here) <= 6)) return ".";

  const Level& level = gs.CurrentLevel;
  if (p.HasOrb) {
    if (here == level.StairUp) return "<";
    // An empty step means no move towards the stairs was offered, so control drops to DemoMove()
    // and a key is still returned.
    if (auto step = demoStep(gs, level.StairUp)) return key(*step);
  } else if (auto orb = orbCell(level)) {
    if (auto step = demoStep(gs, *orb)) return key(*step);
  }
  return key(gs.DemoMove());
}

void GiveHardyKit(GameState& gs) {
  Player& p = gs.Player;
  p.MaxHitPoints = p.HitPoints = 120;
  p.BaseToHit += 6;
  p.BaseAC -= 4;
}

}  // namespace tirn::soak
