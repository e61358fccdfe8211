// tirn_load: drives a running server on loopback with players and spectators over its
// WebSocket and its telnet port, and reports key-to-frame latency, traffic, errors and the
// server's CPU and memory (read from /proc/<pid>). Every connection has a deadline; the run
// ends by itself.
//
//   tirn_load -port 8080 -players 200 -spectators 200 -interval 500 -duration 20 -ramp 5 -pid PID
//   tirn_load -telnetport 2323 -telnetplayers 500 -telnetspectators 100 -players 0 -pid PID
//   tirn_load -port 8080 -players 1 -spectators 2000 -interval 100 -gzip 1 -slowcount 20 -pid PID
//
// The last is a crowd: one game and many spectators, `-gzip 1` asking for compressed frames,
// the first `-slowcount` of them slow readers (a small receive window, one message read a
// second). Every spectator frame is matched to the player's copy of it (by frame number in a
// text frame, by the gzip trailer in a compressed one, which is the player's own member), to
// report how long after the player each spectator got it.
//
// Players and spectators join over -ramp seconds. The figures (latencies,
// traffic, the server's CPU per key) are those of the -duration seconds after the ramp.
// The clients are spread over -threads event loops (default 4), each on a thread of its own.
// Prints a table per protocol and one JSON line; exits 1 when the scenario could not run
// (no player of a protocol asked for joined, or no web spectator asked for watched) and 2 on
// bad arguments.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Config {
  int port = 8080;
  int players = 10;
  int spectators = 0;
  int telnetPort = 0;
  int telnetPlayers = 0;
  int telnetSpectators = 0;
  int intervalMs = 500;
  double durationS = 2;
  double rampS = 1;
  int pid = 0;
  bool slowSpectators = false;  // spectators read one message a second
  int slowCount = 0;             // ... or only the first this many of them
  bool gzip = false;             // spectators ask for compressed frames
  // Event loops of the tool, each on a thread of its own with its share of the clients. One
  // loop reading thousands of frames a second falls behind by itself and adds its own
  // queueing to the latency it measures.
  int threads = 4;
};

// A frame as a player or a spectator got it, matched up after the run. A frame is named by
// its game and either its number (from a text frame, or the player's count) or the last 8
// bytes of its gzip member (CRC-32 and length of the JSON): a compressed spectator is sent
// the player's very member, so the two agree without inflating anything.
struct FrameSeen {
  int game = 0;
  long number = -1;         // -1: not known (a compressed spectator's frame)
  std::uint64_t member = 0;  // 0: not compressed
  Clock::time_point at{};
  std::size_t bytes = 0;
  int spectator = -1;  // which spectator got it; -1 for the player
};

std::uint64_t memberTrailer(const beast::flat_buffer& b) {
  std::uint64_t v = 0;
  if (b.size() < 18) return 0;
  const auto* data = static_cast<const char*>(b.data().data());
  std::memcpy(&v, data + b.size() - 8, 8);
  return v == 0 ? 1 : v;
}

// The frame number of a text frame, from its "frameNumber" member; -1 when there is none.
long textFrameNumber(const beast::flat_buffer& b) {
  std::string_view text(static_cast<const char*>(b.data().data()), b.size());
  constexpr std::string_view key = "\"frameNumber\":";
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return -1;
  long n = 0;
  bool any = false;
  for (std::size_t i = at + key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    any = true;
  }
  return any ? n : -1;
}

// The figures of one loop's clients. Traffic, latencies and ended runs count only from
// `from` (the end of the ramp-up), the same window the server's CPU is read over, so that a
// figure per key or per second divides like by like; joins, errors and drops count always.
struct Stats {
  Clock::time_point from{};
  bool measuring() const { return Clock::now() >= from; }

  std::vector<double> latencyMs;
  long framesIn = 0;
  long long bytesIn = 0;
  long long bytesOut = 0;
  int errors = 0;
  int dropped = 0;
  int runsEnded = 0;  // telnet runs that ended in the game (the player died or won) and began again
  int joined = 0;
  int watching = 0;
  int unanswered = 0;  // keys that brought no screen update within kNoUpdateAfter
  std::string firstError;  // the first failure's text, for the report
  // Web frames of the whole run, for matching spectators' frames to the players'.
  std::vector<FrameSeen> playerFrames;
  std::vector<FrameSeen> spectatorFrames;
  // Web spectators the server let go before the end: when, which game, slow or not.
  struct Drop {
    Clock::time_point at;
    int game;
    int spectator;
    bool slow;
  };
  std::vector<Drop> spectatorDrops;

