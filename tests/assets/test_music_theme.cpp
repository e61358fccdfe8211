#include <gtest/gtest.h>

#include "assets/asset_tree.h"

namespace tirn::assets {
namespace {

// The theme the browser loops: an MP3 (after its ID3 tag, an MPEG layer III frame header)
// small enough to fetch at once.
TEST(MusicTheme, BuiltInLayerThreeStream) {
  EXPECT_EQ(ListDir("music"), std::vector<std::string>{"theme.mp3"});
  auto mp3 = ReadFile("music/theme.mp3");
  ASSERT_TRUE(mp3);
  EXPECT_LT(mp3->size(), 500u * 1024);
  ASSERT_GT(mp3->size(), 10u);
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>((*mp3)[i]); };
  std::size_t at = 0;
  if (mp3->substr(0, 3) == "ID3") {
    // The tag size is four 7-bit bytes, not counting the 10-byte header.
    at = 10 + ((byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9));
  }
  ASSERT_LT(at + 1, mp3->size());
  EXPECT_EQ(byte(at), 0xFF);
  EXPECT_EQ(byte(at + 1) & 0xE0, 0xE0);       // frame sync
  EXPECT_EQ((byte(at + 1) >> 1) & 0x03, 0x01);  // layer III
}

}  // namespace
}  // namespace tirn::assets
