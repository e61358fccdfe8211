// Recordings: the files a Recorder writes, read back with the reader; dropped frames; the
// limit of files per name; damaged files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/live/recording.h"
#include "net/live/recording_files.h"
#include "net/live/recording_format.h"
#include "net/live/recording_reader.h"
#include "net/net_test_util.h"

namespace tirn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> readAllFrames(RecordingReader& r) {
  std::vector<std::string> out;
  RecordedFrame f;
  while (r.Next(f)) out.push_back(f.payload);
  return out;
}

// Closes the recording and waits until the writer has finished its file.
void finish(Recorder& rec, Recording& r) {
  r.Close();
  rec.CloseAll();
}

TEST(Recording, RoundTripKeepsEveryFrameInOrderWithItsTime) {
  TempDir dir;
  auto rec = Recorder::Start(
      {.saveDir = dir.file("saves"), .drainEvery = std::chrono::milliseconds(5), .batchAge = {}});
  auto r = rec->Open("Alice", RecordingKind::Telnet);
  ASSERT_TRUE(r);
  std::vector<std::string> sent = {"\x1b[2J\x1b[Hhello\r\n", "", std::string(200000, 'x'), std::string("\0\xff\x1b", 3)};
  for (int i = 0; i < 50; ++i) sent.push_back("frame " + std::to_string(i));
  auto before = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    r->Add(sent[i]);
    // Some frames land in later batches, so the file holds several flushed blocks.
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  finish(*rec, *r);
  EXPECT_EQ(r->Dropped(), 0u);

  std::string err;
  auto reader = RecordingReader::Open(r->Path(), err);
  ASSERT_TRUE(reader) << err;
  std::vector<double> times;
  std::vector<std::string> got;
  RecordedFrame f;
  while (reader->Next(f)) {
    got.push_back(f.payload);
    times.push_back(f.Time());
  }
  EXPECT_EQ(reader->Damage(), "");
  EXPECT_EQ(got, sent);
  ASSERT_FALSE(times.empty());
  double start = std::chrono::duration<double>(before.time_since_epoch()).count();
  EXPECT_NEAR(times.front(), start, 5.0);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i - 1], times[i]);
  EXPECT_GT(times.back() - times.front(), 0.03);  // the pauses between batches are kept
}

TEST(Recording, FileIsNamedAfterTheSanitisedNameInItsOwnFolder) {
  TempDir dir;
  auto rec = Recorder::Start({.saveDir = dir.file("saves")});
  auto web = rec->Open("../../Evil Name", RecordingKind::Web);
  auto web2 = rec->Open("../../Evil Name", RecordingKind::Web);
  ASSERT_TRUE(web && web2);
  fs::path p(web->Path());
  EXPECT_EQ(p.parent_path(), fs::path(dir.file("saves")) / "recordings" / "evilname");
  std::optional<RecordingFile> f = ParseRecordingFileName("evilname", p.filename().string());
  ASSERT_TRUE(f) << p;
  EXPECT_EQ(f->kind, RecordingKind::Web);
  EXPECT_NE(web2->Path(), web->Path());  // a second session in the same second: "-2"
  finish(*rec, *web);
  finish(*rec, *web2);
  // An empty session is still a whole gzip file with no record.
  RecordingReader reader(slurp(web->Path()));
  EXPECT_TRUE(readAllFrames(reader).empty());
  EXPECT_EQ(reader.Damage(), "");
}

// Recordings written side by side share one compressor, each batch compressed apart: both
// files must still be whole gzip streams (the reader checks the CRC and length), and a frame
// repeated in later batches must be found in the history the batch was primed with.
TEST(Recording, BatchesOfRecordingsSideBySideReadBackAndReferToEarlierBatches) {
  TempDir dir;
  auto rec = Recorder::Start(
      {.saveDir = dir.file("saves"), .drainEvery = std::chrono::milliseconds(1), .batchAge = {}});
  auto a = rec->Open("Alice", RecordingKind::Telnet);
  auto b = rec->Open("Bob", RecordingKind::Web);
  ASSERT_TRUE(a && b);
  // A frame that does not compress on its own: only a reference to an earlier copy shrinks it.
  std::string noise(3000, '\0');
  std::uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  constexpr int kBatches = 20;
  std::vector<std::string> sentA, sentB;
  for (int i = 0; i < kBatches; ++i) {
    sentA.push_back(noise + std::to_string(i));
    sentB.push_back("frame " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 500, 'y'));
    a->Add(sentA.back());
    b->Add(sentB.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // each pair in its own batch
  }
  finish(*rec, *a);
  finish(*rec, *b);
  for (auto [r, sent] : {std::pair{a, &sentA}, std::pair{b, &sentB}}) {
    RecordingReader reader(slurp(r->Path()));
    EXPECT_EQ(readAllFrames(reader), *sent) << r->Path();
    EXPECT_EQ(reader.Damage(), "") << r->Path();
  }
  EXPECT_LT(fs::file_size(a->Path()), 3 * noise.size()) << "later batches did not refer to the first";
}

TEST(RecordingFiles, NamesParseBackAndStrangersAreIgnored) {
  std::time_t t = 1781234567;  // 2026-06-12 03:22:47 UTC
  EXPECT_EQ(RecordingFileName("bob", RecordingKind::Telnet, t), "bob-20260612-032247.ttyrec.gz");
  EXPECT_EQ(RecordingFileName("bob", RecordingKind::Web, t, 3), "bob-20260612-032247-3.webrec.gz");
  auto f = ParseRecordingFileName("bob", "bob-20260612-032247-3.webrec.gz");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->stamp, "20260612-032247");
  EXPECT_EQ(f->copy, 3);
  for (const char* bad : {"bob-20260612-032247.ttyrec", "bobby-20260612-032247.ttyrec.gz", "bob-2026061-032247.ttyrec.gz",
                          "bob-20260612-032247-1.ttyrec.gz", "bob-20260612-032247-x.ttyrec.gz", "bob.json",
                          "bob-20260612-032247.ttyrec.gz.tmp"}) {
    EXPECT_FALSE(ParseRecordingFileName("bob", bad)) << bad;
  }
}

TEST(RecordingFiles, PruningKeepsTheNewestAndSessionsStartWithinTheLimit) {
  TempDir dir;
  const std::string saves = dir.file("saves");
  const fs::path folder = PlayerRecordingsDir(saves, "Carol");
  fs::create_directories(folder);
  // Older stamps sort first, then copies of one second by number (2 before 10).
  const std::vector<std::string> names = {"carol-20250101-000000.ttyrec.gz", "carol-20250101-000000-2.webrec.gz",
                                          "carol-20250101-000000-10.ttyrec.gz", "carol-20260101-000000.ttyrec.gz"};
  for (auto it = names.rbegin(); it != names.rend(); ++it) std::ofstream(folder / *it) << "x";
  std::ofstream(folder / "notes.txt") << "kept";  // not a recording: never counted or removed
  std::vector<RecordingFile> listed = ListRecordings(saves, "CAROL");
  ASSERT_EQ(listed.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(listed[i].fileName, names[i]);

  auto rec = Recorder::Start({.saveDir = saves, .keep = 3});
  auto r = rec->Open("carol", RecordingKind::Telnet);
  ASSERT_TRUE(r);
  finish(*rec, *r);
  listed = ListRecordings(saves, "carol");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].fileName, names[2]);
  EXPECT_EQ(listed[1].fileName, names[3]);
  EXPECT_EQ(listed[2].path, r->Path());
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

