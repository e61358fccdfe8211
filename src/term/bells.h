#pragma once
// Terminal bells: audible cues for terminal players, switched on by -sound.
#include <chrono>
#include <functional>

#include "game/world/types.h"
#include "util/writer.h"

namespace tirn {

// The process-wide switch, set once from the command line before any session starts.
void SetSoundEnabled(bool on);
bool SoundEnabled();

// Pauses between bells and between throw-animation frames. Tests swap in a recorder.
using Pause = std::function<void(std::chrono::milliseconds)>;
void RealPause(std::chrono::milliseconds d);

inline constexpr std::chrono::milliseconds kBellGap{90};

// How many bells a turn's strongest message class rings: 3 for danger, 1 for good or
// warning news, none otherwise, and none at all while sound is off.
int BellsForCue(LogKind kind);
// Bells for the end of a run: 6 for a victory, 4 for a death (0 with sound off).
int BellsForEnd(bool won);

// Writes the bell byte n times, pausing kBellGap before every bell but the first.
void playBells(Writer& w, int n, const Pause& pause = RealPause);

}  // namespace tirn
