// Field of view side by side with libtcod's FOV_SHADOW (radius 8, walls lit) on the same 60
// generated levels and every floor viewpoint of each. Instruction counts per view, free of the
// machine's load:
//   valgrind --tool=callgrind --toggle-collect='tirn::GameState::updateFOV()'
//     --toggle-collect='*computeFOVAt*' --toggle-collect=TCOD_map_compute_fov
//     build/tirn_bench --benchmark_filter=Peer --benchmark_min_time=0.01
// then callgrind_annotate --inclusive=yes (each function runs for the same views). The libtcod rows exist only when the
// benchmark build found libtcod; the game itself never links it.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/levels/fov.h"
#include "game/levels/level_gen.h"
#include "game/world/game_state.h"

#ifdef TIRN_HAVE_LIBTCOD
#include <libtcod/fov.h>
#endif

namespace tirn {
namespace {

struct Scene {
  Level level;
  std::vector<Position> viewpoints;  // every cell the player could stand on
};

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all = [] {
    std::vector<Scene> s;
    for (Int i = 0; i < 60; ++i) {
      Scene sc;
      sc.level = GenerateLevel(kMapWidth, kMapHeight, 1 + i % 15, 1000 + static_cast<std::uint64_t>(i));
      for (Int y = 0; y < sc.level.Height(); ++y) {
        for (Int x = 0; x < sc.level.Width(); ++x) {
          if (IsWalkable(sc.level.At(x, y))) sc.viewpoints.push_back({x, y});
        }
      }
      s.push_back(std::move(sc));
    }
    return s;
  }();
  return all;
}

std::size_t viewpointCount() {
  std::size_t n = 0;
  for (const Scene& s : scenes()) n += s.viewpoints.size();
  return n;
}

void BM_PeerUpdateFOV(benchmark::State& state) {
  std::vector<GameState> games(scenes().size());
  for (std::size_t i = 0; i < games.size(); ++i) games[i].CurrentLevel = scenes()[i].level;
  for (auto _ : state) {
    for (std::size_t i = 0; i < games.size(); ++i) {
      GameState& g = games[i];
      for (Position p : scenes()[i].viewpoints) {
        g.Player.X = p.X;
        g.Player.Y = p.Y;
        g.updateFOV();
        benchmark::DoNotOptimize(g.visible);
      }
    }
  }
  state.counters["views"] = benchmark::Counter(static_cast<double>(viewpointCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PeerUpdateFOV)->Unit(benchmark::kMillisecond);

// One call per view, as a monster's sight check makes it (and a name for callgrind's
// --toggle-collect, which counts instructions where wall time is too noisy to compare).
[[gnu::noinline]] FOVSet computeFOVAt(const Level& lv, Position p) {
  return computeFOV([&lv](Int x, Int y) { return sightBlockedAt(lv, x, y); }, p, kPlayerSightRadius, kMapWidth,
                    kMapHeight);
}

void BM_PeerComputeFOV(benchmark::State& state) {
  for (auto _ : state) {
    for (const Scene& s : scenes()) {
      const Level& lv = s.level;
      for (Position p : s.viewpoints) {
        FOVSet cells = computeFOVAt(lv, p);
        benchmark::DoNotOptimize(cells);
      }
    }
  }
  state.counters["views"] = benchmark::Counter(static_cast<double>(viewpointCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PeerComputeFOV)->Unit(benchmark::kMillisecond);

#ifdef TIRN_HAVE_LIBTCOD
void BM_PeerLibtcodShadow(benchmark::State& state) {
  std::vector<TCOD_Map*> maps;
  for (const Scene& s : scenes()) {
    TCOD_Map* m = TCOD_map_new(static_cast<int>(kMapWidth), static_cast<int>(kMapHeight));
    for (Int y = 0; y < kMapHeight; ++y) {
      for (Int x = 0; x < kMapWidth; ++x) {
        const std::uint8_t t = s.level.At(x, y);
        TCOD_map_set_properties(m, static_cast<int>(x), static_cast<int>(y), !BlocksSight(t), IsWalkable(t));
      }
    }
    maps.push_back(m);
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < maps.size(); ++i) {
      for (Position p : scenes()[i].viewpoints) {
        TCOD_map_compute_fov(maps[i], static_cast<int>(p.X), static_cast<int>(p.Y), static_cast<int>(kPlayerSightRadius),
                             true, FOV_SHADOW);
        benchmark::DoNotOptimize(maps[i]);
      }
    }
  }
  for (TCOD_Map* m : maps) TCOD_map_delete(m);
  state.counters["views"] = benchmark::Counter(static_cast<double>(viewpointCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PeerLibtcodShadow)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace tirn
