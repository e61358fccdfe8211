// Player accounts: what one password costs to hash and to check (libsodium's interactive
// Argon2id limits), and whether a burst of logins slows the keys of a player already in a
// game: the burst's hashing runs on the account store's own threads, the keys on the web
// server's. Reports the key round trip's median, 99th percentile and worst case with and
// without a burst of wrong-password logins arriving at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "web_socket_client.h"
#include "net/live/accounts.h"
#include "net/web/web_server.h"

namespace tirn {
namespace {

using namespace tirn::bench;

void BM_PasswordHash(benchmark::State& state) {
  for (auto _ : state) {
    std::string h = HashPassword("correct horse battery staple");
    if (h.empty()) state.SkipWithError("hashing failed");
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_PasswordHash)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PasswordVerify(benchmark::State& state) {
  std::string h = HashPassword("correct horse battery staple");
  for (auto _ : state) benchmark::DoNotOptimize(PasswordMatches(h, "correct horse battery stapler"));
}
BENCHMARK(BM_PasswordVerify)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Arg: the logins in the burst (0: none, the baseline).
void BM_KeysDuringLoginBurst(benchmark::State& state) {
  const int burst = static_cast<int>(state.range(0));
  auto dir = std::filesystem::temp_directory_path() / "tirn-bench-accounts";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string err;
  AccountStoreOptions options;
  // Every login of the burst is hashed at once, none refused early or held back: the burst
  // comes from one address, which the real limits would queue one at a time.
  options.limits.maxFailures = 1 << 30;
  options.limits.maxAddressFailures = 1 << 30;
  options.limits.nameDelayStep = std::chrono::milliseconds(0);
  options.maxWaitingPerAddress = 1 << 20;
  options.maxHashingPerAddress = 1 << 20;
  std::shared_ptr<AccountStore> store = AccountStore::Open((dir / "accounts.json").string(), err, options);
  if (!store || store->Login({"target", "right", "127.0.0.1"}) != LoginVerdict::Registered) {
    state.SkipWithError("account store failed");
    return;
  }

  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  WebServerConfig cfg;
  cfg.saveDir = (dir / "saves").string();
  cfg.demoBot = false;
  cfg.accounts = store;
  WebServer server(cfg);
  if (!server.Start(acceptor).empty()) {
    state.SkipWithError("server did not start");
    return;
  }
  tcp::endpoint at = server.LocalEndpoint();

  auto player = openLobby(io, at);
  beast::flat_buffer buf;
  player->write(asio::buffer(std::string(R"({"type":"join","name":"player","password":"pw"})")));
  player->read(buf);  // frame 0, after the registration's hash
  buf.clear();

  std::vector<std::unique_ptr<Socket>> guessers;
  for (int i = 0; i < burst; ++i) guessers.push_back(openLobby(io, at));

  constexpr int kKeys = 300;
  std::vector<double> millis;
  double burstMillis = 0;
  for (auto _ : state) {
    millis.clear();
    auto burstStart = std::chrono::steady_clock::now();
    std::thread sender([&] {
      for (auto& g : guessers) g->write(asio::buffer(std::string(R"({"type":"join","name":"target","password":"guess"})")));
      for (auto& g : guessers) {
        beast::flat_buffer answer;
        beast::error_code ec;
        g->read(answer, ec);  // "wrong password"
      }
      burstMillis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - burstStart).count();
    });
    for (int i = 0; i < kKeys; ++i) millis.push_back(timedRoundTrip(*player, buf, kSquareKeys[i % 4]));
    sender.join();
  }
  state.counters["key_p50_ms"] = percentile(millis, 0.50);
  state.counters["key_p99_ms"] = percentile(millis, 0.99);
  state.counters["key_max_ms"] = percentile(millis, 1.0);
  state.counters["burst_logins"] = burst;
  state.counters["burst_ms"] = burstMillis;
  beast::error_code ec;
  player->close(websocket::close_code::normal, ec);
  server.Stop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KeysDuringLoginBurst)->Arg(0)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A flood of new names from one address and, meanwhile, the login of an existing player from
// another: how long that player waits, and how many names the flood made. Arg: the flood's
// registrations (0: none, the baseline). The real limits apply.
void BM_LoginDuringRegistrationFlood(benchmark::State& state) {
  const int flood = static_cast<int>(state.range(0));
  auto dir = std::filesystem::temp_directory_path() / "tirn-bench-flood";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string err;
  std::shared_ptr<AccountStore> store = AccountStore::Open((dir / "accounts.json").string(), err);
  if (!store || store->Login({"owner", "right", "127.0.0.2"}) != LoginVerdict::Registered) {
    state.SkipWithError("account store failed");
    return;
  }
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  WebServerConfig cfg;
  cfg.saveDir = (dir / "saves").string();
  cfg.demoBot = false;
  cfg.accounts = store;
  WebServer server(cfg);
  if (!server.Start(acceptor).empty()) {
    state.SkipWithError("server did not start");
    return;
  }
  tcp::endpoint at = server.LocalEndpoint();
  std::vector<std::unique_ptr<Socket>> flooders;
  for (int i = 0; i < flood; ++i) flooders.push_back(openLobby(io, at, "127.0.0.1"));

  double waitedMillis = 0;
  for (auto _ : state) {
    for (int i = 0; i < flood; ++i) {
      std::string join = R"({"type":"join","name":"flood)" + std::to_string(i) + R"(","password":"pw"})";
      flooders[static_cast<std::size_t>(i)]->write(asio::buffer(join));
    }
    auto owner = openLobby(io, at, "127.0.0.2");
    beast::flat_buffer buf;
    waitedMillis = timedRoundTrip(*owner, buf, R"({"type":"join","name":"owner","password":"right"})");
    for (auto& f : flooders) {
      beast::flat_buffer answer;
      beast::error_code ec;
      f->read(answer, ec);
    }
    beast::error_code ec;
    owner->close(websocket::close_code::normal, ec);
  }
  state.counters["owner_login_ms"] = waitedMillis;
  state.counters["flood_joins"] = flood;
  state.counters["names_made"] = static_cast<double>(store->Snapshot().size() - 1);
  server.Stop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoginDuringRegistrationFlood)->Arg(0)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace
}  // namespace tirn
