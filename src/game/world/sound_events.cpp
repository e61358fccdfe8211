/*
 * Sorts log messages into sound event numbers, names the cue of each number, queues cues on a game
 * and reads the map from cues to clips. classifySoundEvent yields the number that SoundName turns
 * into a cue; queueSound holds cues, up to a limit, until TakeSoundNames hands them over and
 * empties the queue. Separately, loadSoundMap parses the built-in CSV once, on first use, and
 * SoundManifestJSON writes the result as JSON. The two halves meet only in the cue strings, so a
 * cue renamed in the table must be renamed in the CSV too.
 */
#include "game/world/sound_events.h"

#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "assets/asset_tree.h"
#include "game/world/game_state.h"
#include "game/files/json_file.h"
#include "util/strings.h"

namespace tirn {

namespace {

// Cue of each sound event number; index 0 is "no sound".
constexpr std::array<const char*, 25> kEventNames = {
    "",         // 0
    "hit",      "kill",     "hurt",    "death",     "pickup",  "potion",  "stairs",  "levelup",
    "victory",  "miss",     "blocked", "dooropen",  "doorclose", "gold",  "eat",     "drink",
    "equip",    "armor",    "scroll",  "drop",      "throw",   "footstep", "poison", "fizzle",
};

// Only A to Z change, whatever the locale; bytes of multi-byte characters pass through untouched.
std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A plain substring search without word boundaries. The pieces must be lower case, because callers
// pass lowered text.
bool containsAny(const std::string& text, std::initializer_list<std::string_view> pieces) {
  for (std::string_view p : pieces) {
    if (text.find(p) != std::string::npos) return true;
  }
  return false;
}

using CSVRow = std::vector<std::string>;

// RFC 4180 reader: comma separated, double-quoted fields with "" for a quote, LF or CRLF row
// ends, rows of any length; blank lines are skipped. Nothing on malformed quoting.
std::optional<std::vector<CSVRow>> parseCSV(std::string_view text) {
  std::vector<CSVRow> rows;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // A blank line is not a row.
    if (text[i] == '\n') { ++i; continue; }
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') { i += 2; continue; }
    CSVRow row;
    // One pass reads one field. A comma leads to another pass even at the end of the text, so "a,"
    // gives two fields, the second empty.
    for (;;) {
      std::string field;
      if (i < n && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= n) return std::nullopt;  // unterminated quoted field
          if (text[i] == '"') {
            // A doubled quote stands for one quote and does not close the field: "a""b" in quotes
            // reads as a"b.
            if (i + 1 < n && text[i + 1] == '"') { field += '"'; i += 2; continue; }
            ++i;
            break;
          }
          field += text[i++];
        }
        if (i < n && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          return std::nullopt;  // text after the closing quote
        }
      } else {
        while (i < n && text[i] != ',' && text[i] != '\n') {
          if (text[i] == '"') return std::nullopt;  // a bare quote inside an unquoted field
          // A CR ends the field only when LF follows; a lone CR stays in the field as text.
          if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') break;
          field += text[i++];
        }
      }
      row.push_back(std::move(field));
      if (i < n && text[i] == ',') { ++i; continue; }
      // A CR seen here has an LF behind it, since both field readers keep or reject a lone one, so
      // these two steps consume the whole row end.
      if (i < n && text[i] == '\r') ++i;
      if (i < n && text[i] == '\n') ++i;
      break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool builtInSoundExists(std::string_view path) {
  return assets::IsFile("sounds/" + std::string(path));
}

}  // namespace

// The range is checked on the signed number before the cast, so a negative event cannot become a
// huge index. 24 gives "fizzle", 25 gives "".
std::string SoundName(Int event) {
  if (event <= 0 || event >= static_cast<Int>(kEventNames.size())) return "";
  return kEventNames[static_cast<std::size_t>(event)];
}

// The first matching test wins, so the order of the tests is part of the rules: a message with
// both "hits you" and "you die" is a death. SoundStairs is not returned from here; changeLevel
// queues "stairs" itself.
Int classifySoundEvent(std::string_view message) {
  const std::string m = lowerASCII(message);
  if (containsAny(m, {"you die", "kills you"})) return SoundDeath;
  if (containsAny(m, {"hits you"})) return SoundHurt;
  if (containsAny(m, {"you escape", "you win"})) return SoundVictory;
  if (containsAny(m, {"welcome to level"})) return SoundLevelUp;
  if (containsAny(m, {"you kill", "is slain", "succumbs", "destroyed"})) return SoundKill;
  if (containsAny(m, {"you hit"})) return SoundHit;
  if (containsAny(m, {"you miss"})) return SoundMiss;
  // Must come before the blocked test, whose "nothing" would otherwise claim a scroll that had no
  // effect.
  if (containsAny(m, {"you read"}) && containsAny(m, {"nothing happens"})) return SoundFizzle;
  if (containsAny(m, {"was poison"})) return SoundPoison;
  if (containsAny(m, {"blocked", "can't", "nothing", "not on", "never mind", "invalid"})) return SoundBlocked;
  if (containsAny(m, {"open the door"})) return SoundDoorOpen;
  if (containsAny(m, {"close the door"})) return SoundDoorClose;
  // Gold is tested before the general pickup: "You pick up 12 gold." would match both.
  if ((containsAny(m, {"pick up"}) && containsAny(m, {"gold"})) || containsAny(m, {"scrape together"})) return SoundGold;
  if (containsAny(m, {"you pick up", "you cup"})) return SoundPickup;
  // Tested before the potion line, because "you drink from the fountain" also contains "you
  // drink".
  if (containsAny(m, {"drink from"})) return SoundDrink;
  if (containsAny(m, {"you drink", "you quaff", "restores you", "feel better"})) return SoundPotion;
  if (containsAny(m, {"you eat"})) return SoundEat;
  if (containsAny(m, {"you wield"})) return SoundEquip;
  if (containsAny(m, {"you wear", "you don"})) return SoundArmor;
  if (containsAny(m, {"you read"})) return SoundScroll;
  if (containsAny(m, {"you drop"})) return SoundDrop;
  if (containsAny(m, {"you throw", "you hurl"})) return SoundThrow;
  return SoundNone;
}

// An empty name is ignored, so the result of SoundName can be passed without a check for "no
// sound".
void GameState::queueSound(const std::string& name) {
  if (name.empty()) return;
  pendingSounds.push_back(name);
  if (pendingSounds.size() > kMaxPendingSounds) {
    // Drops the excess from the front, which keeps the newest cues in order. The 65th cue pushes
    // out the first.
    pendingSounds.erase(pendingSounds.begin(),
                        pendingSounds.begin() + static_cast<std::ptrdiff_t>(pendingSounds.size() - kMaxPendingSounds));
  }
}

// The exchange leaves an empty queue behind, so each cue is handed over once.
std::vector<std::string> GameState::TakeSoundNames() { return std::exchange(pendingSounds, {}); }

// Columns are found by header name in any letter case and any position, and other columns are
// ignored. If a name appears twice, the last one counts.
SoundMap parseSoundMap(std::string_view csv, bool (*fileExists)(std::string_view path)) {
  SoundMap map;
  auto rows = parseCSV(csv);
  if (!rows || rows->size() < 2) return map;
  const CSVRow& header = rows->front();
  std::optional<std::size_t> cueCol, fileCol;
  for (std::size_t c = 0; c < header.size(); ++c) {
    std::string name = lowerASCII(TrimSpaces(header[c]));
    if (name == "cue") cueCol = c;
    if (name == "filename") fileCol = c;
  }
  if (!cueCol || !fileCol) return map;
  for (std::size_t r = 1; r < rows->size(); ++r) {
    const CSVRow& row = (*rows)[r];
    // Rows may be shorter than the header; one that does not reach both columns is skipped without
    // rejecting the rest.
    if (*cueCol >= row.size() || *fileCol >= row.size()) continue;
    std::string cue(TrimSpaces(row[*cueCol]));
    std::string file(TrimSpaces(row[*fileCol]));
    if (cue.empty() || file.empty() || !fileExists(file)) continue;
    // Rows that repeat a cue add further clips to it, in row order.
    map[cue].push_back(file);
  }
  return map;
}

// The flag makes concurrent first calls wait for one load. A file that cannot be read leaves the
// map empty for the rest of the process, because returning from the lambda counts as done.
const SoundMap& loadSoundMap() {
  static std::once_flag once;
  static SoundMap map;
  std::call_once(once, [] {
    auto csv = assets::ReadFile("sounds/SOUND_MAP.csv");
    if (!csv) return;
    map = parseSoundMap(*csv, builtInSoundExists);
  });
  return map;
}

std::string SoundManifestJSON() {
  OrderedJSON obj = OrderedJSON::object();
  // std::map iterates in byte order, which is the order the manifest lists its keys in.
  for (const auto& [cue, files] : loadSoundMap()) obj[cue] = files;
  return dumpJSON(obj);
}

}  // namespace tirn
