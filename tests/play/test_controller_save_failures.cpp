// Saves that fail (a save folder that stops taking writes, a full disk) and saves that do
// not load: each is logged with its reason, the player is told once in the message log, the
// save is tried again until it is written, and a damaged save resumes from its spare.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "game/files/json_file.h"
#include "game/files/save_file.h"
#include "play/controller.h"
#include "play/play_fixture.h"
#include "play/save_pacer.h"
#include "util/files.h"

namespace tirn::play_test {
namespace {

namespace fs = std::filesystem;

// A folder that stops taking writes and takes them again. It is moved aside and a plain file
// takes its name, so every path through it fails with "Not a directory": unlike permission
// bits, that stops root too.
class Breakable {
 public:
  explicit Breakable(fs::path dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }
  void Break() {
    fs::rename(dir_, aside());
    std::ofstream(dir_) << "not a folder";
  }
  void Mend() {
    fs::remove(dir_);
    fs::rename(aside(), dir_);
  }

 private:
  fs::path aside() const { return dir_.string() + ".away"; }
  fs::path dir_;
};

// The turn count in the save at path, -1 when there is none that parses. Read as plain JSON:
// loading would move a damaged file aside.
Int turnsOnDisk(const std::string& path) {
  std::ifstream in(path);
  auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc.contains("Turns") || !doc["Turns"].is_number_integer()) return -1;
  return doc["Turns"].get<Int>();
}

class SaveFailures : public TempHome {
 protected:
  static inline const std::vector<std::string> kRoom = {
      "########",
      "#.@....#",
      "#......#",
      "#......#",
      "########",
  };

  std::unique_ptr<Controller> onRoom(const std::string& savePath) {
    auto c = NewController(savePath);
    c->WithGame([](GameState& gs) { gs = gameOn(kRoom); });
    return c;
  }

  // How many entries of the game's message log read exactly `text`, and the sum of their
  // repeat counts.
  static std::pair<int, Int> logged(Controller& c, const std::string& text) {
    std::pair<int, Int> n{0, 0};
    c.WithGame([&](GameState& gs) {
      for (const LogEntry& e : gs.messages) {
        if (e.Text == text) {
          ++n.first;
          n.second += e.Count;
        }
      }
    });
    return n;
  }

  static Int turns(Controller& c) {
    Int t = 0;
    c.WithGame([&](GameState& gs) { t = gs.Turns(); });
    return t;
  }
};

const std::string kNotADirectory = std::string(kSaveFailedText) + "Not a directory";

// No save delay: every key saves, so every key after the failure tries again. The first
// failure is logged with its reason and told to the player; the same failure again is
// neither logged nor told again; an asked-for save is always answered.
TEST_F(SaveFailures, AreLoggedToldOnceAndRetriedByTheNextKey) {
  Breakable folder(dir / "saves");
  const std::string save = path("saves/game.json");
  auto c = onRoom(save);
  c->Apply("l");
  ASSERT_EQ(turnsOnDisk(save), 1);

  folder.Break();
  ::testing::internal::CaptureStderr();
  c->Apply("j");
  c->Apply("k");
  c->Apply(".");
  EXPECT_EQ(c->FlushSave(), Controller::Flush::Failed);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "save of " + save + " failed (attempt 1): create " + save + ".new: Not a directory"), 1u)
      << log;
  EXPECT_EQ(count(log, "failed (attempt"), 1u) << log;  // the same reason again within a minute
  EXPECT_EQ(logged(*c, kNotADirectory), (std::pair<int, Int>{1, 1}));

  // Save-and-quit fails too: the game goes on, and the player hears why once more.
  EXPECT_NE(c->SaveAndQuit().find("Not a directory"), std::string::npos);
  EXPECT_FALSE(c->Over());
  EXPECT_EQ(logged(*c, kNotADirectory).second, 2);

  folder.Mend();
  ::testing::internal::CaptureStderr();
  c->Apply("l");
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(turnsOnDisk(save), turns(*c));
  EXPECT_EQ(turns(*c), 5);
  EXPECT_EQ(count(log, "save of " + save + " written again after 5 failed attempt(s)"), 1u) << log;

  // A new run of failures is told again.
  folder.Break();
  ::testing::internal::CaptureStderr();
  c->Apply(".");
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "failed (attempt 1)"), 1u) << log;
  EXPECT_EQ(logged(*c, kNotADirectory).second, 3);
  folder.Mend();
  EXPECT_EQ(c->SaveAndQuit(), "");
  EXPECT_EQ(turnsOnDisk(save), 6);
}

// With a save delay the pacer writes the keys, and it keeps trying a save that failed. A
// failed save of a new level is flushed to the disk when it is finally written.
TEST_F(SaveFailures, ThePacerRetriesUntilTheSaveIsWritten) {
  SavePacer pacer(std::chrono::milliseconds(2));
  Breakable folder(dir / "saves");
  const std::string save = path("saves/game.json");
  auto c = NewController(save);
  c->WithGame([](GameState& gs) { gs = gameOn({"######", "#@..>#", "######"}); });
  c->SetSaveDelay(std::chrono::milliseconds(20), &pacer);
  c->Apply("l");
  ASSERT_EQ(turnsOnDisk(save), 1);

  folder.Break();
  ::testing::internal::CaptureStderr();
  c->Apply("ll>");  // a new level: saved at once, and that fails
  for (int i = 0; i < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // pacer retries
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "failed (attempt 1): "), 1u) << log;
  EXPECT_EQ(logged(*c, kNotADirectory), (std::pair<int, Int>{1, 1}));

  const std::uint64_t flushedBefore = SyncedFileWrites();
  folder.Mend();
  LoadResult loaded;
  // The folder is flushed just after the save is put in place: both are waited for.
  for (int i = 0; i < 500; ++i) {
    loaded = LoadGame(save);
    if (loaded.ok() && loaded.Game->CurrentDepth() == 2 && SyncedFileWrites() > flushedBefore) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  EXPECT_EQ(loaded.Game->CurrentDepth(), 2);
  EXPECT_GE(SyncedFileWrites() - flushedBefore, 1u);
  EXPECT_EQ(pacer.FlushAll().written, 0);  // nothing left unsaved
}

