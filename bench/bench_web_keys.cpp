// One key's round trip over the game socket on loopback: a "key" message in, the gzip
// frame out, against an in-process web server (per-key save included). Reports the median
// and 99th percentile of 1,000 round trips and the median size of the compressed frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <vector>

#include "net/web/gzip.h"
#include "net/web/web_play.h"
#include "net/web/web_server.h"

namespace tirn {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

template <typename T>
T percentile(std::vector<T> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? T{} : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_WebSocketKeyRoundTrip(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "tirn-bench-web-keys";
  std::filesystem::remove_all(dir);
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  WebServerConfig cfg;
  cfg.saveDir = (dir / "saves").string();
  cfg.demoBot = false;
  WebServer server(cfg);
  if (!server.Start(acceptor).empty()) {
    state.SkipWithError("server did not start");
    return;
  }
  std::string host = "127.0.0.1:" + std::to_string(server.LocalEndpoint().port());

  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(server.LocalEndpoint());
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.set_option(websocket::stream_base::decorator(
      [host](websocket::request_type& req) { req.set(beast::http::field::origin, "http://" + host); }));
  ws.handshake(host, "/ws");
  beast::flat_buffer buf;
  ws.read(buf);  // the game list
  buf.clear();
  ws.text(true);
  ws.write(asio::buffer(std::string(R"({"type":"join","name":"bench"})")));
  ws.read(buf);  // frame 0
  buf.clear();

  // Steps around in a small square so that most keys move (a bump into a wall still saves).
  const char* keys[] = {R"({"type":"key","keys":"l"})", R"({"type":"key","keys":"j"})",
                        R"({"type":"key","keys":"h"})", R"({"type":"key","keys":"k"})"};
  constexpr int kKeys = 1000;
  std::vector<double> millis;
  std::vector<std::size_t> sizes;
  for (auto _ : state) {
    millis.clear();
    sizes.clear();
    for (int i = 0; i < kKeys; ++i) {
      auto start = std::chrono::steady_clock::now();
      ws.write(asio::buffer(std::string(keys[i % 4])));
      ws.read(buf);
      auto took = std::chrono::steady_clock::now() - start;
      millis.push_back(std::chrono::duration<double, std::milli>(took).count());
      sizes.push_back(buf.size());
      if (!ws.got_binary()) state.SkipWithError("frame was not compressed");
      buf.clear();
    }
  }
  state.counters["p50_ms"] = percentile(millis, 0.50);
  state.counters["p99_ms"] = percentile(millis, 0.99);
  state.counters["frame_p50_bytes"] = static_cast<double>(percentile(sizes, 0.50));
  state.counters["keys"] = kKeys;
  beast::error_code ec;
  ws.close(websocket::close_code::normal, ec);
  server.Stop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WebSocketKeyRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same keys without the socket: the game's own share of a round trip (keys, per-key
// save, frame, gzip), for comparison with the figure above.
void BM_WebPlayKeyWithoutSocket(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "tirn-bench-web-play";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto play = web::WebPlay::Join(dir.string(), NewRegistry(), "bench");
  play->FirstFrame();
  const char* keys[] = {"l", "j", "h", "k"};
  int i = 0;
  for (auto _ : state) {
    auto z = web::gzipFrame(play->Keys(keys[i++ % 4]));
    benchmark::DoNotOptimize(z);
  }
  play.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WebPlayKeyWithoutSocket)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn
