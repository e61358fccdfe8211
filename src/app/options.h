#pragma once
// Command-line parsing and the choice of mode. Options are single-dash long names:
// "-name value" or "-name=value" for texts, "-name" alone for switches.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/modes.h"

namespace tirn {

enum class ParseStatus {
  Ok,
  Help,  // -h / -help: print the usage and exit 0
  Bad,   // unknown option or malformed value: print the usage and exit 2
};

struct ParseOutcome {
  ParseStatus status = ParseStatus::Ok;
  std::string error;  // for Bad: what was wrong, one line
};

// Parses args (without the program name) into opts. An argument that is not an option, or
// anything after "--", is an error: no mode takes one.
ParseOutcome ParseOptions(const std::vector<std::string>& args, Options& opts);

// Every option with its default and help text, for the usage output.
std::string Usage(const std::string& program);

// A delay such as "1s", "250ms" or "0"; nothing for any other text.
std::optional<std::chrono::milliseconds> ParseDelay(const std::string& text);

// A dungeon seed: decimal digits only, 0 .. 2^64-1; nothing for any other text.
std::optional<std::uint64_t> ParseSeed(const std::string& text);

// A count of recordings to keep: decimal digits only, at most 1000000; nothing for any other text.
std::optional<std::size_t> ParseKeepCount(const std::string& text);

enum class Mode { Daemon, WatchClient, DaemonClient, AccountCommand, Desktop, Replay, Servers, Local };

// The first matching rule wins: daemon, spectator client, daemon client, account command,
// desktop, replay, servers, and otherwise the local terminal game.
Mode SelectMode(const Options& opts);

// The error text of -desktop in this build.
std::string DesktopUnavailableError();

}  // namespace tirn
