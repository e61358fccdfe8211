// Reading a save back: decoding follows the lenient rules of the format (keys matched without
// regard to case, unknown keys ignored, missing keys and nulls leave zero values), and then
// the result is checked for shapes and ranges, because the rest of the rules index grids by
// these numbers without looking. Anything that does not fit makes the file "not load".
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "game/files/json_file.h"
#include "game/levels/level_gen.h"
#include "game/files/save_file.h"
#include "util/strings.h"

namespace tirn {

namespace {

using Value = simdjson::dom::element;
using simdjson::dom::element_type;

// No run goes below depth 15 and every map is 80 x 22; far larger numbers mean damage.
constexpr Int kMaxDepth = 100;
constexpr Int kMaxMapSide = 256;
constexpr std::size_t kMaxLogEntries = 100;
constexpr int kMaxNesting = 32;
// A monster acts once per 12 energy and rolls one draw per damage die, both in loops; these
// caps (100 actions a turn, 100 dice a blow) are far beyond any creature of the catalogue and
// keep a damaged record from stalling the game in those loops.
constexpr Int kMaxMonsterSpeed = 1200;
constexpr Int kMaxDamageDice = 100;
// Experience levels run from 1 to 50 (0 is a missing field); levelling up loops from the
// stored level, so a far-off value would stall the first gain of experience.
constexpr Int kMaxPlayerLevel = 50;

struct BadSave : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where a value sits in the document ("save.Player.Inventory.Slots[3]"), kept as a chain of
// links on the stack and turned into text only when a value does not fit.
struct Where {
  const Where* parent = nullptr;
  std::string_view key;  // a member's key, or empty for a list element
  std::size_t index = 0;

  Where member(std::string_view k) const { return {this, k, 0}; }
  Where element(std::size_t i) const { return {this, {}, i}; }
  std::string text() const {
    std::string out = parent ? parent->text() : std::string();
    if (!key.empty()) {
      if (parent) out += '.';
      out += key;
    } else {
      out += "[" + std::to_string(index) + "]";
    }
    return out;
  }
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw BadSave(where + ": " + what);
}

[[noreturn]] void fail(const Where& where, const std::string& what) { fail(where.text(), what); }

using Found = std::optional<Value>;

// The member whose key equals `key`, else the one equal to it ignoring ASCII case. A key
// written twice counts once, its last value; among several spellings of a key the smallest
// in byte order is taken.
Found member(simdjson::dom::object obj, std::string_view key) {
  Found exact, folded;
  std::string_view foldedKey;
  for (auto field : obj) {
    if (field.key == key) {
      exact = field.value;
    } else if (!exact && EqualsIgnoringCase(field.key, key) && (!folded || field.key <= foldedKey)) {
      folded = field.value;
      foldedKey = field.key;
    }
  }
  return exact ? exact : folded;
}

bool absent(const Found& v) { return !v || v->is_null(); }

Int asInt(const Found& v, const Where& where) {
  if (absent(v)) return 0;
  switch (v->type()) {
    case element_type::INT64: return v->get_int64().value_unsafe();
    case element_type::UINT64: fail(where, "number out of range");  // past the largest Int
    default: fail(where, "expected an integer");
  }
}

std::uint64_t asUint(const Found& v, const Where& where) {
  if (absent(v)) return 0;
  switch (v->type()) {
    case element_type::UINT64: return v->get_uint64().value_unsafe();
    case element_type::INT64: {
      Int i = v->get_int64().value_unsafe();
      if (i < 0) fail(where, "negative number");
      return static_cast<std::uint64_t>(i);
    }
    default: fail(where, "expected an unsigned integer");
  }
}

double asDouble(const Found& v, const Where& where) {
  if (absent(v)) return 0;
  switch (v->type()) {
    case element_type::INT64: return static_cast<double>(v->get_int64().value_unsafe());
    case element_type::UINT64: return static_cast<double>(v->get_uint64().value_unsafe());
    case element_type::DOUBLE: return v->get_double().value_unsafe();
    default: fail(where, "expected a number");
  }
}

bool asBool(const Found& v, const Where& where) {
  if (absent(v)) return false;
  if (v->type() == element_type::BOOL) return v->get_bool().value_unsafe();
  fail(where, "expected true or false");
}

std::string asString(const Found& v, const Where& where) {
  if (absent(v)) return "";
  if (v->type() == element_type::STRING) return std::string(v->get_string().value_unsafe());
  fail(where, "expected a string");
}

// A list, or nothing for an absent or null list.
std::optional<simdjson::dom::array> asArray(const Found& v, const Where& where) {
  if (absent(v)) return std::nullopt;
  if (v->type() != element_type::ARRAY) fail(where, "expected a list");
  return v->get_array().value_unsafe();
}

// An object, or nothing for an absent or null record.
std::optional<simdjson::dom::object> asObject(const Found& v, const Where& where) {
  if (absent(v)) return std::nullopt;
  if (v->type() != element_type::OBJECT) fail(where, "expected an object");
  return v->get_object().value_unsafe();
}

Glyph asGlyph(const Found& v, const Where& where) {
  Int g = asInt(v, where);
  if (g < 0 || g > 0x10FFFF) fail(where, "not a character");
  return static_cast<Glyph>(g);
}

// Field access inside one object, with its place kept for error texts.
struct Obj {
  std::optional<simdjson::dom::object> j;  // absent: every field reads as its zero value
  Where path;

