#pragma once
// GameState: the whole state of one run, and every rule as an operation on it.
// A GameState is owned by exactly one front end at a time and is not safe to share between
// threads without the owner's lock; the rules themselves never lock.
//
// The methods are grouped by the area of the rules that defines them; each area lives in its
// own source files (named in the group headings).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/world/rand_gen.h"
#include "game/world/types.h"

namespace tirn {

struct Prefs;  // game/prefs.h

// The save text of one cached level and a copy of the level it was made from. The save
// writer reuses the text while the cached level still equals the copy, so a save costs
// what changed since the last one rather than the whole run.
struct EncodedLevel {
  tirn::Level snapshot;  // carried items are copies, not shared with the live level
  std::string bytes;
};

class GameState {
 public:
  // ---- Fields, in record order -----------------------------------------------------------
  tirn::Level CurrentLevel;
  tirn::Player Player;
  tirn::Quest Quest;
  tirn::Occupation Occupation;
  std::string OccupationLine;
  std::string Message;                 // the last text logged
  std::vector<LogEntry> messages;      // oldest first, at most 100
  std::map<Int, tirn::Level> levelCache;  // depth -> stored copy of every visited level
  std::uint64_t rngTick = 0;
  Int turns = 0;
  BoolGrid visible;
  std::optional<RandGen> rng;          // gameplay stream; rules skip random steps without it
  std::uint64_t runSeed = 0;
  bool seeded = false;                 // the player chose the seed (tirn -seed)
  bool won = false;
  bool sensedOrbNear = false;
  AutoPickupMode AutoPickup = AutoPickupOff;
  // Set when the player changes a preference; the front end writes its preferences file and
  // clears it. Never saved.
  bool PrefsChanged = false;
  ActionHinter actionHinter;
  std::string deathCause;
  Int kills = 0;
  std::map<std::string, Int> killsByMonster;  // monster name -> how many died
  Int deepestDepth = 0;
  ThrowPath lastThrow;
  std::vector<AttackEvent> lastAttacks;
  std::vector<FireBurst> lastFire;
  LogKind pendingCue = LogNormal;
  bool hasCue = false;
  std::vector<std::string> pendingSounds;
  Int lastEggTurn = 0;
  bool eggEverFired = false;
  Int debugSpawnIdx = 0;
  // Save text of cached levels other than the current one (save_file.cpp). Never saved.
  std::map<Int, EncodedLevel> encodedLevels;

  // ---- Simple accessors (game_state.cpp) -------------------------------------------------
  Int CurrentDepth() const { return CurrentLevel.Depth; }
  Int DeepestDepth() const { return deepestDepth > CurrentLevel.Depth ? deepestDepth : CurrentLevel.Depth; }
  Int Turns() const { return turns; }
  Int Kills() const { return kills; }
  const std::string& DeathCause() const { return deathCause; }
  Int Gold() const { return Player.Inventory ? Player.Inventory->Gold : 0; }
  Int EffectiveAC() const;
  bool IsGameOver() const { return Player.Dead; }
  bool IsVictory() const { return won; }
  const ThrowPath& LastThrow() const { return lastThrow; }
  void ClearLastThrow() { lastThrow = ThrowPath{}; }
  const std::vector<AttackEvent>& LastAttacks() const { return lastAttacks; }
  void ClearLastAttacks() { lastAttacks.clear(); }
  void ClearLastFire() { lastFire.clear(); }
  bool isInBounds(Int x, Int y) const { return CurrentLevel.InBounds(x, y); }
  RoomKind specialRoomKindAt(Int x, Int y) const;

  // ---- New game (new_game.cpp) -----------------------------------------------------------
  // See the free function NewGameState() below.

  // ---- Movement and bump actions (movement.cpp) ------------------------------------------
  bool MovePlayer(Int dx, Int dy);
  void Wait();
  bool StepPlayer(Int dx, Int dy);
  void checkTileInteraction(Int x, Int y);
  void teleportPlayer();

  // ---- Turn cycle (turn_cycle.cpp) -------------------------------------------------------
  void endTurn();
  void hurtPlayer(Int amount, const std::string& source);
  void healPlayer(Int amount);
  void gainXP(Int amount);
  void levelUp();
  std::string eatFood(const Item& item);  // the message for the caller to log
  std::string HungerStatus() const;

  // ---- Message log and hints (message_log.cpp) -------------------------------------------
  void note(const std::string& text);
  void Log(const std::string& text) { note(text); }
  std::string hint(ActionHint h) const;
  std::vector<LogEntry> RecentEntries(Int n) const;
  std::vector<std::string> RecentMessages(Int n) const;
  std::pair<LogKind, bool> TakeSoundCue();

