/*
 * Turns the command line into an Options value and picks the mode to run from it. One table ties
 * an option's name to its field in Options, and both the parser and the usage text walk that
 * table. Parsing checks the form of some values with the small text parsers further down but
 * stores the text itself, so code that needs a number parses it again. SelectMode looks only at
 * the filled fields, so it has to run after a parse that returned Ok.
 */
#include "app/options.h"

#include <cstddef>

#include "net/web/pages/contact_link.h"
#include "net/live/client_address.h"
#include "net/live/realm.h"

namespace tirn {
namespace {

// One row of the option table. isSwitch decides which of the two member pointers is used, and
// neither is tested for null before use, so a switch must set flag and a text option must set
// text.
struct OptionDef {
  const char* name;
  bool isSwitch;
  // A pointer to member names a field without naming an object, so the same row writes into the
  // caller's Options while parsing and reads from a default one for the usage text.
  std::string Options::*text;  // set for text options
  bool Options::*flag;         // set for switches
  const char* help;
};

// Usage prints the rows in this order, and findOption takes the first row with a matching name, so
// names must be unique. A new option needs a field in Options and a row here; a value with a
// required form also needs its check in ParseOptions.
const OptionDef kOptions[] = {
    {"serve", false, &Options::serve, nullptr,
     "run as a telnet server on this address (e.g. :2323) instead of playing locally"},
    {"webserve", false, &Options::webserve, nullptr,
     "run the browser (three.js) web server on this address (e.g. :8080)"},
    {"savedir", false, &Options::savedir, nullptr, "directory for per-player save files in server mode"},
    {"savedelay", false, &Options::savedelay, nullptr,
     "browser games save at most once per this delay (e.g. 1s, 250ms; 0 saves after every key); "
     "a crash loses at most this much of their play (telnet games save on S, hang-up and server stop)"},
    {"dist", false, &Options::dist, nullptr,
     "with -webserve, serve this directory of build artifacts as a /downloads file-list page (operator use)"},
    {"origins", false, &Options::origins, nullptr,
     "with -webserve, also let pages from these origins open the game socket (comma-separated, "
     "e.g. https://example.com; * for any); by default only pages of the server's own address may"},
    {"contact", false, &Options::contact, nullptr,
     "with -webserve, show a Contact link to this address (an e-mail address or an https:// URL) "
     "in the landing page's footer; none by default"},
    {"trustproxy", false, &Options::trustproxy, nullptr,
     "with -serve/-webserve, take the client's address from these reverse proxies (CIDR[,CIDR...], e.g. "
     "127.0.0.1/32,::1/128): the web's from X-Forwarded-For or Forwarded, telnet's from a PROXY protocol v1/v2 "
     "header, which their connections must then send; every per-address limit and the log use it (off by default)"},
    {"hosts", false, &Options::hosts, nullptr,
     "with -webserve, answer only requests for these host names (comma-separated, e.g. tirn.example.com), "
     "against DNS rebinding; by default a server on a loopback address answers only localhost, 127.x.x.x "
     "and ::1, one on another address any name"},
    {"botserve", false, &Options::botserve, nullptr,
     "run a game daemon on this Unix socket path; drive it with -frame/-key"},
    {"watch", false, &Options::watch, nullptr,
     "with -botserve, also run a telnet spectator listener on this address (e.g. :2323)"},
    {"botsave", false, &Options::botsave, nullptr, "save file for the -botserve game"},
    {"sock", false, &Options::sock, nullptr, "Unix socket of a running -botserve daemon (for -frame/-key)"},
    {"frame", true, nullptr, &Options::frame, "print the current frame of the daemon at -sock and exit"},
    {"key", false, &Options::key, nullptr, "send keystroke(s) to the daemon at -sock, then print the resulting frame"},
    {"watchcli", false, &Options::watchcli, nullptr,
     "connect to a daemon's spectator listener (e.g. localhost:2323) and stream frames live until Ctrl-C"},
    {"sound", true, nullptr, &Options::sound, "enable the retro terminal-bell sound cues (off by default)"},
    {"seed", false, &Options::seed, nullptr,
     "play the local game on this dungeon seed (a number, as shown on the end screen) to replay or share a dungeon; "
     "with -serve/-webserve/-botserve, every new game starts on it (a restart after the end is random)"},
    {"accounts", false, &Options::accounts, nullptr,
     "with -serve/-webserve, players' names are accounts kept in this file: a name's first login "
     "registers it with a password, later logins must give it (off by default)"},
    {"resetpassword", false, &Options::resetpassword, nullptr,
     "with -accounts, ask on the terminal for a new password of this account and exit (a running server picks it up)"},
    {"removeaccount", false, &Options::removeaccount, nullptr,
     "with -accounts, delete this account (not its saved game) and exit"},
    {"keeprecordings", false, &Options::keeprecordings, nullptr,
     "with -serve/-webserve, keep this many recordings of games per player name in <savedir>/recordings "
     "(the oldest are removed as new games start; 0 records nothing)"},
    {"replay", false, &Options::replay, nullptr,
     "play a telnet game's recording (.ttyrec.gz) back in the terminal at its real pace, pauses longer than "
     "2s cut to 2s: space pauses, + and - (or > and <) change the speed (1/16x to 16x), . steps while paused, "
     "q quits"},
    {"metrics", false, &Options::metrics, nullptr,
     "with -webserve, serve /metrics (Prometheus text) only to clients in these networks (comma-separated "
     "CIDR, e.g. 10.0.0.0/8,::1/128); others get 403"},
    {"realm", false, &Options::realm, nullptr,
     "with -serve/-webserve, join the realm of the Redis server at this address (redis://HOST:PORT or "
     "unix:PATH; a password comes only from the environment variable TIRN_REDIS_PASSWORD): every process of "
     "the realm shares one lobby, one owner per player name, watching and failed-login lock-outs (-savedir must be a "
     "folder every process reaches)"},
    {"node", false, &Options::node, nullptr,
     "with -realm, this process's name in the realm, shown in the game lists (default: host name and port)"},
    {"version", true, nullptr, &Options::version, "print the version and exit"},
    {"desktop", true, nullptr, &Options::desktop,
     "run as a desktop app: start the web server on a local port and open it in a native window "
     "(needs a build with desktop support, which this one does not have; use -webserve and a browser instead)"},
};

// Gives the option's row, or null for an unknown name. The row lives in the static table, so the
// pointer stays valid and nobody frees it.
const OptionDef* findOption(const std::string& name) {
  for (const auto& o : kOptions) {
    // The left side is a std::string, so this compares characters, not addresses. Only the exact
    // name matches: "web" or "Serve" finds nothing.
    if (name == o.name) return &o;
  }
  return nullptr;
}

// Switch values accepted after "=": the usual spellings of true and false.
bool parseSwitch(const std::string& v, bool& out) {
  // Just these spellings count, so "yes", "on" and the empty value of "-sound=" are refused.
  static const char* const yes[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* const no[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* s : yes) {
    // The comma expression sets out and then returns true, meaning the text was understood, not
    // that the switch is on. For an unknown spelling out keeps its old value.
    if (v == s) return out = true, true;
  }
  for (const char* s : no) {
    if (v == s) return out = false, true;
  }
  return false;
}

}  // namespace

// Reads left to right and stops at the first error, leaving in opts what earlier arguments have
// already set, so the caller should use opts only when the status is Ok. A repeated option
// overwrites the earlier value but is listed twice in given.
ParseOutcome ParseOptions(const std::vector<std::string>& args, Options& opts) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" are refused here too, and the size test is what makes
    // reading arg[1] below valid.
    if (arg.size() < 2 || arg[0] != '-') {
      // No mode takes arguments: a stray word is a mistake (a value without its option, or a
      // misspelt one), not something to start a game over.
      return {ParseStatus::Bad, "unexpected argument \"" + arg + "\": every option starts with -"};
    }
    // One dash or two mean the same: "-serve" and "--serve" both leave "serve" as the body.
    std::size_t dashes = (arg[1] == '-') ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // "--" ends the options; nothing may follow
      if (i + 1 < args.size()) return {ParseStatus::Bad, "unexpected argument \"" + args[i + 1] + "\" after --"};
      break;
    }
    std::string body = arg.substr(dashes);
    // Catches a third dash ("---serve") and a value without a name ("-=1").
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return {ParseStatus::Bad, "bad flag syntax: " + arg};
    }
    std::string name = body;
    std::string value;
    bool hasValue = false;
    // Only the first "=" splits, so "-dist=a=b" gives the name "dist" and the value "a=b".
    // hasValue tells "-dist=", an empty value, from "-dist", whose value is the next argument.
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    // Help returns at once, so mistakes later on the line go unreported, while an earlier one has
    // already returned Bad. These two names have no row in the table and must be caught before the
    // lookup.
    if (name == "h" || name == "help") return {ParseStatus::Help, {}};
    const OptionDef* def = findOption(name);
    if (!def) return {ParseStatus::Bad, "flag provided but not defined: -" + name};
    opts.given.push_back(def->name);
    if (def->isSwitch) {
      // A bare switch means true. A switch does not take the next argument: in "-sound false" the
      // word "false" is then refused as a stray argument, so turning it off needs "-sound=false".
      bool on = true;
      if (hasValue && !parseSwitch(value, on)) {
        return {ParseStatus::Bad, "invalid boolean value \"" + value + "\" for -" + name};
      }
      opts.*(def->flag) = on;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return {ParseStatus::Bad, "flag needs an argument: -" + name};
      // The next argument is taken whatever it looks like, so "-key -h" stores "-h" as the keys
      // instead of asking for help. Advancing i keeps it from being read again as an option.
      value = args[++i];
    }
    // Comparing the member pointer identifies the option without repeating its name. An empty
    // -seed is refused, so a non-empty seed field afterwards is known to parse, which RunDaemon
    // relies on.
    if (def->text == &Options::seed && !ParseSeed(value)) {
      return {ParseStatus::Bad, "invalid value \"" + value + "\" for -seed: want a number from 0 to 18446744073709551615"};
    }
    if (def->text == &Options::keeprecordings && !ParseKeepCount(value)) {
      return {ParseStatus::Bad, "invalid value \"" + value + "\" for -keeprecordings: want a whole number from 0 to 1000000"};
    }
    // An empty value skips the check because it equals the default and means no link.
    if (def->text == &Options::contact && !value.empty() && !web::ContactLinkFor(value)) {
      return {ParseStatus::Bad, "invalid value \"" + value + "\" for -contact: want an e-mail address or an https:// URL"};
    }
    // The parsed result is dropped; the call serves to reject a bad list now and to fill why with
    // the reason.
    if (def->text == &Options::trustproxy) {
      std::string why;
      if (!TrustedProxies::Parse(value, why)) return {ParseStatus::Bad, "invalid value for -trustproxy: " + why};
    }
    if (def->text == &Options::realm) {
      std::string why;
      if (!ParseRealmAddress(value, why)) return {ParseStatus::Bad, "invalid value \"" + value + "\" for -realm: " + why};
    }
    // Reached only once the checks above have passed, so a refused value does not get into its
    // field.
    opts.*(def->text) = value;
  }
  // A default ParseOutcome has status Ok and an empty error.
  return {};
}

