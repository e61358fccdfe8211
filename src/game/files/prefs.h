#pragma once
// A player's preferences file: just the automatic pick-up mode. The local game and the daemon
// keep one in the home directory; servers keep one per player beside the save.
#include <string>

#include "game/world/types.h"

namespace tirn {

struct Prefs {
  AutoPickupMode AutoPickup = AutoPickupOff;

  // Writes {"autoPickup": N} (two-space indent) straight to path with mode 0644. Returns ""
  // or the error; callers are free to ignore it.
  std::string Save(const std::string& path) const;
};

// The mode stored at path; off when the file is missing, unreadable or holds no valid mode.
AutoPickupMode LoadPrefs(const std::string& path);

class GameState;

// Sets the game's preferences from the file at path (off when there is none).
void ApplyStoredPrefs(GameState& gs, const std::string& path);
// Writes the game's preferences to path when the player changed them since the last write,
// and clears the mark. Returns "" or the error.
std::string SaveChangedPrefs(GameState& gs, const std::string& path);

// ".tirn-prefs.json" in the home directory (the bare name when there is no home directory).
std::string DefaultPrefsPath();

}  // namespace tirn
