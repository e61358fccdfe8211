// The keystroke controller saves after every call, so a save of a deep run (15 visited
// levels) must stay cheap; loading happens once per session.
#include <benchmark/benchmark.h>

#include "game/creatures/autopilot.h"
#include "game/levels/level_gen.h"
#include "game/files/save_file.h"

namespace tirn {
namespace {

GameState deepRun() {
  GameState g = NewGameStateWithSeed(42);
  for (Int d = 1; d <= 15; ++d) {
    Level lv = GenerateLevel(kMapWidth, kMapHeight, d, 42);
    lv.Seen.assign(kMapHeight, std::vector<bool>(kMapWidth, true));
    g.levelCache[d] = std::move(lv);
  }
  return g;
}

void BM_EncodeSaveFifteenLevels(benchmark::State& state) {
  GameState g = deepRun();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = EncodeSave(g);
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeSaveFifteenLevels)->Unit(benchmark::kMillisecond);

void BM_DecodeSaveFifteenLevels(benchmark::State& state) {
  GameState g = deepRun();
  std::string s = EncodeSave(g);
  for (auto _ : state) {
    LoadResult r = DecodeSave(s);
    if (!r.ok()) state.SkipWithError(r.Error.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecodeSaveFifteenLevels)->Unit(benchmark::kMillisecond);

void BM_DemoMove(benchmark::State& state) {
  GameState g = NewGameStateWithSeed(42);
  for (auto _ : state) benchmark::DoNotOptimize(g.DemoMove());
}
BENCHMARK(BM_DemoMove)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn
