// tirn_load: drives a running web server on loopback with N players and M spectators over
// its WebSocket and reports key-to-frame latency, traffic, errors and the server's CPU and
// memory (read from /proc/<pid>). Every connection has a deadline; the run ends by itself.
//
//   tirn_load -port 8080 -players 200 -spectators 200 -interval 500 -duration 20 -ramp 5 -pid PID
//
// Prints a table and one JSON line; exits 1 when the scenario could not run (no player
// joined) and 2 on bad arguments.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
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
  int intervalMs = 500;
  double durationS = 2;
  double rampS = 1;
  int pid = 0;
  bool slowSpectators = false;  // spectators read one message a second
};

struct Stats {
  std::vector<double> latencyMs;
  long framesIn = 0;
  long long bytesIn = 0;
  long long bytesOut = 0;
  int errors = 0;
  int dropped = 0;
  int joined = 0;
  int watching = 0;
  std::string firstError;  // the first failure's text, for the report
};

// The keys a player sends, a fixed mix: mostly moves and waits, now and then the inventory
// (closed again at once) and a stairs key.
const char* const kKeyMix[] = {"h", "j", "k", "l", ".", "y", "u", "b", "n", "i\x1b", ">", "<"};

class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(net::io_context& io, const Config& cfg, Stats& st, std::string name, bool player, Clock::time_point end)
      : ws_(net::make_strand(io)), timer_(io), cfg_(cfg), st_(st), name_(std::move(name)), player_(player),
        end_(end) {}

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
    }
    beast::get_lowest_layer(ws_).close();
    timer_.cancel();
  }

  void connect() {
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(cfg_.port));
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
                                                           : R"({"type":"watch","name":")" + self->name_ + "\"}");
                                });
    });
  }

  void send(std::string text) {
    out_ = std::move(text);
    st_.bytesOut += static_cast<long long>(out_.size());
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
    st_.bytesIn += static_cast<long long>(n);
    ++messages_;
    if (messages_ >= 2) ++st_.framesIn;
    if (player_ && messages_ == 2) {
      ++st_.joined;
      scheduleKey();
    } else if (player_ && messages_ > 2 && waiting_) {
      waiting_ = false;
      st_.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt_).count());
    } else if (!player_ && messages_ == 1) {
      ++st_.watching;
    }
    if (Clock::now() >= end_) return finish();
    if (!player_ && cfg_.slowSpectators) {
      timer_.expires_after(std::chrono::seconds(1));
      timer_.async_wait([self = shared_from_this()](beast::error_code) { self->readNext(); });
      return;
    }
    readNext();
  }

  void scheduleKey() {
    timer_.expires_after(std::chrono::milliseconds(cfg_.intervalMs));
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->done_) return;
      if (Clock::now() >= self->end_) return self->finish();
      if (!self->waiting_) {
        self->waiting_ = true;
        const char* k = kKeyMix[self->keyIndex_++ % (sizeof kKeyMix / sizeof kKeyMix[0])];
        std::string esc = k[0] == 'i' ? "i\\u001b" : k;
        self->send(R"({"type":"key","keys":")" + esc + "\"}");
      }
      self->scheduleKey();
    });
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
  beast::flat_buffer buf_;
  std::string out_;
  Clock::time_point sentAt_{};
  bool waiting_ = false;
  bool done_ = false;
  long messages_ = 0;
  std::size_t keyIndex_ = 0;
};

// Server CPU seconds (user + system) and resident memory in KB, from /proc.
struct ProcSample {
  double cpuS = 0;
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
      else return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return argc % 2 == 1 && c.players > 0 && c.intervalMs > 0 && c.durationS > 0 && c.durationS <= 3600;
}

}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  if (!parseArgs(argc, argv, cfg)) {
    std::fprintf(stderr,
                 "usage: tirn_load -port P [-players N] [-spectators M] [-interval MS] [-duration S] [-ramp S] "
                 "[-pid SERVER_PID] [-slow 1]\n");
    return 2;
  }
  net::io_context io;
  Stats st;
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(static_cast<long>((cfg.rampS + cfg.durationS) * 1000));
  const std::string run = std::to_string(::getpid());
  for (int i = 0; i < cfg.players; ++i) {
    auto delay = std::chrono::milliseconds(static_cast<long>(cfg.rampS * 1000 * i / cfg.players));
    std::make_shared<Client>(io, cfg, st, "load" + run + "p" + std::to_string(i), true, end)->Start(delay);
  }
  for (int i = 0; i < cfg.spectators; ++i) {
    // Spectators come after the players they watch, spread over the games.
    auto delay = std::chrono::milliseconds(static_cast<long>(cfg.rampS * 1000)) + std::chrono::milliseconds(i % 100);
    std::make_shared<Client>(io, cfg, st, "load" + run + "p" + std::to_string(i % cfg.players), false, end)
        ->Start(delay);
  }
  ProcSample before;
  net::steady_timer mark(io);
  mark.expires_at(start + std::chrono::milliseconds(static_cast<long>(cfg.rampS * 1000)));
  mark.async_wait([&](beast::error_code) { before = sampleProc(cfg.pid); });
  ProcSample after;
  net::steady_timer last(io);
  last.expires_at(end);
  last.async_wait([&](beast::error_code) { after = sampleProc(cfg.pid); });
  io.run_for(std::chrono::milliseconds(static_cast<long>((cfg.rampS + cfg.durationS) * 1000)) +
             std::chrono::seconds(15));

  const double secs = cfg.durationS;
  const std::size_t keys = st.latencyMs.size();
  std::vector<double> lat = st.latencyMs;
  const double p50 = percentile(lat, 50), p95 = percentile(lat, 95), p99 = percentile(lat, 99);
  const double mx = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
  const double cpuPerKeyMs = (before.ok && after.ok && keys) ? (after.cpuS - before.cpuS) * 1000 / static_cast<double>(keys) : 0;
  std::printf("players %d (joined %d)  spectators %d (watching %d)  interval %d ms  duration %.0f s\n", cfg.players,
              st.joined, cfg.spectators, st.watching, cfg.intervalMs, secs);
  std::printf("keys answered %zu  latency ms p50 %.2f p95 %.2f p99 %.2f max %.2f\n", keys, p50, p95, p99, mx);
  std::printf("frames/s %.0f  bytes/s in %.0f out %.0f  errors %d  dropped %d\n",
              static_cast<double>(st.framesIn) / secs, static_cast<double>(st.bytesIn) / secs,
              static_cast<double>(st.bytesOut) / secs, st.errors, st.dropped);
  if (!st.firstError.empty()) std::printf("first error: %s\n", st.firstError.c_str());
  if (after.ok) {
    std::printf("server CPU per key %.3f ms  RSS %ld KB (%.0f KB per joined game)\n", cpuPerKeyMs, after.rssKB,
                st.joined ? static_cast<double>(after.rssKB) / st.joined : 0.0);
  }
  std::printf(
      "{\"players\":%d,\"joined\":%d,\"spectators\":%d,\"watching\":%d,\"keys\":%zu,\"p50\":%.3f,\"p95\":%.3f,"
      "\"p99\":%.3f,\"max\":%.3f,\"framesPerS\":%.1f,\"bytesInPerS\":%.0f,\"bytesOutPerS\":%.0f,\"errors\":%d,"
      "\"dropped\":%d,\"cpuPerKeyMs\":%.4f,\"rssKB\":%ld}\n",
      cfg.players, st.joined, cfg.spectators, st.watching, keys, p50, p95, p99, mx,
      static_cast<double>(st.framesIn) / secs, static_cast<double>(st.bytesIn) / secs,
      static_cast<double>(st.bytesOut) / secs, st.errors, st.dropped, cpuPerKeyMs, after.ok ? after.rssKB : 0L);
  return st.joined > 0 ? 0 : 1;
}
