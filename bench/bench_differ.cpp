// Bytes a raw terminal receives per turn through the screen differ, against repainting the
// whole frame every turn.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/levels/level_gen.h"
#include "play/session.h"
#include "term/crlf_writer.h"
#include "term/differ.h"
#include "term/screens.h"

namespace tirn {
namespace {

constexpr int kSteps = 200;

// An 80x22 level of rock with one long east-west corridor; the hero starts at its west end.
GameState corridorGame() {
  GameState gs = NewGameStateWithSeed(42);
  Level lv;
  lv.Depth = 1;
  lv.Name = "The Long Corridor";
  lv.Tiles.assign(kMapHeight, std::vector<Tile>(kMapWidth, Tile{WALL}));
  for (Int x = 1; x < kMapWidth - 1; ++x) lv.Set(x, 10, CORRIDOR);
  lv.Seen.assign(kMapHeight, std::vector<bool>(kMapWidth, false));
  gs.levelCache.clear();
  gs.CurrentLevel = lv;
  gs.Player.X = 1;
  gs.Player.Y = 10;
  gs.updateFOV();
  return gs;
}

struct Sent {
  std::size_t whole = 0;
  std::size_t diffed = 0;
  int turns = 0;
};

// Sends one turn's frame both ways, as the raw terminal would receive it.
void sendFrame(const std::string& frame, Differ& d, Sent& sent) {
  StringWriter wholeOut, diffOut;
  CRLFWriter wholeCRLF(wholeOut), diffCRLF(diffOut);
  wholeCRLF.Write(frame);
  diffCRLF.Write(d.Frame(frame));
  sent.whole += wholeOut.data.size();
  sent.diffed += diffOut.data.size();
  ++sent.turns;
}

void report(benchmark::State& state, const Sent& sent) {
  state.counters["whole_bytes_per_turn"] = static_cast<double>(sent.whole) / sent.turns;
  state.counters["diff_bytes_per_turn"] = static_cast<double>(sent.diffed) / sent.turns;
  state.counters["diff_percent_of_whole"] = 100.0 * static_cast<double>(sent.diffed) / static_cast<double>(sent.whole);
}

// Walks the corridor east and back for 200 steps; the first, whole, frame is included.
void BM_DifferCorridorWalk(benchmark::State& state) {
  Sent sent;
  for (auto _ : state) {
    GameState gs = corridorGame();
    Differ d;
    Sent run;
    sendFrame(Render(gs), d, run);
    Int dx = 1;
    for (int step = 0; step < kSteps; ++step) {
      if (!gs.isInBounds(gs.Player.X + dx, gs.Player.Y) || gs.CurrentLevel.At(gs.Player.X + dx, gs.Player.Y) == WALL) {
        dx = -dx;
      }
      gs.MovePlayer(dx, 0);
      sendFrame(Render(gs), d, run);
    }
    sent = run;
  }
  report(state, sent);
}
BENCHMARK(BM_DifferCorridorWalk)->Unit(benchmark::kMillisecond);

// 200 turns of the autopilot on a generated first level: fights, messages, items.
void BM_DifferAutopilotTurns(benchmark::State& state) {
  Sent sent;
  for (auto _ : state) {
    GameState gs = NewGameStateWithSeed(7);
    Differ d;
    Sent run;
    sendFrame(Render(gs), d, run);
    // Each key goes through the real key table; nothing is saved and menus read no more keys.
    KeyReader noKeys(std::make_unique<StringSource>(""));
    DiscardWriter sink;
    Session session(noKeys, sink);
    for (int step = 0; step < kSteps && !gs.IsGameOver(); ++step) {
      session.handleKey(gs, gs.DemoMove(), "");
      sendFrame(Render(gs), d, run);
    }
    sent = run;
  }
  report(state, sent);
}
BENCHMARK(BM_DifferAutopilotTurns)->Unit(benchmark::kMillisecond);

// The differ alone over 200 pre-rendered autopilot frames: what a telnet session pays per
// turn to find and write the change, without rendering or playing the turn.
void BM_DifferOnlyAutopilotFrames(benchmark::State& state) {
  GameState gs = NewGameStateWithSeed(7);
  std::vector<std::string> frames{Render(gs)};
  KeyReader noKeys(std::make_unique<StringSource>(""));
  DiscardWriter sink;
  Session session(noKeys, sink);
  for (int step = 0; step < kSteps && !gs.IsGameOver(); ++step) {
    session.handleKey(gs, gs.DemoMove(), "");
    frames.push_back(Render(gs));
  }
  Differ d;
  std::size_t bytes = 0;
  for (auto _ : state) {
    d.Reset();
    for (const std::string& f : frames) bytes += d.Frame(f).size();
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_DifferOnlyAutopilotFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn
