// Reading a save back: decoding follows the lenient rules of the format (keys matched without
// regard to case, unknown keys ignored, missing keys and nulls leave zero values), and then
// the result is checked for shapes and ranges, because the rest of the rules index grids by
// these numbers without looking. Anything that does not fit makes the file "not load".
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "game/files/json_file.h"
#include "game/levels/level_gen.h"
#include "game/files/save_file.h"

namespace tirn {

namespace {

using nlohmann::json;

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

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw BadSave(where + ": " + what);
}

// A lookup result: the member or null when it is absent.
const json* member(const json& obj, std::string_view key) { return findKey(obj, key); }

bool absent(const json* v) { return v == nullptr || v->is_null(); }

Int asInt(const json* v, const std::string& where) {
  if (absent(v)) return 0;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<Int>();
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) fail(where, "number out of range");
    return static_cast<Int>(u);
  }
  fail(where, "expected an integer");
}

std::uint64_t asUint(const json* v, const std::string& where) {
  if (absent(v)) return 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    Int i = v->get<Int>();
    if (i < 0) fail(where, "negative number");
    return static_cast<std::uint64_t>(i);
  }
  fail(where, "expected an unsigned integer");
}

double asDouble(const json* v, const std::string& where) {
  if (absent(v)) return 0;
  if (v->is_number()) return v->get<double>();
  fail(where, "expected a number");
}

bool asBool(const json* v, const std::string& where) {
  if (absent(v)) return false;
  if (v->is_boolean()) return v->get<bool>();
  fail(where, "expected true or false");
}

std::string asString(const json* v, const std::string& where) {
  if (absent(v)) return "";
  if (v->is_string()) return v->get<std::string>();
  fail(where, "expected a string");
}

// An array, or null for an absent or null list.
const json* asArray(const json* v, const std::string& where) {
  if (absent(v)) return nullptr;
  if (!v->is_array()) fail(where, "expected a list");
  return v;
}

// An object, or null for an absent or null record.
const json* asObject(const json* v, const std::string& where) {
  if (absent(v)) return nullptr;
  if (!v->is_object()) fail(where, "expected an object");
  return v;
}

Glyph asGlyph(const json* v, const std::string& where) {
  Int g = asInt(v, where);
  if (g < 0 || g > 0x10FFFF) fail(where, "not a character");
  return static_cast<Glyph>(g);
}

// Field access inside one object, with the path kept for error texts.
struct Obj {
  const json* j;  // null: every field reads as its zero value
  std::string path;

  const json* get(std::string_view key) const { return j ? member(*j, key) : nullptr; }
  std::string at(std::string_view key) const { return path + "." + std::string(key); }
  Int i(std::string_view k) const { return asInt(get(k), at(k)); }
  std::uint64_t u(std::string_view k) const { return asUint(get(k), at(k)); }
  bool b(std::string_view k) const { return asBool(get(k), at(k)); }
  double d(std::string_view k) const { return asDouble(get(k), at(k)); }
  std::string s(std::string_view k) const { return asString(get(k), at(k)); }
  Obj o(std::string_view k) const { return {asObject(get(k), at(k)), at(k)}; }
  const json* list(std::string_view k) const { return asArray(get(k), at(k)); }
};

Obj element(const json& arr, std::size_t idx, const std::string& path) {
  std::string where = path + "[" + std::to_string(idx) + "]";
  return {asObject(&arr[idx], where), where};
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
  const json* slots = o.list("Slots");
  if (!slots || slots->size() != static_cast<std::size_t>(Inventory::kSlots)) {
    fail(o.at("Slots"), "expected exactly 26 slots");
  }
  for (std::size_t s = 0; s < slots->size(); ++s) {
    inv->Slots[s] = readItemRef(element(*slots, s, o.at("Slots")));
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
  if (const json* arr = o.list(key)) {
    for (std::size_t i = 0; i < arr->size(); ++i) {
      out.push_back(asString(&(*arr)[i], o.at(key) + "[" + std::to_string(i) + "]"));
    }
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
  if (const json* arr = o.list(key)) {
    out.reserve(arr->size());
    for (std::size_t i = 0; i < arr->size(); ++i) out.push_back(readOne(element(*arr, i, o.at(key))));
  }
  return out;
}

Level readLevel(const Obj& o) {
  Level lv;
  if (!o.j) fail(o.path, "missing");
  if (const json* rows = o.list("Tiles")) {
    for (std::size_t y = 0; y < rows->size(); ++y) {
      std::string rowPath = o.at("Tiles") + "[" + std::to_string(y) + "]";
      const json* row = asArray(&(*rows)[y], rowPath);
      std::vector<Tile> cells;
      if (row) {
        cells.reserve(row->size());
        for (std::size_t x = 0; x < row->size(); ++x) {
          Obj cell = element(*row, x, rowPath);
          Int code = cell.i("Type");
          if (code < 0 || code > 255) fail(cell.at("Type"), "not a tile code");
          cells.push_back(Tile{static_cast<std::uint8_t>(code)});
        }
      }
      lv.Tiles.push_back(std::move(cells));
      if (static_cast<Int>(lv.Tiles.size()) > kMaxMapSide) fail(o.at("Tiles"), "too many rows");
    }
  }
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
  if (const json* rows = o.list("Seen")) {
    for (std::size_t y = 0; y < rows->size(); ++y) {
      std::string rowPath = o.at("Seen") + "[" + std::to_string(y) + "]";
      const json* row = asArray(&(*rows)[y], rowPath);
      std::vector<bool> flags;
      if (row) {
        for (std::size_t x = 0; x < row->size(); ++x) {
          flags.push_back(asBool(&(*row)[x], rowPath + "[" + std::to_string(x) + "]"));
        }
      }
      lv.Seen.push_back(std::move(flags));
      if (static_cast<Int>(lv.Seen.size()) > kMaxMapSide) fail(o.at("Seen"), "too many rows");
    }
  }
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

Int parseDepthKey(const std::string& key) {
  Int depth = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), depth);
  if (ec != std::errc() || end != key.data() + key.size() || depth < 1 || depth > kMaxDepth) {
    fail("LevelCache", "bad depth key \"" + key + "\"");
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

std::unique_ptr<GameState> decode(std::string_view bytes) {
  if (!nestingWithin(bytes, kMaxNesting)) fail("save", "nested too deeply");
  json doc = json::parse(bytes.begin(), bytes.end());
  if (!doc.is_object()) fail("save", "not a JSON object");
  Obj top{&doc, "save"};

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
    for (auto it = cache.j->begin(); it != cache.j->end(); ++it) {
      Int depth = parseDepthKey(it.key());
      std::string where = "save.LevelCache." + it.key();
      Level lv = readLevel({asObject(&it.value(), where), where});
      checkLevel(lv, where);
      lv.Depth = depth;  // the key is the level's depth, whatever the record says
      g->levelCache[depth] = std::move(lv);
    }
  }
  g->rngTick = top.u("RngTick");
  g->turns = top.i("Turns");
  g->kills = top.i("Kills");
  if (Obj byMonster = top.o("KillsByMonster"); byMonster.j) {
    for (auto it = byMonster.j->begin(); it != byMonster.j->end(); ++it) {
      g->killsByMonster[it.key()] = byMonster.i(it.key());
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
  } catch (const json::exception& e) {
    r.Error = std::string("bad JSON: ") + e.what();
  } catch (const std::bad_alloc&) {
    r.Error = "too large";
  } catch (const std::length_error&) {
    r.Error = "too large";
  }
  return r;
}

}  // namespace tirn
