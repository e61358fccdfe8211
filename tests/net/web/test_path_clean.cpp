/*
 * Fixes which raw request paths CleanRequestPath accepts and what it turns them into, and how
 * SplitRequestTarget separates path from query.
 */
#include "net/web/http/path_clean.h"

#include <gtest/gtest.h>

namespace tirn::web {
namespace {

TEST(CleanRequestPath, CleansOrRefuses) {
  struct Case {
    const char* raw;
    std::optional<std::string> want;  // nullopt: refused
  };
  // Segments are judged after decoding: "/a%2f..%2fb" becomes "/a/../b" and is refused, while
  // "/..x/x.." passes because its dots are only part of longer names. A refused path gives no
  // value at all, not a shortened one.
  const Case cases[] = {
      {"/", "/"},
      {"/play", "/play"},
      {"/sounds/", "/sounds/"},
      {"//sounds//combat///x.wav", "/sounds/combat/x.wav"},
      {"/./sounds/./x.wav", "/sounds/x.wav"},
      {"/sounds/.", "/sounds/"},
      {"/a%20b", "/a b"},
      {"/%2Fetc", "/etc"},             // an encoded slash separates like any other
      {"/%252e%252e/x", "/%2e%2e/x"},  // decoded once only
      {"/...", "/..."},
      {"/..x/x..", "/..x/x.."},
      {"/..", std::nullopt},
      {"/a/../b", std::nullopt},
      {"/a/..", std::nullopt},
      {"/%2e%2e/x", std::nullopt},
      {"/a/.%2E/b", std::nullopt},
      {"/a%2f..%2fb", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/a%5c..%5cb", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/%", std::nullopt},
      {"/%4", std::nullopt},
      {"/%g0", std::nullopt},
      {"", std::nullopt},
      {"play", std::nullopt},
      {"http://host/x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanRequestPath(c.raw), c.want) << c.raw;
  }
}

TEST(SplitRequestTarget, QueryIsKeptApart) {
  // The split is at the first question mark; a later one belongs to the query.
  SplitTarget t = SplitRequestTarget("/index.html?a=1?b");
  EXPECT_EQ(t.path, "/index.html");
  EXPECT_EQ(t.query, "a=1?b");
  EXPECT_EQ(SplitRequestTarget("/x").query, "");
}

}  // namespace
}  // namespace tirn::web