// A fresh Options supplies the defaults, so the printed ones follow the initialisers in the struct
// by themselves.
std::string Usage(const std::string& program) {
  std::string out = "Usage of " + program + ":\n";
  Options defaults;
  for (const auto& o : kOptions) {
    out += "  -";
    out += o.name;
    if (!o.isSwitch) out += " string";
    out += "\n    \t";
    out += o.help;
    // Empty defaults are left out, since the help text explains what leaving the option out does;
    // -savedelay, for one, ends with (default "1s").
    if (!o.isSwitch && !(defaults.*(o.text)).empty()) out += " (default \"" + defaults.*(o.text) + "\")";
    out += "\n";
  }
  return out;
}

// Splits the text into leading digits and a unit, which must be exactly "ms" or "s". "250ms" gives
// 250 and "ms"; "1.5s" leaves the unit ".5s" and "-1s" has no leading digit, so both give nothing.
std::optional<std::chrono::milliseconds> ParseDelay(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Nine digits at most keep stoll from throwing, and even 999999999 seconds, about 10^12
  // milliseconds, fits the result.
  if (digits == 0 || digits > 9) return std::nullopt;
  const long long n = std::stoll(text.substr(0, digits));
  const std::string unit = text.substr(digits);
  if (unit == "ms") return std::chrono::milliseconds(n);
  if (unit == "s") return std::chrono::seconds(n);
  // Zero is the same in either unit, so it alone may stand without one; "5" falls through to
  // nothing.
  if (unit.empty() && n == 0) return std::chrono::milliseconds(0);
  return std::nullopt;
}

