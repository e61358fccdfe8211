/*
 * Parses the JSON text returned by debugFrameJSON() and pins it as a fixed reference scene. Each
 * test makes its own call and shares no state with the others, so they can run in any order. They
 * go from the outside in: first the text as a whole, then the top-level members, the tile grid,
 * and last the legend matched against entities by position. Moving an exhibit therefore means
 * moving its label with it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "play/debug_frame.h"

namespace tirn {
namespace {

using nlohmann::ordered_json;

// Compares the raw text before any parsing, so even a change in key order or number format between
// two calls fails.
TEST(DebugFrame, SameDocumentEveryTime) { EXPECT_EQ(debugFrameJSON(), debugFrameJSON()); }

TEST(DebugFrame, MembersAndFixedValues) {
  const ordered_json f = ordered_json::parse(debugFrameJSON());
  std::vector<std::string> keys;
  // ordered_json keeps members in document order, so this checks their sequence as well as their
  // presence.
  for (const auto& [k, v] : f.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "version", "frameNumber", "level", "player", "entities",
                                             "visibility", "hud", "inventory", "messages", "state", "legend"}));
  EXPECT_EQ(f["type"], "frame");
  EXPECT_EQ(f["version"], 1);
  EXPECT_EQ(f["frameNumber"], 0);
  EXPECT_EQ(f["inventory"], ordered_json::array());
  EXPECT_EQ(f["messages"], ordered_json::array({"Debug reference scene -- every tile and entity is labeled."}));
  // dump() writes compact text in member order, so reordering the keys fails here even when the
  // values are equal.
  EXPECT_EQ(f["state"].dump(), R"({"gameOver":false,"victory":false,"deathCause":""})");

  const auto& lv = f["level"];
  EXPECT_EQ(lv["depth"], 0);
  EXPECT_EQ(lv["name"], "Debug Room");
  EXPECT_EQ(lv["start"].dump(), R"({"x":16,"y":30})");
  EXPECT_EQ(lv["stairUp"].dump(), R"({"x":5,"y":2})");
  EXPECT_EQ(lv["stairDown"].dump(), R"({"x":2,"y":2})");
  // Null, unlike the inventory above, which has to be an empty array.
  EXPECT_TRUE(lv["torches"].is_null());
  EXPECT_FALSE(lv["hasOrb"]);
  EXPECT_FALSE(lv["isCave"]);

  EXPECT_EQ(f["player"].dump(),
            R"({"x":16,"y":30,"hp":20,"maxHp":20,"level":1,"experience":0,"hasOrb":false,"armed":false,)"
            R"("armored":false,"weapon":"","armor":"","facingDx":0,"facingDy":0})");
  EXPECT_EQ(f["hud"].dump(),
            R"({"turn":0,"depth":0,"levelName":"Debug Room","gold":0,"ac":0,"hunger":"satiated","playerLevel":0,)"
            R"("xp":0,"weapon":"","armor":"","occupation":"debugger","kills":0,"score":0,"deepestDepth":0})");
}

TEST(DebugFrame, WalledFloorWithFeatureTilesAllVisible) {
  const ordered_json f = ordered_json::parse(debugFrameJSON());
  const auto& tiles = f["level"]["tiles"];
  const auto& fov = f["visibility"]["fov"];
  ASSERT_EQ(f["level"]["width"], 54);
  ASSERT_EQ(f["level"]["height"], 33);
  ASSERT_EQ(tiles.size(), 33u);
  ASSERT_EQ(fov.size(), 33u);
  for (int y = 0; y < 33; ++y) {
    // Sizes are asserted before indexing because operator[] on a const JSON array does not check
    // its range.
    ASSERT_EQ(tiles[y].size(), 54u);
    ASSERT_EQ(fov[y].size(), 54u);
    for (int x = 0; x < 54; ++x) {
      // Holds for wall cells too, not just the floor.
      EXPECT_EQ(fov[y][x], 2);
      if (x == 0 || x == 53 || y == 0 || y == 32) {
        EXPECT_EQ(tiles[y][x], WALL) << x << "," << y;
      }
    }
  }
  // (x, y, tile): the feature row, then each door between its two wall cells.
  const int expected[][3] = {
      {2, 2, STAIR_DOWN}, {6, 2, STAIR_UP}, {10, 2, LAVA}, {14, 2, FOUNTAIN}, {18, 2, DRIED_FOUNTAIN},
      {22, 2, ALTAR}, {26, 2, ORB}, {30, 2, RUBBLE}, {34, 2, MOSS}, {38, 2, DUNGEON_FLOOR}, {42, 2, FLOOR},
      {2, 6, WALL}, {3, 6, DOOR}, {4, 6, WALL}, {6, 6, WALL}, {7, 6, DOOR_OPEN}, {8, 6, WALL},
      {11, 5, WALL}, {11, 6, DOOR}, {11, 7, WALL}, {15, 5, WALL}, {15, 6, DOOR_OPEN}, {15, 7, WALL},
      {16, 30, FLOOR},
  };
  // The table lists x first but the grid is indexed by row: {3, 6, DOOR} reads tiles[6][3], with
  // walls left and right at x 2 and 4. The door at (11, 6) has its walls above and below instead.
  for (const auto& [x, y, tile] : expected) EXPECT_EQ(tiles[y][x], tile) << x << "," << y;
}

// Every exhibit carries a label on its own cell; the legend groups come in a fixed order.
TEST(DebugFrame, LegendLabelsEveryExhibit) {
  const ordered_json f = ordered_json::parse(debugFrameJSON());
  const auto& legend = f["legend"];
  ASSERT_EQ(legend.size(), 54u);

  std::vector<std::string> groups;
  std::map<std::string, int> counts;
  for (const auto& l : legend) {
    const std::string text = l["text"];
    // The text before ": " names the group, so "monster: tamed cat" counts as "monster". Labels
    // without that separator are sorted by wording, and whatever matches nothing is a tile.
    std::string group = text.find(": ") != std::string::npos ? text.substr(0, text.find(": "))
                        : text.find("door") != std::string::npos ? "door"
                        : text == "PLAYER (@)"                   ? "player"
                                                                 : "tile";
    // A group is added only when it differs from the one before, so a group split in two would
    // appear twice and fail the order check.
    if (groups.empty() || groups.back() != group) groups.push_back(group);
    ++counts[group];
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"tile", "door", "monster", "item", "weapon", "gear", "player"}));
  EXPECT_EQ(counts, (std::map<std::string, int>{{"tile", 10}, {"door", 4}, {"monster", 15}, {"item", 7},
                                                 {"weapon", 8}, {"gear", 9}, {"player", 1}}));

  // Finds the first label on the entity's cell, or an empty string when there is none, which then
  // fails the monster comparison.
  auto labelAt = [&legend](const ordered_json& e) {
    for (const auto& l : legend) {
      if (l["x"] == e["x"] && l["y"] == e["y"]) return l["text"].get<std::string>();
    }
    return std::string();
  };
  const auto& monsters = f["entities"]["monsters"];
  ASSERT_EQ(monsters.size(), 15u);
  for (const auto& m : monsters) {
    EXPECT_EQ(m["glyph"], "?");
    EXPECT_EQ(m["color"], "");
    EXPECT_EQ(m["hp"], 5);
    // A tame monster is labelled "tamed cat" whatever its name is.
    const std::string expected = m["tame"] ? "monster: tamed cat" : "monster: " + m["name"].get<std::string>();
    EXPECT_EQ(labelAt(m), expected);
  }
  EXPECT_EQ(monsters.back()["name"], "feral cat");
  EXPECT_EQ(monsters.back()["x"], 58);
  EXPECT_EQ(monsters[monsters.size() - 2]["name"], "vault guardian");
  EXPECT_EQ(monsters[monsters.size() - 2]["x"], 54);

  const auto& items = f["entities"]["items"];
  ASSERT_EQ(items.size(), 7u + 8u + 9u);
  for (const auto& it : items) {
    const std::string label = labelAt(it);
    // Drops the group prefix: in "item: " the separator is at 4, so the name starts at 6.
    EXPECT_EQ(label.substr(label.find(": ") + 2), it["name"]);
    const bool forSale = it["name"] == "shop weapon";
    EXPECT_EQ(it["shop"], forSale);
    EXPECT_EQ(it["price"], forSale ? 50 : 0);
  }
  // The x delimiter is needed because the text itself contains )" after the @, which would end a
  // plain raw string.
  EXPECT_EQ(legend.back().dump(), R"x({"x":16,"y":30,"text":"PLAYER (@)"})x");
}

}  // namespace
}  // namespace tirn
