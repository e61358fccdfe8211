// The keystroke controller saves after every call, so a save of a deep run (15 visited
// levels) must stay cheap; loading happens once per session.
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "game/creatures/autopilot.h"
#include "game/levels/level_gen.h"
#include "game/files/json_file.h"
#include "game/files/save_file.h"

namespace tirn {
namespace {

GameState deepRun() {
  GameState g = NewGameStateWithSeed(42);
  for (Int d = 1; d <= 15; ++d) {
    Level lv = GenerateLevel(kMapWidth, kMapHeight, d, 42);
    lv.Seen.assign(kMapHeight, std::vector<bool>(kMapWidth, true));
    g.levelCache[d] = std::move(lv);
  }
  return g;
}

// Every level encoded afresh: the cost of the first save of a loaded run.
void BM_EncodeSaveFifteenLevels(benchmark::State& state) {
  GameState g = deepRun();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = EncodeSave(g, /*reuse=*/false);
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeSaveFifteenLevels)->Unit(benchmark::kMillisecond);

// A save after a key: only the current level changed since the last save, the other 14
// levels keep the text of that save.
void BM_EncodeSaveFifteenLevelsCurrentChanged(benchmark::State& state) {
  GameState g = deepRun();
  EncodeSave(g);
  Int turn = 0;
  for (auto _ : state) {
    g.CurrentLevel.Seen[1][static_cast<std::size_t>(turn++ % kMapWidth)] = true;
    std::string s = EncodeSave(g);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_EncodeSaveFifteenLevelsCurrentChanged)->Unit(benchmark::kMillisecond);

// The same, encoded as a save is written to its file: the kept level texts are not joined
// into one string but handed to the file as pieces.
void BM_EncodeSaveFifteenLevelsCurrentChangedAsWritten(benchmark::State& state) {
  GameState g = deepRun();
  EncodeSave(g);
  Int turn = 0;
  for (auto _ : state) {
    g.CurrentLevel.Seen[1][static_cast<std::size_t>(turn++ % kMapWidth)] = true;
    JSONWriter w;
    EncodeSaveInto(w, g);
    std::vector<std::string_view> pieces = w.pieces();
    benchmark::DoNotOptimize(pieces);
  }
}
BENCHMARK(BM_EncodeSaveFifteenLevelsCurrentChangedAsWritten)->Unit(benchmark::kMillisecond);

// The whole per-key save, file write and rename included (not flushed to the disk, as the
// servers save), full and with only the current level changed.
void BM_SaveFileFifteenLevels(benchmark::State& state) {
  const bool reuse = state.range(0) != 0;
  GameState g = deepRun();
  const std::string path = "/tmp/tirn-bench-save-" + std::to_string(::getpid()) + ".json";
  Int turn = 0;
  for (auto _ : state) {
    g.CurrentLevel.Seen[1][static_cast<std::size_t>(turn++ % kMapWidth)] = true;
    if (!reuse) g.encodedLevels.clear();
    std::string err = g.Save(path, /*durable=*/false);
    if (!err.empty()) state.SkipWithError(err.c_str());
  }
  DeleteSave(path);
}
BENCHMARK(BM_SaveFileFifteenLevels)->Arg(0)->Arg(1)->ArgNames({"reuse"})->Unit(benchmark::kMillisecond);

// What flushing costs: the save of a key (left to the page cache) against the save of a level
// change or a save-and-quit (the file's data, then its folder, synced to the disk), for a
// run on its first level and a deep one. Real time: the wait is in the kernel, not on the CPU.
void BM_SaveFileFlushed(benchmark::State& state) {
  const bool durable = state.range(0) != 0;
  GameState g = state.range(1) == 1 ? NewGameStateWithSeed(42) : deepRun();
  const std::string path = "/tmp/tirn-bench-durable-" + std::to_string(::getpid()) + ".json";
  Int turn = 0;
  for (auto _ : state) {
    g.CurrentLevel.Seen[1][static_cast<std::size_t>(turn++ % kMapWidth)] = true;
    std::string err = g.Save(path, durable);
    if (!err.empty()) state.SkipWithError(err.c_str());
  }
  DeleteSave(path);
}
BENCHMARK(BM_SaveFileFlushed)
    ->ArgsProduct({{0, 1}, {1, 15}})
    ->ArgNames({"durable", "levels"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Servers write the saves of many games into one folder from several threads at once. The
// plain way (a new file renamed over the save) creates and frees a file per save, and the
// folder's lock makes the writers queue and spin in the kernel; a quick save rewrites the
// spare beside the save and swaps the names instead. 40 KB files, 50 games per thread.
void BM_QuickSavesFromFourThreadsIntoOneFolder(benchmark::State& state) {
  const bool spare = state.range(0) != 0;
  const std::string bytes(40 * 1024, 'x');
  const std::string dir = "/tmp/tirn-bench-folder-" + std::to_string(::getpid());
  if (state.thread_index() == 0) ::mkdir(dir.c_str(), 0700);
  int n = 0;
  std::vector<std::string> written;
  for (auto _ : state) {
    const std::string path =
        dir + "/g" + std::to_string(state.thread_index()) + "-" + std::to_string(n++ % 50) + ".json";
    std::string err = spare ? rewriteFileKeepingSpare(path, path + ".tmp", bytes, 0600)
                            : replaceFile(path, path + ".tmp", bytes, 0600, false);
    if (!err.empty()) state.SkipWithError(err.c_str());
    if (n <= 50) written.push_back(path);
  }
  for (const std::string& path : written) DeleteSave(path);
}
BENCHMARK(BM_QuickSavesFromFourThreadsIntoOneFolder)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"spare"})
    ->Threads(4)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_DecodeSaveFifteenLevels(benchmark::State& state) {
  GameState g = deepRun();
  std::string s = EncodeSave(g);
  for (auto _ : state) {
    LoadResult r = DecodeSave(s);
    if (!r.ok()) state.SkipWithError(r.Error.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecodeSaveFifteenLevels)->Unit(benchmark::kMillisecond);

void BM_DemoMove(benchmark::State& state) {
  GameState g = NewGameStateWithSeed(42);
  for (auto _ : state) benchmark::DoNotOptimize(g.DemoMove());
}
BENCHMARK(BM_DemoMove)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn
