/*
 * Writes a whole run to one JSON file, loads it back and removes it. EncodeSave gathers the state
 * through small helpers that each turn one kind of object into JSON, with every cached level
 * nested under its depth, and Save passes the text to replaceFile. LoadGame hands the bytes to
 * DecodeSave and tries to set aside a file that does not load. Save, LoadGame and DeleteSave
 * report problems as text.
 */
#include "game/save_file.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "game/json_file.h"
#include "util/logger.h"

namespace tirn {

namespace {

OrderedJSON posJSON(Position p) {
  OrderedJSON j;
  j["X"] = p.X;
  j["Y"] = p.Y;
  return j;
}

// Enum values are written as plain numbers here and in the other helpers, so renumbering an enum
// changes the meaning of saves already on disk.
OrderedJSON itemJSON(const Item& it) {
  OrderedJSON j;
  j["Kind"] = static_cast<Int>(it.Kind);
  j["Effect"] = static_cast<Int>(it.Effect);
  j["Name"] = it.Name;
  j["Glyph"] = static_cast<Int>(it.Glyph);
  j["Color"] = it.Color;
  j["HealAmount"] = it.HealAmount;
  j["AttackBonus"] = it.AttackBonus;
  j["DefenseBonus"] = it.DefenseBonus;
  j["Enchant"] = it.Enchant;
  j["Nutrition"] = it.Nutrition;
  j["Amount"] = it.Amount;
  j["IsEquipped"] = it.IsEquipped;
  j["IsCorpse"] = it.IsCorpse;
  j["CorpseKind"] = static_cast<Int>(it.CorpseKind);
  j["SpawnTurn"] = it.SpawnTurn;
  j["Count"] = it.Count;
  j["Thrown"] = it.Thrown;
  j["Dropped"] = it.Dropped;
  j["Stacks"] = it.Stacks;
  return j;
}

OrderedJSON itemRefJSON(const ItemRef& it) { return it ? itemJSON(*it) : OrderedJSON(nullptr); }

OrderedJSON inventoryJSON(const std::shared_ptr<Inventory>& inv) {
  if (!inv) return nullptr;
  OrderedJSON j;
  OrderedJSON slots = OrderedJSON::array();
  // An empty slot becomes null instead of being left out, so every item keeps its slot index.
  for (const ItemRef& it : inv->Slots) slots.push_back(itemRefJSON(it));
  j["Slots"] = std::move(slots);
  j["Gold"] = inv->Gold;
  // Weapon and armour are written as complete items, not as slot numbers, so a piece that also
  // sits in a slot appears twice in the file.
  j["Weapon"] = itemRefJSON(inv->Weapon);
  j["Armor"] = itemRefJSON(inv->Armor);
  return j;
}

OrderedJSON playerJSON(const Player& p) {
  OrderedJSON j;
  j["X"] = p.X;
  j["Y"] = p.Y;
  j["HitPoints"] = p.HitPoints;
  j["MaxHitPoints"] = p.MaxHitPoints;
  j["Inventory"] = inventoryJSON(p.Inventory);
  j["Level"] = p.Level;
  j["Experience"] = p.Experience;
  j["BaseAC"] = p.BaseAC;
  j["BaseToHit"] = p.BaseToHit;
  j["Dead"] = p.Dead;
  j["HasOrb"] = p.HasOrb;
  j["Hunger"] = p.Hunger;
  // regenCounter stays out of the file: a loaded run starts its next hit point afresh.
  j["FacingDX"] = p.FacingDX;
  j["FacingDY"] = p.FacingDY;
  j["AcidHits"] = p.AcidHits;
  return j;
}

OrderedJSON questJSON(const Quest& q) {
  OrderedJSON j;
  j["Title"] = q.Title;
  j["ItemName"] = q.ItemName;
  j["Intro"] = q.Intro;
  j["SenseFar"] = q.SenseFar;
  j["SenseNear"] = q.SenseNear;
  j["Pickup"] = q.Pickup;
  j["Victory"] = q.Victory;
  return j;
}

// A whole number is written as an integer, as every other number of the file is.
OrderedJSON fractionJSON(double v) {
  // The finite test sends NaN and infinities to the last return, away from the cast to Int. So 1.0
  // is written as 1, while 0.25 stays a fraction.
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9007199254740992.0) {
    return static_cast<Int>(v);
  }
  return v;
}

OrderedJSON monsterJSON(const Monster& m) {
  OrderedJSON j;
  j["X"] = m.X;
  j["Y"] = m.Y;
  j["Kind"] = static_cast<Int>(m.Kind);
  j["Name"] = m.Name;
  j["HitPoints"] = m.HitPoints;
  j["MaxHitPoints"] = m.MaxHitPoints;
  j["AC"] = m.AC;
  j["ToHitBonus"] = m.ToHitBonus;
  j["DamageDice"] = m.DamageDice;
  j["DamageSides"] = m.DamageSides;
  j["DamageBonus"] = m.DamageBonus;
  j["Glyph"] = static_cast<Int>(m.Glyph);
  j["Color"] = m.Color;
  j["XPValue"] = m.XPValue;
  j["Peaceful"] = m.Peaceful;
  j["Home"] = posJSON(m.Home);
  j["Guardian"] = m.Guardian;
  j["Speed"] = m.Speed;
  // energy and lastVoiceTurn stay out of the file.
  j["Fleeing"] = m.Fleeing;
  j["Brave"] = m.Brave;
  j["MoraleFraction"] = fractionJSON(m.MoraleFraction);
  j["EnragedTurns"] = m.EnragedTurns;
  j["Cowed"] = m.Cowed;
  j["Blinded"] = m.Blinded;
  j["Tame"] = m.Tame;
  j["Engaged"] = m.Engaged;
  j["Carrying"] = itemRefJSON(m.Carrying);
  return j;
}

OrderedJSON levelJSON(const Level& lv) {
  OrderedJSON j;
  OrderedJSON tiles = OrderedJSON::array();
  // Rows form the outer array, so a cell is found at Tiles[y][x], the same order as in memory.
  for (const auto& row : lv.Tiles) {
    OrderedJSON r = OrderedJSON::array();
    for (const Tile& t : row) {
      OrderedJSON cell;
      cell["Type"] = static_cast<Int>(t.Type);
      r.push_back(std::move(cell));
    }
    tiles.push_back(std::move(r));
  }
  j["Tiles"] = std::move(tiles);
  j["Depth"] = lv.Depth;
  j["Start"] = posJSON(lv.Start);
  j["StairDown"] = posJSON(lv.StairDown);
  j["StairUp"] = posJSON(lv.StairUp);
  j["WallCount"] = lv.WallCount;
  j["FloorCount"] = lv.FloorCount;
  j["HasOrb"] = lv.HasOrb;
  j["Name"] = lv.Name;
  OrderedJSON rooms = OrderedJSON::array();
  for (const Room& r : lv.Rooms) {
    OrderedJSON o;
    o["X1"] = r.X1;
    o["Y1"] = r.Y1;
    o["X2"] = r.X2;
    o["Y2"] = r.Y2;
    o["Kind"] = static_cast<Int>(r.Kind);
    rooms.push_back(std::move(o));
  }
  j["Rooms"] = std::move(rooms);
  OrderedJSON torches = OrderedJSON::array();
  for (Position p : lv.Torches) torches.push_back(posJSON(p));
  j["Torches"] = std::move(torches);
  OrderedJSON items = OrderedJSON::array();
  for (const PlacedItem& pi : lv.Items) {
    OrderedJSON o;
    o["Item"] = itemJSON(pi.Item);
    o["Position"] = posJSON(pi.Position);
    o["Price"] = pi.Price;
    o["Shop"] = pi.Shop;
    items.push_back(std::move(o));
  }
  j["Items"] = std::move(items);
  OrderedJSON seen = OrderedJSON::array();
  for (const auto& row : lv.Seen) {
    OrderedJSON r = OrderedJSON::array();
    for (bool b : row) r.push_back(b);
    seen.push_back(std::move(r));
  }
  j["Seen"] = std::move(seen);
  OrderedJSON monsters = OrderedJSON::array();
  for (const Monster& m : lv.Monsters) monsters.push_back(monsterJSON(m));
  j["Monsters"] = std::move(monsters);
  j["Restocked"] = lv.Restocked;
  OrderedJSON altars = OrderedJSON::array();
  for (const AltarUse& a : lv.AltarUses) {
    OrderedJSON o;
    o["Pos"] = posJSON(a.Pos);
    o["Left"] = a.Left;
    altars.push_back(std::move(o));
  }
  j["AltarUses"] = std::move(altars);
  return j;
}

}  // namespace

