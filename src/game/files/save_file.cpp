#include "game/files/save_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "game/files/json_file.h"
#include "util/files.h"
#include "util/logger.h"

namespace tirn {

namespace {

// The writer keeps the key order of the format; every helper writes one value.
void writePos(JSONWriter& w, Position p) {
  w.beginObject();
  w.key("X"); w.value(p.X);
  w.key("Y"); w.value(p.Y);
  w.endObject();
}

void writeItem(JSONWriter& w, const Item& it) {
  w.beginObject();
  w.key("Kind"); w.value(static_cast<Int>(it.Kind));
  w.key("Effect"); w.value(static_cast<Int>(it.Effect));
  w.key("Name"); w.value(it.Name);
  w.key("Glyph"); w.value(static_cast<Int>(it.Glyph));
  w.key("Color"); w.value(it.Color);
  w.key("HealAmount"); w.value(it.HealAmount);
  w.key("AttackBonus"); w.value(it.AttackBonus);
  w.key("DefenseBonus"); w.value(it.DefenseBonus);
  w.key("Enchant"); w.value(it.Enchant);
  w.key("Nutrition"); w.value(it.Nutrition);
  w.key("Amount"); w.value(it.Amount);
  w.key("IsEquipped"); w.value(it.IsEquipped);
  w.key("IsCorpse"); w.value(it.IsCorpse);
  w.key("CorpseKind"); w.value(static_cast<Int>(it.CorpseKind));
  w.key("SpawnTurn"); w.value(it.SpawnTurn);
  w.key("Count"); w.value(it.Count);
  w.key("Thrown"); w.value(it.Thrown);
  w.key("Dropped"); w.value(it.Dropped);
  w.key("Stacks"); w.value(it.Stacks);
  w.endObject();
}

void writeItemRef(JSONWriter& w, const ItemRef& it) {
  if (it) writeItem(w, *it);
  else w.null();
}

void writeInventory(JSONWriter& w, const std::shared_ptr<Inventory>& inv) {
  if (!inv) {
    w.null();
    return;
  }
  w.beginObject();
  w.key("Slots");
  w.beginArray();
  for (const ItemRef& it : inv->Slots) writeItemRef(w, it);
  w.endArray();
  w.key("Gold"); w.value(inv->Gold);
  w.key("Weapon"); writeItemRef(w, inv->Weapon);
  w.key("Armor"); writeItemRef(w, inv->Armor);
  w.endObject();
}

void writePlayer(JSONWriter& w, const Player& p) {
  w.beginObject();
  w.key("X"); w.value(p.X);
  w.key("Y"); w.value(p.Y);
  w.key("HitPoints"); w.value(p.HitPoints);
  w.key("MaxHitPoints"); w.value(p.MaxHitPoints);
  w.key("Inventory"); writeInventory(w, p.Inventory);
  w.key("Level"); w.value(p.Level);
  w.key("Experience"); w.value(p.Experience);
  w.key("BaseAC"); w.value(p.BaseAC);
  w.key("BaseToHit"); w.value(p.BaseToHit);
  w.key("Dead"); w.value(p.Dead);
  w.key("HasOrb"); w.value(p.HasOrb);
  w.key("Hunger"); w.value(p.Hunger);
  // regenCounter stays out of the file: a loaded run starts its next hit point afresh.
  w.key("FacingDX"); w.value(p.FacingDX);
  w.key("FacingDY"); w.value(p.FacingDY);
  w.key("AcidHits"); w.value(p.AcidHits);
  w.endObject();
}

void writeQuest(JSONWriter& w, const Quest& q) {
  w.beginObject();
  w.key("Title"); w.value(q.Title);
  w.key("ItemName"); w.value(q.ItemName);
  w.key("Intro");
  w.beginArray();
  for (const std::string& line : q.Intro) w.value(line);
  w.endArray();
  w.key("SenseFar"); w.value(q.SenseFar);
  w.key("SenseNear"); w.value(q.SenseNear);
  w.key("Pickup"); w.value(q.Pickup);
  w.key("Victory"); w.value(q.Victory);
  w.endObject();
}

void writeMonster(JSONWriter& w, const Monster& m) {
  w.beginObject();
  w.key("X"); w.value(m.X);
  w.key("Y"); w.value(m.Y);
  w.key("Kind"); w.value(static_cast<Int>(m.Kind));
  w.key("Name"); w.value(m.Name);
  w.key("HitPoints"); w.value(m.HitPoints);
  w.key("MaxHitPoints"); w.value(m.MaxHitPoints);
  w.key("AC"); w.value(m.AC);
  w.key("ToHitBonus"); w.value(m.ToHitBonus);
  w.key("DamageDice"); w.value(m.DamageDice);
  w.key("DamageSides"); w.value(m.DamageSides);
  w.key("DamageBonus"); w.value(m.DamageBonus);
  w.key("Glyph"); w.value(static_cast<Int>(m.Glyph));
  w.key("Color"); w.value(m.Color);
  w.key("XPValue"); w.value(m.XPValue);
  w.key("Peaceful"); w.value(m.Peaceful);
  w.key("Home"); writePos(w, m.Home);
  w.key("Guardian"); w.value(m.Guardian);
  w.key("Speed"); w.value(m.Speed);
  // energy and lastVoiceTurn stay out of the file.
  w.key("Fleeing"); w.value(m.Fleeing);
  w.key("Brave"); w.value(m.Brave);
  w.key("MoraleFraction"); w.value(m.MoraleFraction);
  w.key("EnragedTurns"); w.value(m.EnragedTurns);
  w.key("Cowed"); w.value(m.Cowed);
  w.key("Blinded"); w.value(m.Blinded);
  w.key("Tame"); w.value(m.Tame);
  w.key("Engaged"); w.value(m.Engaged);
  w.key("Carrying"); writeItemRef(w, m.Carrying);
  w.endObject();
}

// {"Type":N} for every tile code, made once.
const std::string& tileObjectText(std::uint8_t code) {
  static const auto table = [] {
    std::array<std::string, 256> t;
    for (int c = 0; c < 256; ++c) t[c] = "{\"Type\":" + std::to_string(c) + "}";
    return t;
  }();
  return table[code];
}

// Tile and Seen grids are most of a save's bytes, so their rows are built as text directly,
// into a buffer sized for the longest text a row can have: no growth checks per cell. The
// buffer keeps its size from row to row; the text is the view returned.
std::string_view tileRowText(std::string& buf, const std::vector<Tile>& row) {
  constexpr std::size_t kLongest = sizeof("{\"Type\":255},") - 1;
  if (buf.size() < 2 + row.size() * kLongest) buf.resize(2 + row.size() * kLongest);
  char* out = buf.data();
  *out++ = '[';
  for (std::size_t x = 0; x < row.size(); ++x) {
    if (x) *out++ = ',';
    const std::string& tile = tileObjectText(row[x].Type);
    std::memcpy(out, tile.data(), tile.size());
    out += tile.size();
  }
  *out++ = ']';
  return {buf.data(), static_cast<std::size_t>(out - buf.data())};
}

std::string_view seenRowText(std::string& buf, const std::vector<bool>& row) {
  constexpr std::size_t kLongest = sizeof("false,") - 1;
  if (buf.size() < 2 + row.size() * kLongest) buf.resize(2 + row.size() * kLongest);
  char* out = buf.data();
  *out++ = '[';
  for (std::size_t x = 0; x < row.size(); ++x) {
    if (x) *out++ = ',';
    if (row[x]) {
      std::memcpy(out, "true", 4);
      out += 4;
    } else {
      std::memcpy(out, "false", 5);
      out += 5;
    }
  }
  *out++ = ']';
  return {buf.data(), static_cast<std::size_t>(out - buf.data())};
}

void writeLevel(JSONWriter& w, const Level& lv) {
  w.beginObject();
  w.key("Tiles");
  w.beginArray();
  std::string row_text;
  for (const auto& row : lv.Tiles) w.raw(tileRowText(row_text, row));
  w.endArray();
  w.key("Depth"); w.value(lv.Depth);
  w.key("Start"); writePos(w, lv.Start);
  w.key("StairDown"); writePos(w, lv.StairDown);
  w.key("StairUp"); writePos(w, lv.StairUp);
  w.key("WallCount"); w.value(lv.WallCount);
  w.key("FloorCount"); w.value(lv.FloorCount);
  w.key("HasOrb"); w.value(lv.HasOrb);
  w.key("Name"); w.value(lv.Name);
  w.key("Rooms");
  w.beginArray();
  for (const Room& r : lv.Rooms) {
    w.beginObject();
    w.key("X1"); w.value(r.X1);
    w.key("Y1"); w.value(r.Y1);
    w.key("X2"); w.value(r.X2);
    w.key("Y2"); w.value(r.Y2);
    w.key("Kind"); w.value(static_cast<Int>(r.Kind));
    w.endObject();
  }
  w.endArray();
  w.key("Torches");
  w.beginArray();
  for (Position p : lv.Torches) writePos(w, p);
  w.endArray();
  w.key("Items");
  w.beginArray();
  for (const PlacedItem& pi : lv.Items) {
    w.beginObject();
    w.key("Item"); writeItem(w, pi.Item);
    w.key("Position"); writePos(w, pi.Position);
    w.key("Price"); w.value(pi.Price);
    w.key("Shop"); w.value(pi.Shop);
    w.endObject();
  }
  w.endArray();
  w.key("Seen");
  w.beginArray();
  for (const auto& row : lv.Seen) w.raw(seenRowText(row_text, row));
  w.endArray();
  w.key("Monsters");
  w.beginArray();
  for (const Monster& m : lv.Monsters) writeMonster(w, m);
  w.endArray();
  w.key("Restocked"); w.value(lv.Restocked);
  w.key("AltarUses");
  w.beginArray();
  for (const AltarUse& a : lv.AltarUses) {
    w.beginObject();
    w.key("Pos"); writePos(w, a.Pos);
    w.key("Left"); w.value(a.Left);
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

bool sameCarried(const ItemRef& a, const ItemRef& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// Equal in every field the save writes (a monster's energy and last cry are not written).
bool sameMonster(const Monster& a, const Monster& b) {
  return a.X == b.X && a.Y == b.Y && a.Kind == b.Kind && a.Name == b.Name && a.HitPoints == b.HitPoints &&
         a.MaxHitPoints == b.MaxHitPoints && a.AC == b.AC && a.ToHitBonus == b.ToHitBonus &&
         a.DamageDice == b.DamageDice && a.DamageSides == b.DamageSides && a.DamageBonus == b.DamageBonus &&
         a.Glyph == b.Glyph && a.Color == b.Color && a.XPValue == b.XPValue && a.Peaceful == b.Peaceful &&
         a.Home == b.Home && a.Guardian == b.Guardian && a.Speed == b.Speed && a.Fleeing == b.Fleeing &&
         a.Brave == b.Brave && a.MoraleFraction == b.MoraleFraction && a.EnragedTurns == b.EnragedTurns &&
         a.Cowed == b.Cowed && a.Blinded == b.Blinded && a.Tame == b.Tame && a.Engaged == b.Engaged &&
         sameCarried(a.Carrying, b.Carrying);
}

// Grids compared a row at a time: a tile is one byte, and the bits of a row of flags are
// compared a machine word at a time where the library lets us see its words (comparing
// vector<bool> element by element took more time than encoding the level).
bool sameTiles(const TileGrid& a, const TileGrid& b) {
  static_assert(sizeof(Tile) == 1 && std::has_unique_object_representations_v<Tile>);
  if (a.size() != b.size()) return false;
  for (std::size_t y = 0; y < a.size(); ++y) {
    if (a[y].size() != b[y].size()) return false;
    if (!a[y].empty() && std::memcmp(a[y].data(), b[y].data(), a[y].size()) != 0) return false;
  }
  return true;
}

bool sameFlags(const std::vector<bool>& a, const std::vector<bool>& b) {
#if defined(__GLIBCXX__)
  if (a.size() != b.size()) return false;
  constexpr std::size_t kWordBits = sizeof(std::_Bit_type) * 8;
  const std::size_t whole = a.size() / kWordBits;
  const std::_Bit_type* wa = a.begin()._M_p;
  const std::_Bit_type* wb = b.begin()._M_p;
  if (whole > 0 && std::memcmp(wa, wb, whole * sizeof(std::_Bit_type)) != 0) return false;
  // Bit i sits at (i % kWordBits) of word i / kWordBits; the last word's bits past the end
  // hold anything.
  const std::size_t tail = a.size() % kWordBits;
  if (tail == 0) return true;
  const std::_Bit_type mask = (std::_Bit_type{1} << tail) - 1;
  return ((wa[whole] ^ wb[whole]) & mask) == 0;
#else
  return a == b;
#endif
}

bool sameFlagGrid(const BoolGrid& a, const BoolGrid& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameFlags);
}

bool sameLevel(const Level& a, const Level& b) {
  auto samePlaced = [](const PlacedItem& x, const PlacedItem& y) {
    return x.Item == y.Item && x.Position == y.Position && x.Price == y.Price && x.Shop == y.Shop;
  };
  auto sameAltar = [](const AltarUse& x, const AltarUse& y) { return x.Pos == y.Pos && x.Left == y.Left; };
  return sameTiles(a.Tiles, b.Tiles) && sameFlagGrid(a.Seen, b.Seen) && a.Depth == b.Depth && a.Start == b.Start &&
         a.StairDown == b.StairDown && a.StairUp == b.StairUp && a.WallCount == b.WallCount &&
         a.FloorCount == b.FloorCount && a.HasOrb == b.HasOrb && a.Name == b.Name && a.Rooms == b.Rooms &&
         a.Torches == b.Torches && a.Restocked == b.Restocked &&
         std::equal(a.Items.begin(), a.Items.end(), b.Items.begin(), b.Items.end(), samePlaced) &&
         std::equal(a.Monsters.begin(), a.Monsters.end(), b.Monsters.begin(), b.Monsters.end(), sameMonster) &&
         std::equal(a.AltarUses.begin(), a.AltarUses.end(), b.AltarUses.begin(), b.AltarUses.end(), sameAltar);
}

std::string encodeLevel(const Level& lv) {
  JSONWriter w;
  w.reserve(40 * 1024);
  writeLevel(w, lv);
  return w.take();
}

// The save text of a cached level that is not the current one: the text of the last save
// when the level has not changed since, else a fresh encoding remembered for the next save.
const std::string& cachedLevelText(GameState& g, Int depth, const Level& lv) {
  auto it = g.encodedLevels.find(depth);
  if (it != g.encodedLevels.end() && sameLevel(it->second.snapshot, lv)) return it->second.bytes;
  EncodedLevel& e = g.encodedLevels[depth];
  e.bytes = encodeLevel(lv);
  e.snapshot = lv;
  for (Monster& m : e.snapshot.Monsters) {
    if (m.Carrying) m.Carrying = std::make_shared<Item>(*m.Carrying);
  }
  return e.bytes;
}

}  // namespace

void EncodeSaveInto(JSONWriter& w, GameState& g, bool reuse) {
  g.levelCache[g.CurrentLevel.Depth] = g.CurrentLevel;

  // About 36 KB a level; one allocation up front instead of a dozen doublings. Kept level
  // texts are spliced in, so with reuse the writer itself holds little more than the
  // current level.
  constexpr std::size_t kLevelBytes = 40 * 1024;
  w.reserve(reuse ? 2 * kLevelBytes : (g.levelCache.size() + 1) * kLevelBytes);
  w.beginObject();
  w.key("Version"); w.value(Int{1});
  w.key("RunSeed"); w.value(g.runSeed);
  w.key("CurrentDepth"); w.value(g.CurrentLevel.Depth);
  w.key("Player"); writePlayer(w, g.Player);
  w.key("Quest"); writeQuest(w, g.Quest);
  w.key("Messages");
  w.beginArray();
  for (const LogEntry& e : g.messages) {
    w.beginObject();
    w.key("Text"); w.value(e.Text);
    w.key("Kind"); w.value(static_cast<Int>(e.Kind));
    w.key("Count"); w.value(e.Count);
    w.endObject();
  }
  w.endArray();
  // Depth keys are listed in byte order of their decimal text ("1", "10", "2").
  std::map<std::string, std::pair<Int, const Level*>> byKey;
  for (const auto& [depth, level] : g.levelCache) byKey[std::to_string(depth)] = {depth, &level};
  w.key("LevelCache");
  w.beginObject();
  for (const auto& [key, entry] : byKey) {
    const auto& [depth, level] = entry;
    w.key(key);
    if (reuse && depth != g.CurrentLevel.Depth) {
      w.splice(cachedLevelText(g, depth, *level));
    } else {
      writeLevel(w, *level);
    }
  }
  w.endObject();
  // The current level changes with nearly every key; its text is not kept. Levels that left
  // the cache are forgotten.
  g.encodedLevels.erase(g.CurrentLevel.Depth);
  std::erase_if(g.encodedLevels, [&](const auto& e) { return !g.levelCache.contains(e.first); });
  w.key("RngTick"); w.value(g.rngTick);
  w.key("Turns"); w.value(g.turns);
  w.key("Kills"); w.value(g.kills);
  // Later additions: written only when they say something, so older readers see the same
  // record as before.
  if (!g.killsByMonster.empty()) {
    w.key("KillsByMonster");
    w.beginObject();
    for (const auto& [name, count] : g.killsByMonster) {
      w.key(name);
      w.value(count);
    }
    w.endObject();
  }
  if (g.seeded) {
    w.key("Seeded"); w.value(true);
  }
  w.key("DeepestDepth"); w.value(g.deepestDepth);
  w.key("Won"); w.value(g.won);
  w.key("SensedOrb"); w.value(g.sensedOrbNear);
  w.endObject();
}

std::string EncodeSave(GameState& g, bool reuse) {
  JSONWriter w;
  EncodeSaveInto(w, g, reuse);
  return w.take();
}

namespace {

// Encodes the save and writes it as a fresh file beside path. Written as pieces: the kept
// level texts go to the file without being joined first.
std::string writeFreshSave(GameState& g, const std::string& path, bool sync) {
  JSONWriter w;
  std::vector<std::string_view> pieces;
  try {
    EncodeSaveInto(w, g, /*reuse=*/true);
    pieces = w.pieces();
  } catch (const std::exception& e) {
    return std::string("encode save: ") + e.what();
  }
  return writeFreshFile(FreshFilePath(path), pieces, 0600, sync);
}

}  // namespace

std::string GameState::Save(const std::string& path, bool durable) {
  // The save it replaces stays beside it as the spare, which a save that does not load
  // falls back on.
  std::string err = writeFreshSave(*this, path, /*sync=*/true);
  if (err.empty()) err = InstallFreshSave(path, durable);
  return err;
}

std::string WriteUnsyncedSave(GameState& g, const std::string& path) { return writeFreshSave(g, path, false); }

std::string InstallFreshSave(const std::string& path, bool syncFolder) {
  return installFreshFile(FreshFilePath(path), path, SpareSavePath(path), syncFolder);
}

std::string SpareSavePath(const std::string& path) { return path + ".tmp"; }

namespace {

// A real save is well under a megabyte; the cap keeps a damaged or hostile file from
// exhausting memory while it is parsed.
constexpr std::size_t kMaxSaveBytes = 8u << 20;

LoadResult loadFile(const std::string& path) {
  FileRead read = readWholeFile(path, kMaxSaveBytes);
  LoadResult result;
  if (read.missing) {
    result.Error = read.error;
    result.NotFound = true;
    return result;
  }
  if (read.bytes) result = DecodeSave(*read.bytes);
  else result.Error = read.error;
  return result;
}

// Moves a file that does not load out of the way; the name it got ("" when it could not
// be moved) and the words for the log.
std::pair<std::string, std::string> putAside(const std::string& path) {
  std::string aside = moveAside(path);
  if (!aside.empty()) return {aside, "moved it to " + aside};
  return {"", std::string("could not move it aside: ") + std::strerror(errno)};
}

std::string baseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LoadResult LoadGame(const std::string& path) {
  LoadResult result = loadFile(path);
  if (result.ok() || result.NotFound) return result;

  result.Error = "save " + path + " does not load: " + result.Error;
  auto [aside, asideText] = putAside(path);
  // The spare is the save before this one, at most a save delay older.
  const std::string sparePath = SpareSavePath(path);
  LoadResult spare = loadFile(sparePath);
  if (spare.ok()) {
    LogF("%s; %s; resumed from its spare %s instead (the play since that save is lost)", result.Error.c_str(),
         asideText.c_str(), sparePath.c_str());
    spare.Error = result.Error;
    spare.FromSpare = true;
    spare.PlayerNote = kSaveRestoredFromSpareText;
    return spare;
  }
  std::string spareText = "no spare";
  if (!spare.NotFound) {
    auto [spareAside, spareAsideText] = putAside(sparePath);
    spareText = "its spare does not load either (" + spare.Error + "); " + spareAsideText;
  }
  LogF("%s; %s; %s", result.Error.c_str(), asideText.c_str(), spareText.c_str());
  result.PlayerNote = aside.empty() ? std::string(kSaveUnreadableText) + "."
                                    : std::string(kSaveUnreadableText) + " (now " + baseName(aside) + ").";
  return result;
}

std::string DeleteSave(const std::string& path) {
  // The spare holds an earlier state of the same run (and a fresh file left by a crash may
  // hold the last one). They go first, so that flushing the folder for the save's removal
  // takes them along.
  for (const std::string& other : {SpareSavePath(path), path + ".new"}) {
    if (::unlink(other.c_str()) != 0 && errno != ENOENT) return errnoText("remove", other, errno);
  }
  // Durably: a run that has ended must not come back to life after a power cut.
  return removeFileDurably(path);
}

std::string DefaultSavePath() { return inHomeDirectory(".tirn-save.json"); }

}  // namespace tirn
