#pragma once
// The message log: classes of messages and the strength of their cues.
#include <string>

#include "game/world/types.h"

namespace tirn {

// Longest the log grows; the oldest entry goes first.
inline constexpr std::size_t kMaxLogEntries = 100;

// The class of a message, decided by the words in it (lower-cased): danger, then warning,
// then good; anything else is normal.
LogKind classifyMessage(const std::string& text);

// How strongly a class claims the turn's cue: danger 3, good 2, warning 1, normal 0.
int cueStrength(LogKind kind);

}  // namespace tirn
