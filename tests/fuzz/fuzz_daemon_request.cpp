// libFuzzer target for the daemon's request handling: the fuzz input arrives as a client's
// request bytes on a real connection, served as the daemon serves every connection. Every
// line gets exactly one answer ending with the end marker, "KEY <keys>" hands the game
// exactly those keys (a string over the per-request limit is refused whole), and the
// connection ends on its own once the input is over.
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/strand.hpp>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "net/daemon/daemon.h"
#include "net/live/async_pool.h"

namespace {

namespace asio = boost::asio;
using asio::local::stream_protocol;

class RecordingGame final : public tirn::DaemonGame {
 public:
  std::string Frame() override {
    ++frames;
    return "frame";
  }
  std::string Apply(const std::string& keys) override {
    applied.push_back(keys);
    return "after";
  }
  int frames = 0;
  std::vector<std::string> applied;
};

// The lines a well-behaved daemon must see: split at "\n", line ends trimmed, a last line
// without its line feed included.
std::vector<std::string> expectedLines(std::string_view in) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < in.size()) {
    std::size_t nl = in.find('\n', start);
    std::string_view line = in.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Writes the whole request, half-closes, then reads every reply until the daemon hangs up.
// The daemon answers on the asynchronous pool meanwhile, so one thread is enough here (an
// input is far smaller than what the socket holds, so the replies never wait on this side).
std::string talk(stream_protocol::socket& client, std::string_view in) {
  boost::system::error_code ec;
  // libFuzzer's timer signal may cut a blocking call short: carry on where it stopped.
  std::size_t sent = 0;
  do {
    sent += client.write_some(asio::buffer(in.data() + sent, in.size() - sent), ec);
  } while (sent < in.size() && (!ec || ec == asio::error::interrupted));
  client.shutdown(stream_protocol::socket::shutdown_send, ec);
  std::string replies;
  char buf[65536];
  for (;;) {
    std::size_t n = client.read_some(asio::buffer(buf), ec);
    replies.append(buf, n);
    if (ec && ec != asio::error::interrupted) break;
  }
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  asio::io_context io;
  stream_protocol::socket client(io), server(asio::make_strand(tirn::AsyncIO()));
  asio::local::connect_pair(client, server);

  auto gameOwned = std::make_unique<RecordingGame>();
  RecordingGame* game = gameOwned.get();
  auto daemon = std::make_shared<tirn::Daemon>(std::move(gameOwned), nullptr);

  // Served exactly as the daemon's accept loop serves a connection.
  std::promise<void> served;
  daemon->ServeConnection(std::move(server), [&served] { served.set_value(); });
  std::string replies = talk(client, in);
  served.get_future().wait();

  std::vector<std::string> lines = expectedLines(in);
  std::size_t markers = 0;
  for (std::size_t at = 0; (at = replies.find(tirn::kEndMarker, at)) != std::string::npos; at += tirn::kEndMarker.size()) {
    ++markers;
  }
  if (!replies.empty() && !replies.ends_with(tirn::kEndMarker)) __builtin_trap();
  if (markers != lines.size()) __builtin_trap();

  std::vector<std::string> keys;
  int frames = 0;
  for (const std::string& line : lines) {
    if (line == "FRAME" || line == "KEY") {
      ++frames;
    } else if (line.starts_with("KEY ") && line.size() - 4 <= tirn::kMaxKeysPerRequest) {
      keys.push_back(line.substr(4));  // a longer key string is refused whole
    }
  }
  if (game->frames != frames || game->applied != keys) __builtin_trap();
  return 0;
}