  // Adds the figures of another loop's clients.
  void Merge(const Stats& o) {
    latencyMs.insert(latencyMs.end(), o.latencyMs.begin(), o.latencyMs.end());
    framesIn += o.framesIn;
    bytesIn += o.bytesIn;
    bytesOut += o.bytesOut;
    errors += o.errors;
    dropped += o.dropped;
    runsEnded += o.runsEnded;
    joined += o.joined;
    watching += o.watching;
    unanswered += o.unanswered;
    if (firstError.empty()) firstError = o.firstError;
    playerFrames.insert(playerFrames.end(), o.playerFrames.begin(), o.playerFrames.end());
    spectatorFrames.insert(spectatorFrames.end(), o.spectatorFrames.begin(), o.spectatorFrames.end());
    spectatorDrops.insert(spectatorDrops.end(), o.spectatorDrops.begin(), o.spectatorDrops.end());
  }
};

// The keys a player sends, a fixed mix: mostly moves and waits, now and then the inventory
// (closed again at once) and a stairs key.
const char* const kKeyMix[] = {"h", "j", "k", "l", ".", "y", "u", "b", "n", "i\x1b", ">", "<"};

// The one-minute load average of the machine, for reading every figure against.
double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// The pacing both kinds of player share: one key of the mix per interval on the client's
// timer, never a second one while the last waits for its screen update (a key that waits
// longer than kNoUpdateAfter is given up on and counted apart), until the client is done or
// its time is up.
constexpr auto kNoUpdateAfter = std::chrono::seconds(2);

template <class C>
void paceKeys(const std::shared_ptr<C>& self) {
  self->timer_.expires_after(std::chrono::milliseconds(self->cfg_.intervalMs));
  self->timer_.async_wait([self](beast::error_code ec) {
    if (ec || self->done()) return;
    if (Clock::now() >= self->end_) return self->finish();
    if (self->waiting_ && Clock::now() - self->sentAt_ > kNoUpdateAfter) {
      self->waiting_ = false;
      if (self->st_.measuring()) ++self->st_.unanswered;
    }
    if (!self->waiting_) {
      self->waiting_ = true;
      self->sentAt_ = Clock::now();
      self->sendKey(kKeyMix[self->keyIndex_++ % (sizeof kKeyMix / sizeof kKeyMix[0])]);
    }
    paceKeys(self);
  });
}

// The servers hold only so many connections from one address, so the clients spread over
// loopback addresses apart from the usual 127.0.0.1: block `k` of one kind is 127.<kind>.x.y.
net::ip::address_v4 sourceAddress(int kind, int k) {
  return net::ip::make_address_v4("127." + std::to_string(kind) + "." + std::to_string(k / 250) + "." +
                                  std::to_string(k % 250 + 1));
}
constexpr int kTelnetAddresses = 1;
constexpr int kWebAddresses = 2;

class Client : public std::enable_shared_from_this<Client> {
 public:
  // `game` is the player's index, or the index of the player a spectator watches;
  // `spectator` numbers the spectators (-1 for a player).
  Client(net::io_context& io, const Config& cfg, Stats& st, std::string name, bool player, Clock::time_point end,
         int index, int game, int spectator = -1)
      : ws_(net::make_strand(io)), timer_(io), cfg_(cfg), st_(st), name_(std::move(name)), player_(player),
        end_(end), index_(index), game_(game), spectator_(spectator),
        slow_(!player && (cfg.slowSpectators || spectator < cfg.slowCount)) {}

  void Start(Clock::duration delay) {
    timer_.expires_after(delay);
    timer_.async_wait([self = shared_from_this()](beast::error_code) { self->connect(); });
  }

 private:
  void fail(bool dropped, const beast::error_code& ec) {
    if (done_) return;
    done_ = true;
    if (Clock::now() < end_) {
      (dropped ? st_.dropped : st_.errors)++;
      if (st_.firstError.empty()) st_.firstError = ec.message();
      if (!player_ && dropped && watching_) st_.spectatorDrops.push_back({Clock::now(), game_, spectator_, slow_});
    }
    beast::get_lowest_layer(ws_).close();
    timer_.cancel();
  }