  Found get(std::string_view key) const { return j ? member(*j, key) : std::nullopt; }
  Where at(std::string_view key) const { return path.member(key); }
  Int i(std::string_view k) const { return asInt(get(k), at(k)); }
  std::uint64_t u(std::string_view k) const { return asUint(get(k), at(k)); }
  bool b(std::string_view k) const { return asBool(get(k), at(k)); }
  double d(std::string_view k) const { return asDouble(get(k), at(k)); }
  std::string s(std::string_view k) const { return asString(get(k), at(k)); }
  // The returned Obj points at this one's path: use it while this one lives.
  Obj o(std::string_view k) const { Where w = at(k); return {asObject(get(k), w), w}; }
  std::optional<simdjson::dom::array> list(std::string_view k) const { return asArray(get(k), at(k)); }
};

// A list element that must be a record (or null); the Obj's path points at `list`.
Obj element(Value v, std::size_t idx, const Where& list) {
  Where w = list.element(idx);
  return {asObject(v, w), w};
}

Position readPos(const Obj& o) { return {o.i("X"), o.i("Y")}; }

Item readItem(const Obj& o) {
  Item it;
  it.Kind = static_cast<ItemKind>(o.i("Kind"));
  it.Effect = static_cast<ItemEffect>(o.i("Effect"));
  it.Name = o.s("Name");
  it.Glyph = asGlyph(o.get("Glyph"), o.at("Glyph"));
  it.Color = o.s("Color");
  it.HealAmount = o.i("HealAmount");
  it.AttackBonus = o.i("AttackBonus");
  it.DefenseBonus = o.i("DefenseBonus");
  it.Enchant = o.i("Enchant");
  it.Nutrition = o.i("Nutrition");
  it.Amount = o.i("Amount");
  it.IsEquipped = o.b("IsEquipped");
  it.IsCorpse = o.b("IsCorpse");
  it.CorpseKind = static_cast<MonsterKind>(o.i("CorpseKind"));
  it.SpawnTurn = o.i("SpawnTurn");
  it.Count = o.i("Count");
  if (it.Count < 0) fail(o.at("Count"), "negative count");
  it.Thrown = o.b("Thrown");
  it.Dropped = o.b("Dropped");
  it.Stacks = o.b("Stacks");
  return it;
}

ItemRef readItemRef(const Obj& o) {
  if (!o.j) return nullptr;
  return std::make_shared<Item>(readItem(o));
}

std::shared_ptr<Inventory> readInventory(const Obj& o) {
  if (!o.j) fail(o.path, "missing");
  auto inv = std::make_shared<Inventory>();
  auto slots = o.list("Slots");
  if (!slots || slots->size() != static_cast<std::size_t>(Inventory::kSlots)) {
    fail(o.at("Slots"), "expected exactly 26 slots");
  }
  const Where slotsAt = o.at("Slots");
  std::size_t s = 0;
  for (Value slot : *slots) {
    inv->Slots[s] = readItemRef(element(slot, s, slotsAt));
    ++s;
  }
  inv->Gold = o.i("Gold");
  // The Weapon and Armor copies are read for their types only: the equipment is relinked
  // to the very items in the slots once the whole player is known.
  readItemRef(o.o("Weapon"));
  readItemRef(o.o("Armor"));
  return inv;
}

Player readPlayer(const Obj& o) {
  if (!o.j) fail(o.path, "missing");
  Player p;
  p.X = o.i("X");
  p.Y = o.i("Y");
  p.HitPoints = o.i("HitPoints");
  p.MaxHitPoints = o.i("MaxHitPoints");
  p.Inventory = readInventory(o.o("Inventory"));
  p.Level = o.i("Level");
  if (p.Level < 0 || p.Level > kMaxPlayerLevel) fail(o.at("Level"), "out of range");
  p.Experience = o.i("Experience");
  p.BaseAC = o.i("BaseAC");
  p.BaseToHit = o.i("BaseToHit");
  p.Dead = o.b("Dead");
  p.HasOrb = o.b("HasOrb");
  p.Hunger = o.i("Hunger");
  p.FacingDX = o.i("FacingDX");
  p.FacingDY = o.i("FacingDY");
  p.AcidHits = o.i("AcidHits");
  return p;
}

std::vector<std::string> readStrings(const Obj& o, std::string_view key) {
  std::vector<std::string> out;
  if (auto arr = o.list(key)) {
    const Where at = o.at(key);
    std::size_t i = 0;
    for (Value v : *arr) out.push_back(asString(v, at.element(i++)));
  }
  return out;
}

Quest readQuest(const Obj& o) {
  Quest q;
  q.Title = o.s("Title");
  q.ItemName = o.s("ItemName");
  q.Intro = readStrings(o, "Intro");
  q.SenseFar = o.s("SenseFar");
  q.SenseNear = o.s("SenseNear");
  q.Pickup = o.s("Pickup");
  q.Victory = o.s("Victory");
  return q;
}

Monster readMonster(const Obj& o) {
  Monster m;
  m.X = o.i("X");
  m.Y = o.i("Y");
  m.Kind = static_cast<MonsterKind>(o.i("Kind"));
  m.Name = o.s("Name");
  m.HitPoints = o.i("HitPoints");
  m.MaxHitPoints = o.i("MaxHitPoints");
  m.AC = o.i("AC");
  m.ToHitBonus = o.i("ToHitBonus");
  m.DamageDice = o.i("DamageDice");
  m.DamageSides = o.i("DamageSides");
  m.DamageBonus = o.i("DamageBonus");
  m.Glyph = asGlyph(o.get("Glyph"), o.at("Glyph"));
  m.Color = o.s("Color");
  m.XPValue = o.i("XPValue");
  m.Peaceful = o.b("Peaceful");
  m.Home = readPos(o.o("Home"));
  m.Guardian = o.b("Guardian");
  m.Speed = o.i("Speed");
  m.Fleeing = o.b("Fleeing");
  m.Brave = o.b("Brave");
  m.MoraleFraction = o.d("MoraleFraction");
  m.EnragedTurns = o.i("EnragedTurns");
  m.Cowed = o.b("Cowed");
  m.Blinded = o.i("Blinded");
  m.Tame = o.b("Tame");
  m.Engaged = o.b("Engaged");
  m.Carrying = readItemRef(o.o("Carrying"));
  return m;
}

template <typename T, typename F>
std::vector<T> readList(const Obj& o, std::string_view key, F readOne) {
  std::vector<T> out;
  if (auto arr = o.list(key)) {
    const Where at = o.at(key);
    out.reserve(arr->size());
    std::size_t i = 0;
    for (Value v : *arr) {
      out.push_back(readOne(element(v, i, at)));
      ++i;
    }
  }
  return out;
}

// A grid: a list of rows, each a list of cells read by readCell(value, place). A null row
// is an empty one; more than kMaxMapSide rows mean damage.
template <typename Cell, typename F>
std::vector<std::vector<Cell>> readGrid(const Obj& o, std::string_view key, F readCell) {
  std::vector<std::vector<Cell>> grid;
  auto rows = o.list(key);
  if (!rows) return grid;
  const Where gridAt = o.at(key);
  std::size_t y = 0;
  for (Value rowValue : *rows) {
    const Where rowAt = gridAt.element(y++);
    std::vector<Cell> cells;
    if (auto row = asArray(rowValue, rowAt)) {
      cells.reserve(row->size());
      std::size_t x = 0;
      for (Value cell : *row) cells.push_back(readCell(cell, rowAt.element(x++)));
    }
    grid.push_back(std::move(cells));
    if (static_cast<Int>(grid.size()) > kMaxMapSide) fail(gridAt, "too many rows");
  }
  return grid;
}

Level readLevel(const Obj& o) {
  Level lv;
  if (!o.j) fail(o.path, "missing");
  lv.Tiles = readGrid<Tile>(o, "Tiles", [](Value v, const Where& at) {
    Obj cell{asObject(v, at), at};
    Int code = cell.i("Type");
    if (code < 0 || code > 255) fail(cell.at("Type"), "not a tile code");
    return Tile{static_cast<std::uint8_t>(code)};
  });
  lv.Depth = o.i("Depth");
  lv.Start = readPos(o.o("Start"));
  lv.StairDown = readPos(o.o("StairDown"));
  lv.StairUp = readPos(o.o("StairUp"));
  lv.WallCount = o.i("WallCount");
  lv.FloorCount = o.i("FloorCount");
  lv.HasOrb = o.b("HasOrb");
  lv.Name = o.s("Name");
  lv.Rooms = readList<Room>(o, "Rooms", [](const Obj& r) {
    return Room{r.i("X1"), r.i("Y1"), r.i("X2"), r.i("Y2"), static_cast<RoomKind>(r.i("Kind"))};
  });
  lv.Torches = readList<Position>(o, "Torches", readPos);
  lv.Items = readList<PlacedItem>(o, "Items", [](const Obj& p) {
    return PlacedItem{readItem(p.o("Item")), readPos(p.o("Position")), p.i("Price"), p.b("Shop")};
  });
  lv.Seen = readGrid<bool>(o, "Seen", [](Value v, const Where& at) { return asBool(v, at); });
  lv.Monsters = readList<Monster>(o, "Monsters", readMonster);
  lv.Restocked = o.b("Restocked");
  lv.AltarUses = readList<AltarUse>(o, "AltarUses", [](const Obj& a) {
    return AltarUse{readPos(a.o("Pos")), a.i("Left")};
  });
  return lv;
}

// ---- Shape and range checks --------------------------------------------------------------

void checkOnMap(const Level& lv, Position p, const std::string& where) {
  if (!lv.InBounds(p.X, p.Y)) fail(where, "position off the map");
}

void checkOnMapOrNone(const Level& lv, Position p, const std::string& where) {
  if (p != kNoPosition) checkOnMap(lv, p, where);
}

void checkLevel(const Level& lv, const std::string& where) {
  if (lv.Tiles.empty()) fail(where + ".Tiles", "no rows");
  const std::size_t width = lv.Tiles.front().size();
  if (width == 0 || static_cast<Int>(width) > kMaxMapSide) fail(where + ".Tiles", "bad row length");
  for (const auto& row : lv.Tiles) {
    if (row.size() != width) fail(where + ".Tiles", "rows of uneven length");
  }
  // A level not yet looked at has no memory grid; otherwise it matches the tiles.
  if (!lv.Seen.empty()) {
    if (lv.Seen.size() != lv.Tiles.size()) fail(where + ".Seen", "does not match the map");
    for (const auto& row : lv.Seen) {
      if (row.size() != width) fail(where + ".Seen", "does not match the map");
    }
  }
  checkOnMapOrNone(lv, lv.Start, where + ".Start");
  checkOnMapOrNone(lv, lv.StairDown, where + ".StairDown");
  checkOnMapOrNone(lv, lv.StairUp, where + ".StairUp");
  for (const Room& r : lv.Rooms) {
    if (r.X1 > r.X2 || r.Y1 > r.Y2) fail(where + ".Rooms", "inverted rectangle");
    checkOnMap(lv, {r.X1, r.Y1}, where + ".Rooms");
    checkOnMap(lv, {r.X2, r.Y2}, where + ".Rooms");
  }
  for (Position p : lv.Torches) checkOnMap(lv, p, where + ".Torches");
  for (const PlacedItem& pi : lv.Items) checkOnMap(lv, pi.Position, where + ".Items");
  for (const Monster& m : lv.Monsters) {
    checkOnMap(lv, m.Pos(), where + ".Monsters");
    checkOnMapOrNone(lv, m.Home, where + ".Monsters.Home");
    if (m.Speed > kMaxMonsterSpeed) fail(where + ".Monsters.Speed", "out of range");
    if (m.DamageDice > kMaxDamageDice) fail(where + ".Monsters.DamageDice", "out of range");
  }
  for (const AltarUse& a : lv.AltarUses) checkOnMap(lv, a.Pos, where + ".AltarUses");
}

Int parseDepthKey(std::string_view key) {
  Int depth = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), depth);
  if (ec != std::errc() || end != key.data() + key.size() || depth < 1 || depth > kMaxDepth) {
    fail("LevelCache", "bad depth key \"" + std::string(key) + "\"");
  }
  return depth;
}

