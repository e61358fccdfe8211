#include <gtest/gtest.h>

#include <algorithm>

#include "net/live/registry.h"

namespace tirn {
namespace {

TEST(Registry, OpenGetCloseAndList) {
  auto reg = NewRegistry();
  EXPECT_EQ(reg->Get("ann"), nullptr);
  reg->Close("never-opened", nullptr);  // does nothing
  reg->Close("never-opened", std::make_shared<Hub>());

  auto ann = reg->OpenKind("ann", GameKind::Telnet);
  auto bot = reg->OpenKind("the-crypt", GameKind::Bot);
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(reg->Get("ann"), ann);

  auto names = reg->Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ann", "the-crypt"}));
  auto games = reg->Games();
  ASSERT_EQ(games.size(), 2u);
  for (const auto& g : games) {
    EXPECT_EQ(g.Hub, reg->Get(g.Name));
    EXPECT_EQ(g.Kind, g.Name == "ann" ? GameKind::Telnet : GameKind::Bot);
  }

  reg->Close("ann", ann);
  EXPECT_EQ(reg->Get("ann"), nullptr);
  EXPECT_EQ(reg->Names(), std::vector<std::string>{"the-crypt"});
  reg->Close("the-crypt", bot);
  EXPECT_TRUE(reg->Games().empty());
}

TEST(Registry, ReopenedNameBelongsToTheNewerGame) {
  auto reg = NewRegistry();
  auto older = reg->OpenKind("bo", GameKind::Telnet);
  auto newer = reg->OpenKind("bo", GameKind::Web);
  EXPECT_NE(older, newer);
  EXPECT_EQ(reg->Names(), std::vector<std::string>{"bo"});
  EXPECT_EQ(reg->Get("bo"), newer);
  EXPECT_EQ(reg->Games().at(0).Kind, GameKind::Web);

  // The older game ending must not unlist the newer one.
  reg->Close("bo", older);
  EXPECT_EQ(reg->Get("bo"), newer);
  reg->Close("bo", newer);
  EXPECT_EQ(reg->Get("bo"), nullptr);
}

TEST(Registry, KindWords) {
  EXPECT_STREQ(GameKindWord(GameKind::Telnet), "telnet");
  EXPECT_STREQ(GameKindWord(GameKind::Web), "web");
  EXPECT_STREQ(GameKindWord(GameKind::Bot), "");
  EXPECT_EQ(static_cast<int>(GameKind::Bot), 2);
}

}  // namespace
}  // namespace tirn
