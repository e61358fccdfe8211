#pragma once
// Sound cues: the short names ("hit", "mon_orc") that the rules queue on a game and that web
// frames carry to browsers, and the sound map that says which recorded clips play each cue.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "game/world/types.h"

namespace tirn {

// Sound event numbers. 0 is "no sound"; the numbers are fixed.
enum SoundEvent : Int {
  SoundNone = 0,
  SoundHit = 1,
  SoundKill = 2,
  SoundHurt = 3,
  SoundDeath = 4,
  SoundPickup = 5,
  SoundPotion = 6,
  SoundStairs = 7,
  SoundLevelUp = 8,
  SoundVictory = 9,
  SoundMiss = 10,
  SoundBlocked = 11,
  SoundDoorOpen = 12,
  SoundDoorClose = 13,
  SoundGold = 14,
  SoundEat = 15,
  SoundDrink = 16,
  SoundEquip = 17,
  SoundArmor = 18,
  SoundScroll = 19,
  SoundDrop = 20,
  SoundThrow = 21,
  SoundFootstep = 22,
  SoundPoison = 23,
  SoundFizzle = 24,
};

// The most sound names a game keeps queued; older ones are dropped first. Only web frames
// empty the queue, so a terminal game would otherwise grow it for ever.
inline constexpr std::size_t kMaxPendingSounds = 64;

// The cue of an event number; "" for 0 and for numbers without a name.
std::string SoundName(Int event);

// The sound event a log message calls for (SoundNone when none).
Int classifySoundEvent(std::string_view message);

// Creature cues ("mon_" + the voice of the monster catalogue) are queued by the combat rules
// through GameState::queueSound; see queueMonsterSound in game/monsters.h.

// Cue name -> clip paths (relative to the built-in "sounds" folder), in the map file's row
// order. Built once per process from the built-in data and read-only afterwards.
using SoundMap = std::map<std::string, std::vector<std::string>>;
const SoundMap& loadSoundMap();

// Parses sound map CSV text; `fileExists` says whether a clip path (relative to the sound
// folder) exists. Rows naming missing clips are dropped; malformed input gives an empty map.
SoundMap parseSoundMap(std::string_view csv, bool (*fileExists)(std::string_view path));

// The sound map as the compact JSON object browsers fetch ("{}" when empty).
std::string SoundManifestJSON();

}  // namespace tirn