  void connect() {
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(cfg_.port));
    // Every 16 clients come from another address of the loopback range.
    beast::error_code ec;
    tcp::socket& sock = beast::get_lowest_layer(ws_).socket();
    sock.open(tcp::v4(), ec);
    if (!ec) sock.bind(tcp::endpoint(sourceAddress(kWebAddresses, index_ / 16), 0), ec);
    // A slow reader's small window keeps the kernel from buffering much for it, so that
    // falling behind shows on the server instead of in socket buffers.
    if (!ec && slow_) sock.set_option(net::socket_base::receive_buffer_size(4096), ec);
    if (ec) return fail(false, ec);
    beast::get_lowest_layer(ws_).async_connect(ep, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail(false, ec);
      // The server lets only pages of its own address open the socket.
      std::string origin = "http://127.0.0.1:" + std::to_string(self->cfg_.port);
      self->ws_.set_option(websocket::stream_base::decorator(
          [origin](websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
      self->ws_.async_handshake("127.0.0.1:" + std::to_string(self->cfg_.port), "/ws",
                                [self](beast::error_code ec2) {
                                  if (ec2) return self->fail(false, ec2);
                                  beast::get_lowest_layer(self->ws_).expires_never();
                                  self->ws_.set_option(websocket::stream_base::timeout{
                                      std::chrono::seconds(10), std::chrono::seconds(10), false});
                                  self->readNext();  // the lobby's game list comes first
                                  self->send(self->player_ ? R"({"type":"join","name":")" + self->name_ + "\"}"
                                             : R"({"type":"watch","name":")" + self->name_ +
                                                   (self->cfg_.gzip ? R"(","gzip":true})" : "\"}"));
                                });
    });
  }

  void send(std::string text) {
    out_ = std::move(text);
    if (st_.measuring()) st_.bytesOut += static_cast<long long>(out_.size());
    sentAt_ = Clock::now();
    ws_.async_write(net::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) self->fail(true, ec);
    });
  }

  void readNext() {
    buf_.clear();
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->onRead(ec, n); });
  }

  void onRead(beast::error_code ec, std::size_t n) {
    if (ec) return fail(true, ec);
    const bool measuring = st_.measuring();
    if (measuring) st_.bytesIn += static_cast<long long>(n);
    ++messages_;
    if (messages_ >= 2 && measuring) ++st_.framesIn;
    noteFrame(n);
    if (player_ && messages_ == 2) {
      ++st_.joined;
      scheduleKey();
    } else if (player_ && messages_ > 2 && waiting_) {
      waiting_ = false;
      if (measuring) st_.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt_).count());
    } else if (!player_ && messages_ == 1) {
      ++st_.watching;
      watching_ = true;
    }
    if (Clock::now() >= end_) return finish();
    if (slow_) {
      timer_.expires_after(std::chrono::seconds(1));
      timer_.async_wait([self = shared_from_this()](beast::error_code) { self->readNext(); });
      return;
    }
    readNext();
  }

  // Keeps the player's frames and the spectators' live ones (not the replay a spectator is
  // sent on arrival) for matching after the run. A player's frames are numbered from 0 at
  // its join, one per key message, as the server numbers them.
  void noteFrame(std::size_t n) {
    if (messages_ < 2 || (!player_ && messages_ < 3)) return;
    FrameSeen f;
    f.game = game_;
    f.at = Clock::now();
    f.bytes = n;
    f.spectator = spectator_;
    if (ws_.got_binary()) f.member = memberTrailer(buf_);
    if (player_) {
      f.number = messages_ - 2;
      st_.playerFrames.push_back(f);
    } else {
      if (!ws_.got_binary()) f.number = textFrameNumber(buf_);
      st_.spectatorFrames.push_back(f);
    }
  }

  template <class C>
  friend void paceKeys(const std::shared_ptr<C>& self);
  void scheduleKey() { paceKeys(shared_from_this()); }
  bool done() const { return done_; }
  void sendKey(std::string_view k) {
    std::string esc = k[0] == 'i' ? "i\\u001b" : std::string(k);
    send(R"({"type":"key","keys":")" + esc + "\"}");
  }

  void finish() {
    if (done_) return;
    done_ = true;
    timer_.cancel();
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
  }

  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer timer_;
  const Config& cfg_;
  Stats& st_;
  std::string name_;
  bool player_;
  Clock::time_point end_;
  int index_;
  int game_;
  int spectator_;
  bool slow_;
  bool watching_ = false;  // a spectator past the game list
  beast::flat_buffer buf_;
  std::string out_;
  Clock::time_point sentAt_{};
  bool waiting_ = false;
  bool done_ = false;
  long messages_ = 0;
  std::size_t keyIndex_ = 0;
};

// A telnet player or spectator. A player enters its name, leaves the intro with a space and
// then sends one key per interval; the time from a key to the first byte of the screen
// update it causes is its latency (the server writes each update in one piece). A key that
// changes nothing on the screen is given up on after kNoUpdateAfter and counted apart.
// A spectator types "watch", picks its game's letter from the list and reads frames.
// When a player's run ends (the end screen shows the run's seed) the server closes the
// connection after the next key; that is the game's end, not a dropped connection, and the
// player joins again under the same name for a new run, so the load stays the same.
class TelnetClient : public std::enable_shared_from_this<TelnetClient> {
 public:
  TelnetClient(net::io_context& io, const Config& cfg, Stats& st, std::string name, bool player, Clock::time_point end,
               int index, bool rejoin = false)
      : io_(io), sock_(net::make_strand(io)), timer_(sock_.get_executor()), cfg_(cfg), st_(st), name_(std::move(name)),
        player_(player), end_(end), index_(index), rejoin_(rejoin) {}