std::string EncodeSave(GameState& g) {
  // The current level is a copy outside the cache, and only the cache is written, so it has to be
  // stored back first. Without this the file would hold the level as it was last cached, or lack
  // it. This is why g cannot be const.
  g.levelCache[g.CurrentLevel.Depth] = g.CurrentLevel;

  OrderedJSON j;
  j["Version"] = 1;
  j["RunSeed"] = g.runSeed;
  j["CurrentDepth"] = g.CurrentLevel.Depth;
  j["Player"] = playerJSON(g.Player);
  j["Quest"] = questJSON(g.Quest);
  OrderedJSON msgs = OrderedJSON::array();
  for (const LogEntry& e : g.messages) {
    OrderedJSON o;
    o["Text"] = e.Text;
    o["Kind"] = static_cast<Int>(e.Kind);
    o["Count"] = e.Count;
    msgs.push_back(std::move(o));
  }
  j["Messages"] = std::move(msgs);
  // Depth keys are listed in byte order of their decimal text ("1", "10", "2").
  std::map<std::string, const Level*> byKey;
  // byKey holds pointers into levelCache, which must not change until the loop below has used
  // them.
  for (const auto& [depth, level] : g.levelCache) byKey[std::to_string(depth)] = &level;
  OrderedJSON cache = OrderedJSON::object();
  for (const auto& [key, level] : byKey) cache[key] = levelJSON(*level);
  j["LevelCache"] = std::move(cache);
  j["RngTick"] = g.rngTick;
  j["Turns"] = g.turns;
  j["Kills"] = g.kills;
  j["DeepestDepth"] = g.deepestDepth;
  j["Won"] = g.won;
  j["SensedOrb"] = g.sensedOrbNear;
  return dumpJSON(j);
}