// Frames wait for company until the oldest is batchAge old or batchBytes of them wait;
// closing writes whatever waits.
TEST(Recording, FramesAreWrittenInBatchesByAgeOrSize) {
  auto writtenWithin = [](const std::string& path, std::chrono::seconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (fs::file_size(path) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  TempDir dir;
  {
    auto rec = Recorder::Start({.saveDir = dir.file("saves"), .drainEvery = std::chrono::milliseconds(1),
                                .batchAge = std::chrono::hours(1), .batchBytes = 1000});
    auto r = rec->Open("gail", RecordingKind::Telnet);
    ASSERT_TRUE(r);
    r->Add("small");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fs::file_size(r->Path()), 0u);  // young and small: still waiting
    r->Add(std::string(1000, 's'));
    EXPECT_TRUE(writtenWithin(r->Path(), std::chrono::seconds(5)));
    r->Add("last");
    finish(*rec, *r);
    RecordingReader reader(slurp(r->Path()));
    EXPECT_EQ(readAllFrames(reader), (std::vector<std::string>{"small", std::string(1000, 's'), "last"}));
    EXPECT_EQ(reader.Damage(), "");
  }
  {
    auto rec = Recorder::Start({.saveDir = dir.file("saves"), .drainEvery = std::chrono::milliseconds(1),
                                .batchAge = std::chrono::milliseconds(20)});
    auto r = rec->Open("hal", RecordingKind::Telnet);
    ASSERT_TRUE(r);
    r->Add("alone");
    EXPECT_TRUE(writtenWithin(r->Path(), std::chrono::seconds(5)));  // old enough, without a close
    finish(*rec, *r);
  }
}

TEST(Recording, KeepZeroRecordsNothing) {
  TempDir dir;
  auto rec = Recorder::Start({.saveDir = dir.file("saves"), .keep = 0});
  EXPECT_FALSE(rec->Open("dave", RecordingKind::Telnet));
  EXPECT_FALSE(fs::exists(dir.file("saves/recordings")));
}

TEST(Recording, FullQueueDropsFramesAndLogsOnce) {
  TempDir dir;
  // A writer that does not drain on its own: the queue fills.
  auto rec = Recorder::Start(
      {.saveDir = dir.file("saves"), .queueFrames = 4, .queueBytes = 1000, .drainEvery = std::chrono::hours(1)});
  auto r = rec->Open("erin", RecordingKind::Telnet);
  ASSERT_TRUE(r);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) r->Add("f" + std::to_string(i));
  r->Add(std::string(2000, 'b'));  // over the byte limit on its own
  finish(*rec, *r);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r->Dropped(), 7u);
  RecordingReader reader(slurp(r->Path()));
  EXPECT_EQ(readAllFrames(reader), (std::vector<std::string>{"f0", "f1", "f2", "f3"}));
  EXPECT_EQ(reader.Damage(), "");
  std::size_t lines = 0;
  for (std::size_t at = log.find("frames are dropped"); at != std::string::npos; at = log.find("frames are dropped", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find(r->Path()), std::string::npos) << log;
}