  void Start(Clock::duration delay) {
    timer_.expires_after(delay);
    timer_.async_wait([self = shared_from_this()](beast::error_code) { self->connect(); });
  }

 private:
  enum class Phase { Prompt, Intro, Playing, List, Watching, Done };

  static constexpr auto kStepLimit = std::chrono::seconds(10);

  void fail(bool dropped, const std::string& why) {
    if (phase_ == Phase::Done) return;
    phase_ = Phase::Done;
    if (Clock::now() < end_) {
      (dropped ? st_.dropped : st_.errors)++;
      if (st_.firstError.empty()) st_.firstError = why;
    }
    beast::error_code ignored;
    sock_.close(ignored);
    timer_.cancel();
  }

  void connect() {
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(cfg_.telnetPort));
    stepDeadline();
    // Every 16 clients come from another address of the loopback range.
    beast::error_code ec;
    sock_.open(tcp::v4(), ec);
    if (!ec) sock_.bind(tcp::endpoint(sourceAddress(kTelnetAddresses, index_ / 16), 0), ec);
    if (ec) return fail(false, ec.message());
    sock_.async_connect(ep, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail(false, ec.message());
      self->sock_.set_option(tcp::no_delay(true));
      // A window size of 80 x 30, as a terminal answers the server's request: the smallest
      // that shows the game (a smaller one gets only the notice to enlarge the window).
      self->send(std::string("\xff\xfa\x1f\x00\x50\x00\x1e\xff\xf0", 9));
      self->read();
    });
  }

  // Any step (a prompt, a picked game, a player's first screen) must come within kStepLimit.
  void stepDeadline() {
    timer_.expires_after(kStepLimit);
    timer_.async_wait([self = shared_from_this(), phase = phase_](beast::error_code ec) {
      if (ec || self->phase_ != phase) return;
      self->fail(false, "no answer within 10 s at the connection's start");
    });
  }

  void send(std::string bytes) {
    if (st_.measuring()) st_.bytesOut += static_cast<long long>(bytes.size());
    auto data = std::make_shared<std::string>(std::move(bytes));
    net::async_write(sock_, net::buffer(*data), [self = shared_from_this(), data](beast::error_code ec, std::size_t) {
      if (ec) self->fail(true, ec.message());
    });
  }

  void read() {
    if (!player_ && phase_ == Phase::Watching && cfg_.slowSpectators) {
      // A slow spectator reads a little once a second.
      timer_.expires_after(std::chrono::seconds(1));
      timer_.async_wait([self = shared_from_this()](beast::error_code) { self->readNow(); });
      return;
    }
    readNow();
  }

  void readNow() {
    sock_.async_read_some(net::buffer(buf_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) {
        if (Clock::now() >= self->end_) return self->finish();
        if (ec == net::error::eof && self->runEnded_) return self->playAgain();
        return self->fail(true, ec == net::error::eof ? "the server closed the connection" : ec.message());
      }
      self->onBytes(std::string_view(self->buf_, n));
    });
  }

  void onBytes(std::string_view got) {
    const bool measuring = st_.measuring();
    if (measuring) st_.bytesIn += static_cast<long long>(got.size());
    if (Clock::now() >= end_) return finish();
    switch (phase_) {
      case Phase::Prompt:
        text_.append(got);
        if (text_.find("adventurer: ") != std::string::npos) {
          text_.clear();
          phase_ = player_ ? Phase::Intro : Phase::List;
          stepDeadline();
          send((player_ ? name_ : std::string("watch")) + "\r\n");
        }
        break;
      case Phase::Intro:
        // The echo of the name, then the intro screen: a space leaves it for the game.
        text_.append(got);
        if (!introLeft_ && text_.find("\r\n") != std::string::npos && text_.size() > name_.size() + 40) {
          introLeft_ = true;
          send(" ");
          text_.clear();
        } else if (introLeft_ && !text_.empty()) {
          phase_ = Phase::Playing;
          text_.clear();
          if (!rejoin_) ++st_.joined;
          scheduleKey();
        }
        break;
      case Phase::Playing:
        if (measuring) ++st_.framesIn;
        if (!runEnded_) {
          // Only the last few bytes are kept, enough to find the marker across two reads.
          text_.append(got);
          runEnded_ = text_.find(kRunEndMarker) != std::string::npos;
          if (text_.size() > kRunEndMarker.size()) text_.erase(0, text_.size() - kRunEndMarker.size());
        }
        if (waiting_) {
          waiting_ = false;
          if (measuring) st_.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt_).count());
        }
        break;
      case Phase::List:
        text_.append(got);
        if (text_.find("watch: ") != std::string::npos) {
          // The list's own line for our game, else the first one.
          char letter = 'a';
          std::size_t at = text_.find(") " + target_ + "\r\n");
          if (at != std::string::npos && at >= 1) letter = text_[at - 1];
          phase_ = Phase::Watching;
          timer_.cancel();
          text_.clear();
          ++st_.watching;
          send(std::string(1, letter));
        } else if (text_.find("Goodbye") != std::string::npos) {
          return fail(false, "no game to watch");
        }
        break;
      case Phase::Watching:
        if (measuring) ++st_.framesIn;
        break;
      case Phase::Done:
        return;
    }
    read();
  }

  template <class C>
  friend void paceKeys(const std::shared_ptr<C>& self);
  void scheduleKey() { paceKeys(shared_from_this()); }
  bool done() const { return phase_ == Phase::Done; }
  void sendKey(std::string_view k) { send(std::string(k)); }

  // The run ended in the game: the same name joins again for a new one.
  void playAgain() {
    if (st_.measuring()) ++st_.runsEnded;
    finish();
    auto next = std::make_shared<TelnetClient>(io_, cfg_, st_, name_, true, end_, index_, true);
    next->Start(Clock::duration::zero());
  }

  void finish() {
    if (phase_ == Phase::Done) return;
    phase_ = Phase::Done;
    timer_.cancel();
    beast::error_code ignored;
    sock_.shutdown(tcp::socket::shutdown_both, ignored);
    sock_.close(ignored);
  }

 public:
  // The game a spectator looks for in the list.
  std::string target_;

 private:
  // Part of the end screen of every run.
  static constexpr std::string_view kRunEndMarker = "plays this dungeon again";

  net::io_context& io_;
  tcp::socket sock_;
  net::steady_timer timer_;
  const Config& cfg_;
  Stats& st_;
  std::string name_;
  bool player_;
  Clock::time_point end_;
  int index_;
  bool rejoin_;          // a new run of a player whose earlier run ended
  bool runEnded_ = false;
  char buf_[16384];
  std::string text_;
  Phase phase_ = Phase::Prompt;
  bool introLeft_ = false;
  Clock::time_point sentAt_{};
  bool waiting_ = false;
  std::size_t keyIndex_ = 0;
};

