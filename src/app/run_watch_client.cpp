#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <csignal>

#include "app/modes.h"
#include "net/daemon/watch.h"
#include "net/live/sockets.h"
#include "util/logger.h"
#include "util/writer.h"

namespace tirn {

namespace {

// Ctrl-C ends the stream at once: a line break so the shell prompt starts clean, then exit
// (which closes the connection).
void onInterrupt(int) {
  static const char kNewline[] = "\r\n";
  ssize_t ignored = ::write(1, kNewline, 2);
  (void)ignored;
  ::_exit(0);
}

}  // namespace

int RunWatchClient(const Options& opts) {
  boost::asio::ip::tcp::socket conn(BlockingIO());
  std::string err = DialTCP(opts.watchcli, conn);
  if (!err.empty()) Fatal("connect to " + opts.watchcli + ": " + err);

  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);

  FdWriter out(1);
  char buf[8192];
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = conn.read_some(boost::asio::buffer(buf), ec);
    if (ec) break;
    if (!out.Write(StripTelnetCommands(std::string_view(buf, n))).ok()) break;
  }
  out.Write("\r\nWatch connection closed.\r\n");
  return 0;
}

}  // namespace tirn