std::optional<std::uint64_t> ParseSeed(const std::string& text) {
  // 2^64-1 has 20 digits, so a longer text is refused, even one made long only by leading zeros.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests whether n * 10 + digit would pass the maximum without computing it, as unsigned
    // arithmetic would silently wrap. For 18446744073709551616 the last step has n =
    // 1844674407370955161 and digit 6; (max - 6) / 10 is 1844674407370955160, so it is refused.
    // With a last digit of 5 the limit equals n and the value is accepted.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<std::size_t> ParseKeepCount(const std::string& text) {
  // Seven characters are the length of 1000000, so n reaches 9999999 at most and the loop needs no
  // overflow test.
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  // The length test still lets 1000001 to 9999999 through; they stop here.
  if (n > 1000000) return std::nullopt;
  return n;
}

// Fields count by value, not by having been named: "-frame=false" or an empty "-serve=" selects
// nothing. The order settles mixed lines, so "-serve :2323 -replay FILE" gives Replay.
Mode SelectMode(const Options& opts) {
  if (!opts.botserve.empty()) return Mode::Daemon;
  if (!opts.watchcli.empty()) return Mode::WatchClient;
  // Either one is enough. The socket path in -sock does not choose a mode by itself.
  if (opts.frame || !opts.key.empty()) return Mode::DaemonClient;
  if (!opts.resetpassword.empty() || !opts.removeaccount.empty()) return Mode::AccountCommand;
  if (opts.desktop) return Mode::Desktop;
  if (!opts.replay.empty()) return Mode::Replay;
  // Both listeners share one mode, so RunServers has to look at which of the two addresses is set.
  if (!opts.serve.empty() || !opts.webserve.empty()) return Mode::Servers;
  return Mode::Local;
}

// main puts "desktop app error: " in front and passes the result to Fatal as one log line, so the
// text starts in lower case and holds no line break.
std::string DesktopUnavailableError() {
  return "this build has no desktop support (it needs a native web-view toolkit that is not "
         "bundled); run with -webserve :8080 and open http://localhost:8080 in a browser instead";
}

}  // namespace tirn
