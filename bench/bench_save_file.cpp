// The keystroke controller saves after its calls (by default after every one, on servers at
// most once per save delay), so a save of a deep run (15 visited levels) must stay cheap;
// loading happens once per session.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <benchmark/benchmark.h>

#include "game/creatures/autopilot.h"
#include "game/levels/level_gen.h"
#include "game/files/json_file.h"
#include "game/files/save_file.h"
#include "util/files.h"

namespace tirn {
namespace {

// The quick save the servers made before saves were flushed: the new bytes overwrote the
// spare beside the save (its previous version) in place, and the two names were swapped. No
// file was created or freed and nothing waited for the disk, but the file under the save's
// name was one that had just been rewritten in place, so a power cut could leave it with a
// mix of old and new blocks. Kept here to measure what the safe way costs against it.
std::string formerQuickSave(const std::string& path, const std::string& spare, std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  std::vector<iovec> iov;
  for (std::string_view piece : pieces) iov.push_back({const_cast<char*>(piece.data()), piece.size()});
  std::size_t done = 0;
  for (std::size_t i = 0; i < iov.size(); i += 64) {
    ssize_t n = ::writev(fd, iov.data() + i, static_cast<int>(std::min<std::size_t>(64, iov.size() - i)));
    if (n < 0) break;
    done += static_cast<std::size_t>(n);
  }
  struct stat st {};
  ::fstat(fd, &st);
  if (st.st_size > static_cast<off_t>(size)) ::ftruncate(fd, static_cast<off_t>(size));
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
  if (done != size) return "short write";
  if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) return "";
  return ::rename(spare.c_str(), path.c_str()) == 0 ? "" : std::strerror(errno);
}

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

// The whole per-key save of a deep run, file write and renames included, full and with only
// the current level changed. Real time: the wait for the disk is in the kernel.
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
BENCHMARK(BM_SaveFileFifteenLevels)->Arg(0)->Arg(1)->ArgNames({"reuse"})->UseRealTime()->Unit(benchmark::kMillisecond);

// The server's saves, the former ways against today's, side by side in one run, for a run on
// its first level and a deep one:
//   way 0: former paced save: the spare rewritten in place and swapped with the save,
//          nothing synced;
//   way 1: former flushed save (level change, save-and-quit, last save): the spare
//          truncated, written, synced and renamed over the save (no spare left), folder synced;
//   way 2: today's paced save: a fresh file, synced, swapped in, the old save kept as spare;
//   way 3: today's flushed save: way 2 and the folder synced too.
void BM_SaveFileWays(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  GameState g = state.range(1) == 1 ? NewGameStateWithSeed(42) : deepRun();
  const std::string path = "/tmp/tirn-bench-ways-" + std::to_string(::getpid()) + ".json";
  Int turn = 0;
  for (auto _ : state) {
    g.CurrentLevel.Seen[1][static_cast<std::size_t>(turn++ % kMapWidth)] = true;
    std::string err;
    if (way < 2) {
      JSONWriter w;
      EncodeSaveInto(w, g);
      std::vector<std::string_view> pieces = w.pieces();
      err = way == 0 ? formerQuickSave(path, path + ".tmp", pieces) : replaceFile(path, path + ".tmp", pieces, 0600, true);
    } else {
      err = g.Save(path, /*durable=*/way == 3);
    }
    if (!err.empty()) state.SkipWithError(err.c_str());
  }
  DeleteSave(path);
}
BENCHMARK(BM_SaveFileWays)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 15}})
    ->ArgNames({"way", "levels"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Servers write the saves of many games into one folder from several threads at once.
// 40 KB files, 50 games per thread: way 0 the former paced save, way 1 today's paced save,
// way 2 today's flushed save, way 3 a new file renamed over the save with nothing kept and
// nothing synced (what a save that is safe from readers but not from power cuts costs).
void BM_QuickSavesFromFourThreadsIntoOneFolder(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  const std::string bytes(40 * 1024, 'x');
  const std::string_view piece(bytes);
  const std::string dir = "/tmp/tirn-bench-folder-" + std::to_string(::getpid());
  if (state.thread_index() == 0) ::mkdir(dir.c_str(), 0700);
  int n = 0;
  std::vector<std::string> written;
  for (auto _ : state) {
    const std::string path =
        dir + "/g" + std::to_string(state.thread_index()) + "-" + std::to_string(n++ % 50) + ".json";
    std::string err;
    switch (way) {
      case 0: err = formerQuickSave(path, path + ".tmp", std::span<const std::string_view>(&piece, 1)); break;
      case 1: err = replaceFileKeepingSpare(path, path + ".tmp", piece, 0600, false); break;
      case 2: err = replaceFileKeepingSpare(path, path + ".tmp", piece, 0600, true); break;
      default: err = replaceFile(path, path + ".new", piece, 0600, false); break;
    }
    if (!err.empty()) state.SkipWithError(err.c_str());
    if (n <= 50) written.push_back(path);
  }
  for (const std::string& path : written) DeleteSave(path);
}
BENCHMARK(BM_QuickSavesFromFourThreadsIntoOneFolder)
    ->DenseRange(0, 3)
    ->ArgNames({"way"})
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
