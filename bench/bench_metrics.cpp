// What one scrape of the operator's routes costs the server: the "/metrics" and "/healthz"
// bodies with a registry as the 1,000 + 1,000 load leaves it (1,000 live web games, each with
// one browser watcher, and the demonstration game). A scraper asks once a second, so the
// time per call here is also the share of one core that scraping takes, in microseconds per
// second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "net/live/registry.h"
#include "net/web/pages/operator_routes.h"
#include "util/metrics.h"

namespace tirn {
namespace {

class IdleSink final : public FrameSink {
 public:
  void Send(Frame, Done done) override { done(true); }
};

struct LoadedRegistry {
  explicit LoadedRegistry(int games) {
    registry->OpenKind("the-crypt", GameKind::Bot);
    for (int i = 0; i < games; ++i) {
      std::shared_ptr<Hub> hub = registry->OpenKind("player-" + std::to_string(i), GameKind::Web);
      unsubscribes.push_back(hub->SubscribeJSON(std::make_shared<IdleSink>()));
    }
    // Counters as after some play, so every histogram has buckets to add up.
    for (int i = 0; i < 10000; ++i) metrics::CountKey(metrics::FrontEnd::Web, std::chrono::microseconds(300 + i % 5000));
  }
  ~LoadedRegistry() {
    for (auto& u : unsubscribes) u();
  }
  std::shared_ptr<Registry> registry = NewRegistry();
  std::vector<Hub::Unsubscribe> unsubscribes;
};

void BM_MetricsScrape(benchmark::State& state) {
  LoadedRegistry loaded(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = web::MetricsText(*loaded.registry);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MetricsScrape)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_HealthScrape(benchmark::State& state) {
  LoadedRegistry loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(web::HealthJSON(*loaded.registry));
}
BENCHMARK(BM_HealthScrape)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The hook on every key: what the counters add to a key's handling.
void BM_CountKey(benchmark::State& state) {
  for (auto _ : state) metrics::CountKey(metrics::FrontEnd::Web, std::chrono::microseconds(700));
}
BENCHMARK(BM_CountKey)->ThreadRange(1, 2);

}  // namespace
}  // namespace tirn
