// The local terminal game: raw keys from standard input, frames to standard output.
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

#include "app/modes.h"
#include "game/files/save_file.h"
#include "game/files/scoreboard.h"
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

int RunLocalGame(const Options&) {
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
  session.WithScoring(loginName(), DefaultScoreboardPath());
  // The window can change size at any time, so it is measured for every screen: centred
  // and line-diffed at whatever margins it calls for, or a notice when it is too small.
  if (raw) {
    session.WithCenteredDiff(TerminalSize);
  } else {
    session.WithWindowSize(TerminalSize);
  }

  session.Run(DefaultSavePath());

  restore();
  return 0;
}

}  // namespace tirn