// The pacer's save in its two steps: a save made between them (here a last flush with a
// later key) is not undone by the older one being put in place, and a sync that fails
// leaves the keys unsaved, tells the player and logs the reason.
TEST_F(SaveFailures, APacedSaveInTwoStepsNeverPutsAnOlderSaveInPlace) {
  const std::string save = path("game.json");
  auto c = onRoom(save);
  c->SetSaveDelay(std::chrono::hours(1), nullptr);
  c->Apply("l");
  c->Apply("j");  // unsaved
  const auto later = std::chrono::steady_clock::now() + std::chrono::hours(2);
  std::string fresh = c->BeginPacedSave(later);
  ASSERT_EQ(fresh, save + ".new");
  EXPECT_EQ(c->BeginPacedSave(later), "");  // one at a time
  c->Apply("k");
  EXPECT_EQ(c->FlushSave(), Controller::Flush::Written);
  c->FinishPacedSave(syncFile(fresh));
  EXPECT_EQ(turnsOnDisk(save), 3);
  EXPECT_FALSE(fs::exists(fresh));

  c->Apply("h");
  fresh = c->BeginPacedSave(later + std::chrono::hours(2));
  ASSERT_FALSE(fresh.empty());
  ::testing::internal::CaptureStderr();
  c->FinishPacedSave("sync " + fresh + ": Input/output error");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "failed (attempt 1): sync " + fresh + ": Input/output error"), 1u) << log;
  EXPECT_EQ(logged(*c, std::string(kSaveFailedText) + "Input/output error").first, 1);
  EXPECT_EQ(turnsOnDisk(save), 3);
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(c->FlushSave(), Controller::Flush::Written);  // still unsaved
  EXPECT_EQ(turnsOnDisk(save), 4);
}

// A server that stops writes every unsaved game and counts those it could not write.
TEST_F(SaveFailures, TheLastFlushCountsTheGamesItCouldNotWrite) {
  SavePacer pacer(std::chrono::hours(1));
  Breakable folder(dir / "broken");
  auto good = onRoom(path("good.json"));
  auto bad = onRoom(path("broken/bad.json"));
  for (Controller* c : {good.get(), bad.get()}) {
    c->SetSaveDelay(std::chrono::hours(1), &pacer);
    c->Apply("l");
    c->Apply("l");  // unsaved
  }
  folder.Break();
  ::testing::internal::CaptureStderr();
  SavePacer::Flushed flushed = pacer.FlushAll();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(flushed.written, 1);
  EXPECT_EQ(flushed.failed, 1);
  EXPECT_EQ(count(log, "save of " + path("broken/bad.json") + " failed"), 1u) << log;
  EXPECT_EQ(turnsOnDisk(path("good.json")), 2);
  folder.Mend();
  EXPECT_EQ(pacer.FlushAll().written, 1);  // still unsaved: tried again
  EXPECT_EQ(turnsOnDisk(path("broken/bad.json")), 2);
}

// A tmpfs of a few pages, filled up: the save fails for want of space, leaves no part of a
// file behind, and is written once there is room. Mounting needs root; others skip.
TEST_F(SaveFailures, AFullDiskIsToldAndLeavesNoPartWrittenFile) {
  const fs::path small = dir / "small";
  fs::create_directories(small);
  if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small.string()};
  const std::string save = (small / "game.json").string();
  auto c = onRoom(save);
  c->Apply("l");
  ASSERT_EQ(turnsOnDisk(save), 1);

  const std::string filler = (small / "filler").string();
  {
    std::FILE* f = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  ::testing::internal::CaptureStderr();
  c->Apply("j");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "No space left on device"), 1u) << log;
  EXPECT_EQ(logged(*c, std::string(kSaveFailedText) + "No space left on device").first, 1);
  EXPECT_EQ(turnsOnDisk(save), 1);  // the save before is whole
  EXPECT_FALSE(fs::exists(save + ".new"));

  fs::remove(filler);
  c->Apply("k");
  EXPECT_EQ(turnsOnDisk(save), 3);
}

// A save cut short beside a good spare: the controller resumes the spare and says what was
// lost. Neither loading: a new game, and the player is told the save was moved aside.
TEST_F(SaveFailures, ADamagedSaveResumesFromItsSpareAndThePlayerIsTold) {
  const std::string save = path("game.json");
  {
    auto c = onRoom(save);
    c->Apply("l");
    c->Apply("j");
  }
  ASSERT_EQ(turnsOnDisk(save), 2);
  fs::resize_file(save, fs::file_size(save) / 2);
  ::testing::internal::CaptureStderr();
  auto resumed = NewController(save);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(turns(*resumed), 1);
  EXPECT_EQ(logged(*resumed, kSaveRestoredFromSpareText).first, 1);
  EXPECT_EQ(count(log, "resumed from its spare"), 1u) << log;
  resumed.reset();

  std::ofstream(save) << "{\"Turns\":";
  std::ofstream(SpareSavePath(save)) << "";
  auto fresh = NewController(save);
  EXPECT_EQ(turns(*fresh), 0);
  bool told = false;
  fresh->WithGame([&](GameState& gs) {
    for (const LogEntry& e : gs.messages) told = told || e.Text.starts_with(kSaveUnreadableText);
  });
  EXPECT_TRUE(told);
}

}  // namespace
}  // namespace tirn::play_test
