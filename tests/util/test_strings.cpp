#include "util/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace tirn {
namespace {

TEST(Strings, TrimTakesEveryKindOfWhiteSpaceFromBothEndsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"name", "name"},
      {"\t two words \r\n", "two words"},
      {"a\tb", "a\tb"},
      {std::string("\0x", 2), std::string("\0x", 2)},  // NUL is not white space
      {"\xa0x\xa0", "\xa0x\xa0"},                      // nor is a byte above ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(TrimSpaces(c.in)), c.out) << c.in;
}

TEST(Strings, CaseBlindCompareFoldsASCIILettersOnly) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"Watch", "wATCH", true},
      {"gzip", "gzip ", false},
      {"Az", "aZ", true},
      {"@[", "`{", false},  // the neighbours of 'A'..'Z' and 'a'..'z' are not letters
      {"\xc3\x89", "\xc3\xa9", false},  // É and é: not ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace tirn
