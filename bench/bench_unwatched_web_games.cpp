// One browser key while the server holds many browser games that no telnet spectator
// watches: a round of one key in each of N games, played as a server's network thread plays
// it (saves left to the pacer, so no disk), gzip of the frame included. The per-key figure
// must not grow with the games' text screens: an unwatched game renders none.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/web/files/gzip.h"
#include "net/web/ws/web_play.h"
#include "play/save_pacer.h"

namespace tirn {
namespace {

void BM_KeyAmongUnwatchedWebGames(benchmark::State& state) {
  const auto games = static_cast<int>(state.range(0));
  auto dir = std::filesystem::temp_directory_path() / "tirn-bench-unwatched";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    SavePacer pacer(std::chrono::hours(1));
    auto registry = NewRegistry();
    std::vector<std::unique_ptr<web::WebPlay>> plays;
    for (int i = 0; i < games; ++i) {
      plays.push_back(web::WebPlay::Join(dir.string(), registry, "game" + std::to_string(i),
                                         {std::chrono::hours(1), &pacer}, nullptr, 1));
      plays.back()->FirstFrame();
    }
    // The inventory, opened and closed: a full frame each time and no turn, so the games
    // never end however long the run.
    const char* keys[] = {"i", "\x1b"};
    int k = 0;
    for (auto _ : state) {
      const std::string key = keys[k++ % 2];
      for (auto& play : plays) {
        web::SharedFrame frame = play->KeysWithoutDisk(key);
        if (!frame) frame = play->FinishKeys(key);
        auto z = frame->Gzip();
        benchmark::DoNotOptimize(z);
      }
    }
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.iterations()) * games,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    plays.clear();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KeyAmongUnwatchedWebGames)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace tirn
