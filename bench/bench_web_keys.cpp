// One key's round trip over the game socket on loopback: a "key" message in, the gzip
// frame out, against an in-process web server (per-key save included). Reports the median
// and 99th percentile of 1,000 round trips and the median size of the compressed frames.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "web_socket_client.h"
#include "net/web/files/gzip.h"
#include "net/web/ws/web_play.h"
#include "net/web/web_server.h"

namespace tirn {
namespace {

using namespace tirn::bench;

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
  std::unique_ptr<Socket> ws = openLobby(io, server.LocalEndpoint());
  beast::flat_buffer buf;
  ws->write(asio::buffer(std::string(R"({"type":"join","name":"bench"})")));
  ws->read(buf);  // frame 0

  constexpr int kKeys = 1000;
  std::vector<double> millis;
  std::vector<std::size_t> sizes;
  for (auto _ : state) {
    millis.clear();
    sizes.clear();
    for (int i = 0; i < kKeys; ++i) {
      millis.push_back(timedRoundTrip(*ws, buf, kSquareKeys[i % 4]));
      sizes.push_back(buf.size());
      if (!ws->got_binary()) state.SkipWithError("frame was not compressed");
    }
  }
  state.counters["p50_ms"] = percentile(millis, 0.50);
  state.counters["p99_ms"] = percentile(millis, 0.99);
  state.counters["frame_p50_bytes"] = static_cast<double>(percentile(sizes, 0.50));
  state.counters["keys"] = kKeys;
  beast::error_code ec;
  ws->close(websocket::close_code::normal, ec);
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
    auto z = play->Keys(keys[i++ % 4])->Gzip();
    benchmark::DoNotOptimize(z);
  }
  play.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WebPlayKeyWithoutSocket)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn
