#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "assets/asset_tree.h"
#include "net/web/pages/docs_pages.h"
#include "net/web/pages/site_page.h"

namespace tirn::web {
namespace {

TEST(SiteHeader, MarksOnlyTheCurrentPage) {
  EXPECT_EQ(siteHeader("/docs", true),
            R"(<header class="site-header"><a href="/" class="wordmark">TIRN</a><span class="brand-stage">alpha v0.1.0</span><nav>)"
            R"(<a href="/play">Play</a><a href="/scoreboard">Hall of Fame</a>)"
            R"(<a href="/docs#players-guide" aria-current="page">Guide</a><a href="/downloads">Download</a></nav></header>)");
  const std::string play = siteHeader("/play", true);
  EXPECT_NE(play.find(R"(<a href="/play" aria-current="page">Play</a>)"), std::string::npos);
  EXPECT_EQ(play.find("aria-current", play.find("</a><a href=\"/scoreboard\"")), std::string::npos);
  EXPECT_EQ(siteHeader("/", true).find("aria-current"), std::string::npos);
  EXPECT_EQ(siteHeader("/docs/", true).find("aria-current"), std::string::npos);
}

TEST(SiteHeader, OffersDownloadOnlyWhenTheServerHasDownloads) {
  EXPECT_NE(siteHeader("/play", true).find(R"(<a href="/downloads">Download</a>)"), std::string::npos);
  const std::string without = siteHeader("/play", false);
  EXPECT_EQ(without.find("/downloads"), std::string::npos);
  EXPECT_EQ(without.find("Download"), std::string::npos);
  EXPECT_NE(without.find(R"(<a href="/docs#players-guide">Guide</a></nav>)"), std::string::npos);
}

TEST(SitePageEscapes, HtmlAndPathSegment) {
  EXPECT_EQ(htmlEscape(R"(<a href="x">Tom's & co</a>)"), "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; co&lt;/a&gt;");
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"tirn-0.1.0_linux~x86.tar.gz", "tirn-0.1.0_linux~x86.tar.gz"},
                        Case{"my build.zip", "my%20build.zip"}, Case{"a/b?c#d&e", "a%2Fb%3Fc%23d%26e"},
                        Case{"100%.bin", "100%25.bin"}, Case{"\"q'", "%22q%27"},
                        Case{"caf\xC3\xA9", "caf%C3%A9"}}) {
    EXPECT_EQ(pathSegmentEscape(c.in), c.out) << c.in;
  }
}

TEST(Markdown, GithubExtensionsOnRawHtmlOff) {
  const std::string md =
      "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
      "~~gone~~ and https://example.com/x\n\n"
      "- [x] done\n- [ ] todo\n\n"
      "<script>alert(1)</script>\n\n"
      "Inline <b onclick=\"x()\">bold</b> and [bad](javascript:alert(1)).\n";
  auto html = markdownToHTML(md);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<table>"), std::string::npos);
  EXPECT_NE(html->find("<td>2</td>"), std::string::npos);
  EXPECT_NE(html->find("<del>gone</del>"), std::string::npos);
  EXPECT_NE(html->find(R"(<a href="https://example.com/x">)"), std::string::npos);
  EXPECT_NE(html->find(R"(type="checkbox" checked="")"), std::string::npos);
  EXPECT_EQ(html->find("<script"), std::string::npos);
  EXPECT_EQ(html->find("onclick"), std::string::npos);
  EXPECT_EQ(html->find("javascript:"), std::string::npos);
}

TEST(DocsPage, PageLayoutAroundTheTwoGuides) {
  const std::string page = renderDocs(std::string_view("# First\n\nInstall text.\n"),
                                      std::string_view("# Second\n\nPlay text.\n"), true);
  const std::vector<std::string> inOrder = {
      "<meta charset=\"utf-8\">",
      "name=\"viewport\"",
      "<link rel=\"icon\" href=\"/logo.png\">",
      "<title>TIRN alpha -- Player&#39;s Guide</title>",
      "<link rel=\"stylesheet\" href=\"/landing.css\">",
      ".doc{",
      R"(<a href="/docs#players-guide" aria-current="page">Guide</a>)",
      R"(<a href="/downloads">Download</a>)",
      "<main class=doc>",
      "<section id=install>",
      "<h1>First</h1>",
      "</section>",
      "<hr>",
      // where every Guide link of the site opens
      "<section id=players-guide>",
      "<h1>Second</h1>",
      "</section>",
      "<p class=brand>TIRN alpha v0.1.0</p>",
      "</main>",
      "</html>",
  };
  std::size_t at = 0;
  for (const std::string& piece : inOrder) {
    std::size_t found = page.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
    at = found + piece.size();
  }
}

TEST(DocsPage, MissingGuideBecomesUnavailableParagraph) {
  const std::string page = renderDocs(std::nullopt, std::string_view("# Second\n"), false);
  const auto unavailable = page.find("<p>docs unavailable</p>");
  ASSERT_NE(unavailable, std::string::npos);
  EXPECT_LT(unavailable, page.find("<hr>"));
  EXPECT_NE(page.find("<h1>Second</h1>"), std::string::npos);
}

TEST(DocsPage, BuiltInGuidesRenderedOnceForEveryCaller) {
  std::vector<const std::string*> seen(4);
  {
    std::vector<std::jthread> callers;
    for (auto& s : seen) callers.emplace_back([&s] { s = &docsPage(false); });
  }
  for (const std::string* s : seen) EXPECT_EQ(s, &docsPage(false));
  const std::string& page = docsPage(false);
  EXPECT_NE(page.find("<h1>Install &amp; Run</h1>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Player's Guide</h1>"), std::string::npos);
  EXPECT_EQ(page.find("docs unavailable"), std::string::npos);
  // A server without downloads has no Download link in the header; one with them has.
  EXPECT_EQ(page.find(R"(<a href="/downloads">Download</a>)"), std::string::npos);
  EXPECT_NE(docsPage(true).find(R"(<a href="/downloads">Download</a>)"), std::string::npos);
  EXPECT_EQ(&docsPage(true), &docsPage(true));
}

// The Install & Run guide must tell an operator how to run a public server.
TEST(DocsPage, InstallGuideCoversRunningAServer) {
  auto guide = assets::ReadFile(kInstallGuidePath);
  ASSERT_TRUE(guide);
  for (const char* topic : {"`-webserve", "`-serve", "`-savedir", "`-dist", "tirn-saves", "(/downloads)",
                            "reverse proxy", "TLS", "service manager", "systemd"}) {
    EXPECT_NE(guide->find(topic), std::string_view::npos) << topic;
  }
}

}  // namespace
}  // namespace tirn::web