// JSON nesting of the format is at most 8 deep; a far deeper document is rejected before the
// parser builds it.
bool nestingWithin(std::string_view bytes, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The levels of the cache in key order, a key written twice counting once with its last
// value (as a map keyed by the text would hold them).
std::vector<simdjson::dom::key_value_pair> cacheEntries(simdjson::dom::object cache) {
  std::vector<simdjson::dom::key_value_pair> entries(cache.begin(), cache.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.key < b.key; });
  std::vector<simdjson::dom::key_value_pair> unique;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) continue;
    unique.push_back(entries[i]);
  }
  return unique;
}

// A number too large for a double reads as the largest double of its sign: the canonical
// text below cannot hold an infinity.
void clampInfinities(nlohmann::json& j) {
  if (j.is_number_float() && !std::isfinite(j.get<double>())) {
    double v = j.get<double>();
    j = std::isnan(v) ? 0.0 : std::copysign(std::numeric_limits<double>::max(), v);
  } else if (j.is_structured()) {
    for (auto& child : j) clampInfinities(child);
  }
}

std::unique_ptr<GameState> decodeDocument(Value doc);

std::unique_ptr<GameState> decode(std::string_view bytes) {
  if (!nestingWithin(bytes, kMaxNesting)) fail("save", "nested too deeply");
  simdjson::dom::parser parser;
  Value doc;
  if (parser.parse(bytes.data(), bytes.size()).get(doc) == simdjson::SUCCESS) return decodeDocument(doc);
  // The fast reader refuses a few texts that JSON allows (a byte order mark, integers past
  // 64 bits, numbers past a double's range, escaped surrogates in some forms). The general
  // parser decides those, with its own error texts; what it accepts is read back through
  // its canonical text.
  nlohmann::json general = nlohmann::json::parse(bytes.begin(), bytes.end());
  clampInfinities(general);
  std::string canonical = general.dump();
  if (auto err = parser.parse(canonical).get(doc); err != simdjson::SUCCESS) {
    fail("save", std::string("bad JSON: ") + simdjson::error_message(err));
  }
  return decodeDocument(doc);
}

