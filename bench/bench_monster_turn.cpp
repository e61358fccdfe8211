// One monster phase on a depth-10 cave level with its own generated population, made hostile
// and acting every turn: as generated (most out of sight, wandering), all in sight of the
// player and chasing, and all in sight and fleeing. The level is restored before every phase
// so that each one measures the same situation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "game/world/game_state.h"
#include "game/levels/level_gen.h"
#include "game/creatures/monster_turns.h"
#include "game/creatures/monsters.h"

namespace tirn {
namespace {

constexpr Int kDepth = 10;
constexpr std::uint64_t kRunSeed = 0x7e57ab1e;

GameState phaseFixture(bool allInSight, bool fleeing) {
  GameState g;
  g.runSeed = kRunSeed;
  g.rng = RandGen(kRunSeed);
  g.CurrentLevel = GenerateLevel(kMapWidth, kMapHeight, kDepth, kRunSeed);
  g.Player.X = g.CurrentLevel.Start.X;
  g.Player.Y = g.CurrentLevel.Start.Y;
  g.Player.HitPoints = g.Player.MaxHitPoints = 1'000'000;
  g.Player.BaseAC = -100;  // blows never land, so the fixture stays the same every phase
  g.Player.Inventory = NewInventory();
  auto& ms = g.CurrentLevel.Monsters;
  for (Monster& m : ms) {
    m.Brave = !fleeing;
    if (fleeing) m.HitPoints = 1;  // below every species' nerve: each one runs
    m.Peaceful = false;
    m.Tame = false;
    m.Speed = 12;
  }
  if (allInSight) {
    // Move the population onto the free cells nearest the player that it can see from.
    std::vector<Position> cells;
    const Level& lv = g.CurrentLevel;
    for (Int y = 0; y < lv.Height(); ++y) {
      for (Int x = 0; x < lv.Width(); ++x) {
        Position p{x, y};
        if (Distance(p, g.Player.Pos()) >= 2 && isItemFloor(lv.At(x, y))) cells.push_back(p);
      }
    }
    std::stable_sort(cells.begin(), cells.end(), [&](Position a, Position b) {
      return Distance(a, g.Player.Pos()) < Distance(b, g.Player.Pos());
    });
    size_t next = 0;
    for (size_t i = 0; i < ms.size(); ++i) {
      for (; next < cells.size(); ++next) {
        ms[i].X = cells[next].X;
        ms[i].Y = cells[next].Y;
        if (monsterSeesPlayer(g, static_cast<Int>(i))) break;
      }
      ++next;
    }
  }
  return g;
}

void runPhases(benchmark::State& state, bool allInSight, bool fleeing = false) {
  GameState g = phaseFixture(allInSight, fleeing);
  const Level start = g.CurrentLevel;
  Int seeing = 0;
  for (Int i = 0; i < static_cast<Int>(start.Monsters.size()); ++i) seeing += monsterSeesPlayer(g, i) ? 1 : 0;
  for (auto _ : state) {
    state.PauseTiming();
    g.CurrentLevel = start;
    state.ResumeTiming();
    g.advanceMonsters();
    benchmark::DoNotOptimize(g.CurrentLevel.Monsters.data());
  }
  state.counters["monsters"] = static_cast<double>(start.Monsters.size());
  state.counters["seeing"] = static_cast<double>(seeing);
}

void BM_MonsterPhaseDepth10(benchmark::State& state) { runPhases(state, false); }
void BM_MonsterPhaseDepth10AllChasing(benchmark::State& state) { runPhases(state, true); }
// The flight searches are the dearest path: two breadth-first searches per fleeing monster.
void BM_MonsterPhaseDepth10AllFleeing(benchmark::State& state) { runPhases(state, true, true); }

BENCHMARK(BM_MonsterPhaseDepth10)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MonsterPhaseDepth10AllFleeing)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MonsterPhaseDepth10AllChasing)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tirn
