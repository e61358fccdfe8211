#include "assets/asset_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "util/version.h"

namespace tirn::assets {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(AssetTree, FilesAndFoldersOfTheBuiltInTree) {
  const auto root = ListDir("");
  EXPECT_TRUE(contains(root, "guides"));
  EXPECT_TRUE(contains(root, "sounds"));
  EXPECT_TRUE(std::is_sorted(root.begin(), root.end()));

  EXPECT_TRUE(IsDir("guides"));
  EXPECT_FALSE(IsFile("guides"));
  EXPECT_TRUE(IsFile("guides/players-guide.md"));
  EXPECT_FALSE(IsDir("guides/players-guide.md"));
  EXPECT_TRUE(contains(ListDir("guides"), "players-guide.md"));
  EXPECT_TRUE(ListDir("guides/players-guide.md").empty());
}

TEST(AssetTree, ReadsWholeFilesByNormalisedPath) {
  const auto guide = ReadFile("guides/players-guide.md");
  ASSERT_TRUE(guide.has_value());
  EXPECT_GT(guide->size(), 1000u);
  EXPECT_EQ(guide->front(), '#');
  // A leading slash, "./" and a trailing slash name the same entries.
  EXPECT_EQ(ReadFile("/guides/players-guide.md"), guide);
  EXPECT_EQ(ReadFile("./guides/players-guide.md"), guide);
  EXPECT_TRUE(IsDir("/guides/"));
}

TEST(AssetTree, MissingPathsAreNeitherFileNorFolder) {
  for (const char* path : {"nope", "guides/nope.md", "guides/players-guide.md/x", "../etc/passwd"}) {
    EXPECT_FALSE(ReadFile(path).has_value()) << path;
    EXPECT_FALSE(IsDir(path)) << path;
    EXPECT_TRUE(ListDir(path).empty()) << path;
  }
}

// The build bundles three.js into one module of its own folder and embeds it beside assets/.
TEST(AssetTree, BundledThreeModuleSitsBesideTheCheckedInWebFiles) {
  const auto three = ReadFile("web/three.module.min.js");
  ASSERT_TRUE(three.has_value());
  EXPECT_GT(three->size(), 100000u);
  // Self-contained: the module exports the renderer and imports nothing.
  EXPECT_NE(three->find("WebGLRenderer"), std::string_view::npos);
  EXPECT_EQ(three->find("from\"./three.core.js\""), std::string_view::npos);
  EXPECT_EQ(three->find("from \"./three.core.js\""), std::string_view::npos);
  EXPECT_TRUE(contains(ListDir("web"), "three.module.min.js"));
}

// The static pages are built in with the version the program was built as, like the
// pages the server writes itself; no placeholder is left for a browser to show.
TEST(AssetTree, StaticPagesShowTheBuiltVersion) {
  EXPECT_EQ(std::string(kBrandLine), "TIRN " + std::string(kBrandStage));
  EXPECT_TRUE(kBrandStage.ends_with(" v" + std::string(kVersion))) << kBrandStage;
  const std::string stage = "<span class=\"brand-stage\">" + std::string(kBrandStage) + "</span>";
  for (const char* page : {"web/index.html", "web/scoreboard.html", "web/play.html"}) {
    const auto html = ReadFile(page);
    ASSERT_TRUE(html.has_value()) << page;
    EXPECT_NE(html->find(stage), std::string_view::npos) << page;
  }
  for (const std::string& name : ListDir("web")) {
    if (!name.ends_with(".html")) continue;
    const auto html = ReadFile("web/" + name);
    ASSERT_TRUE(html.has_value()) << name;
    EXPECT_EQ(html->find("@TIRN_"), std::string_view::npos) << name;
  }
}

}  // namespace
}  // namespace tirn::assets