std::unique_ptr<GameState> decodeDocument(Value doc) {
  if (doc.type() != element_type::OBJECT) fail("save", "not a JSON object");
  Obj top{doc.get_object().value_unsafe(), Where{nullptr, "save"}};

  auto g = std::make_unique<GameState>();
  g->runSeed = top.u("RunSeed");
  const Int currentDepth = top.i("CurrentDepth");
  if (currentDepth < 1 || currentDepth > kMaxDepth) fail(top.at("CurrentDepth"), "depth out of range");
  g->Player = readPlayer(top.o("Player"));
  g->Quest = readQuest(top.o("Quest"));
  g->messages = readList<LogEntry>(top, "Messages", [](const Obj& e) {
    LogEntry entry{e.s("Text"), static_cast<LogKind>(e.i("Kind")), e.i("Count")};
    if (entry.Count < 1) entry.Count = 1;
    return entry;
  });
  if (g->messages.size() > kMaxLogEntries) {
    g->messages.erase(g->messages.begin(),
                      g->messages.end() - static_cast<std::ptrdiff_t>(kMaxLogEntries));
  }
  if (Obj cache = top.o("LevelCache"); cache.j) {
    for (const auto& entry : cacheEntries(*cache.j)) {
      Int depth = parseDepthKey(entry.key);
      const Where at = cache.path.member(entry.key);
      Level lv = readLevel({asObject(entry.value, at), at});
      checkLevel(lv, at.text());
      lv.Depth = depth;  // the key is the level's depth, whatever the record says
      g->levelCache[depth] = std::move(lv);
    }
  }
  g->rngTick = top.u("RngTick");
  g->turns = top.i("Turns");
  g->kills = top.i("Kills");
  if (Obj byMonster = top.o("KillsByMonster"); byMonster.j) {
    for (const auto& entry : cacheEntries(*byMonster.j)) {
      g->killsByMonster[std::string(entry.key)] = byMonster.i(entry.key);
    }
  }
  g->seeded = top.b("Seeded");
  g->deepestDepth = top.i("DeepestDepth");
  g->won = top.b("Won");
  g->sensedOrbNear = top.b("SensedOrb");
  g->rng = NewRand(g->runSeed ^ stream::kGameplay);

  auto cached = g->levelCache.find(currentDepth);
  if (cached == g->levelCache.end()) {
    Level fresh = GenerateLevel(kMapWidth, kMapHeight, currentDepth, g->runSeed);
    cached = g->levelCache.emplace(currentDepth, std::move(fresh)).first;
  }
  g->CurrentLevel = cached->second;
  checkOnMap(g->CurrentLevel, g->Player.Pos(), "save.Player");

  Inventory& inv = *g->Player.Inventory;
  inv.Weapon = nullptr;
  inv.Armor = nullptr;
  for (const ItemRef& it : inv.Slots) {
    if (!it || !it->IsEquipped) continue;
    if (it->Kind == ItemWeapon) inv.Weapon = it;
    if (it->Kind == ItemArmor) inv.Armor = it;
  }
  if (!g->messages.empty()) g->Message = g->messages.back().Text;
  g->updateFOV();
  return g;
}

}  // namespace

LoadResult DecodeSave(std::string_view bytes) {
  LoadResult r;
  try {
    r.Game = decode(bytes);
  } catch (const BadSave& e) {
    r.Error = e.what();
  } catch (const nlohmann::json::exception& e) {
    r.Error = std::string("bad JSON: ") + e.what();
  } catch (const std::bad_alloc&) {
    r.Error = "too large";
  } catch (const std::length_error&) {
    r.Error = "too large";
  }
  return r;
}

}  // namespace tirn
