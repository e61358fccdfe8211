// Browser games whose saves fail or do not load: a save folder that turns read-only in the
// middle of a game, a full disk, a server stopping while it cannot write, and a save cut
// short beside its spare. The player is told, the server logs why, and nothing is lost that
// the disk could have kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kNotSaved = "Your game could not be saved: ";

// Recordings would be written to the save folder too; these tests are about saves only.
std::vector<std::string> serverArgs(const std::string& delay) { return {"-savedelay", delay, "-keeprecordings", "0"}; }

json playFrame(WsClient& c, const std::string& keys) {
  json frame;
  for (char k : keys) {
    if (!c.Send(json{{"type", "key"}, {"keys", std::string(1, k)}}.dump())) return nullptr;
    WsMessage m = c.Read();
    if (!m.ok) return nullptr;
    frame = json::parse(m.text(), nullptr, false);
  }
  return frame;
}

// Joins as `name`; the first frame, or null.
json joinAs(WsClient& c, int port, const std::string& name) {
  if (c.Connect(port) != 101u || !c.Read().ok) return nullptr;
  c.Send(json{{"type", "join"}, {"name", name}}.dump());
  WsMessage m = c.Read();
  return m.ok ? json::parse(m.text(), nullptr, false) : json(nullptr);
}

long long turnOf(const json& frame) { return frame.is_object() ? frame["hud"]["turn"].get<long long>() : -1; }

// The frame's message lines that start with `prefix`.
int linesStarting(const json& frame, const std::string& prefix) {
  int n = 0;
  if (!frame.is_object() || !frame["messages"].is_array()) return 0;
  for (const json& line : frame["messages"]) n += line.get<std::string>().starts_with(prefix) ? 1 : 0;
  return n;
}

std::size_t occurrences(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!ok()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Makes a folder refuse writes, then take them again. As root, permission bits stop nothing,
// so root remounts the folder read-only (a bind mount of itself), or, where mounting is not
// allowed, puts a plain file in its place; anyone else clears its write bits.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string dir) : dir_(std::move(dir)) {}
  ~ReadOnlyFolder() { MakeWritable(); }

  // The reason the system gives for a refused write.
  std::string MakeReadOnly() {
    if (::geteuid() != 0) {
      ::chmod(dir_.c_str(), 0555);
      how_ = How::Bits;
      return "Permission denied";
    }
    if (::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
        how_ = How::Mount;
        return "Read-only file system";
      }
      ::umount2(dir_.c_str(), MNT_DETACH);
    }
    fs::rename(dir_, dir_ + ".away");
    std::ofstream(dir_) << "not a folder";
    how_ = How::File;
    return "Not a directory";
  }
  void MakeWritable() {
    switch (how_) {
      case How::Bits: ::chmod(dir_.c_str(), 0755); break;
      case How::Mount: ::umount2(dir_.c_str(), MNT_DETACH); break;
      case How::File:
        fs::remove(dir_);
        fs::rename(dir_ + ".away", dir_);
        break;
      case How::No: break;
    }
    how_ = How::No;
  }

 private:
  enum class How { No, Bits, Mount, File };
  std::string dir_;
  How how_ = How::No;
};

TEST(SaveFailures, AFolderTurnedReadOnlyIsLoggedToldAndTheSaveIsWrittenOnceItIsWritable) {
  WebServerRun server(serverArgs("200ms"));
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string save = server.saveDir() + "/ivy.json";
  WsClient c;
  ASSERT_TRUE(joinAs(c, server.port(), "ivy").is_object());
  json frame = playFrame(c, "..");
  ASSERT_TRUE(frame.is_object());
  ASSERT_TRUE(waitFor([&] { return savedTurns(save) == turnOf(frame); }, 5s)) << server.Log();

  ReadOnlyFolder folder(server.saveDir());
  const std::string reason = folder.MakeReadOnly();
  frame = playFrame(c, "..");
  const std::string logLine = "save of " + save + " failed (attempt 1): create " + save + ".new: " + reason;
  ASSERT_TRUE(waitFor([&] { return server.Log().find(logLine) != std::string::npos; }, 5s)) << server.Log();
  // The pacer's failure is in the game's log from the next frame on, once.
  for (int i = 0; i < 3; ++i) {
    frame = playFrame(c, ".");
    EXPECT_EQ(linesStarting(frame, kNotSaved + reason), 1) << frame["messages"];
  }
  EXPECT_EQ(occurrences(server.Log(), "failed (attempt"), 1u) << server.Log();

  // Save-and-quit fails: the player is told why and plays on; nothing closes.
  ASSERT_TRUE(c.Send(R"({"type":"save"})"));
  WsMessage error = c.Read();
  ASSERT_TRUE(error.ok);
  EXPECT_EQ(json::parse(error.text(), nullptr, false), (json{{"type", "error"}, {"message", kNotSaved + reason}}));
  WsMessage after = c.Read();
  ASSERT_TRUE(after.ok);
  json afterSave = json::parse(after.text(), nullptr, false);
  EXPECT_EQ(turnOf(afterSave), turnOf(frame));
  EXPECT_GE(linesStarting(afterSave, kNotSaved + reason), 1);
  EXPECT_NE(server.Log().find("web save-and-quit failed for \"ivy\""), std::string::npos) << server.Log();
  frame = playFrame(c, ".");
  ASSERT_TRUE(frame.is_object()) << "the game went on";
  EXPECT_LT(savedTurns(save), turnOf(frame));

  folder.MakeWritable();
  frame = playFrame(c, ".");
  ASSERT_TRUE(waitFor([&] { return savedTurns(save) == turnOf(frame); }, 5s))
      << savedTurns(save) << " saved, turn " << turnOf(frame) << "\n" << server.Log();
  // Logged just after the save is put in place.
  EXPECT_TRUE(waitFor([&] { return server.Log().find("save of " + save + " written again after") != std::string::npos; }, 5s))
      << server.Log();
  ASSERT_TRUE(c.Send(R"({"type":"save"})"));
  EXPECT_TRUE(c.WaitClosed());
  EXPECT_EQ(savedTurns(save), turnOf(frame));
}

