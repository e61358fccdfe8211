#include <gtest/gtest.h>

#include "game/creatures/autopilot.h"
#include "game/world/game_state.h"

namespace tirn {
namespace {

// A map drawn as text: '#' wall, '.' floor, '+' closed door, '>' down stairs, '~' lava,
// '@' the player (on floor). Every cell starts seen unless `unseen` marks it with '?'.
GameState drawn(const std::vector<std::string>& rows, const std::vector<std::string>& unseen = {}) {
  GameState g;
  Level& lv = g.CurrentLevel;
  lv.Depth = 3;
  for (Int y = 0; y < static_cast<Int>(rows.size()); ++y) {
    std::vector<Tile> row;
    for (Int x = 0; x < static_cast<Int>(rows[y].size()); ++x) {
      char c = rows[y][x];
      std::uint8_t code = FLOOR;
      if (c == '#') code = WALL;
      if (c == '+') code = DOOR;
      if (c == '~') code = LAVA;
      if (c == '>') {
        code = STAIR_DOWN;
        lv.StairDown = {x, y};
      }
      if (c == '@') {
        g.Player.X = x;
        g.Player.Y = y;
      }
      row.push_back(Tile{code});
    }
    lv.Tiles.push_back(row);
    std::vector<bool> seen(row.size(), true);
    if (y < static_cast<Int>(unseen.size())) {
      for (std::size_t x = 0; x < unseen[y].size(); ++x) seen[x] = unseen[y][x] != '?';
    }
    lv.Seen.push_back(seen);
  }
  g.Player.Inventory = NewInventory();
  return g;
}

Monster monsterAt(Int x, Int y, bool tame = false) {
  Monster m;
  m.X = x;
  m.Y = y;
  m.HitPoints = 3;
  m.Tame = tame;
  return m;
}

TEST(Autopilot, StepKeysCoverEveryDirection) {
  EXPECT_EQ(stepRune(-1, -1), U'y');
  EXPECT_EQ(stepRune(0, -1), U'k');
  EXPECT_EQ(stepRune(1, -1), U'u');
  EXPECT_EQ(stepRune(-1, 0), U'h');
  EXPECT_EQ(stepRune(0, 0), U'.');
  EXPECT_EQ(stepRune(1, 0), U'l');
  EXPECT_EQ(stepRune(-1, 1), U'b');
  EXPECT_EQ(stepRune(0, 1), U'j');
  EXPECT_EQ(stepRune(1, 1), U'n');
}

TEST(Autopilot, AttacksAnAdjacentMonsterWhateverElseIsInView) {
  GameState g = drawn({
      "##########",
      "#.......>#",
      "#...@....#",
      "##########",
  });
  g.CurrentLevel.Monsters = {monsterAt(7, 1), monsterAt(3, 1)};  // the far one comes first
  EXPECT_EQ(g.DemoMove(), U'y');
}

TEST(Autopilot, ChasesANearMonsterButNotAFarOne) {
  GameState g = drawn({
      "####################",
      "#@.................#",
      "#.................>#",
      "####################",
  });
  g.CurrentLevel.Monsters = {monsterAt(9, 1)};  // 8 away: chased
  EXPECT_EQ(g.DemoMove(), U'l');
  g.CurrentLevel.Monsters = {monsterAt(10, 1)};  // 9 away: ignored for the stairs
  g.CurrentLevel.StairDown = {1, 2};
  EXPECT_EQ(g.DemoMove(), U'j');
}

TEST(Autopilot, IgnoresTameAndUnseenMonsters) {
  GameState g = drawn({
      "########",
      "#@....>#",
      "########",
  });
  g.CurrentLevel.Monsters = {monsterAt(2, 1, true), monsterAt(4, 1)};
  g.visible.assign(3, std::vector<bool>(8, true));
  g.visible[1][4] = false;
  // The cat blocks the corridor but is not a target; the path runs through it (a swap).
  EXPECT_EQ(nearestVisibleMonster(g), std::nullopt);
  EXPECT_EQ(g.DemoMove(), U'l');
  // Without a visible grid every monster counts as seen.
  g.visible.clear();
  EXPECT_EQ(nearestVisibleMonster(g), (Position{4, 1}));
}

TEST(Autopilot, NearestMonsterKeepsTheFirstOfEqualDistance) {
  GameState g = drawn({
      "#######",
      "#.....#",
      "#..@..#",
      "#.....#",
      "#######",
  });
  g.CurrentLevel.Monsters = {monsterAt(5, 1), monsterAt(1, 3), monsterAt(1, 1)};
  EXPECT_EQ(nearestVisibleMonster(g), (Position{5, 1}));
}

TEST(Autopilot, DescendsWhenStandingOnTheStairs) {
  GameState g = drawn({
      "#####",
      "#.>.#",
      "#####",
  });
  g.Player.X = 2;
  g.Player.Y = 1;
  EXPECT_EQ(g.DemoMove(), U'>');
}

TEST(Autopilot, FollowsAPathThroughAClosedDoorAndAroundWalls) {
  GameState g = drawn({
      "#######",
      "#@#...#",
      "#.#.#.#",
      "#...#+#",
      "#####>#",
  });
  EXPECT_EQ(g.DemoMove(), U'j');
  g.Player.X = 5;
  g.Player.Y = 2;
  EXPECT_EQ(g.DemoMove(), U'j');  // into the door
}

TEST(Autopilot, ExploresTowardTheNearestFrontierWithoutStairs) {
  GameState g = drawn(
      {
          "##########",
          "#@.......#",
          "##########",
      },
      {
          "..........",
          "??.....???",
          "..........",
      });
  // Seen floor runs from x 2 to 6; its two ends border unseen ground.
  EXPECT_EQ(nearestUnseenFrontier(g), (Position{2, 1}));
  g.Player.X = 4;
  EXPECT_EQ(nearestUnseenFrontier(g), (Position{2, 1}));  // ties keep the first in scan order
  EXPECT_EQ(g.DemoMove(), U'h');
}

TEST(Autopilot, WaitsWhenNothingIsLeftAndNoPathExists) {
  GameState g = drawn({
      "#####",
      "#@#.#",
      "#####",
  });
  g.CurrentLevel.Monsters = {monsterAt(3, 1)};  // visible, near, but walled off
  EXPECT_EQ(g.DemoMove(), U'.');
  EXPECT_EQ(demoStep(g, {3, 1}), std::nullopt);
  EXPECT_EQ(demoStep(g, {40, 1}), std::nullopt);  // off the map
}

TEST(Autopilot, BordersUnseenLooksOnlyAtTheFourSides) {
  GameState g = drawn({"...", "...", "..."}, {"?..", "...", "..."});
  EXPECT_FALSE(bordersUnseen(g.CurrentLevel, 1, 1));  // the unseen cell is diagonal
  EXPECT_TRUE(bordersUnseen(g.CurrentLevel, 1, 0));
  EXPECT_FALSE(bordersUnseen(g.CurrentLevel, 2, 2));  // map edges do not count
}

}  // namespace
}  // namespace tirn
