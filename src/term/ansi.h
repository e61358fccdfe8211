#pragma once
// The colour sequences of the terminal screens, written out in full (256-colour foreground),
// and small text helpers shared by the screen builders.
#include <string>
#include <string_view>

#include "game/world/types.h"

namespace tirn::ansi {

inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kClearHome = "\x1b[2J\x1b[H";

inline constexpr std::string_view kDim = "\x1b[38;5;240m";        // frame, remembered cells, older text
inline constexpr std::string_view kTitle = "\x1b[1;38;5;201m";    // " T I R N alpha ", the quest item
inline constexpr std::string_view kLevelName = "\x1b[38;5;231m";  // header level name, screen titles
inline constexpr std::string_view kPlayer = "\x1b[1;38;5;226m";
inline constexpr std::string_view kOverlay = "\x1b[1;38;5;229m";  // a thrown item in flight
inline constexpr std::string_view kGood = "\x1b[38;5;77m";
inline constexpr std::string_view kWarning = "\x1b[38;5;221m";
inline constexpr std::string_view kDanger = "\x1b[38;5;203m";
inline constexpr std::string_view kNormal = "\x1b[38;5;250m";
inline constexpr std::string_view kGold = "\x1b[38;5;220m";
inline constexpr std::string_view kBanner = "\x1b[38;5;221m";
inline constexpr std::string_view kTombstone = "\x1b[38;5;245m";

// "\x1b[38;5;<n>m"
std::string Fg(int n);

// Appends the UTF-8 encoding of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Number of characters (code points) of a UTF-8 text; stray continuation bytes do not count.
Int Utf8Length(std::string_view s);

// The first n characters of a UTF-8 text.
std::string Utf8Prefix(std::string_view s, Int n);

}  // namespace tirn::ansi
