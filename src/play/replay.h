#pragma once
// Plays a recorded terminal game back: each frame's bytes go to the terminal at the pace they
// were recorded (long pauses cut short), with keys to pause, change the speed and step, and a
// status line on the terminal's last row.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "util/writer.h"

namespace tirn {

struct ReplayFrame {
  double time = 0;  // seconds, on any clock that only goes forward
  std::string bytes;
};

// Hands out the next frame; false when there is none.
using NextReplayFrame = std::function<bool(ReplayFrame&)>;

// What a wait for a key gave.
inline constexpr int kReplayNoKey = -1;       // the time ran out
inline constexpr int kReplayInputEnded = -2;  // no more keys will ever come
inline constexpr int kReplayStopped = -3;     // SIGINT or SIGTERM: stop now

struct ReplayIO {
  Writer& out;
  // Waits up to `wait` for a key: its byte, or one of the values above. Once the input has
  // ended it still waits out the time, and reports kReplayInputEnded after it.
  std::function<int(std::chrono::milliseconds wait)> waitKey;
  // The terminal's row count, asked before each status line (0: no status line).
  std::function<int()> rows;
  // The longest pause between two frames, before the speed applies.
  std::chrono::milliseconds maxPause{2000};
};

// The speeds run in halves and doubles from 1/16 to 16.
inline constexpr double kMinReplaySpeed = 1.0 / 16;
inline constexpr double kMaxReplaySpeed = 16;
double FasterReplaySpeed(double speed);
double SlowerReplaySpeed(double speed);

// "2x", "1/4x".
std::string ReplaySpeedText(double speed);
// The status line: speed, "paused" when it is, time into the recording, frame number, the keys.
std::string ReplayStatusText(double speed, bool paused, double seconds, std::size_t frame);

struct ReplayOutcome {
  std::size_t frames = 0;  // frames shown
  double seconds = 0;      // recording time of the last frame shown, from the first
  bool quit = false;       // q was pressed
  bool stopped = false;    // a stop signal came
};

// Shows the frames until they run out, q, or a stop signal. Keys: space pauses and resumes,
// + or > doubles the speed, - or < halves it, . shows the next frame while paused, q (or
// Ctrl-C) quits.
ReplayOutcome PlayRecording(const NextReplayFrame& next, ReplayIO& io);

}  // namespace tirn
