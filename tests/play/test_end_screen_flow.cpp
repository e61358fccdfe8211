#include <gtest/gtest.h>

#include "game/files/scoreboard.h"
#include "play/session.h"
#include "play/play_fixture.h"
#include "term/screens.h"

namespace tirn::play_test {
namespace {

class EndScreenFlow : public TempHome {};

GameState deadGame() {
  GameState gs = gameOn({"#####", "#.@.#", "#####"});
  gs.Player.Dead = true;
  gs.deathCause = "a test";
  gs.note("You die from a test.");
  return gs;
}

// The 1-based page numbers shown, read from each page's "-- more (page N/M)" line, with 0
// for the last page (which has no such line).
std::vector<int> pagesShown(const std::string& out) {
  std::vector<int> pages;
  std::size_t at = 0;
  while ((at = out.find("\x1b[2J\x1b[H", at)) != std::string::npos) {
    std::size_t next = out.find("\x1b[2J\x1b[H", at + 1);
    std::string page = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    std::size_t more = page.find("-- more (page ");
    pages.push_back(more == std::string::npos ? 0 : std::stoi(page.substr(more + 14)));
    at = next == std::string::npos ? out.size() : next;
  }
  return pages;
}

TEST_F(EndScreenFlow, PagingKeys) {
  // A 10-row window gives 8 lines a page; the death screen needs several of them.
  GameState probe = deadGame();
  const Int pages = EndScreenPageCount(EndScreenContent(probe, {}, probe.ScoreFor(), 0), 10);
  ASSERT_GE(pages, 3);

  struct Case {
    std::string keys;
    bool playAgain;
    std::vector<int> shown;
  };
  const Case cases[] = {
      {"x", false, {1, 0}},            // any other key jumps to the last page...
      {"xx", false, {1, 0}},           // ...and on the last page ends the run
      {"jk", false, {1, 2, 1}},        // down, up; then no input ends it
      {"kk", false, {1, 1, 1}},        // never above the first page
      {"R", true, {1}},
      {"xr", true, {1, 0}},
      {"", false, {1}},
  };
  for (const auto& c : cases) {
    GameState gs = deadGame();
    Harness h(Harness::keysOf(c.keys));
    h.session.WithWindowSize([] { return WindowSize{80, 10, true}; });
    EXPECT_EQ(h.session.showEndScreen(gs), c.playAgain) << c.keys;
    EXPECT_EQ(pagesShown(h.out.data), c.shown) << c.keys;
  }
}

TEST_F(EndScreenFlow, SpaceAndJWalkToTheEndAndThenQuit) {
  GameState probe = deadGame();
  const Int pages = EndScreenPageCount(EndScreenContent(probe, {}, probe.ScoreFor(), 0), 10);
  std::string keys(static_cast<std::size_t>(pages), 'j');
  keys[0] = ' ';
  GameState gs = deadGame();
  Harness h(Harness::keysOf(keys + "R"));
  h.session.WithWindowSize([] { return WindowSize{80, 10, true}; });
  EXPECT_FALSE(h.session.showEndScreen(gs));
  std::string rest;
  while (auto k = h.session.NextKey()) rest.push_back(static_cast<char>(*k));
  EXPECT_EQ(rest, "R");
  EXPECT_EQ(pagesShown(h.out.data).size(), static_cast<std::size_t>(pages));
}

TEST_F(EndScreenFlow, PagesInAnyWindowAndARedrawRebuildsThePageForTheNewHeight) {
  // A centred session shows the size notice in small windows, but the end screen pages
  // itself to the height, so it is shown whatever the size.
  GameState gs = deadGame();
  WindowSize size{80, 10, true};
  Harness h({"j", "\x0c", "x"});
  h.session.WithCenteredDiff([&] { return size; });
  h.src.onRead = [&](std::size_t chunk) {
    if (chunk == 1) size = {80, 40, true};  // the window grows before the redraw key
  };
  EXPECT_FALSE(h.session.showEndScreen(gs));
  EXPECT_EQ(h.out.data.find("Tirn needs a window"), std::string::npos);
  // Page 2 of the 10-row paging, then the same place again as one page for 40 rows (the
  // redraw), then x ends it on that last page.
  EXPECT_EQ(pagesShown(h.out.data), (std::vector<int>{1, 2, 0}));
}

TEST_F(EndScreenFlow, RecordsTheScoreOnlyWithAScoreboard) {
  GameState gs = deadGame();
  Harness none({"x"});
  EndScore unrecorded = none.session.recordScore(gs);
  EXPECT_EQ(unrecorded.score, gs.ScoreFor());
  EXPECT_EQ(unrecorded.rank, 0);
  EXPECT_TRUE(unrecorded.board.empty());

  Harness h({"x"});
  h.session.WithScoring("", path("scores.json"));
  EndScore r = h.session.recordScore(gs);
  EXPECT_EQ(r.rank, 1);
  ASSERT_EQ(r.board.size(), 1u);
  EXPECT_EQ(r.board[0].name, "wanderer");
  EXPECT_EQ(r.board[0].cause, "a test");
  EXPECT_EQ(r.board[0].depth, 1);
}

}  // namespace
}  // namespace tirn::play_test
