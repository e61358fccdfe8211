// Entry point: parses the command line and runs the chosen mode. Nothing of the game is
// touched before the mode is chosen.
#include <cstdio>
#include <string>
#include <vector>

#include "app/modes.h"
#include "app/options.h"
#include "app/startup_checks.h"
#include "term/bells.h"
#include "util/logger.h"
#include "util/version.h"

int main(int argc, char** argv) {
  using namespace tirn;
  std::string program = argc > 0 ? argv[0] : "tirn";
  // The program name is skipped. With argc 0 both ends of the range are argv itself, so the list
  // is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  Options opts;
  ParseOutcome parsed = ParseOptions(args, opts);
  if (parsed.status == ParseStatus::Help) {
    std::fputs(Usage(program).c_str(), stderr);
    return 0;
  }
  if (parsed.status == ParseStatus::Bad) {
    std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), Usage(program).c_str());
    return 2;
  }

  // Tested only after the whole line has parsed, so -version next to a malformed option still ends
  // with status 2. It comes before SelectMode, so it wins whatever mode the other options name.
  if (opts.version) {
    std::printf("tirn %s\n", std::string(kVersion).c_str());
    return 0;
  }
  SetSoundEnabled(opts.sound);

  const Mode mode = SelectMode(opts);
  // RefuseToStart does not return, so the switch below runs only when CheckStartup gave an empty
  // text.
  if (std::string bad = CheckStartup(opts, mode); !bad.empty()) RefuseToStart(bad);

  switch (mode) {
    case Mode::Daemon: return RunDaemon(opts);
    case Mode::WatchClient: return RunWatchClient(opts);
    case Mode::DaemonClient: return RunDaemonClient(opts);
    case Mode::AccountCommand: return RunAccountCommand(opts);
    // Fatal ends the process, so control does not run on into the Replay case.
    case Mode::Desktop: Fatal("desktop app error: " + DesktopUnavailableError());
    case Mode::Replay: return RunReplay(opts);
    case Mode::Servers: return RunServers(opts);
    case Mode::Local: return RunLocalGame(opts);
  }
  return 0;
}
