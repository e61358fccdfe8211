// Building the browsers' JSON frame of a busy level: a cave level wholly remembered, crowded
// with monsters and items, a full pack, a throw, attacks and fire, a full Hall of Fame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/levels/level_gen.h"
#include "play/web_frame.h"

namespace tirn {
namespace {

GameState busyGame() {
  GameState gs = NewGameStateWithSeed(4242);
  gs.CurrentLevel = GenerateLevel(kMapWidth, kMapHeight, 10, gs.runSeed);
  Level& lv = gs.CurrentLevel;
  for (auto& row : lv.Seen) row.assign(row.size(), true);
  gs.visible.assign(static_cast<std::size_t>(kMapHeight), std::vector<bool>(kMapWidth, false));
  for (Int y = 2; y < 12; ++y) {
    for (Int x = 20; x < 50; ++x) gs.visible[y][x] = true;
  }
  for (Int i = 0; i < 40; ++i) {
    Monster m;
    m.X = (i * 7) % kMapWidth;
    m.Y = (i * 3) % kMapHeight;
    m.Name = "troll";
    m.Glyph = U'T';
    m.Color = "\x1b[32m";
    m.HitPoints = m.MaxHitPoints = 30;
    lv.Monsters.push_back(m);
  }
  for (Int i = 0; i < 60; ++i) {
    Item it;
    it.Kind = ItemPotion;
    it.Name = "potion of healing & <mending>";
    it.Glyph = U'!';
    lv.Items.push_back({it, {(i * 11) % kMapWidth, (i * 5) % kMapHeight}, i % 3 == 0 ? 40 : 0, i % 3 == 0});
  }
  lv.Items.push_back({lv.Items[0].Item, gs.Player.Pos(), 0, false});
  auto& inv = *gs.Player.Inventory;
  for (Int s = 0; s < Inventory::kSlots; ++s) {
    if (inv.Slots[s]) continue;
    auto it = std::make_shared<Item>();
    it->Kind = s % 2 ? ItemWeapon : ItemScroll;
    it->Name = s % 2 ? "long sword" : "scroll of fire";
    it->AttackBonus = s;
    inv.Slots[s] = it;
  }
  for (Int i = 0; i < 20; ++i) gs.messages.push_back({"The troll hits you.", LogDanger, i % 3 + 1});
  for (Int x = 10; x < 30; ++x) gs.lastThrow.Tiles.push_back({x, 5});
  gs.lastThrow.Glyph = U'*';
  gs.lastThrow.Name = "dagger";
  gs.lastAttacks = {{{1, 1}, {2, 2}, true}, {{3, 3}, {2, 2}, false}};
  gs.lastFire = {{{20, 8}, 2}};
  gs.Player.Dead = true;
  gs.deathCause = "a troll";
  return gs;
}

std::vector<ScoreEntry> fullBoard() {
  std::vector<ScoreEntry> board;
  for (Int i = 0; i < static_cast<Int>(kScoreboardRows); ++i) {
    board.push_back({"player " + std::to_string(i), 100000 - i * 1000, 15 - i, i % 4 == 0, "a wraith"});
  }
  return board;
}

void BM_WebFrameJSONBusyLevel(benchmark::State& state) {
  GameState gs = busyGame();
  const auto board = fullBoard();
  std::size_t bytes = 0;
  for (auto _ : state) {
    gs.queueSound("hit");  // the frame takes the queue, so refill it as a turn would
    std::string f = WebFrameJSONWithScores(gs, 1, board, 3);
    bytes = f.size();
    benchmark::DoNotOptimize(f);
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WebFrameJSONBusyLevel)->Unit(benchmark::kMicrosecond);

// The frame of a game just begun, as most players of a crowded server see it.
void BM_WebFrameJSONNewGame(benchmark::State& state) {
  GameState gs = NewGameStateWithSeed(4242);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string f = WebFrameJSON(gs, 1);
    bytes = f.size();
    benchmark::DoNotOptimize(f);
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WebFrameJSONNewGame)->Unit(benchmark::kMicrosecond);

// The two halves: reading the game into the records, and writing the text.
void BM_WebFrameBuildOnly(benchmark::State& state) {
  GameState gs = busyGame();
  for (auto _ : state) benchmark::DoNotOptimize(buildWebFrame(gs, 1));
}
BENCHMARK(BM_WebFrameBuildOnly)->Unit(benchmark::kMicrosecond);

void BM_WebFrameEncodeOnly(benchmark::State& state) {
  GameState gs = busyGame();
  const webFrame f = buildWebFrame(gs, 1);
  for (auto _ : state) benchmark::DoNotOptimize(encodeWebFrame(f));
}
BENCHMARK(BM_WebFrameEncodeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn
