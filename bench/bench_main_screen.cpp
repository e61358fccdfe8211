// Cost of building one main-screen frame for a busy 80x22 level.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "term/screens.h"

namespace tirn {
namespace {

// A walled level with a corridor grid, 12 items, 10 monsters, the left two thirds seen and a
// 17x17 window around the player in view: every kind of cell the frame draws.
GameState busyLevel() {
  GameState gs;
  Level& lv = gs.CurrentLevel;
  lv.Depth = 5;
  lv.Name = "Dungeon Level 5";
  lv.Tiles.assign(kMapHeight, std::vector<Tile>(kMapWidth, Tile{FLOOR}));
  for (Int y = 0; y < kMapHeight; ++y) {
    for (Int x = 0; x < kMapWidth; ++x) {
      // Wall columns stand at every x divisible by 13, with gaps where y % 5 is 2 (rows 2, 7, 12
      // and 17). Corridor rows are 3, 10 and 17, and only row 17 falls on a gap row, so it alone
      // runs through the columns unbroken.
      if (x == 0 || y == 0 || x == kMapWidth - 1 || y == kMapHeight - 1 || (x % 13 == 0 && y % 5 != 2)) {
        lv.Set(x, y, WALL);
      } else if (y % 7 == 3) {
        lv.Set(x, y, CORRIDOR);
      }
    }
  }
  // Single features go in after the grid loop, which would otherwise overwrite them. The door at
  // (13, 2) fills a gap in the first wall column.
  lv.Set(5, 5, STAIR_DOWN);
  lv.Set(70, 15, STAIR_UP);
  lv.Set(30, 10, FOUNTAIN);
  lv.Set(31, 12, LAVA);
  lv.Set(13, 2, DOOR_OPEN);
  lv.Seen.assign(kMapHeight, std::vector<bool>(kMapWidth, false));
  gs.visible.assign(kMapHeight, std::vector<bool>(kMapWidth, false));
  gs.Player.X = 25;
  gs.Player.Y = 11;
  for (Int y = 0; y < kMapHeight; ++y) {
    for (Int x = 0; x < kMapWidth; ++x) {
      lv.Seen[y][x] = x < 54;
      // The window is set by distance alone, so walls do not clip it: columns 17 to 33, rows 3 to
      // 19, all inside the seen part.
      gs.visible[y][x] = std::abs(x - gs.Player.X) <= 8 && std::abs(y - gs.Player.Y) <= 8;
    }
  }
  for (Int i = 0; i < 12; ++i) {
    lv.Items.push_back({Item{ItemPotion, EffectHeal, "Healing Potion", U'!', "\x1b[38;5;199m"}, {3 + i * 4, 4 + i % 9}});
  }
  for (Int i = 0; i < 10; ++i) {
    // x runs from 18 to 36, so the first eight monsters stand inside the window and the last two,
    // at 34 and 36, outside it.
    lv.Monsters.push_back(Monster{.X = 18 + i * 2, .Y = 6 + i % 8, .Glyph = U'o', .Color = "\x1b[38;5;64m"});
  }
  gs.Player.HitPoints = 14;
  gs.Player.MaxHitPoints = 30;
  gs.Player.Level = 4;
  gs.Player.Hunger = 420;
  gs.Player.Inventory = NewInventory();
  auto sword = std::make_shared<Item>(Item{.Kind = ItemWeapon, .Name = "Long Sword", .AttackBonus = 5});
  gs.Player.Inventory->Slots[0] = sword;
  // The slot and the wielded weapon share one Item.
  gs.Player.Inventory->Weapon = sword;
  gs.Player.Inventory->Gold = 321;
  // The fourth text has 81 characters, one more than the map's 80 columns.
  const char* texts[] = {"You hit the orc.", "The orc hits you.", "You wait.",
                         "You feel a chill as you pass the fountain, and the water whispers of old sorrows.",
                         "You pick up the Healing Potion."};
  for (const char* t : texts) gs.messages.push_back({t, LogNormal, 1});
  return gs;
}

void BM_RenderColour(benchmark::State& state) {
  // The environment is process-wide, so it is set here rather than inherited from the shell.
  unsetenv("NO_COLOR");
  setenv("TERM", "xterm-256color", 1);
  const GameState gs = busyLevel();
  for (auto _ : state) benchmark::DoNotOptimize(Render(gs));
}
BENCHMARK(BM_RenderColour);

void BM_RenderPlain(benchmark::State& state) {
  setenv("NO_COLOR", "", 1);
  const GameState gs = busyLevel();
  for (auto _ : state) benchmark::DoNotOptimize(Render(gs));
  // Cleared again so that benchmarks run later in this process do not inherit it.
  unsetenv("NO_COLOR");
}
BENCHMARK(BM_RenderPlain);

}  // namespace
}  // namespace tirn
