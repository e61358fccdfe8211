// -replay FILE: a telnet game's recording played back in the terminal.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "app/modes.h"
#include "net/live/recording_reader.h"
#include "play/replay.h"
#include "term/raw_mode.h"
#include "term/terminal_size.h"
#include "util/writer.h"

namespace tirn {
namespace {

std::atomic<int> stopSignal{0};

void onStop(int sig) { stopSignal = sig; }

// SIGINT and SIGTERM end the replay through its loop, which restores the terminal; the
// handler only notes the signal (and interrupts the wait for a key).
void catchStopSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

// A key from standard input within `wait`.
int waitKey(std::chrono::milliseconds wait, bool& inputEnded) {
  if (stopSignal) return kReplayStopped;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int ready = ::poll(&p, inputEnded ? 0 : 1, static_cast<int>(wait.count()));
  if (stopSignal) return kReplayStopped;
  if (inputEnded) return kReplayInputEnded;
  if (ready <= 0) return kReplayNoKey;  // timed out, or interrupted by another signal
  unsigned char c = 0;
  ssize_t n = ::read(STDIN_FILENO, &c, 1);
  if (n == 1) return c;
  if (n < 0 && errno == EINTR) return stopSignal ? kReplayStopped : kReplayNoKey;
  inputEnded = true;
  return kReplayInputEnded;
}

// The player's name in a web recording's file name, for the page that replays it.
std::string webRecordingName(const std::string& path) {
  static const std::regex form(R"(^(.+)-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.webrec\.gz$)");
  std::smatch m;
  std::string file = std::filesystem::path(path).filename().string();
  if (std::regex_match(file, m, form)) return m[1];
  return std::filesystem::path(path).parent_path().filename().string();
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int RunReplay(const Options& opts) {
  const std::string& path = opts.replay;
  std::string error;
  std::unique_ptr<RecordingReader> reader = RecordingReader::Open(path, error);
  if (!reader) {
    std::fprintf(stderr, "cannot replay %s\n", error.c_str());
    return 1;
  }
  // Read the first frame before touching the terminal: a web recording is refused as it is.
  RecordedFrame first;
  bool haveFirst = reader->Next(first);
  bool web = endsWith(path, ".webrec.gz") || (haveFirst && !first.payload.empty() && first.payload[0] == '{');
  if (web) {
    std::fprintf(stderr,
                 "%s is a web game's recording: it replays in a browser, on the web server's page /recordings/%s\n",
                 path.c_str(), webRecordingName(path).c_str());
    return 1;
  }

  catchStopSignals();
  auto [raw, restore] = MakeRawStdin();
  catchStopSignals();  // over the raw-mode handlers, which would end the process at once
  FdWriter out(STDOUT_FILENO);
  bool inputEnded = false;
  ReplayIO io{out, [&inputEnded](std::chrono::milliseconds wait) { return waitKey(wait, inputEnded); },
              [] {
                WindowSize ws = TerminalSize();
                return ws.ok ? ws.rows : 0;
              }};
  bool firstPending = haveFirst;
  ReplayOutcome outcome = PlayRecording(
      [&](ReplayFrame& f) {
        RecordedFrame rf;
        if (firstPending) {
          firstPending = false;
          rf = std::move(first);
        } else if (!reader->Next(rf)) {
          return false;
        }
        f.time = rf.Time();
        f.bytes = std::move(rf.payload);
        return true;
      },
      io);
  // Plain colours and a fresh line below whatever the recording left on the screen.
  int rows = io.rows();
  out.Write(rows > 0 ? "\x1b[0m\x1b[" + std::to_string(rows) + ";1H\x1b[K\r\n" : std::string("\x1b[0m\r\n"));
  restore();

  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", outcome.seconds);
  if (outcome.stopped) {
    std::fprintf(stderr, "replay stopped by signal %d at frame %zu (%s)\n", stopSignal.load(), outcome.frames, seconds);
    return 128 + stopSignal.load();
  }
  if (outcome.quit) {
    std::fprintf(stderr, "replay quit at frame %zu (%s)\n", outcome.frames, seconds);
    return 0;
  }
  if (!reader->Damage().empty()) {
    std::fprintf(stderr, "%s: %s\n", reader->DamageReport().c_str(), reader->Damage().c_str());
    return 1;
  }
  std::fprintf(stderr, "end of recording: %zu frames (%s)\n", outcome.frames, seconds);
  return 0;
}

}  // namespace tirn
