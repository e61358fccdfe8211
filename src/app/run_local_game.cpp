// The local terminal game: raw keys from standard input, frames to standard output.
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

#include "app/modes.h"
#include "game/files/save_file.h"
#include "game/files/scoreboard.h"
#include "play/session.h"
#include "term/centering.h"
#include "term/crlf_writer.h"
#include "term/keys.h"
#include "term/raw_mode.h"
#include "term/terminal_size.h"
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
  std::optional<CenteringWriter> centering;
  bool centered = false;
  if (raw) {
    crlf.emplace(stdoutWriter);
    out = &*crlf;
    // Larger than the 80x30 screen: centre every frame, re-measuring on each write.
    WindowSize ws = TerminalSize();
    if (ws.ok && (ws.cols > 80 || ws.rows >= 31)) {
      centering.emplace(*out, TerminalSize);
      out = &*centering;
      centered = true;
    }
  }

  FdSource stdinSource(STDIN_FILENO);
  KeyReader keys(stdinSource);
  Session session(keys, *out);
  session.WithScoring(loginName(), DefaultScoreboardPath()).WithWindowSize(TerminalSize);
  if (raw && !centered) session.WithDiff();

  session.Run(DefaultSavePath());

  restore();
  return 0;
}

}  // namespace tirn
