/*
 * Keeps the automatic pick-up mode in a small JSON file and moves it between that file and the
 * game. Loading falls back to off for whatever it cannot use, so a damaged file does not stop a
 * game from starting. Saving happens only when the game has marked a change.
 */
#include "game/files/prefs.h"

#include "game/world/game_state.h"
#include "game/files/json_file.h"
#include "util/files.h"

namespace tirn {

std::string Prefs::Save(const std::string& path) const {
  OrderedJSON j;
  j["autoPickup"] = static_cast<Int>(AutoPickup);
  return writeFileInPlace(path, dumpJSON(j, 2), 0644);
}

AutoPickupMode LoadPrefs(const std::string& path) {
  FileRead f = readWholeFile(path, 64 * 1024);
  if (!f.bytes) return AutoPickupOff;
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  nlohmann::json doc = nlohmann::json::parse(*f.bytes, nullptr, false);
  const nlohmann::json* mode = doc.is_discarded() ? nullptr : findKey(doc, "autoPickup");
  // The parser reads every non-negative integer as unsigned; anything else (negative,
  // fractional, not a number) and numbers past the three known modes mean no preference.
  if (mode == nullptr || !mode->is_number_unsigned()) return AutoPickupOff;
  auto v = mode->get<std::uint64_t>();
  // Checked before the cast, so no number outside the enumeration reaches the game.
  if (v > static_cast<std::uint64_t>(AutoPickupWithCorpses)) return AutoPickupOff;
  return static_cast<AutoPickupMode>(v);
}

void ApplyStoredPrefs(GameState& gs, const std::string& path) {
  Prefs p;
  p.AutoPickup = LoadPrefs(path);
  gs.ApplyPrefs(p);
}

std::string SaveChangedPrefs(GameState& gs, const std::string& path) {
  if (!gs.PrefsChanged) return "";
  // Cleared before the write, so a failed write is reported once and not repeated until the mark
  // is set again.
  gs.PrefsChanged = false;
  Prefs p;
  p.AutoPickup = gs.AutoPickup;
  return p.Save(path);
}

std::string DefaultPrefsPath() { return inHomeDirectory(".tirn-prefs.json"); }

// Leaves PrefsChanged alone, so loading stored preferences does not itself cause a write.
void GameState::ApplyPrefs(const Prefs& p) { AutoPickup = p.AutoPickup; }

}  // namespace tirn
