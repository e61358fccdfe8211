/*
 * Checks the rare atmospheric lines that maybeEgg adds after something the player does. A context
 * names the trigger and its details; events that fit are rolled for one after another until one
 * succeeds, and a success stamps the turn that holds back the next event. The tests count
 * generator draws as well as messages, since an extra or missing draw would shift every later
 * random result of the run. Seeds are found by search, and draws are counted by replaying copies
 * of the generator.
 */
#include <gtest/gtest.h>

#include <functional>

#include "game/core_fixture.h"
#include "game/world/flavour_events.h"

namespace tirn {
namespace {

using RollWanted = std::function<bool(Int)>;

// The first seed whose leading draws in [0, 100) satisfy each wanted roll in turn.
std::uint64_t seedWhoseRolls(const std::vector<RollWanted>& wanted) {
  // The loop has no upper end, so the wanted rolls must be possible. An empty list accepts seed 1
  // at once, which suits the cases where no draw is expected.
  for (std::uint64_t s = 1;; ++s) {
    RandGen r = NewRand(s);
    bool ok = true;
    // A failed roll stops further drawing for this seed; that does no harm, as the seed is dropped
    // anyway.
    for (const auto& w : wanted) ok = ok && w(r.Intn(100));
    if (ok) return s;
  }
}

// How many draws in [0, 100) took `before` to `after` (up to 5; -1 when none matches).
int drawsBetween(const RandGen& before, const RandGen& after) {
  for (int n = 0; n <= 5; ++n) {
    // Works on copies, so counting does not move the game's own generator. One copy is advanced n
    // times and then both give their next raw output; if these agree, n draws separate the two
    // states. The smallest such n is returned.
    RandGen a = before, b = after;
    for (int i = 0; i < n; ++i) a.Intn(100);
    if (a.Uint64() == b.Uint64()) return n;
  }
  return -1;
}

// A sealed single cell holding just the player. The searched seeds work only if building it leaves
// the generator at its start.
GameState quietRoom(std::uint64_t seed) { return core_test::gameOn({"###", "#@#", "###"}, 1, seed); }

// The remaining fields keep their defaults, and a case that needs a wall hit, an item name or a
// full stomach sets it afterwards.
EggContext ctxOf(EggTrigger t, MonsterKind kind = MonsterRat, Int depth = 1) {
  EggContext c;
  c.Trigger = t;
  c.MonsterKind = kind;
  c.Depth = depth;
  return c;
}

TEST(FlavourEvents, EachEventFiresOnItsTrigger) {
  const RollWanted any = [](Int) { return true; };
  // A roll below n is a hit with a chance of n in 100; atLeast describes the matching miss, needed
  // when an earlier event has to be passed over.
  const auto below = [](Int n) { return RollWanted([n](Int r) { return r < n; }); };
  const auto atLeast = [](Int n) { return RollWanted([n](Int r) { return r >= n; }); };

  EggContext ratWall = ctxOf(EggThrownCorpse);
  ratWall.HitWall = true;
  EggContext dagger = ctxOf(EggThrownItem);
  dagger.ItemName = "Dagger";
  EggContext full = ctxOf(EggEat);
  full.AlreadyFull = true;

  // The rolls are listed in the order the events are tried. At depth 7 the milestone comes first
  // and must miss with 60 or more before the echoes can hit below 8, making two draws. At depth 8
  // the milestone does not apply, or a roll below 8 would have set it off, so one draw is enough.
  // The ogre and the rat differ in the same way over the quip for big kills.
  const struct {
    const char* name;
    EggContext ctx;
    std::vector<RollWanted> rolls;
    int draws;
    std::string message;
  } cases[] = {
      {"rat-ballistics", ratWall, {any}, 1,
       "The rat corpse smacks the wall with a wet thud and slides down. Magnificent."},
      {"splat", dagger, {below(20)}, 1, "The Dagger bounces off the stone with an unsatisfying clack."},
      {"deep-milestone", ctxOf(EggDescend, MonsterRat, 12), {below(60)}, 1,
       "The air changes -- colder, older. Fewer things down here remember the sun."},
      {"descent-echoes at 8", ctxOf(EggDescend, MonsterRat, 8), {below(8)}, 1,
       "Your footsteps echo a moment too long, as if something below is counting them."},
      {"descent-echoes at 7", ctxOf(EggDescend, MonsterRat, 7), {atLeast(60), below(8)}, 2,
       "Your footsteps echo a moment too long, as if something below is counting them."},
      {"overfed", full, {below(25)}, 1, "You force it down. You really didn't need to. The dungeon judges you."},
      {"big-kill-quip", ctxOf(EggKill, MonsterTroll), {below(30)}, 1,
       "It falls like a dropped wardrobe. The floor complains. So do your arms."},
      {"kill-quip after an ogre", ctxOf(EggKill, MonsterOgre), {atLeast(30), below(5)}, 2,
       "Something skitters away in the dark, having seen enough."},
      {"kill-quip after a rat", ctxOf(EggKill, MonsterRat), {below(5)}, 1,
       "Something skitters away in the dark, having seen enough."},
      {"fountain-reflection", ctxOf(EggDrink), {below(30)}, 1,
       "For a heartbeat the water shows a face that isn't quite yours. Then it's still."},
      {"altar-silence", ctxOf(EggOffer, MonsterBat), {below(25)}, 1,
       "The stone is warm where the corpse lay. It remembers being asked."},
  };
  for (const auto& c : cases) {
    GameState g = quietRoom(seedWhoseRolls(c.rolls));
    // A turn other than zero, so that the stamp checked below cannot be a leftover default.
    g.turns = 40;
    const RandGen before = *g.rng;
    maybeEgg(g, c.ctx);
    EXPECT_EQ(g.Message, c.message) << c.name;
    // The first event to succeed ends the search; a second line from the same action would show
    // here.
    EXPECT_EQ(g.messages.size(), 1u) << c.name;
    EXPECT_EQ(drawsBetween(before, *g.rng), c.draws) << c.name;
    EXPECT_TRUE(g.eggEverFired) << c.name;
    EXPECT_EQ(g.lastEggTurn, 40) << c.name;
  }
}

// An unmet condition costs no draw, while a missed roll costs one for each event tried. Neither
// may set the fired flag, or a line that was never shown would hold back the next one.
TEST(FlavourEvents, FailedRollsAndUnmetConditionsLeaveNoTrace) {
  const auto atLeast = [](Int n) { return RollWanted([n](Int r) { return r >= n; }); };
  EggContext ratFloor = ctxOf(EggThrownCorpse);  // no wall behind it
  EggContext hungry = ctxOf(EggEat);              // not satiated before the meal
  const struct {
    const char* name;
    EggContext ctx;
    std::vector<RollWanted> rolls;
    int draws;
  } cases[] = {
      {"rat corpse short of a wall", ratFloor, {}, 0},
      {"meal that only satisfies", hungry, {}, 0},
      {"descent to 8, roll missed", ctxOf(EggDescend, MonsterRat, 8), {atLeast(8)}, 1},
      {"ogre kill, both missed", ctxOf(EggKill, MonsterOgre), {atLeast(30), atLeast(5)}, 2},
  };
  for (const auto& c : cases) {
    GameState g = quietRoom(seedWhoseRolls(c.rolls));
    const RandGen before = *g.rng;
    maybeEgg(g, c.ctx);
    EXPECT_TRUE(g.messages.empty()) << c.name;
    EXPECT_FALSE(g.eggEverFired) << c.name;
    EXPECT_EQ(drawsBetween(before, *g.rng), c.draws) << c.name;
  }
}

TEST(FlavourEvents, LuckyCoinAddsAFewGold) {
  const std::uint64_t seed = seedWhoseRolls({[](Int r) { return r < 6; }});
  GameState g = quietRoom(seed);
  // A second generator with the same seed repeats the event's draws: first the chance roll, which
  // is thrown away, then the amount. Intn(5) gives 0 to 4, so the coin is worth 3 to 7 gold.
  // Swapping the two draws in the game would break the match.
  RandGen replay = NewRand(seed);
  replay.Intn(100);
  const Int amount = 3 + replay.Intn(5);
  EggContext c = ctxOf(EggPickup);
  c.ItemName = "gold";
  maybeEgg(g, c);
  EXPECT_EQ(g.Gold(), amount);
  EXPECT_EQ(g.Message, "A stray coin glints in the dust -- heads. Lucky. (+" + std::to_string(amount) + " gold)");
}

TEST(FlavourEvents, TwentyFiveTurnsBetweenEvents) {
  GameState g = quietRoom(1);
  EggContext ratWall = ctxOf(EggThrownCorpse);
  ratWall.HitWall = true;
  g.turns = 3;  // the first event of a run may come at any time
  maybeEgg(g, ratWall);
  ASSERT_EQ(g.messages.size(), 1u);

  // 27 - 3 is 24, one turn short of the gap, and the event is turned down before it rolls, hence
  // zero draws.
  g.turns = 27;
  const RandGen before = *g.rng;
  maybeEgg(g, ratWall);
  EXPECT_EQ(g.messages.size(), 1u);
  EXPECT_EQ(drawsBetween(before, *g.rng), 0);

  // 28 - 3 is 25, just enough. The refused try at turn 27 did not restart the wait.
  g.turns = 28;
  maybeEgg(g, ratWall);
  // The same text folds into the last log entry, so its count rises to 2 while the number of
  // entries stays at one.
  EXPECT_EQ(g.messages.back().Count, 2);
  EXPECT_EQ(g.lastEggTurn, 28);
}

TEST(FlavourEvents, NothingWithoutAGenerator) {
  GameState g = quietRoom(1);
  // A missing generator must be noticed before the first roll, even for an event whose condition
  // is met.
  g.rng.reset();
  EggContext ratWall = ctxOf(EggThrownCorpse);
  ratWall.HitWall = true;
  maybeEgg(g, ratWall);
  EXPECT_TRUE(g.messages.empty());
}

}  // namespace
}  // namespace tirn
