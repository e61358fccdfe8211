// One movement key through the keystroke controller, per-turn save included, on a game that
// has visited ten levels (all of them go into every save).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "game/world/game_state.h"
#include "game/levels/level_gen.h"
#include "play/controller.h"

namespace tirn {
namespace {

std::filesystem::path benchDir() {
  auto dir = std::filesystem::temp_directory_path() / "tirn-bench-controller";
  std::filesystem::create_directories(dir);
  return dir;
}

void fillCache(GameState& gs) {
  for (Int depth = 1; depth <= 10; ++depth) {
    Level lv = GenerateLevel(kMapWidth, kMapHeight, depth, gs.runSeed);
    // Visited levels carry their memory of what was seen.
    for (auto& row : lv.Seen) std::fill(row.begin(), row.end(), true);
    gs.levelCache[depth] = lv;
  }
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Steps back and forth so that most keys move; a bump into a wall still saves. With the
// argument 0 the controller has no save path: the same call without its save.
void BM_ControllerApplyMove(benchmark::State& state) {
  auto save = state.range(0) ? (benchDir() / "apply.json").string() : std::string();
  Controller c(save);
  c.WithGame([](GameState& gs) {
    fillCache(gs);
    // The hero must outlive the run: a restart would drop the ten cached levels.
    gs.Player.MaxHitPoints = gs.Player.HitPoints = 1'000'000'000;
  });
  std::vector<double> ms;
  bool east = true;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(c.Apply(east ? "l" : "h"));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    east = !east;
  }
  if (c.Over()) state.SkipWithError("the run ended during the benchmark");
  state.counters["median_ms"] = medianOf(ms);
  if (!save.empty()) std::filesystem::remove(save);
}
BENCHMARK(BM_ControllerApplyMove)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The per-turn save alone, on the same kind of game: its share of the call above.
void BM_PerTurnSave(benchmark::State& state) {
  auto save = (benchDir() / "save.json").string();
  GameState gs = NewGameStateWithSeed(11);
  fillCache(gs);
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(gs.Save(save, /*durable=*/false));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["median_ms"] = medianOf(ms);
  std::filesystem::remove(save);
}
BENCHMARK(BM_PerTurnSave)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn
