/*
 * Checks how argument lists become Options, a ParseOutcome and finally a Mode. The tests are
 * mainly tables: a row is parsed into fresh Options, its status is compared first, and then the
 * stored fields or the error text. SelectMode runs on the parsed result, so its rows must parse
 * cleanly before their mode means anything. Usage is searched for fragments instead of being
 * compared whole, which leaves the rest of its wording free to change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace tirn {
namespace {

// Covers the accepted spellings: a value as the next argument or after "=", one dash or two, and a
// boolean given bare or with an explicit value.
TEST(ParseOptions, ValuesAsTable) {
  struct Case {
    std::vector<std::string> args;
    Options want;
  };
  // Starts from the defaults and applies the row's changes, so a row names only the fields that
  // differ.
  auto with = [](auto f) {
    Options o;
    f(o);
    return o;
  };
  // Rows that want a plain Options{} lean on the defaults: "-sound=false" matches because sound
  // starts off, and "-key=" because key starts empty.
  const Case cases[] = {
      {{}, Options{}},
      {{"-serve", ":2323"}, with([](Options& o) { o.serve = ":2323"; })},
      {{"-serve=:2323"}, with([](Options& o) { o.serve = ":2323"; })},
      {{"--webserve", ":8080"}, with([](Options& o) { o.webserve = ":8080"; })},
      {{"-key", "jjq", "-sock", "/tmp/s"}, with([](Options& o) { o.key = "jjq"; o.sock = "/tmp/s"; })},
      {{"-frame", "-sound"}, with([](Options& o) { o.frame = true; o.sound = true; })},
      {{"-sound=false"}, Options{}},
      {{"-desktop=true"}, with([](Options& o) { o.desktop = true; })},
      {{"-savedir", "-x"}, with([](Options& o) { o.savedir = "-x"; })},  // a text takes the next argument
      {{"-key="}, Options{}},                                              // an explicitly empty value
      {{"-serve", ":1", "--"}, with([](Options& o) { o.serve = ":1"; })},
  };
  for (const auto& c : cases) {
    Options got;
    ParseOutcome r = ParseOptions(c.args, got);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // A row that does not parse ends the whole test, since its fields would say nothing; the field
    // checks below let later rows run.
    ASSERT_EQ(r.status, ParseStatus::Ok) << joined << r.error;
    // Fields are compared one by one, so a row that sets some other option proves nothing until
    // that field gets a line here.
    EXPECT_EQ(got.serve, c.want.serve) << joined;
    EXPECT_EQ(got.webserve, c.want.webserve) << joined;
    EXPECT_EQ(got.savedir, c.want.savedir) << joined;
    EXPECT_EQ(got.key, c.want.key) << joined;
    EXPECT_EQ(got.sock, c.want.sock) << joined;
    EXPECT_EQ(got.frame, c.want.frame) << joined;
    EXPECT_EQ(got.sound, c.want.sound) << joined;
    EXPECT_EQ(got.desktop, c.want.desktop) << joined;
  }
}

TEST(ParseOptions, DefaultsAreTheDocumentedOnes) {
  Options o;
  // An empty argument list is valid and leaves the defaults alone. The two file names are also
  // expected in the help text by the Usage test, so a changed default must be updated in both.
  ASSERT_EQ(ParseOptions({}, o).status, ParseStatus::Ok);
  EXPECT_EQ(o.savedir, "tirn-saves");
  EXPECT_EQ(o.botsave, "tirn-bot.json");
  EXPECT_FALSE(o.sound);
}

TEST(ParseOptions, RejectsUnknownOptionsAndBadValues) {
  // One bad argument spoils the whole list, even after a good pair such as "-serve", ":1".
  const std::vector<std::vector<std::string>> bad = {
      {"-nosuch"},
      {"-serve"},          // missing value
      {"-sound=maybe"},    // not a boolean
      {"---serve", ":1"},
      {"-=x"},
      {"foo"},                                // no mode takes an argument
      {"-serve", ":1", "rest", "-webserve", ":2"},
      {"--", "-serve", ":1"},                 // nothing may follow "--"
      {"-"},
  };
  for (const auto& args : bad) {
    Options o;
    ParseOutcome r = ParseOptions(args, o);
    // args[0] needs a row with at least one argument; an empty list parses as Ok and has no place
    // in this table.
    EXPECT_EQ(r.status, ParseStatus::Bad) << args[0];
    EXPECT_FALSE(r.error.empty());
  }
  Options o;
  // Asking for help is a status of its own, neither Ok nor Bad.
  EXPECT_EQ(ParseOptions({"-h"}, o).status, ParseStatus::Help);
  EXPECT_EQ(ParseOptions({"-help"}, o).status, ParseStatus::Help);
}

TEST(ParseOptions, SeedMustBeAnUnsigned64BitNumber) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"0", true},
      {"42", true},
      {"18446744073709551615", true},   // the largest seed
      {"18446744073709551616", false},  // one past it
      {"99999999999999999999", false},
      {"", false},
      {"-1", false},
      {"+1", false},
      {"12x", false},
      {" 1", false},
      {"0x10", false},
  };
  for (const auto& c : cases) {
    Options o;
    // Joining with "=" keeps the text in the same argument, so the empty row becomes "-seed=", an
    // empty value and not a missing one.
    ParseOutcome r = ParseOptions({"-seed=" + c.text}, o);
    EXPECT_EQ(r.status, c.ok ? ParseStatus::Ok : ParseStatus::Bad) << c.text;
    if (c.ok) {
      // The option keeps the text as typed; ParseSeed turns it into a number separately.
      EXPECT_EQ(o.seed, c.text);
      EXPECT_EQ(SelectMode(o), Mode::Local);
    } else {
      // The message must name the option, so the user knows which argument to correct.
      EXPECT_NE(r.error.find("-seed"), std::string::npos) << c.text;
    }
  }
  EXPECT_EQ(ParseSeed("18446744073709551615"), UINT64_MAX);
  // Leading zeros are allowed and add nothing to the value.
  EXPECT_EQ(ParseSeed("007"), 7u);
}

TEST(ParseOptions, KeepRecordingsIsACountFromZeroToAMillion) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {{"0", true}, {"20", true}, {"1000000", true}, {"1000001", false}, {"-1", false}, {"", false},
               {"5x", false}, {"99999999", false}};
  for (const auto& c : cases) {
    Options o;
    // Here the value is a separate argument, so "-1" is read as the value and refused as a count,
    // not taken for another option.
    ParseOutcome r = ParseOptions({"-keeprecordings", c.text}, o);
    EXPECT_EQ(r.status, c.ok ? ParseStatus::Ok : ParseStatus::Bad) << c.text;
    if (!c.ok) {
      EXPECT_NE(r.error.find("-keeprecordings"), std::string::npos) << c.text;
    }
  }
  Options defaults;
  // The default is held as text too, and must itself convert.
  EXPECT_EQ(ParseKeepCount(defaults.keeprecordings), 20u);
  EXPECT_NE(Usage("tirn").find("-keeprecordings string"), std::string::npos);
  EXPECT_NE(Usage("tirn").find("pauses longer than 2s cut to 2s"), std::string::npos);
}

TEST(ParseOptions, ContactIsAnEmailAddressOrAnHttpsURL) {
  // The empty string is accepted, unlike for -seed and -keeprecordings.
  for (const char* good : {"ops@example.org", "https://example.org/contact", ""}) {
    Options o;
    EXPECT_EQ(ParseOptions({"-contact", good}, o).status, ParseStatus::Ok) << good;
    EXPECT_EQ(o.contact, good);
  }
  for (const char* bad : {"operator", "http://example.org", "<a>@example.org"}) {
    Options o;
    ParseOutcome r = ParseOptions({"-contact", bad}, o);
    EXPECT_EQ(r.status, ParseStatus::Bad) << bad;
    EXPECT_NE(r.error.find("-contact"), std::string::npos) << bad;
  }
  EXPECT_NE(Usage("tirn").find("-contact string"), std::string::npos);
}

TEST(ParseOptions, TrustProxyIsAListOfNetworks) {
  struct Case {
    std::string text;
    // The prefix limit follows the address family: /33 is past IPv4's 32 bits and /129 past IPv6's
    // 128. A bare address needs no prefix and a space may follow a comma, but a trailing comma
    // leaves an empty entry and fails.
    bool ok;
  } cases[] = {{"127.0.0.1/32", true}, {"127.0.0.1/32,::1/128", true}, {"10.0.0.0/8, fd00::/8", true},
               {"192.0.2.7", true},    {"", false},                     {"localhost", false},
               {"10.0.0.0/33", false}, {"127.0.0.1/32,", false},        {"::1/129", false}};
  for (const auto& c : cases) {
    Options o;
    ParseOutcome r = ParseOptions({"-trustproxy", c.text, "-serve", ":1"}, o);
    EXPECT_EQ(r.status, c.ok ? ParseStatus::Ok : ParseStatus::Bad) << c.text;
    if (c.ok) {
      EXPECT_EQ(o.trustproxy, c.text);
    } else {
      EXPECT_NE(r.error.find("-trustproxy"), std::string::npos) << c.text;
    }
  }
  EXPECT_TRUE(Options{}.trustproxy.empty()) << "nobody is trusted by default";
  EXPECT_NE(Usage("tirn").find("-trustproxy string"), std::string::npos);
}

TEST(Usage, ListsEveryOptionWithItsHelpText) {
  std::string u = Usage("tirn");
  // The newline in "-frame\n" and "-sound\n" checks that a boolean is listed without the word
  // "string" after it. The desktop needle stops at its opening parenthesis, leaving what follows
  // unchecked.
  for (const char* needle :
       {"-serve string", "run as a telnet server on this address (e.g. :2323) instead of playing locally",
        "-savedir string", "(default \"tirn-saves\")", "-botsave string", "(default \"tirn-bot.json\")",
        "-frame\n", "print the current frame of the daemon at -sock and exit", "-sound\n",
        "enable the retro terminal-bell sound cues (off by default)",
        "run as a desktop app: start the web server on a local port and open it in a native window (",
        "connect to a daemon's spectator listener (e.g. localhost:2323) and stream frames live until Ctrl-C"}) {
    EXPECT_NE(u.find(needle), std::string::npos) << needle;
  }
}

TEST(SelectMode, FirstMatchingRuleWins) {
  struct Case {
    std::vector<std::string> args;
    Mode want;
  };
  // Rows that satisfy two rules fix the order: "-key" with "-desktop" gives DaemonClient,
  // "-desktop" with "-replay" gives Desktop, and "-replay" with "-serve" gives Replay. "-accounts"
  // alone does not choose AccountCommand; "-removeaccount" or "-resetpassword" does.
  const Case cases[] = {
      {{}, Mode::Local},
      {{"-botserve", "/tmp/s", "-serve", ":1"}, Mode::Daemon},
      {{"-watchcli", "h:1", "-key", "j"}, Mode::WatchClient},
      {{"-frame"}, Mode::DaemonClient},
      {{"-key", "j", "-desktop"}, Mode::DaemonClient},
      {{"-desktop", "-serve", ":1"}, Mode::Desktop},
      {{"-serve", ":2323"}, Mode::Servers},
      {{"-accounts", "a.json", "-serve", ":1", "-removeaccount", "ann"}, Mode::AccountCommand},
      {{"-resetpassword", "ann", "-webserve", ":1"}, Mode::AccountCommand},
      {{"-accounts", "a.json", "-serve", ":1"}, Mode::Servers},
      {{"-webserve", ":8080"}, Mode::Servers},
      {{"-sock", "/tmp/s"}, Mode::Local},
      {{"-watch", ":2323"}, Mode::Local},  // -watch only means something with -botserve
      {{"-sound", "-savedir", "x"}, Mode::Local},
      {{"-replay", "a.ttyrec.gz", "-serve", ":1"}, Mode::Replay},
      {{"-desktop", "-replay", "a.ttyrec.gz"}, Mode::Desktop},
      {{"-keeprecordings", "0", "-serve", ":1"}, Mode::Servers},
  };
  for (const auto& c : cases) {
    Options o;
    ASSERT_EQ(ParseOptions(c.args, o).status, ParseStatus::Ok);
    // The first row has no arguments, so args[0] is read only after the empty check.
    EXPECT_EQ(SelectMode(o), c.want) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(Options, RealmTakesARedisAddressOrAUnixSocketAndNoPassword) {
  struct Case {
    const char* value;
    bool ok;
  };
  // A redis address needs an explicit port, and both 0 and 65536 are refused; a trailing slash is
  // allowed. A unix address needs a path after the colon.
  const Case cases[] = {
      {"redis://127.0.0.1:6379", true}, {"redis://[::1]:6379/", true},  {"unix:/run/redis.sock", true},
      {"redis://host", false},          {"redis://host:0", false},     {"redis://host:65536", false},
      {"redis://:secret@host:6379", false}, {"unix:", false},         {"127.0.0.1:6379", false},
  };
  for (const Case& c : cases) {
    Options opts;
    ParseOutcome out = ParseOptions({"-webserve", ":8080", "-realm", c.value}, opts);
    // Comparing two booleans makes any status other than Ok count as a refusal.
    EXPECT_EQ(out.status == ParseStatus::Ok, c.ok) << c.value << ": " << out.error;
    if (c.ok) {
      EXPECT_EQ(opts.realm, c.value);
    }
  }
}

}  // namespace
}  // namespace tirn