// The child of WriteFailureLeavesTheGameGoing: records under a file-size limit far below
// what it writes; the recording stops, the caller (a stand-in for the game) never notices.
TEST(RecordingChild, DISABLED_RecordsPastAFileSizeLimit) {
  const char* saves = std::getenv("TIRN_RECORDING_CHILD_DIR");
  ASSERT_NE(saves, nullptr);
  auto rec = Recorder::Start({.saveDir = saves, .drainEvery = std::chrono::milliseconds(1), .batchAge = {}});
  auto r = rec->Open("frank", RecordingKind::Telnet);
  ASSERT_TRUE(r);
  int played = 0;
  // Frames of noise, which no compression shrinks: 400 KB to write.
  std::uint32_t x = 1;
  for (int i = 0; i < 400; ++i) {
    std::string frame(1000, '\0');
    for (char& c : frame) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    r->Add(frame);
    ++played;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  finish(*rec, *r);
  EXPECT_EQ(played, 400);
  EXPECT_GT(r->Dropped(), 0u);
}

TEST(Recording, WriteFailureLeavesTheGameGoing) {
  TempDir dir;
  int errPipe[2];
  ASSERT_EQ(::pipe(errPipe), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 64 KiB: a few dozen frames fit, the rest do not.
    rlimit lim{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::dup2(errPipe[1], 2);
    ::setenv("TIRN_RECORDING_CHILD_DIR", dir.file("saves").c_str(), 1);
    ::execl("/proc/self/exe", "test_net", "--gtest_also_run_disabled_tests",
            "--gtest_filter=RecordingChild.DISABLED_RecordsPastAFileSizeLimit", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(errPipe[1]);
  std::string log;
  char buf[4096];
  for (ssize_t n; (n = ::read(errPipe[0], buf, sizeof buf)) > 0;) log.append(buf, static_cast<std::size_t>(n));
  ::close(errPipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  std::size_t lines = 0;
  for (std::size_t at = log.find("writing failed"); at != std::string::npos; at = log.find("writing failed", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("File too large"), std::string::npos) << log;
  // What reached the disk reads back up to the cut, and says where it stops.
  std::vector<RecordingFile> files = ListRecordings(dir.file("saves"), "frank");
  ASSERT_EQ(files.size(), 1u);
  std::string err;
  auto reader = RecordingReader::Open(files[0].path, err);
  ASSERT_TRUE(reader) << err;
  std::vector<std::string> frames = readAllFrames(*reader);
  EXPECT_GT(frames.size(), 10u);
  EXPECT_LT(frames.size(), 400u);
  EXPECT_NE(reader->Damage(), "");
  EXPECT_EQ(reader->DamageReport().rfind("recording damaged at frame " + std::to_string(frames.size() + 1) + " (", 0), 0u);
}

// A recording of three frames, its raw (inflated) bytes, and the compressed file.
struct Sample {
  std::string raw;
  std::string gz;
};

Sample MakeSample() {
  TempDir dir;
  auto rec = Recorder::Start({.saveDir = dir.file("s")});
  auto r = rec->Open("gail", RecordingKind::Telnet);
  for (const char* f : {"one", "two", "three"}) r->Add(f);
  finish(*rec, *r);
  Sample s;
  s.gz = slurp(r->Path());
  RecordingReader reader(s.gz);
  RecordedFrame f;
  while (reader.Next(f)) AppendRecord(s.raw, f.seconds, f.micros, f.payload);
  return s;
}

// Gzip of raw bytes, for damage inside the records rather than in the compression.
std::string gzipOf(const std::string& raw) {
  TempDir dir;
  std::string path = dir.file("raw");
  std::ofstream(path, std::ios::binary) << raw;
  std::string cmd = "gzip -c " + path + " > " + path + ".gz";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return slurp(path + ".gz");
}

TEST(RecordingReader, StopsAtTheFirstDamagedRecordAndSaysWhere) {
  Sample s = MakeSample();
  std::string longLength = s.raw.substr(0, 2 * kRecordHeaderBytes + 3 + 3);
  AppendRecord(longLength, 1, 0, "");
  longLength[longLength.size() - 4] = '\x01';  // the third record's length: 16 MiB + 1
  longLength[longLength.size() - 2] = '\x01';
  std::string corrupt = s.gz;
  corrupt[corrupt.size() - 6] ^= 0x55;  // a bit of the CRC trailer
  struct Case {
    const char* what;
    std::string gz;
    std::size_t frames;  // for a cut inside the data: at most this many
  } cases[] = {
      {"whole", s.gz, 3},
      {"cut inside the trailer", s.gz.substr(0, s.gz.size() - 4), 3},
      {"cut inside the data", s.gz.substr(0, s.gz.size() / 2), 2},
      {"empty file", "", 0},
      {"not gzip", "plain text, not a recording", 0},
      {"bad checksum", corrupt, 3},
      {"short header", gzipOf(s.raw + "12345"), 3},
      {"short payload", gzipOf(s.raw.substr(0, s.raw.size() - 2)), 2},
      {"length over the limit", gzipOf(longLength), 2},
  };
  for (const Case& c : cases) {
    RecordingReader reader(c.gz);
    std::vector<std::string> frames = readAllFrames(reader);
    EXPECT_LE(frames.size(), c.frames) << c.what;
    if (std::string(c.what) != "cut inside the data") {
      EXPECT_EQ(frames.size(), c.frames) << c.what;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], (std::vector<std::string>{"one", "two", "three"})[i]);
    if (std::string(c.what) == "whole") {
      EXPECT_EQ(reader.Damage(), "") << c.what;
    } else {
      EXPECT_NE(reader.Damage(), "") << c.what;
      EXPECT_EQ(reader.DamageReport().rfind("recording damaged at frame " + std::to_string(frames.size() + 1) + " (", 0), 0u)
          << c.what << ": " << reader.DamageReport();
    }
  }
}

TEST(RecordingReader, MissingFileIsAnErrorNotDamage) {
  std::string err;
  EXPECT_FALSE(RecordingReader::Open("/nonexistent/tirn/x.ttyrec.gz", err));
  EXPECT_NE(err.find("No such file"), std::string::npos) << err;
  err.clear();
  EXPECT_FALSE(RecordingReader::Open("/tmp", err));
  EXPECT_NE(err, "");
}

}  // namespace
}  // namespace tirn
