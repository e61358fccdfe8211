/*
 * Turns a process-wide sound switch and a game event into a number of bells and rings them; the
 * switch is consulted when counting, not in playBells.
 */
#include "term/bells.h"

#include <atomic>
#include <thread>

namespace tirn {
namespace {
std::atomic<bool> soundOn{false};
}

void SetSoundEnabled(bool on) { soundOn = on; }
bool SoundEnabled() { return soundOn; }

void RealPause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

int BellsForCue(LogKind kind) {
  if (!SoundEnabled()) return 0;
  switch (kind) {
    case LogDanger: return 3;
    case LogGood:
    case LogWarning: return 1;
    default: return 0;
  }
}

int BellsForEnd(bool won) {
  if (!SoundEnabled()) return 0;
  return won ? 6 : 4;
}

void playBells(Writer& w, int n, const Pause& pause) {
  for (int i = 0; i < n; ++i) {
    // Three bells take two pauses, 180 ms in all.
    if (i > 0) pause(kBellGap);
    w.Write("\x07");
  }
}

}  // namespace tirn