// A tmpfs of a few hundred KB as the save folder, filled up. Mounting needs root; others skip.
TEST(SaveFailures, AFullDiskIsToldAndLeavesNoEmptyFilesBehind) {
  WebServerRun server(serverArgs("100ms"));
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string dir = server.saveDir();
  if (::geteuid() != 0 || ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir};
  {
    std::ofstream filler(dir + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  WsClient c;
  ASSERT_TRUE(joinAs(c, server.port(), "ivy").is_object());
  json frame = playFrame(c, ".");  // the first key saves at once, and fails
  ASSERT_TRUE(frame.is_object());
  EXPECT_NE(server.Log().find("No space left on device"), std::string::npos) << server.Log();
  EXPECT_EQ(linesStarting(frame, kNotSaved + "No space left on device"), 1) << frame["messages"];
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"filler"});

  fs::remove(dir + "/filler");
  frame = playFrame(c, ".");
  ASSERT_TRUE(waitFor([&] { return savedTurns(dir + "/ivy.json") == turnOf(frame); }, 5s)) << server.Log();
}

// A server told to stop writes every unsaved game; one it cannot write makes it say so and
// end with a failure status.
TEST(SaveFailures, AStoppingServerThatCannotWriteAGameSaysSo) {
  WebServerRun server(serverArgs("60s"));
  ASSERT_TRUE(server.Ready()) << server.Log();
  WsClient c;
  ASSERT_TRUE(joinAs(c, server.port(), "ivy").is_object());
  ASSERT_TRUE(playFrame(c, "..").is_object());  // the second key is left for later
  ReadOnlyFolder folder(server.saveDir());
  const std::string reason = folder.MakeReadOnly();
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(20s), 1) << server.Log();
  EXPECT_NE(server.Log().find("failed (attempt 1): create " + server.saveDir() + "/ivy.json.new: " + reason),
            std::string::npos)
      << server.Log();
  EXPECT_NE(server.Log().find("wrote 0 unsaved web game(s), FAILED to write 1"), std::string::npos) << server.Log();
}

// Every key saves (no delay), so the spare is the save of the key before. A save cut short
// by hand resumes from the spare, one key behind, and the player is told; a save whose
// spare does not load either starts a new game, and the player is told where it went.
TEST(SaveFailures, ASaveCutShortBesideAGoodSpareResumesFromTheSpare) {
  WebServerRun server(serverArgs("0"));
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string save = server.saveDir() + "/kit.json";
  long long last = -1;
  {
    WsClient c;
    ASSERT_TRUE(joinAs(c, server.port(), "kit").is_object());
    json frame = playFrame(c, "....");
    ASSERT_TRUE(frame.is_object());
    ASSERT_GT(frame["player"]["hp"].get<int>(), 0) << "the quiet dungeon killed the player";
    last = turnOf(frame);
    c.Drop();
  }
  ASSERT_TRUE(waitFor([&] { return savedTurns(save) == last; }, 5s)) << server.Log();
  ASSERT_EQ(savedTurns(save + ".tmp"), last - 1);
  // The name is free once the server has seen the connection go.
  fs::resize_file(save, fs::file_size(save) / 2);

  json first;
  ASSERT_TRUE(waitFor(
      [&] {
        WsClient c;
        first = joinAs(c, server.port(), "kit");
        return first.is_object() && first.contains("hud");
      },
      5s));
  EXPECT_EQ(turnOf(first), last - 1);
  EXPECT_EQ(linesStarting(first, "Your saved game was damaged, so its previous copy was loaded"), 1) << first["messages"];
  EXPECT_NE(server.Log().find("resumed from its spare " + save + ".tmp"), std::string::npos) << server.Log();

  // Now neither loads. (The damaged save went aside; nothing was played since.)
  std::ofstream(save, std::ios::trunc) << "{\"Version\":1,";
  std::ofstream(save + ".tmp", std::ios::trunc) << "";
  ASSERT_TRUE(waitFor(
      [&] {
        WsClient c;
        first = joinAs(c, server.port(), "kit");
        return first.is_object() && first.contains("hud");
      },
      5s));
  EXPECT_EQ(turnOf(first), 0);
  EXPECT_EQ(linesStarting(first, "Your saved game could not be read and was moved aside"), 1) << first["messages"];
}

}  // namespace
