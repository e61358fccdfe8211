// A fresh run: the first level, the hero's trade and quest, and the starting kit.
#include <memory>

#include "game/world/game_state.h"
#include "game/levels/level_gen.h"
#include "game/world/occupations.h"
#include "game/world/quests.h"
#include "game/world/rand_gen.h"
#include "game/world/turn_cycle.h"

namespace tirn {

// Occupation and quest each draw from a generator of their own, built from the seed, so neither
// draw moves the other or the gameplay stream.
GameState NewGameStateWithSeed(std::uint64_t seed) {
  Level first = GenerateLevel(kMapWidth, kMapHeight, 1, seed);
  const tirn::Occupation occupation = pickOccupation(seed);
  std::shared_ptr<Inventory> pack = NewInventory();
  RandGen gameplay = NewRand(seed ^ stream::kGameplay);
  const tirn::Quest quest = pickQuest(seed);
  const std::string line = buildOccupationLine(occupation);

  GameState g;
  g.CurrentLevel = std::move(first);
  g.Player = tirn::Player{};
  g.Player.X = g.CurrentLevel.Start.X;
  g.Player.Y = g.CurrentLevel.Start.Y;
  g.Player.HitPoints = 10;
  g.Player.MaxHitPoints = 10;
  // The pack is shared, so the kit added below through the local pointer reaches the player too.
  g.Player.Inventory = pack;
  g.Player.Level = 1;
  g.Player.Experience = 0;
  g.Player.BaseAC = 6;
  g.Player.BaseToHit = 0;
  g.Player.Hunger = kStartingHunger;
  g.runSeed = seed;
  g.rng = gameplay;
  g.Quest = quest;
  g.Occupation = occupation;
  g.OccupationLine = line;
  g.AutoPickup = AutoPickupOff;

  auto weapon = std::make_shared<Item>(buildStartingWeapon(occupation));
  const Int slot = pack->Add(weapon);
  // A negative slot must skip this block, since it would index Slots out of range.
  if (slot >= 0) {
    pack->Weapon = pack->Slots[slot];
    pack->Weapon->IsEquipped = true;
  }
  // A beggar gets five coins in the purse here and no "Copper coin" item.
  if (occupation.GoodsKind == ItemGold) {
    pack->Gold += kGoldKeepsake;
  } else {
    pack->Add(std::make_shared<Item>(buildGoodsItem(occupation)));
  }

  g.note("Your quest: recover " + quest.ItemName + ".");
  g.updateFOV();
  // Cached under depth 1 after updateFOV, so the copy holds the level as that call leaves it.
  g.levelCache[1] = g.CurrentLevel;
  return g;
}

GameState NewSeededGameState(std::uint64_t seed) {
  GameState g = NewGameStateWithSeed(seed);
  g.seeded = true;
  return g;
}

// Leaves the seeded flag unset, unlike NewSeededGameState.
GameState NewGameState() { return NewGameStateWithSeed(newRunSeed()); }

}  // namespace tirn
