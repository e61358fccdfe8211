#pragma once
// The save file: one run in progress as one compact JSON object (the player, quest, message
// log, run seed and every visited level). GameState::Save writes it; LoadGame reads it.
#include <memory>
#include <string>
#include <string_view>

#include "game/files/json_file.h"
#include "game/world/game_state.h"

namespace tirn {

struct LoadResult {
  std::unique_ptr<GameState> Game;  // null when the file did not load
  std::string Error;                // why not; empty on success
  bool NotFound = false;            // there was no file at all (nothing was moved aside)
  // The save did not load and its spare (the save before) did: Game is the spare's, Error
  // says why the save did not load.
  bool FromSpare = false;
  // For the player's message log when the file was there but did not load: the game was
  // resumed from the spare, or a new game begins because neither loaded. Empty otherwise.
  std::string PlayerNote;

  bool ok() const { return Game != nullptr; }
};

inline constexpr const char* kSaveRestoredFromSpareText =
    "Your saved game was damaged, so its previous copy was loaded: the last second of play is lost.";
inline constexpr const char* kSaveUnreadableText = "Your saved game could not be read and was moved aside";

// Reads the save at path. A file that exists but cannot be read, decoded or validated does
// not load: it is renamed aside (path + ".bad." + a time stamp), so that the next save
// cannot overwrite a run that might still be recovered by hand, and the spare beside it
// (the save before) is loaded instead; a spare that does not load either is moved aside
// too. One log line tells which.
LoadResult LoadGame(const std::string& path);

// The spare beside a save: its previous version.
std::string SpareSavePath(const std::string& path);

// GameState::Save in steps, for a writer that waits for the disk once for many games:
// the save's bytes as a fresh file beside path (FreshFilePath), not yet synced...
std::string WriteUnsyncedSave(GameState& g, const std::string& path);
// ...then, once that file is synced (syncFile), put in place with the old save as the spare.
std::string InstallFreshSave(const std::string& path, bool syncFolder);

// Decodes and validates save bytes into a game without touching any file.
LoadResult DecodeSave(std::string_view bytes);

// The save bytes of a game (also stores the current level in the game's level cache). With
// `reuse`, cached levels other than the current one that are unchanged since the last save
// keep the text made then; without it every level is encoded afresh. The bytes are the same.
std::string EncodeSave(GameState& g, bool reuse = true);

// The same save written into w, as the save file is written: the kept texts of unchanged
// levels are spliced in, not copied (w.pieces() refers to them until the game's next save).
void EncodeSaveInto(JSONWriter& w, GameState& g, bool reuse = true);

// Removes the save and its spare (path + ".tmp"); a file that does not exist is not an
// error. Returns "" or the error.
std::string DeleteSave(const std::string& path);

// ".tirn-save.json" in the home directory (the bare name when there is no home directory).
std::string DefaultSavePath();

}  // namespace tirn