  // ---- Stairs, level cache, followers, quest item (stairs.cpp) ---------------------------
  bool Descend();
  bool Ascend();
  void senseOrb();

  // ---- Fountains, altars, doors, corpses (features.cpp) ----------------------------------
  void CloseDoor(Int dx, Int dy);
  void QuaffFountain();
  void OfferAtAltar();
  void OfferCorpseAt(Int slot);
  bool OnAltarHere() const;
  std::vector<Int> CorpseSlots() const;
  void dropCorpse(MonsterKind kind, Position pos);
  std::pair<std::string, bool> eatItem(const Item& item);    // message, eaten
  std::pair<std::string, bool> eatCorpse(const Item& item);  // message, eaten

  // ---- Monsters: spawning, turns, combat, companions (monster_*.cpp, combat.cpp) ---------
  bool SpawnDebugMonster();
  void advanceMonsters();
  void attackMonster(Int idx);
  // Applies damage to monster idx and handles its death; true when it died. A "%s" in either
  // message stands for the monster's name; an empty message is not logged.
  bool damageMonster(Int idx, Int dmg, const std::string& hitMsg, const std::string& killMsg);
  std::pair<std::string, bool> applyAcidCoat();  // message, the coat took
  void throwSlimeGlob(Int mi, Position at);
  bool freeTileNear(Position origin, Position* out) const;

  // ---- Items: pack, floor, use, throw, shops (inventory.cpp, item_use.cpp, throwing.cpp) --
  bool PickupItem();
  bool PickupItemAt(Int idx);
  void EatFromGround();
  void DropItem(Int slotIdx);
  void CycleAutoPickup();
  std::vector<Int> GroundItemIndices() const;
  std::string GroundItemLabel(Int idx) const;
  bool GroundItemIsCorpse(Int idx) const;
  std::string SlotItemName(Int slot) const;
  bool InventoryEmpty() const;
  std::string EquipDelta(const Item& item) const;
  void ApplyItem(Int slotIdx);
  void ThrowItem(Int slotIdx, Int dx, Int dy);
  bool tryThrowback(Monster& m);  // true when m hurled a weapon and spent its action
  bool inShop() const;
  Int itemIndexAtPlayer() const;     // first level item on the player's cell, or -1
  void removeLevelItem(Int idx);     // keeps the order of the other items
  void maybeWearWeapon();            // after a player melee hit
  void maybeWearArmor();             // after a monster hit that did not kill
  Int thrownWeaponNear(Position pos) const;  // a thrown weapon within distance 1, or -1
  void landThrown(const Item& item, Position cell);
  void resolveThrowHit(const Item& item, Int mi, Position at);
  void applyPotion(const Item& item);
  void applyScroll(const Item& item);
  bool applyCurio(const Item& item);  // true when the curio was used up
  void revealLevel();
  void scrollFire();

  // ---- Field of view (fov.cpp) -----------------------------------------------------------
  void updateFOV();
  bool tileVisible(Int x, Int y) const;  // from `visible`; false off the grid

  // ---- Flavour events (flavour_events.cpp) -----------------------------------------------
  // maybeEgg and its context are declared in game/flavour_events.h.

  // ---- Sound events (sound_events.cpp) ---------------------------------------------------
  void queueSound(const std::string& name);  // bounded: keeps the newest 64
  std::vector<std::string> TakeSoundNames();

  // ---- Autopilot (autopilot.cpp) ---------------------------------------------------------
  char32_t DemoMove();

  // ---- Persistence (save_file.cpp, scoreboard.cpp) ---------------------------------------
  // Writes the save file as a fresh file flushed to the disk, then put under the save's
  // name; the previous version stays beside it as the spare, path + ".tmp". Returns an empty
  // text on success, else the error. `durable` also flushes the folder, so that after a
  // power cut the save is this one rather than the one before.
  std::string Save(const std::string& path, bool durable = true);
  Int ScoreFor() const;
  void ApplyPrefs(const Prefs& p);
};

// A new run with a fresh seed, or with the given one (tests and tools).
GameState NewGameState();
GameState NewGameStateWithSeed(std::uint64_t runSeed);
// A run on a seed the player chose: the same dungeon as NewGameStateWithSeed, marked as
// seeded on the scoreboard and in the run's dump.
GameState NewSeededGameState(std::uint64_t runSeed);

}  // namespace tirn
