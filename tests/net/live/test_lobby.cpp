/*
 * Checks the lobby listing: busy games come first by name, idle ones follow with the longest idle
 * last, and watcher counts follow subscriptions. The ordering test passes one fixed time both to
 * SetStatus and to LobbyEntries, so ages come out exact without waiting. The text test builds its
 * entries directly and needs no registry.
 */
#include <gtest/gtest.h>

#include <memory>

#include "net/live/lobby.h"
#include "util/writer.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> namesOf(const std::vector<LobbyEntry>& games) {
  std::vector<std::string> out;
  for (const auto& g : games) out.push_back(g.name);
  return out;
}

TEST(Lobby, BusyGamesByNameThenIdleOnesLongestIdleLast) {
  Registry reg;
  const auto now = std::chrono::steady_clock::now();
  reg.OpenKind("zoe", GameKind::Telnet)->SetStatus(2, 40, now - 5s);
  reg.OpenKind("amy", GameKind::Web)->SetStatus(1, 3, now - 10s);
  reg.OpenKind("old", GameKind::Telnet)->SetStatus(7, 900, now - 3h);
  reg.OpenKind("nap", GameKind::Web)->SetStatus(4, 200, now - kLobbyIdleAfter);

  const std::vector<LobbyEntry> games = LobbyEntries(reg, now);
  EXPECT_EQ(namesOf(games), (std::vector<std::string>{"amy", "zoe", "nap", "old"}));
  EXPECT_FALSE(games[0].idle);
  EXPECT_EQ(games[0].depth, 1);
  EXPECT_EQ(games[0].turn, 3);
  EXPECT_EQ(games[0].idleSeconds, 10);
  EXPECT_EQ(games[0].kind, GameKind::Web);
  EXPECT_TRUE(games[2].idle);  // exactly at the limit counts as idle
  EXPECT_EQ(games[3].idleSeconds, 3 * 3600);

  // A key later makes the old game busy again.
  reg.Get("old")->SetStatus(8, 901, now);
  // "old" now has the newest key yet lands between "amy" and "zoe": among busy games the name
  // decides, not the age.
  EXPECT_EQ(namesOf(LobbyEntries(reg, now)), (std::vector<std::string>{"amy", "old", "zoe", "nap"}));
}

TEST(Lobby, CountsTextAndJSONWatchers) {
  Registry reg;
  std::shared_ptr<Hub> hub = reg.OpenKind("ann", GameKind::Telnet);
  auto a = hub->Subscribe(std::make_shared<DiscardWriter>());
  auto b = hub->SubscribeJSON(std::make_shared<DiscardWriter>());
  EXPECT_EQ(LobbyEntries(reg, std::chrono::steady_clock::now())[0].watchers, 2u);
  // Subscribe and SubscribeJSON each return a callable that ends that subscription, so calling
  // this one takes the count from 2 to 1.
  a();
  EXPECT_EQ(LobbyEntries(reg, std::chrono::steady_clock::now())[0].watchers, 1u);
  b();
}

TEST(Lobby, ListTextAndAges) {
  std::vector<LobbyEntry> games(2);
  games[0] = {"ann", GameKind::Telnet, 3, 120, 5, 1, false};
  games[1] = {"bob", GameKind::Web, 1, 0, 7200, 0, true};
  EXPECT_EQ(LobbyListText(games),
            "  a) ann -- depth 3, turn 120, last key 5s ago, 1 watching\r\n"
            "  b) bob -- depth 1, turn 0, last key 2h ago, 0 watching (idle)\r\n");
  // Ages round down to whole units of the largest size that fits: 3599 s is 59 minutes, 90000 s is
  // one day. A negative age shows as zero.
  const std::pair<std::int64_t, const char*> ages[] = {{-3, "0s"}, {0, "0s"},   {59, "59s"}, {60, "1m"},
                                                       {3599, "59m"}, {3600, "1h"}, {86399, "23h"}, {90000, "1d"}};
  for (const auto& [secs, want] : ages) EXPECT_EQ(IdleText(secs), want) << secs;
}

}  // namespace
}  // namespace tirn
