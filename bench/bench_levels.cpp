// Whole-level generation: one room level (depth 3) and one cave level (depths 7 and 14,
// the deepest adding pillars and lava pools). Each iteration uses another run seed so the
// figure is an average over layouts rather than one lucky map.
#include <benchmark/benchmark.h>

#include "game/levels/level_gen.h"

namespace tirn {
namespace {

void generate(benchmark::State& state, Int depth) {
  std::uint64_t seed = 1;
  for (auto _ : state) {
    Level l = GenerateLevel(kMapWidth, kMapHeight, depth, seed);
    benchmark::DoNotOptimize(l);
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
  }
}

void BM_RoomLevel(benchmark::State& state) { generate(state, 3); }
void BM_CaveLevel(benchmark::State& state) { generate(state, 7); }
void BM_DeepCaveLevel(benchmark::State& state) { generate(state, 14); }

BENCHMARK(BM_RoomLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaveLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepCaveLevel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn
