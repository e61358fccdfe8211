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

TEST(Registry, ALiveNameIsNeverTakenOver) {
  auto reg = NewRegistry();
  auto first = reg->OpenKind("bo", GameKind::Telnet);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reg->OpenKind("bo", GameKind::Web), nullptr);
  EXPECT_EQ(reg->OpenKind("bo", GameKind::Telnet), nullptr);
  EXPECT_EQ(reg->Get("bo"), first);
  EXPECT_EQ(reg->Games().at(0).Kind, GameKind::Telnet);

  // Closing with another game's hub leaves the name alone; its own close frees it.
  reg->Close("bo", std::make_shared<Hub>());
  EXPECT_EQ(reg->Get("bo"), first);
  reg->Close("bo", first);
  auto second = reg->OpenKind("bo", GameKind::Web);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
}

TEST(Registry, TheDemonstrationNameIsTheBotsAlone) {
  auto reg = NewRegistry();
  // Any spelling that comes to the same plain form is refused to players, listed or not.
  for (const char* name : {"the-crypt", "The-Crypt", "THE-CRYPT", "the-crypt!", " the-crypt"}) {
    EXPECT_TRUE(IsReservedGameName(name)) << name;
    EXPECT_EQ(reg->OpenKind(name, GameKind::Telnet), nullptr) << name;
    EXPECT_EQ(reg->OpenKind(name, GameKind::Web), nullptr) << name;
  }
  for (const char* name : {"thecrypt", "the-crypt2", "crypt", "the_crypt"}) {
    EXPECT_FALSE(IsReservedGameName(name)) << name;
  }
  EXPECT_TRUE(reg->Names().empty());

  auto bot = reg->OpenKind(kDemoGameName, GameKind::Bot);
  ASSERT_NE(bot, nullptr);
  // A bot whose entry was lost lists the same hub again, watchers and all; a live entry
  // of another game is never replaced by it either.
  reg->Close(kDemoGameName, bot);
  EXPECT_TRUE(reg->Relist(kDemoGameName, GameKind::Bot, bot));
  EXPECT_TRUE(reg->Relist(kDemoGameName, GameKind::Bot, bot));
  EXPECT_EQ(reg->Get(kDemoGameName), bot);
  EXPECT_EQ(reg->Names().size(), 1u);
  auto ann = reg->OpenKind("ann", GameKind::Web);
  EXPECT_FALSE(reg->Relist("ann", GameKind::Bot, bot));
  EXPECT_EQ(reg->Get("ann"), ann);
}

TEST(Registry, KindWords) {
  EXPECT_STREQ(GameKindWord(GameKind::Telnet), "telnet");
  EXPECT_STREQ(GameKindWord(GameKind::Web), "web");
  EXPECT_STREQ(GameKindWord(GameKind::Bot), "");
  EXPECT_EQ(static_cast<int>(GameKind::Bot), 2);
}

}  // namespace
}  // namespace tirn
