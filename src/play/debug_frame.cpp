/*
 * Builds a fixed exhibit as a web frame plus a legend, and writes both out as JSON. Constant
 * tables say what is shown: most exhibits get their column from their index in a table, while
 * doors carry their own positions. buildDebugFrame lays the walled floor first, then stamps
 * features and doors into its tiles, adds monsters and items as entities, and pushes a legend
 * entry along with each exhibit. debugFrameJSON serialises that result as one object; no state is
 * kept between calls.
 */
#include "play/debug_frame.h"

#include "play/web_frame_json.h"

namespace tirn {
namespace {

constexpr Int kWidth = 54;
constexpr Int kHeight = 33;
constexpr webPos kPlayerAt{16, 30};
// Exhibits stand every fourth column from column 2.
constexpr Int kFirstColumn = 2;
constexpr Int kColumnStep = 4;

// Index 0 gives column 2, index 12 column 50 and index 13 column 54, one past the last map column,
// 53. Exhibits that are written into the tiles must stay below that.
Int columnOf(std::size_t i) { return kFirstColumn + kColumnStep * static_cast<Int>(i); }

// An open floor walled in on all four sides.
std::vector<webCodeRow> walledFloor() {
  std::vector<webCodeRow> tiles(kHeight, webCodeRow(kWidth, FLOOR));
  for (Int y = 0; y < kHeight; ++y) {
    for (Int x = 0; x < kWidth; ++x) {
      if (x == 0 || x == kWidth - 1 || y == 0 || y == kHeight - 1) tiles[y][x] = WALL;
    }
  }
  return tiles;
}

struct Feature {
  TileCode tile;
  const char* label;
};

constexpr Feature kFeatures[] = {
    {STAIR_DOWN, "stairs down"},
    {STAIR_UP, "stairs up"},
    {LAVA, "lava"},
    {FOUNTAIN, "fountain"},
    {DRIED_FOUNTAIN, "dried fountain"},
    {ALTAR, "altar"},
    {ORB, "orb tile"},
    {RUBBLE, "rubble"},
    {MOSS, "moss"},
    {DUNGEON_FLOOR, "dungeon floor"},
};

// A door with a wall cell on either side, in a horizontal or a vertical wall.
struct DoorExhibit {
  // Needs a cell inside the map on both sides along its wall, since buildDebugFrame writes those
  // neighbours unchecked.
  webPos door;
  bool vertical;
  TileCode tile;
  const char* label;
};

constexpr DoorExhibit kDoors[] = {
    {{3, 6}, false, DOOR, "closed door (horizontal wall)"},
    {{7, 6}, false, DOOR_OPEN, "open door (horizontal wall)"},
    {{11, 6}, true, DOOR, "closed door (vertical wall)"},
    {{15, 6}, true, DOOR_OPEN, "open door (vertical wall)"},
};

constexpr const char* kMonsters[] = {
    "rat", "bat", "snake", "feral cat", "goblin", "kobold", "green slime",
    "orc", "ogre", "troll", "wraith", "snapping turtle", "shopkeeper", "vault guardian",
};

struct ItemExhibit {
  const char* glyph;
  const char* name;
};

// The shop weapon must stay last: buildDebugFrame puts the shop flag and price on the final entry.
constexpr ItemExhibit kItems[] = {{"?", "scroll"}, {"%", "Apple"}, {"%", "Food Ration"}, {"%", "goblin corpse"},
                                  {"$", "gold"},   {"*", "orb / curio"}, {")", "shop weapon"}};
constexpr Int kShopPrice = 50;

constexpr const char* kWeapons[] = {"Dagger", "Short Sword", "Long Sword", "Mace",
                                    "War Hammer", "Battle Axe", "Pitchfork", "Quarterstaff"};

constexpr ItemExhibit kGear[] = {
    {"[", "Leather Armor"},  {"[", "Ring Mail"},      {"[", "Chain Mail"},
    {"[", "Plate Mail"},     {"!", "Healing Potion"}, {"!", "Murky Potion"},
    {"!", "Potion of Vigor"}, {"!", "Potion of Vitality"}, {"!", "Potion of Full Healing"},
};

constexpr Int kFeatureRow = 2;
constexpr Int kMonsterRow = 11;
constexpr Int kItemRow = 17;
constexpr Int kWeaponRow = 22;
constexpr Int kGearRow = 26;

webMonster exhibitMonster(Int x, const char* name, bool tame) {
  return {x, kMonsterRow, name, "?", "", 5, 5, false, tame};
}

}  // namespace

debugFrame buildDebugFrame() {
  debugFrame scene;
  webFrame& f = scene.frame;
  std::vector<debugLabel>& legend = scene.legend;
  f.type = "frame";
  f.version = 1;
  f.frameNumber = 0;

  webLevel& lv = f.level;
  lv.depth = 0;
  lv.name = "Debug Room";
  lv.width = kWidth;
  lv.height = kHeight;
  lv.tiles = walledFloor();
  lv.start = kPlayerAt;
  lv.stairUp = {5, 2};
  lv.stairDown = {2, 2};

  for (std::size_t i = 0; i < std::size(kFeatures); ++i) {
    const Int x = columnOf(i);
    // The ten features end at column 38; a table of more than thirteen would write outside the
    // row.
    lv.tiles[kFeatureRow][x] = kFeatures[i].tile;
    legend.push_back({x, kFeatureRow, kFeatures[i].label});
  }
  for (const DoorExhibit& d : kDoors) {
    lv.tiles[d.door.y][d.door.x] = d.tile;
    if (d.vertical) {
      lv.tiles[d.door.y - 1][d.door.x] = WALL;
      lv.tiles[d.door.y + 1][d.door.x] = WALL;
    } else {
      lv.tiles[d.door.y][d.door.x - 1] = WALL;
      lv.tiles[d.door.y][d.door.x + 1] = WALL;
    }
    legend.push_back({d.door.x, d.door.y, d.label});
  }

  // The last monsters stand beyond the map's right edge: the scene shows every kind anyway.
  for (std::size_t i = 0; i < std::size(kMonsters); ++i) {
    // Monsters are entities with their own coordinates, not cells of the tile grid, so one at
    // column 54 indexes nothing.
    f.entities.monsters.push_back(exhibitMonster(columnOf(i), kMonsters[i], false));
    legend.push_back({columnOf(i), kMonsterRow, std::string("monster: ") + kMonsters[i]});
  }
  // The slot after the table's fourteen kinds: index 14, column 58.
  const Int tameAt = columnOf(std::size(kMonsters));
  f.entities.monsters.push_back(exhibitMonster(tameAt, "feral cat", true));
  legend.push_back({tameAt, kMonsterRow, "monster: tamed cat"});

  // Takes a pointer and a count so that the constant tables and the weapons vector can share it.
  // Items start outside the shop with price 0.
  auto addItems = [&](Int row, const ItemExhibit* items, std::size_t count, const char* prefix) {
    for (std::size_t i = 0; i < count; ++i) {
      f.entities.items.push_back({columnOf(i), row, items[i].name, items[i].glyph, false, 0});
      legend.push_back({columnOf(i), row, std::string(prefix) + items[i].name});
    }
  };
  addItems(kItemRow, kItems, std::size(kItems), "item: ");
  // The last item is the shop weapon only until the next addItems call appends more, so its flag
  // and price are set before the weapons and gear.
  f.entities.items.back().shop = true;
  f.entities.items.back().price = kShopPrice;
  // The weapon table holds bare names; each is paired here with the one weapon glyph so that
  // addItems can take them.
  std::vector<ItemExhibit> weapons;
  for (const char* name : kWeapons) weapons.push_back({")", name});
  addItems(kWeaponRow, weapons.data(), weapons.size(), "weapon: ");
  addItems(kGearRow, kGear, std::size(kGear), "gear: ");

  legend.push_back({kPlayerAt.x, kPlayerAt.y, "PLAYER (@)"});

  f.player.x = kPlayerAt.x;
  f.player.y = kPlayerAt.y;
  f.player.hp = 20;
  f.player.maxHp = 20;
  f.player.level = 1;

  // One value for the whole grid, in the same size as the tiles, so visibility is uniform across
  // the scene.
  f.visibility.fov.assign(kHeight, webCodeRow(kWidth, 2));

  f.hud.levelName = "Debug Room";
  f.hud.hunger = "satiated";
  f.hud.occupation = "debugger";

  f.messages = {"Debug reference scene -- every tile and entity is labeled."};
  return scene;
}

std::string debugFrameJSON() {
  const debugFrame scene = buildDebugFrame();
  JSONWriter w;
  w.beginObject();
  // Leaves the object open, so the legend joins the frame's own members before endObject closes
  // it.
  putFrameMembers(w, scene.frame, FrameMembers::SceneOnly);
  w.key("legend");
  w.beginArray();
  for (const debugLabel& l : scene.legend) {
    w.beginObject();
    w.key("x");
    w.value(static_cast<std::int64_t>(l.x));
    w.key("y");
    w.value(static_cast<std::int64_t>(l.y));
    w.key("text");
    w.value(l.text);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.take();
}

}  // namespace tirn
