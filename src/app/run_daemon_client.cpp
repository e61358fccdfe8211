/*
 * Sends one request to the daemon's socket and copies the reply to standard output; a failed write
 * gives exit status 1.
 */
#include "app/modes.h"
#include "net/daemon/daemon_client.h"
#include "util/logger.h"
#include "util/writer.h"

namespace tirn {

int RunDaemonClient(const Options& opts) {
  if (opts.sock.empty()) Fatal("-frame/-key require -sock <daemon socket path>");
  // -frame wins when both are given, so the key is then not sent.
  std::string request = (!opts.key.empty() && !opts.frame) ? "KEY " + opts.key : "FRAME";
  DaemonReplyResult r = Request(opts.sock, request);
  if (!r.ok()) Fatal("control error: " + r.error);
  FdWriter out(1);
  WriteResult w = out.Write(r.reply);
  return w.ok() ? 0 : 1;
}

}  // namespace tirn