// Server CPU seconds (user + system) and resident memory in KB, from /proc.
struct ProcSample {
  double cpuS = 0;     // user and system time together
  double systemS = 0;  // the system (kernel) part of it
  long rssKB = 0;
  bool ok = false;
};

ProcSample sampleProc(int pid) {
  ProcSample s;
  if (pid <= 0) return s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return s;
  std::istringstream in(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; in >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  s.cpuS = (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  s.systemS = stime / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) s.rssKB = std::stol(line.substr(6));
  }
  s.ok = true;
  return s;
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

bool parseArgs(int argc, char** argv, Config& c) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    std::string v = argv[i + 1];
    try {
      if (k == "-port") c.port = std::stoi(v);
      else if (k == "-players") c.players = std::stoi(v);
      else if (k == "-spectators") c.spectators = std::stoi(v);
      else if (k == "-interval") c.intervalMs = std::stoi(v);
      else if (k == "-duration") c.durationS = std::stod(v);
      else if (k == "-ramp") c.rampS = std::stod(v);
      else if (k == "-pid") c.pid = std::stoi(v);
      else if (k == "-slow") c.slowSpectators = v == "1";
      else if (k == "-slowcount") c.slowCount = std::stoi(v);
      else if (k == "-gzip") c.gzip = v == "1";
      else if (k == "-telnetport") c.telnetPort = std::stoi(v);
      else if (k == "-telnetplayers") c.telnetPlayers = std::stoi(v);
      else if (k == "-telnetspectators") c.telnetSpectators = std::stoi(v);
      else if (k == "-threads") c.threads = std::stoi(v);
      else return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  bool telnet = c.telnetPort > 0 && c.telnetPlayers > 0;
  return argc % 2 == 1 && c.players >= 0 && c.telnetPlayers >= 0 && (c.players > 0 || telnet) &&
         (c.telnetPlayers == 0 || c.telnetPort > 0) && c.intervalMs > 0 && c.durationS > 0 && c.durationS <= 3600 &&
         c.threads >= 1 && c.threads <= 64 && c.slowCount >= 0;
}

// One protocol's figures: a table and the fields of its JSON object.
struct Report {
  std::string table;
  std::string json;
  std::size_t keys = 0;
};

Report MakeReport(const char* what, int players, int spectators, const Stats& st, double secs) {
  std::vector<double> lat = st.latencyMs;
  const std::size_t keys = lat.size();
  const double p50 = percentile(lat, 50), p95 = percentile(lat, 95), p99 = percentile(lat, 99);
  const double mx = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
  const double perKey = keys ? static_cast<double>(st.bytesIn) / static_cast<double>(keys) : 0;
  char buf[2048];
  std::snprintf(buf, sizeof buf,
                "%s: players %d (joined %d)  spectators %d (watching %d)\n"
                "  keys answered %zu (no update %d)  latency ms p50 %.2f p95 %.2f p99 %.2f max %.2f\n"
                "  frames/s %.0f  bytes/s in %.0f out %.0f  bytes in per key %.0f  errors %d  dropped %d  runs ended %d\n%s%s%s",
                what, players, st.joined, spectators, st.watching, keys, st.unanswered, p50, p95, p99, mx,
                static_cast<double>(st.framesIn) / secs, static_cast<double>(st.bytesIn) / secs,
                static_cast<double>(st.bytesOut) / secs, perKey, st.errors, st.dropped, st.runsEnded,
                st.firstError.empty() ? "" : "  first error: ", st.firstError.c_str(), st.firstError.empty() ? "" : "\n");
  Report r;
  r.table = buf;
  r.keys = keys;
  std::snprintf(buf, sizeof buf,
                "\"players\":%d,\"joined\":%d,\"spectators\":%d,\"watching\":%d,\"keys\":%zu,\"p50\":%.3f,"
                "\"p95\":%.3f,\"p99\":%.3f,\"max\":%.3f,\"framesPerS\":%.1f,\"bytesInPerS\":%.0f,"
                "\"bytesOutPerS\":%.0f,\"bytesPerKey\":%.0f,\"errors\":%d,\"dropped\":%d,\"runsEnded\":%d",
                players, st.joined, spectators, st.watching, keys, p50, p95, p99, mx,
                static_cast<double>(st.framesIn) / secs, static_cast<double>(st.bytesIn) / secs,
                static_cast<double>(st.bytesOut) / secs, perKey, st.errors, st.dropped, st.runsEnded);
  r.json = buf;
  return r;
}

// The web spectators' figures: how long after the player's copy each spectator got a frame
// (readers that keep up only; a slow reader is behind by design), the bytes of a spectator
// frame, and the spectators the server let go with the frames they missed by it.
struct SpectatorFigures {
  long frames = 0;          // spectator frames in the measured window
  long unmatched = 0;       // of the prompt readers' frames, those with no player copy found
  double p50 = 0, p99 = 0, max = 0;
  double bytesMedian = 0, bytesMean = 0;
  int slowReaders = 0;
  int slowDropped = 0;
  int othersDropped = 0;
  long framesMissed = 0;  // measured player frames a dropped spectator was never sent
};

SpectatorFigures spectatorFigures(const Config& cfg, const Stats& st, Clock::time_point from, Clock::time_point end) {
  SpectatorFigures r;
  auto numberKey = [](int game, long number) { return (static_cast<std::uint64_t>(game) << 40) ^ static_cast<std::uint64_t>(number); };
  auto memberKey = [](int game, std::uint64_t member) { return member ^ (static_cast<std::uint64_t>(game) * 0x9E3779B97F4A7C15ULL); };
  std::unordered_map<std::uint64_t, Clock::time_point> byNumber, byMember;
  for (const FrameSeen& f : st.playerFrames) {
    byNumber[numberKey(f.game, f.number)] = f.at;
    if (f.member) byMember[memberKey(f.game, f.member)] = f.at;
  }
  auto slow = [&cfg](int spectator) { return cfg.slowSpectators || spectator < cfg.slowCount; };
  // The player's time of the last frame each spectator was sent: what came after it, a
  // dropped spectator missed.
  std::unordered_map<int, Clock::time_point> lastSent;
  std::vector<double> lat, sizes;
  for (const FrameSeen& f : st.spectatorFrames) {
    const auto& map = f.number >= 0 ? byNumber : byMember;
    auto it = map.find(f.number >= 0 ? numberKey(f.game, f.number) : memberKey(f.game, f.member));
    if (it != map.end()) lastSent[f.spectator] = std::max(lastSent[f.spectator], it->second);
    if (f.at < from || f.at >= end) continue;
    ++r.frames;
    sizes.push_back(static_cast<double>(f.bytes));
    if (slow(f.spectator)) continue;
    if (it == map.end()) {
      ++r.unmatched;
      continue;
    }
    // Negative when the spectator's copy came first: the server queues the spectators'
    // copies of a frame before it sends the player's.
    lat.push_back(std::chrono::duration<double, std::milli>(f.at - it->second).count());
  }
  r.p50 = percentile(lat, 50);
  r.p99 = percentile(lat, 99);
  r.max = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
  r.bytesMedian = percentile(sizes, 50);
  double total = 0;
  for (double b : sizes) total += b;
  r.bytesMean = sizes.empty() ? 0 : total / static_cast<double>(sizes.size());
  r.slowReaders = cfg.slowSpectators ? cfg.spectators : std::min(cfg.slowCount, cfg.spectators);
  for (const Stats::Drop& d : st.spectatorDrops) {
    (d.slow ? r.slowDropped : r.othersDropped)++;
    auto last = lastSent.find(d.spectator);
    const Clock::time_point after = std::max(from, last == lastSent.end() ? d.at : last->second);
    for (const FrameSeen& f : st.playerFrames) {
      if (f.game == d.game && f.at > after && f.at < end) ++r.framesMissed;
    }
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  if (!parseArgs(argc, argv, cfg)) {
    std::fprintf(stderr,
                 "usage: tirn_load [-port P] [-players N] [-spectators M] [-telnetport T] [-telnetplayers N] "
                 "[-telnetspectators M] [-interval MS] [-duration S] [-ramp S] [-pid SERVER_PID] [-slow 1] "
                 "[-slowcount K] [-gzip 1] [-threads N]\n");
    return 2;
  }
  // Client k runs on loop k % threads and counts into that loop's figures.
  const auto loops = static_cast<std::size_t>(cfg.threads);
  std::vector<std::unique_ptr<net::io_context>> ios;
  for (std::size_t i = 0; i < loops; ++i) ios.push_back(std::make_unique<net::io_context>());
  std::vector<Stats> webOf(loops), telnetOf(loops);
  auto loopOf = [loops](int k) { return static_cast<std::size_t>(k) % loops; };
  net::io_context& io = *ios[0];  // also runs the server samples
  const ProcSample idle = sampleProc(cfg.pid);
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(static_cast<long>((cfg.rampS + cfg.durationS) * 1000));
  const auto rampEnd = std::chrono::milliseconds(static_cast<long>(cfg.rampS * 1000));
  for (Stats& st : webOf) st.from = start + rampEnd;
  for (Stats& st : telnetOf) st.from = start + rampEnd;
  const std::string run = std::to_string(::getpid());
  auto spread = [&](int i, int n) { return std::chrono::milliseconds(static_cast<long>(cfg.rampS * 1000 * i / n)); };
  for (int i = 0; i < cfg.players; ++i) {
    const std::size_t l = loopOf(i);
    std::make_shared<Client>(*ios[l], cfg, webOf[l], "load" + run + "p" + std::to_string(i), true, end, i, i)
        ->Start(spread(i, cfg.players));
  }
  // A spectator comes a second after the player it watches (spread over the games), and no
  // later than the ramp's end, so that the measured time holds no joins.
  auto watchFrom = [&](int player, int n) { return std::min(spread(player, n) + std::chrono::seconds(1), rampEnd); };
  // A crowd on one game comes spread over the rest of the ramp instead of all at once.
  auto crowdFrom = [&](int i) {
    const auto first = std::chrono::milliseconds(1000);
    if (rampEnd <= first) return std::chrono::milliseconds(rampEnd);
    return first + std::chrono::milliseconds((rampEnd - first).count() * i / cfg.spectators);
  };
  for (int i = 0; i < cfg.spectators && cfg.players > 0; ++i) {
    const std::size_t l = loopOf(cfg.players + i);
    std::make_shared<Client>(*ios[l], cfg, webOf[l], "load" + run + "p" + std::to_string(i % cfg.players), false, end,
                             cfg.players + i, i % cfg.players, i)
        ->Start(cfg.players == 1 ? crowdFrom(i) : watchFrom(i % cfg.players, cfg.players));
  }
  for (int i = 0; i < cfg.telnetPlayers; ++i) {
    const std::size_t l = loopOf(i);
    std::make_shared<TelnetClient>(*ios[l], cfg, telnetOf[l], "load" + run + "t" + std::to_string(i), true, end, i)
        ->Start(spread(i, cfg.telnetPlayers));
  }
  for (int i = 0; i < cfg.telnetSpectators && cfg.telnetPlayers > 0; ++i) {
    const std::size_t l = loopOf(cfg.telnetPlayers + i);
    auto c = std::make_shared<TelnetClient>(*ios[l], cfg, telnetOf[l], "watch", false, end, cfg.telnetPlayers + i);
    c->target_ = "load" + run + "t" + std::to_string(i % cfg.telnetPlayers);
    c->Start(watchFrom(i % cfg.telnetPlayers, cfg.telnetPlayers));
  }
  ProcSample before;
  net::steady_timer mark(io);
  mark.expires_at(start + rampEnd);
  mark.async_wait([&](beast::error_code) { before = sampleProc(cfg.pid); });
  ProcSample after;
  double loadAvg = 0;
  net::steady_timer last(io);
  last.expires_at(end);
  last.async_wait([&](beast::error_code) {
    after = sampleProc(cfg.pid);
    loadAvg = loadAverage();
  });
  const auto runFor = std::chrono::milliseconds(static_cast<long>((cfg.rampS + cfg.durationS) * 1000)) +
                      std::chrono::seconds(15);
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < loops; ++i) threads.emplace_back([&ctx = *ios[i], runFor] { ctx.run_for(runFor); });
  io.run_for(runFor);
  for (std::thread& t : threads) t.join();
  Stats web, telnet;
  for (std::size_t i = 0; i < loops; ++i) {
    web.Merge(webOf[i]);
    telnet.Merge(telnetOf[i]);
  }

  const double secs = cfg.durationS;
  std::printf("interval %d ms  duration %.0f s  ramp %.0f s  tool threads %d  load average %.2f\n", cfg.intervalMs, secs,
              cfg.rampS, cfg.threads, loadAvg);
  Report w = MakeReport("websocket", cfg.players, cfg.spectators, web, secs);
  const SpectatorFigures sf = spectatorFigures(cfg, web, start + rampEnd, end);
  if (cfg.spectators > 0) {
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "  spectators (%s frames): frames %ld  bytes per frame median %.0f mean %.0f\n"
                  "  after the player's copy ms p50 %.2f p99 %.2f max %.2f (readers that keep up; %ld unmatched)\n"
                  "  slow readers %d: dropped %d, other spectators dropped %d, frames missed by the dropped %ld\n",
                  cfg.gzip ? "gzip" : "text", sf.frames, sf.bytesMedian, sf.bytesMean, sf.p50, sf.p99, sf.max,
                  sf.unmatched, sf.slowReaders, sf.slowDropped, sf.othersDropped, sf.framesMissed);
    w.table += buf;
    std::snprintf(buf, sizeof buf,
                  ",\"gzip\":%s,\"specFrames\":%ld,\"specBytesMedian\":%.0f,\"specBytesMean\":%.0f,\"specP50\":%.3f,"
                  "\"specP99\":%.3f,\"specMax\":%.3f,\"specUnmatched\":%ld,\"slowReaders\":%d,\"slowDropped\":%d,"
                  "\"othersDropped\":%d,\"framesMissed\":%ld",
                  cfg.gzip ? "true" : "false", sf.frames, sf.bytesMedian, sf.bytesMean, sf.p50, sf.p99, sf.max,
                  sf.unmatched, sf.slowReaders, sf.slowDropped, sf.othersDropped, sf.framesMissed);
    w.json += buf;
  }
  Report t = MakeReport("telnet", cfg.telnetPlayers, cfg.telnetSpectators, telnet, secs);
  if (cfg.players > 0) std::fputs(w.table.c_str(), stdout);
  if (cfg.telnetPlayers > 0) std::fputs(t.table.c_str(), stdout);
  const std::size_t keys = w.keys + t.keys;
  const int games = web.joined + telnet.joined;
  const bool cpuKnown = before.ok && after.ok && keys;
  const double cpuPerKeyMs = cpuKnown ? (after.cpuS - before.cpuS) * 1000 / static_cast<double>(keys) : 0;
  const double systemPerKeyMs = cpuKnown ? (after.systemS - before.systemS) * 1000 / static_cast<double>(keys) : 0;
  // Per frame a spectator received: with one game, what each more spectator costs.
  const double cpuPerSpectatorFrameUs =
      (before.ok && after.ok && sf.frames) ? (after.cpuS - before.cpuS) * 1e6 / static_cast<double>(sf.frames) : 0;
  // What the games added to the server's memory, over what it held before the first came.
  const double perGameKB = (after.ok && idle.ok && games) ? static_cast<double>(after.rssKB - idle.rssKB) / games : 0;
  if (after.ok) {
    std::printf(
        "server CPU per key %.3f ms (%.3f of it in the kernel)  RSS %ld KB (idle %ld KB; %.0f KB more per joined game)\n",
        cpuPerKeyMs, systemPerKeyMs, after.rssKB, idle.rssKB, perGameKB);
    if (cfg.spectators > 0) std::printf("server CPU per spectator frame %.1f us\n", cpuPerSpectatorFrameUs);
  }
  // The WebSocket figures stay at the top level; the telnet ones are an object of their own.
  std::printf("{%s,\"telnet\":{%s},\"cpuPerKeyMs\":%.4f,\"systemPerKeyMs\":%.4f,\"cpuPerSpectatorFrameUs\":%.2f,"
              "\"rssKB\":%ld,\"rssPerGameKB\":%.0f,\"loadAvg\":%.2f}\n",
              w.json.c_str(), t.json.c_str(), cpuPerKeyMs, systemPerKeyMs, cpuPerSpectatorFrameUs,
              after.ok ? after.rssKB : 0L, perGameKB, loadAvg);
  // The scenario ran only if every protocol asked for had a player join, and web spectators
  // asked for watched.
  bool ran = (cfg.players == 0 || web.joined > 0) && (cfg.telnetPlayers == 0 || telnet.joined > 0) &&
             (cfg.spectators == 0 || cfg.players == 0 || web.watching > 0);
  return ran ? 0 : 1;
}
