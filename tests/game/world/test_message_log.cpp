/*
 * Checks what happens to a text passed to note: it becomes the current Message, joins or extends
 * the log, is classed by its wording for the sound cue, and may queue a named sound. Cue and sound
 * names are handed over once and then cleared, so the order of note and take calls matters. A bare
 * GameState without a map is enough for all of this, and for the key hints at the end.
 */
#include <gtest/gtest.h>

#include "game/core_fixture.h"
#include "game/world/message_log.h"

namespace tirn {
namespace {

TEST(MessageLog, RepeatsFoldIntoOneCountedEntry) {
  GameState g;
  for (int i = 0; i < 3; ++i) g.note("You wait.");
  ASSERT_EQ(g.messages.size(), 1u);
  EXPECT_EQ(g.messages[0].Count, 3);
  // The count is kept apart from the text and added only when the entry is written out.
  EXPECT_EQ(g.RecentMessages(5), std::vector<std::string>{"You wait. (x3)"});

  // Only neighbouring repeats fold; another message in between starts a new entry, which keeps the
  // order of events readable.
  GameState h;
  h.note("You wait.");
  h.note("Blocked.");
  h.note("You wait.");
  EXPECT_EQ(h.messages.size(), 3u);
  EXPECT_EQ(h.RecentMessages(5), (std::vector<std::string>{"You wait.", "Blocked.", "You wait."}));
}

TEST(MessageLog, KeepsTheNewestHundred) {
  GameState g;
  // The numbers keep the texts distinct, as equal ones would fold into a single entry. The 101st
  // pushes out the oldest, so the log begins at 2.
  for (int i = 1; i <= 101; ++i) g.note("message " + std::to_string(i));
  ASSERT_EQ(g.messages.size(), 100u);
  EXPECT_EQ(g.messages.front().Text, "message 2");
  EXPECT_EQ(g.messages.back().Text, "message 101");
  EXPECT_EQ(g.Message, "message 101");
}

TEST(MessageLog, EmptyTextChangesNothing) {
  GameState g;
  g.note("You open the door.");
  // Empties what the first message left behind, so that anything found after the empty note could
  // only come from it.
  g.TakeSoundCue();
  g.TakeSoundNames();
  g.note("");
  EXPECT_EQ(g.Message, "You open the door.");
  EXPECT_EQ(g.messages.size(), 1u);
  EXPECT_FALSE(g.TakeSoundCue().second);
  EXPECT_TRUE(g.TakeSoundNames().empty());
}

TEST(MessageLog, RecentEntriesWindow) {
  GameState g;
  for (const char* t : {"a", "b", "c"}) g.note(t);
  // Zero and negative sizes give an empty window, and one larger than the log is cut to its
  // length. Within the window the oldest entry comes first.
  EXPECT_TRUE(g.RecentEntries(0).empty());
  EXPECT_TRUE(g.RecentEntries(-2).empty());
  ASSERT_EQ(g.RecentEntries(2).size(), 2u);
  EXPECT_EQ(g.RecentEntries(2)[0].Text, "b");
  EXPECT_EQ(g.RecentEntries(10).size(), 3u);
}

TEST(MessageLog, ClassifiesByItsWords) {
  // Matching ignores case, and the order of the rules matters: a text with words from two classes
  // takes the one tested first.
  const struct {
    const char* text;
    LogKind kind;
  } cases[] = {
      {"Blocked.", LogWarning},
      {"The goblin hits you.", LogDanger},
      {"You die from starvation.", LogDanger},
      {"Welcome to level 2! You feel stronger.", LogGood},
      {"You open the door.", LogNormal},
      {"Your pack is full -- can't pick up Dagger.", LogWarning},  // warning wins over "pick up"
      {"You pick up 7 gold.", LogGood},
      {"YOU KILL THE RAT!", LogGood},
      {"Your Crutch glows -- it is blessed (+1).", LogGood},
      {"There is nothing here to pick up.", LogWarning},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyMessage(c.text), c.kind) << c.text;
}

TEST(MessageLog, CueKeepsTheStrongestClassUntilTaken) {
  GameState g;
  g.note("You pick up 3 gold.");
  g.note("Blocked.");
  // Good outranks the later warning, so the cue follows rank and not recency. Taking it resets the
  // cue to normal with false for nothing pending.
  EXPECT_EQ(g.TakeSoundCue(), std::make_pair(LogGood, true));
  EXPECT_EQ(g.TakeSoundCue(), std::make_pair(LogNormal, false));

  g.note("You pick up 3 gold.");
  g.note("The rat hits you.");
  g.note("You open the door.");
  // Danger outranks good, and the ordinary message after it does not lower the cue.
  EXPECT_EQ(g.TakeSoundCue(), std::make_pair(LogDanger, true));
}

TEST(MessageLog, QueuesTheSoundOfAMessage) {
  GameState g;
  g.note("You open the door.");
  g.note("You wait.");
  // Waiting has no sound of its own and adds no empty name to the queue.
  EXPECT_EQ(g.TakeSoundNames(), std::vector<std::string>{"dooropen"});
}

TEST(MessageLog, HintsUseTheInstalledHinterOrTheBuiltInWording) {
  GameState g;
  EXPECT_EQ(g.hint(HintDescend), "Press > to descend.");
  EXPECT_EQ(g.hint(HintAscend), "Press < to ascend.");
  EXPECT_EQ(g.hint(HintDrink), "Press D to drink.");
  EXPECT_EQ(g.hint(HintOffer), "Press O to offer a corpse.");
  EXPECT_EQ(g.hint(HintPickup), "Press , to pick up.");
  // A value outside the enumeration must give an empty text.
  EXPECT_EQ(g.hint(static_cast<ActionHint>(9)), "");
  g.actionHinter = [](ActionHint h) { return h == HintDescend ? std::string("Tap DOWN.") : std::string(); };
  EXPECT_EQ(g.hint(HintDescend), "Tap DOWN.");
}

}  // namespace
}  // namespace tirn
