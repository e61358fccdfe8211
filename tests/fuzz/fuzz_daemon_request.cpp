// libFuzzer target for the daemon's request handling: the fuzz input arrives on a real
// connection as a client's request bytes. Every line gets exactly one answer ending with the
// end marker, "KEY <keys>" hands the game exactly those keys (up to the per-request limit), and the connection ends on its
// own once the input is over.
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/daemon/daemon.h"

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

// The client's side of each connection runs on one thread that lives as long as the fuzzer:
// starting a thread per input cost more than everything else the input does.
class Peer {
 public:
  Peer() : thread_([this] { run(); }) { thread_.detach(); }

  // Hands `client` and the request bytes to the peer thread; Finish() returns the replies.
  void Start(stream_protocol::socket& client, std::string_view in) {
    std::lock_guard lock(mu_);
    client_ = &client;
    in_ = in;
    replies_.clear();
    state_ = State::Busy;
    cv_.notify_all();
  }
  std::string Finish() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return state_ == State::Done; });
    state_ = State::Idle;
    return std::move(replies_);
  }

 private:
  enum class State { Idle, Busy, Done };

  void run() {
    for (;;) {
      stream_protocol::socket* client;
      std::string_view in;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return state_ == State::Busy; });
        client = client_;
        in = in_;
      }
      std::string replies = talk(*client, in);
      std::lock_guard lock(mu_);
      replies_ = std::move(replies);
      state_ = State::Done;
      cv_.notify_all();
    }
  }

  // Writes the whole request, half-closes, then reads every reply until the daemon hangs up.
  static std::string talk(stream_protocol::socket& client, std::string_view in) {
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

  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Idle;
  stream_protocol::socket* client_ = nullptr;
  std::string_view in_;
  std::string replies_;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  asio::io_context io;
  stream_protocol::socket client(io), server(io);
  asio::local::connect_pair(client, server);

  auto gameOwned = std::make_unique<RecordingGame>();
  RecordingGame* game = gameOwned.get();
  auto daemon = std::make_shared<tirn::Daemon>(std::move(gameOwned), nullptr);

  static Peer* peer = new Peer;  // never destroyed: its thread outlives every input
  peer->Start(client, in);
  daemon->Handle(std::move(server));
  std::string replies = peer->Finish();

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
    } else if (line.starts_with("KEY ")) {
      keys.push_back(line.substr(4, tirn::kMaxKeysPerRequest));
    }
  }
  if (game->frames != frames || game->applied != keys) __builtin_trap();
  return 0;
}