std::string GameState::Save(const std::string& path, bool durable) {
  std::string bytes;
  try {
    // An encoding failure returns before replaceFile is called, so the file already at path is
    // left as it is.
    bytes = EncodeSave(*this);
  } catch (const std::exception& e) {
    return std::string("encode save: ") + e.what();
  }
  // The temporary name is path plus .tmp, so it lies in the same directory; 0600 as a POSIX mode
  // lets only the owner read and write.
  return replaceFile(path, path + ".tmp", bytes, 0600, durable);
}

LoadResult LoadGame(const std::string& path) {
  // A real save is well under a megabyte; the cap keeps a damaged or hostile file from
  // exhausting memory while it is parsed.
  constexpr std::size_t kMaxSaveBytes = 8u << 20;
  FileRead read = readWholeFile(path, kMaxSaveBytes);
  LoadResult result;
  // A missing file is the ordinary case of no saved run: it sets NotFound and skips both the log
  // entry and the move.
  if (read.missing) {
    result.Error = read.error;
    result.NotFound = true;
    return result;
  }
  // DecodeSave's result replaces the whole struct, error included. A file that was found but not
  // read keeps the read error and goes on to be set aside as well.
  if (read.bytes) result = DecodeSave(*read.bytes);
  else result.Error = read.error;
  if (result.ok()) return result;

  result.Error = "save " + path + " does not load: " + result.Error;
  // Moving the file keeps its contents from being overwritten by the next Save to the same path.
  // An empty name means that it could not be moved; the load error is returned either way.
  std::string aside = moveAside(path);
  if (!aside.empty()) {
    LogF("%s; moved it to %s", result.Error.c_str(), aside.c_str());
  } else {
    LogF("%s; could not move it aside: %s", result.Error.c_str(), std::strerror(errno));
  }
  return result;
}

std::string DeleteSave(const std::string& path) {
  // A file that is already gone counts as deleted, so calling this twice returns an empty string
  // the second time too.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoText("remove", path, errno);
  return "";
}

std::string DefaultSavePath() { return inHomeDirectory(".tirn-save.json"); }

}  // namespace tirn
