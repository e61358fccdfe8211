// The player's field of view (radius 8) as recomputed after every action: on open ground,
// where the whole circle is lit, and from the start cell of a generated room level.
#include <benchmark/benchmark.h>

#include "game/levels/fov.h"
#include "game/world/game_state.h"
#include "game/levels/level_gen.h"

namespace tirn {
namespace {

Level openLevel() {
  Level l;
  l.Tiles.assign(kMapHeight, std::vector<Tile>(kMapWidth, Tile{DUNGEON_FLOOR}));
  for (Int y = 0; y < kMapHeight; ++y) {
    for (Int x = 0; x < kMapWidth; ++x) {
      if (x == 0 || y == 0 || x == kMapWidth - 1 || y == kMapHeight - 1) l.Tiles[y][x].Type = WALL;
    }
  }
  l.Depth = 7;
  return l;
}

void runUpdate(benchmark::State& state, GameState& g) {
  for (auto _ : state) {
    g.updateFOV();
    benchmark::DoNotOptimize(g.visible);
  }
}

void BM_FOVOpenLevel(benchmark::State& state) {
  GameState g;
  g.CurrentLevel = openLevel();
  g.Player.X = 40;
  g.Player.Y = 11;
  runUpdate(state, g);
}

void BM_FOVRoomLevel(benchmark::State& state) {
  GameState g;
  g.CurrentLevel = GenerateLevel(kMapWidth, kMapHeight, 3, 12345);
  g.Player.X = g.CurrentLevel.Start.X;
  g.Player.Y = g.CurrentLevel.Start.Y;
  runUpdate(state, g);
}

// The caster alone, as a monster's sight check uses it.
void BM_ComputeFOVOpen(benchmark::State& state) {
  const Level l = openLevel();
  for (auto _ : state) {
    FOVSet cells = computeFOV([&l](Int x, Int y) { return sightBlockedAt(l, x, y); }, {40, 11}, kPlayerSightRadius,
                              kMapWidth, kMapHeight);
    benchmark::DoNotOptimize(cells);
  }
}

BENCHMARK(BM_FOVOpenLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FOVRoomLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeFOVOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn
