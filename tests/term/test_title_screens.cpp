/*
 * Checks the text RenderIntro returns for a quest, down to escape sequences and blank lines. One
 * sample quest feeds both tests. The first compares the whole screen with a literal, while the
 * second searches for short pieces around the parts that vary.
 */
#include <gtest/gtest.h>

#include <string>

#include "term/screens.h"

namespace tirn {
namespace {

Quest sampleQuest() {
  Quest q;
  q.Title = "The Lost Orb";  // 12 characters
  q.ItemName = "the Orb of Dawn";
  q.Intro = {"Long ago the Orb fell into the deep.", "Bring it back."};
  q.Victory = "You carry the Orb into the light.";
  return q;
}

// Part of the exact comparison below, so a change to the rendered key help must be matched here
// byte for byte.
const std::string kControls =
    "\n"
    "   Controls: h/j/k/l move (or arrows), y/u/b/n move diagonally,\n"
    "             < > stairs, , pick up, e eat, D drink fountain,\n"
    "             O offer corpse at altar, c close door, i inventory (press\n"
    "             a letter to use/equip), d drop,\n"
    "             t throw, . wait, ? help,\n"
    "             S save & quit, Q abandon, q quit.\n";

TEST(IntroScreen, WholeScreenWithOccupation) {
  const std::string want = std::string("\x1b[2J\x1b[H") + "\n   \x1b[1;38;5;201mT I R N\x1b[0m\n" +
                           "   \x1b[38;5;240ma descent into fate  --  TIRN alpha v0.1.0\x1b[0m\n\n" +
                           "   \x1b[38;5;77mThe Lost Orb\x1b[0m\n   ============\n\n" +
                           "   Long ago the Orb fell into the deep.\n   Bring it back.\n" +
                           "\n   You are a Blacksmith, armed with a hammer.\n" +
                           "\n   Descend to the bottom, claim the Orb of Dawn, and escape alive.\n" + kControls +
                           "\n   Press any key to begin your descent...\n";
  EXPECT_EQ(RenderIntro("You are a Blacksmith, armed with a hammer.", sampleQuest()), want);
}

TEST(IntroScreen, EmptyOccupationLineHasNoParagraph) {
  const std::string intro = RenderIntro("", sampleQuest());
  // The match runs from the last intro line to the goal line, so an extra blank paragraph between
  // them would break it.
  EXPECT_NE(intro.find("   Bring it back.\n\n   Descend to the bottom, claim the Orb of Dawn"), std::string::npos);
  // The underline follows the title's length in characters.
  Quest q = sampleQuest();
  // The first letter takes two bytes in UTF-8, so size() is 7 while six signs are expected; the
  // line feeds around the pattern keep a seven-sign line from matching.
  q.Title = "\xC3\x89toile";  // 6 characters
  EXPECT_NE(RenderIntro("", q).find("\n   ======\n\n"), std::string::npos);
}

}  // namespace
}  // namespace tirn
