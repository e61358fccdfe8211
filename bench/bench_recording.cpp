// What recording a game costs: one key on the server with and without a recording attached
// (telnet: the turn, its text frame and the differ's output; web: the turn, its JSON frame
// and the gzip for the socket), and the recording's size per 1,000 turns of an autopilot game.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "net/live/recording.h"
#include "net/web/files/gzip.h"
#include "net/web/ws/web_play.h"
#include "play/controller.h"
#include "term/crlf_writer.h"
#include "term/differ.h"
#include "term/screens.h"

namespace tirn {
namespace {

namespace fs = std::filesystem;

fs::path freshDir(const char* name) {
  fs::path dir = fs::temp_directory_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Keys per run: the queue holds every one of them, so the benchmark never measures a dropped
// frame (a real player's keys are thousands of times slower than these).
constexpr int kKeys = 4000;
constexpr std::size_t kQueueBytes = std::size_t(512) << 20;

void makeImmortal(GameState& gs) { gs.Player.MaxHitPoints = gs.Player.HitPoints = 1'000'000'000; }

// Keys are played alternately on two games, one recorded and one not, so that the load of a
// shared machine falls on both alike; each reports the median of its own keys and the
// recorded one's extra cost in percent.
void reportPair(benchmark::State& state, const std::vector<double>& plain, const std::vector<double>& recorded,
                const std::vector<double>& sizes, const Recording& rec) {
  double p = medianOf(plain), r = medianOf(recorded);
  state.counters["plain_median_us"] = p;
  state.counters["recorded_median_us"] = r;
  state.counters["extra_pct"] = p > 0 ? (r - p) * 100 / p : 0;
  state.counters["frame_bytes"] = medianOf(sizes);
  state.counters["dropped"] = static_cast<double>(rec.Dropped());
}

template <typename F>
double microsOf(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// A telnet key as the server plays it: the turn (per-key save included), the text frame and
// the differ's bytes, which the recorded game also hands to its recording.
void BM_TelnetKeyRecordedOrNot(benchmark::State& state) {
  fs::path dir = freshDir("tirn-bench-rec-telnet");
  auto recorder = Recorder::Start({.saveDir = (dir / "saves").string(), .queueFrames = kKeys, .queueBytes = kQueueBytes});
  std::shared_ptr<Recording> rec = recorder->Open("bench", RecordingKind::Telnet);
  Controller plainGame((dir / "plain.json").string()), recordedGame((dir / "recorded.json").string());
  plainGame.WithGame(makeImmortal);
  recordedGame.WithGame(makeImmortal);
  Differ plainDiffer, recordedDiffer;
  std::vector<double> plain, recorded, sizes;
  bool east = true;
  for (auto _ : state) {
    const char* key = east ? "l" : "h";
    east = !east;
    plain.push_back(microsOf([&] { benchmark::DoNotOptimize(ToCRLF(plainDiffer.Frame(plainGame.Apply(key)))); }));
    recorded.push_back(microsOf([&] {
      std::string bytes = ToCRLF(recordedDiffer.Frame(recordedGame.Apply(key)));
      rec->Add(bytes);
      sizes.push_back(static_cast<double>(bytes.size()));
    }));
  }
  rec->Close();
  recorder->CloseAll();
  reportPair(state, plain, recorded, sizes, *rec);
  fs::remove_all(dir);
}
BENCHMARK(BM_TelnetKeyRecordedOrNot)->Iterations(kKeys)->Repetitions(3)->Unit(benchmark::kMillisecond);

// A web key as the server plays it: the turn (per-key save included), the JSON frame and its
// gzip for the socket; the recorded game also hands the frame to its recording.
void BM_WebKeyRecordedOrNot(benchmark::State& state) {
  fs::path dir = freshDir("tirn-bench-rec-web");
  auto recorder = Recorder::Start({.saveDir = dir.string(), .queueFrames = kKeys, .queueBytes = kQueueBytes});
  auto plainGame = web::WebPlay::Join(dir.string(), NewRegistry(), "plain");
  auto recordedGame = web::WebPlay::Join(dir.string(), NewRegistry(), "recorded", {}, recorder);
  plainGame->FirstFrame();
  recordedGame->FirstFrame();
  std::vector<double> plain, recorded, sizes;
  bool east = true;
  for (auto _ : state) {
    const char* key = east ? "l" : "h";
    east = !east;
    plain.push_back(microsOf([&] { benchmark::DoNotOptimize(plainGame->Keys(key)->Gzip()); }));
    recorded.push_back(microsOf([&] {
      web::SharedFrame frame = recordedGame->Keys(key);
      benchmark::DoNotOptimize(frame->Gzip());
      sizes.push_back(static_cast<double>(frame->Text()->size()));
    }));
  }
  std::shared_ptr<Recording> rec = recordedGame->GameRecording();
  recordedGame.reset();
  plainGame.reset();
  recorder->CloseAll();
  reportPair(state, plain, recorded, sizes, *rec);
  fs::remove_all(dir);
}
BENCHMARK(BM_WebKeyRecordedOrNot)->Iterations(kKeys)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The one thing recording puts on the game's path, alone: a frame of `range(0)` bytes copied
// into the queue. Frames come at a steady pace and the writer drains every millisecond, so
// the queue holds a few frames at a time as on a server (a tight loop of thousands of frames
// would time fresh memory pages instead). Reports the median of the Add calls alone.
void BM_RecordingAdd(benchmark::State& state) {
  fs::path dir = freshDir("tirn-bench-rec-add");
  auto recorder =
      Recorder::Start({.saveDir = dir.string(), .drainEvery = std::chrono::milliseconds(1), .batchAge = {}});
  auto rec = recorder->Open("bench", RecordingKind::Web);
  const std::string frame(static_cast<std::size_t>(state.range(0)), 'x');
  std::vector<double> ns;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    rec->Add(frame);
    ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  rec->Close();
  recorder->CloseAll();
  state.counters["add_median_ns"] = medianOf(ns);
  state.counters["dropped"] = static_cast<double>(rec->Dropped());
  fs::remove_all(dir);
}
// A telnet key's differ output is a few hundred bytes, a whole screen about 4 KB, a web frame
// about 10 KB (the key benchmarks above print the figures).
BENCHMARK(BM_RecordingAdd)->Arg(300)->Arg(4000)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMillisecond);

// An autopilot game of at least 1,000 turns, recorded as a telnet player (the differ's bytes)
// or a web player (the JSON frames) would be; reports the compressed bytes per 1,000 turns.
void BM_RecordingBytesPer1000Turns(benchmark::State& state) {
  const bool web = state.range(0) == 1;
  fs::path dir = freshDir("tirn-bench-rec-size");
  double bytesPer1000 = 0, rawPer1000 = 0, frames = 0;
  for (auto _ : state) {
    // The writer drains every few milliseconds: the game below runs far faster than players,
    // and at the usual tenth of a second its queue would fill up between two drains.
    auto recorder = Recorder::Start({.saveDir = dir.string(), .drainEvery = std::chrono::milliseconds(5)});
    auto rec = recorder->Open("bench", web ? RecordingKind::Web : RecordingKind::Telnet);
    Controller c("");
    c.WithGame(makeImmortal);
    Differ differ;
    Int turns = 0;
    std::size_t raw = 0;
    FrameEncoder text = [](GameState& gs, const std::vector<ScoreEntry>&, Int) { return Render(gs); };
    for (Int n = 1; turns < 1000 && n < 20000; ++n) {
      std::string frame = web ? c.DemoStep(n) : ToCRLF(differ.Frame(c.DemoStep(text)));
      raw += frame.size();
      rec->Add(frame);
      c.WithGame([&turns](GameState& gs) { turns = gs.Turns(); });
      frames = static_cast<double>(n);
      // The writer drains as the game goes, as it would between a player's keys.
      if (n % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rec->Close();
    recorder->CloseAll();
    double size = static_cast<double>(fs::file_size(rec->Path()));
    bytesPer1000 = size * 1000 / static_cast<double>(std::max<Int>(turns, 1));
    rawPer1000 = static_cast<double>(raw) * 1000 / static_cast<double>(std::max<Int>(turns, 1));
    if (rec->Dropped() > 0) state.SkipWithError("frames were dropped");
  }
  state.counters["gz_bytes_per_1000_turns"] = bytesPer1000;
  state.counters["raw_bytes_per_1000_turns"] = rawPer1000;
  state.counters["frames"] = frames;
  fs::remove_all(dir);
}
BENCHMARK(BM_RecordingBytesPer1000Turns)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A server's recordings as the writer sees them: many open at once, each handed one frame of
// its game per round and drained every few rounds (the second argument: frames per batch; a
// batch of one frame is what a short drain interval gives, keys being far apart). Reports the
// process's CPU per frame (the writer's compression nearly all of it) and the compressed
// bytes per frame. (What each open recording holds in memory is
// measured on a live server by the load tool.)
void BM_RecorderManyRecordings(benchmark::State& state) {
  const bool web = state.range(0) == 1;
  const int framesPerBatch = static_cast<int>(state.range(1));
  constexpr int kRecordings = 200;
  constexpr int kRounds = 60;
  std::vector<std::string> frames;
  {
    Controller c("", {}, 7);  // the same game on every build, for comparable sizes
    c.WithGame(makeImmortal);
    Differ differ;
    FrameEncoder text = [](GameState& gs, const std::vector<ScoreEntry>&, Int) { return Render(gs); };
    for (Int n = 1; n <= kRounds; ++n) frames.push_back(web ? c.DemoStep(n) : ToCRLF(differ.Frame(c.DemoStep(text))));
  }
  fs::path dir = freshDir("tirn-bench-rec-many");
  double cpuPerFrameUs = 0, bytesPerFrame = 0;
  auto cpuSeconds = [] {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  };
  for (auto _ : state) {
    auto recorder = Recorder::Start(
        {.saveDir = dir.string(), .keep = 1000, .drainEvery = std::chrono::milliseconds(1), .batchAge = {}});
    std::vector<std::shared_ptr<Recording>> recs;
    for (int i = 0; i < kRecordings; ++i) {
      recs.push_back(recorder->Open("bench" + std::to_string(i), web ? RecordingKind::Web : RecordingKind::Telnet));
    }
    const double cpu0 = cpuSeconds();
    for (int round = 0; round < kRounds; ++round) {
      for (auto& r : recs) r->Add(frames[static_cast<std::size_t>(round)]);
      if ((round + 1) % framesPerBatch != 0) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(web ? 20 : 5));
    }
    const double cpu = cpuSeconds() - cpu0;
    for (auto& r : recs) r->Close();
    recorder->CloseAll(std::chrono::seconds(30));
    std::uintmax_t bytes = 0;
    for (auto& r : recs) {
      bytes += fs::file_size(r->Path());
      if (r->Dropped() > 0) state.SkipWithError("frames were dropped");
    }
    cpuPerFrameUs = cpu * 1e6 / (kRecordings * kRounds);
    bytesPerFrame = static_cast<double>(bytes) / (kRecordings * kRounds);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  double raw = 0;
  for (const auto& f : frames) raw += static_cast<double>(f.size());
  state.counters["cpu_per_frame_us"] = cpuPerFrameUs;
  state.counters["gz_bytes_per_frame"] = bytesPerFrame;
  state.counters["raw_bytes_per_frame"] = raw / kRounds;
  fs::remove_all(dir);
}
BENCHMARK(BM_RecorderManyRecordings)
    ->ArgsProduct({{0, 1}, {1, 4}})
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirn
