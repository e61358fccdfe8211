#include <gtest/gtest.h>

#include <string>

#include "net/web/pages/contact_link.h"

namespace tirn::web {
namespace {

TEST(ContactLink, EmailAddressesAndHttpsURLs) {
  struct Case {
    std::string address;
    const char* href;  // nullptr: refused
  };
  const Case cases[] = {
      {"ops@example.org", "mailto:ops@example.org"},
      {"First.Last+tirn@mail.example.co.uk", "mailto:First.Last+tirn@mail.example.co.uk"},
      // Characters a mail address may hold but a mailto URI must escape.
      {"a?b&c=d%e#f@example.org", "mailto:a%3Fb%26c%3Dd%25e%23f@example.org"},
      {"o'neil@example.org", "mailto:o'neil@example.org"},
      {"root@localhost", "mailto:root@localhost"},
      {"https://example.org", "https://example.org"},
      {"HTTPS://Example.org:8443/contact?via=tirn#form", "HTTPS://Example.org:8443/contact?via=tirn#form"},
      {"https://203.0.113.9/a%20b", "https://203.0.113.9/a%20b"},
      {"https://[2001:db8::1]:443/", "https://[2001:db8::1]:443/"},
      {"", nullptr},
      {"ops", nullptr},
      {"@example.org", nullptr},
      {"ops@", nullptr},
      {"ops@example..org", nullptr},
      {"ops@-example.org", nullptr},
      {"ops@exa_mple.org", nullptr},
      {"two@at@example.org", nullptr},
      {"o ps@example.org", nullptr},
      {"<b>x</b>@example.org", nullptr},
      {"ops@example.org\"><script>alert(1)</script>", nullptr},
      {"mailto:ops@example.org", nullptr},
      {"http://example.org", nullptr},
      {"javascript:alert(1)", nullptr},
      {"https://", nullptr},
      {"https:///path", nullptr},
      {"https://user:pass@example.org", nullptr},
      {"https://example.org:0", nullptr},
      {"https://example.org:65536", nullptr},
      {"https://example.org:", nullptr},
      {"https://exa mple.org", nullptr},
      {"https://example.org/a b", nullptr},
      {"https://example.org/\"onmouseover=\"x", nullptr},
      {"https://example.org/<script>", nullptr},
      {"https://example.org/100%", nullptr},
      {"https://example.org/caf\xC3\xA9", nullptr},
      {"https://[]/", nullptr},
      {"https://example.org\n", nullptr},
      {std::string(250, 'a') + "@example.org", nullptr},  // longer than any mailbox
  };
  for (const Case& c : cases) {
    auto link = ContactLinkFor(c.address);
    if (!c.href) {
      EXPECT_FALSE(link) << c.address;
      continue;
    }
    ASSERT_TRUE(link) << c.address;
    EXPECT_EQ(link->href, c.href);
    EXPECT_EQ(link->address, c.address);
  }
}

TEST(ContactLink, RouteAnswerIsEscapedJSON) {
  EXPECT_EQ(contactJSON(""), R"({"enabled":false})");
  EXPECT_EQ(contactJSON("not an address"), R"({"enabled":false})");
  EXPECT_EQ(contactJSON("tom&jerry@example.org"),
            R"({"enabled":true,"address":"tom\u0026jerry@example.org","href":"mailto:tom%26jerry@example.org"})");
  EXPECT_EQ(contactJSON("https://example.org/?a=1&b='2'"),
            R"({"enabled":true,"address":"https://example.org/?a=1\u0026b='2'","href":"https://example.org/?a=1\u0026b='2'"})");
}

}  // namespace
}  // namespace tirn::web
