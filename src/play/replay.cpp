#include "play/replay.h"

#include <algorithm>
#include <cstdio>

namespace tirn {
namespace {

using Clock = std::chrono::steady_clock;

// Saves the cursor (and the colours), writes the line in reverse video on the last row,
// clears the rest of that row and puts the cursor back.
std::string statusBytes(const std::string& text, int rows) {
  return "\x1b" "7\x1b[" + std::to_string(rows) + ";1H\x1b[0;7m" + text + "\x1b[0m\x1b[K\x1b" "8";
}

}  // namespace

double FasterReplaySpeed(double speed) { return std::min(kMaxReplaySpeed, speed * 2); }
double SlowerReplaySpeed(double speed) { return std::max(kMinReplaySpeed, speed / 2); }

std::string ReplaySpeedText(double speed) {
  if (speed >= 1) return std::to_string(static_cast<int>(speed + 0.5)) + "x";
  return "1/" + std::to_string(static_cast<int>(1 / speed + 0.5)) + "x";
}

std::string ReplayStatusText(double speed, bool paused, double seconds, std::size_t frame) {
  char buf[160];
  std::snprintf(buf, sizeof buf, " %-5s %-6s %8.1fs  frame %-7zu  space pause  +/- speed  . step  q quit ",
                ReplaySpeedText(speed).c_str(), paused ? "paused" : "", seconds, frame);
  return buf;
}

ReplayOutcome PlayRecording(const NextReplayFrame& next, ReplayIO& io) {
  ReplayOutcome outcome;
  double speed = 1;
  bool paused = false;
  double firstTime = 0;
  double lastTime = 0;

  auto status = [&] {
    int rows = io.rows ? io.rows() : 0;
    if (rows > 0) io.out.Write(statusBytes(ReplayStatusText(speed, paused, outcome.seconds, outcome.frames), rows));
  };

  ReplayFrame frame;
  while (next(frame)) {
    if (outcome.frames == 0) {
      firstTime = lastTime = frame.time;
    } else {
      // Recording time still to pass before this frame, spent at the current speed.
      double left = std::clamp(frame.time - lastTime, 0.0, std::chrono::duration<double>(io.maxPause).count());
      bool step = false;
      while (!step && (left > 0 || paused)) {
        // Paused: keys are awaited without end (in slices, so stop signals are seen).
        auto wait = paused ? std::chrono::milliseconds(1000)
                           : std::chrono::milliseconds(static_cast<long long>(left / speed * 1000 + 0.999));
        Clock::time_point start = Clock::now();
        int key = io.waitKey(wait);
        if (!paused) left -= std::chrono::duration<double>(Clock::now() - start).count() * speed;
        switch (key) {
          case kReplayNoKey: break;
          case kReplayInputEnded: paused = false; break;  // nobody could resume it
          case kReplayStopped: outcome.stopped = true; return outcome;
          case 'q': case 'Q': case 3: outcome.quit = true; return outcome;
          case ' ': paused = !paused; status(); break;
          case '+': case '>': case '=': speed = FasterReplaySpeed(speed); status(); break;
          case '-': case '<': case '_': speed = SlowerReplaySpeed(speed); status(); break;
          case '.': if (paused) step = true; break;
          default: break;
        }
      }
    }
    io.out.Write(frame.bytes);
    lastTime = frame.time;
    ++outcome.frames;
    outcome.seconds = frame.time - firstTime;
    status();
  }
  return outcome;
}

}  // namespace tirn
