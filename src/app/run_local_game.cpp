// The local terminal game: raw keys from standard input, frames to standard output.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

#include "app/modes.h"
#include "app/options.h"
#include "game/files/save_file.h"
#include "game/files/scoreboard.h"
#include "net/live/player_files.h"
#include "play/session.h"
#include "term/crlf_writer.h"
#include "term/keys.h"
#include "term/raw_mode.h"
#include "term/terminal_size.h"
#include "term/window_changes.h"
#include "util/writer.h"

namespace tirn {
namespace {

std::string loginName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* login = ::getlogin(); login && *login) return login;
  return "wanderer";
}

}  // namespace

int RunLocalGame(const Options& opts) {
  const std::string savePath = DefaultSavePath();
  std::optional<std::uint64_t> seed;
  if (!opts.seed.empty()) {
    seed = ParseSeed(opts.seed);  // checked when the options were read
    // A seeded game would take the save's place (and delete it when the run ends).
    if (std::filesystem::exists(savePath)) {
      std::fprintf(stderr, "a saved game is waiting in %s: finish it, or play without -seed\n", savePath.c_str());
      return 1;
    }
  }

  auto [raw, restore] = MakeRawStdin();

  FdWriter stdoutWriter(STDOUT_FILENO);
  Writer* out = &stdoutWriter;
  std::optional<CRLFWriter> crlf;
  int windowChanges = -1;
  if (raw) {
    crlf.emplace(stdoutWriter);
    out = &*crlf;
    windowChanges = WatchWindowChanges();
  }

  // A window change arrives as a redraw key, so the screen follows the window at once.
  FdSource stdinSource(STDIN_FILENO, windowChanges);
  KeyReader keys(stdinSource);
  Session session(keys, *out);
  const std::string name = loginName();
  session.WithScoring(name, DefaultScoreboardPath()).WithQuitQuestions();
  // The dump of a finished run is written next to the save.
  session.WithRunDumps(
      {std::filesystem::path(savePath).parent_path().empty() ? std::string(".")
                                                              : std::filesystem::path(savePath).parent_path().string(),
       sanitizeName(name)});
  if (seed) session.WithSeed(*seed);
  // The window can change size at any time, so it is measured for every screen: centred
  // and line-diffed at whatever margins it calls for, or a notice when it is too small.
  if (raw) {
    session.WithCenteredDiff(TerminalSize);
  } else {
    session.WithWindowSize(TerminalSize);
  }

  session.Run(savePath);

  restore();
  return 0;
}

}  // namespace tirn
