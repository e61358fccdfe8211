// Recordings of the real servers' games: what the players were sent is what the files hold,
// and the terminal replay plays a telnet recording back in tmux.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/telnet_client.h"
#include "e2e/tmux_window.h"
#include "e2e/web_client.h"
#include "net/live/recording.h"
#include "net/live/recording_files.h"
#include "net/live/recording_reader.h"

namespace {

using namespace e2e;
using nlohmann::json;
namespace fs = std::filesystem;

// What one pass over a recording gave. An empty damage means the file was read through to a proper
// end; otherwise it holds the reason, and frames keeps whatever came before the break.
struct ReadBack {
  std::vector<std::string> frames;
  std::string damage;
};

// Folds both kinds of failure into damage: a file that cannot be opened gives the error and no
// frames, a file that breaks off gives its good frames and the reader's complaint.
ReadBack readRecording(const std::string& path) {
  ReadBack out;
  std::string err;
  auto r = tirn::RecordingReader::Open(path, err);
  if (!r) {
    out.damage = err;
    return out;
  }
  tirn::RecordedFrame f;
  while (r->Next(f)) out.frames.push_back(f.payload);
  // Next returns false at a good end and at a broken one alike, so Damage has to be asked after
  // the loop to tell them apart.
  out.damage = r->Damage();
  return out;
}

// The single recording of `name`, once the writer has finished it (its gzip end is there).
ReadBack finishedRecording(const std::string& saves, const std::string& name, std::string* path = nullptr) {
  // Stays as it is, no frames and no damage, when a single recording never turns up; an empty
  // damage alone therefore does not prove that a file was read.
  ReadBack got;
  // 200 tries, 25 ms apart, give the writer about five seconds. A file still being written reads
  // as damaged, so it is read again from the start on each try.
  for (int i = 0; i < 200; ++i) {
    std::vector<tirn::RecordingFile> files = tirn::ListRecordings(saves, name);
    if (files.size() == 1) {
      got = readRecording(files[0].path);
      if (path) *path = files[0].path;
      if (got.damage.empty()) return got;
    }
    std::this_thread::sleep_for(25ms);
  }
  return got;
}

// Drops the frame borders, so that a recording can be compared with a socket's byte stream, which
// has none.
std::string joined(const std::vector<std::string>& frames) {
  std::string all;
  for (const auto& f : frames) all += f;
  return all;
}

// A telnet game of a few seconds: its recording serves the replay test as well.
struct TelnetGame {
  // The order of the members matters: the server's arguments use saves and port, which must be set
  // up first, and the folder, declared first, is destroyed last, after the client and the server
  // that writes in it.
  TempDir dir;
  std::string saves = dir.file("saves");
  int port = freePort();
  Program server{e2e::onQuietDungeon({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", saves}), "/dev/null",
                 dir.file("server.err")};
  TelnetClient client;

  // Connects, gives the name and waits for the intro screen.
  ::testing::AssertionResult LogIn(const std::string& name) {
    // Each step returns its own failure text, so the caller's ASSERT_TRUE shows how far the login
    // came. On success the game still stands at the intro, and the next key sent is spent on
    // leaving it.
    if (!client.Connect(port)) return ::testing::AssertionFailure() << "no connection: " << server.Err();
    if (!client.WaitFor("Enter your name, adventurer: ")) return ::testing::AssertionFailure() << "no name prompt";
    client.Send(name + "\r\n");
    if (!client.WaitFor("Press any key")) return ::testing::AssertionFailure() << "no intro: " << client.Got();
    return ::testing::AssertionSuccess();
  }
};

TEST(RecordingsE2E, TelnetRecordingHoldsExactlyTheBytesThePlayerGot) {
  TelnetGame g;
  ASSERT_TRUE(g.LogIn("Rita"));
  // The space leaves the intro and S saves and ends the game. The pauses keep the keys from
  // running together, as the check for at least seven frames counts on separate screens.
  for (const char* k : {" ", "l", "h", "j", "k", ".", "S"}) {
    std::this_thread::sleep_for(150ms);
    g.client.Send(k);
  }
  // Got is complete only once the server has closed the connection; comparing earlier could miss
  // the goodbye.
  ASSERT_TRUE(g.client.WaitForClose());

  // The player typed "Rita", but the recordings are listed under the lower-case name.
  ReadBack rec = finishedRecording(g.saves, "rita");
  ASSERT_EQ(rec.damage, "");
  ASSERT_GE(rec.frames.size(), 7u);
  // From the game's first screen to its goodbye, byte for byte what went over the socket.
  std::string all = joined(rec.frames);
  const std::string& got = g.client.Got();
  // Guards the subtraction below: with a recording longer than the received bytes, the unsigned
  // difference would wrap and substr would throw.
  ASSERT_LE(all.size(), got.size());
  // The socket also carried the name prompt, so the recording must equal the tail: with 1000 bytes
  // received and 900 recorded, the comparison starts at byte 100.
  EXPECT_EQ(got.substr(got.size() - all.size()), all);
  EXPECT_NE(all.find("Game saved. Farewell"), std::string::npos);
  EXPECT_EQ(all.find("Enter your name"), std::string::npos) << "the name prompt is not part of the game";
}

TEST(RecordingsE2E, StoppingTheServerFinishesTheFilesOfGamesInPlay) {
  TelnetGame g;
  ASSERT_TRUE(g.LogIn("Sam"));
  g.client.Send(" ");
  // Leaves time for the screen after the intro to be recorded, which makes the two frames expected
  // at the end.
  std::this_thread::sleep_for(300ms);
  g.server.Signal(SIGTERM);
  EXPECT_EQ(g.server.Wait(), 0);
  // The server has exited by now, so nothing can finish the file later: it is read once, without
  // the polling of finishedRecording.
  std::vector<tirn::RecordingFile> files = tirn::ListRecordings(g.saves, "sam");
  ASSERT_EQ(files.size(), 1u);
  ReadBack rec = readRecording(files[0].path);
  EXPECT_EQ(rec.damage, "") << "the file has its gzip end";
  EXPECT_GE(rec.frames.size(), 2u);
}

TEST(RecordingsE2E, WebRecordingHoldsThePlayersFramesAndTheLimitKeepsTheNewest) {
  WebServerRun server({"-keeprecordings", "2"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  // Cleared at the start of each game, so after the loop it holds the frames of the third game
  // only, the one compared with the newest file.
  std::vector<std::string> sent;
  for (int game = 0; game < 3; ++game) {
    WsClient ws;
    ASSERT_EQ(ws.Connect(server.port()), 101u);
    // Must be read away here, or frameAfter would take it for the answer to the join.
    ws.Read();  // the lobby
    sent.clear();
    // Pairs one message with one binary answer. A failed ASSERT in here leaves the lambda, not the
    // test.
    auto frameAfter = [&](const json& msg) {
      ASSERT_TRUE(ws.Send(msg.dump()));
      WsMessage m = ws.Read();
      ASSERT_TRUE(m.ok && m.binary);
      sent.push_back(m.text());
    };
    frameAfter({{"type", "join"}, {"name", "Wendy"}});
    // "jk" carries two keys in one message and is still answered by one frame, so a game adds five
    // frames to sent: one for the join and four for these messages.
    for (const char* k : {"l", "h", "jk", "."}) frameAfter({{"type", "key"}, {"keys", k}});
    ASSERT_TRUE(ws.Send(R"({"type":"save"})"));
    EXPECT_TRUE(ws.WaitClosed());
    // Sessions that start in the same second get "-2", "-3"; the limit keeps the newest two.
    std::this_thread::sleep_for(200ms);
  }
  std::vector<tirn::RecordingFile> files;
  // The size is tested first, which keeps back() off an empty list. Three files, before the limit
  // has been applied, mean waiting too, as does a newest file without its end.
  for (int i = 0; i < 200 && (files.size() != 2 || readRecording(files.back().path).damage != ""); ++i) {
    std::this_thread::sleep_for(25ms);
    files = tirn::ListRecordings(server.saveDir(), "wendy");
  }
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.back().kind, tirn::RecordingKind::Web);
  ReadBack rec = readRecording(files.back().path);
  EXPECT_EQ(rec.damage, "");
  ASSERT_EQ(rec.frames.size(), sent.size());
  // Compares inside EXPECT_TRUE so that a mismatch prints the frame's index and not two binary
  // payloads.
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(rec.frames[i] == sent[i]) << "frame " << i;

  // The terminal replay sends a web recording to the browser page of its name.
  TempDir dir;
  Program replay({"-replay", files.back().path}, "/dev/null", dir.file("err"));
  EXPECT_EQ(replay.Wait(), 1);
  EXPECT_NE(replay.Err().find("/recordings/wendy"), std::string::npos) << replay.Err();
}

TEST(RecordingsE2E, ReplayOfMissingDamagedAndBadArguments) {
  TempDir dir;
  {
    // A file that cannot be played gives status 1; a command line without the file name, as in the
    // next block, gives 2.
    Program p({"-replay", dir.file("nothing.ttyrec.gz")}, "/dev/null", dir.file("err"));
    EXPECT_EQ(p.Wait(), 1);
    EXPECT_NE(p.Err().find("No such file"), std::string::npos) << p.Err();
  }
  {
    Program p({"-replay"}, "/dev/null", dir.file("err"));
    EXPECT_EQ(p.Wait(), 2);
  }
  // Three frames, then the file is cut inside the fourth.
  std::string path;
  {
    auto rec = tirn::Recorder::Start({.saveDir = dir.file("saves")});
    auto r = rec->Open("dan", tirn::RecordingKind::Telnet);
    for (const char* f : {"frame-one\r\n", "frame-two\r\n", "frame-three\r\n"}) r->Add(f);
    // Finishes the file; until then it lacks its gzip end and would not read back whole.
    rec->CloseAll();
    path = r->Path();
  }
  std::string raw;
  for (const auto& f : readRecording(path).frames) raw += f;
  ASSERT_EQ(raw, "frame-one\r\nframe-two\r\nframe-three\r\n");
  std::string cut = dir.file("cut.ttyrec.gz");
  {
    // The records again, with a fourth whose payload is missing, compressed whole.
    auto rec = tirn::Recorder::Start({.saveDir = dir.file("saves2")});
    auto r = rec->Open("dan", tirn::RecordingKind::Telnet);
    for (const char* f : {"frame-one\r\n", "frame-two\r\n", "frame-three\r\n"}) r->Add(f);
    rec->CloseAll();
    // Cut the gzip end off: the records inflate, the stream does not end.
    std::string gz = readFile(r->Path());
    // A gzip stream ends with eight bytes, a checksum and the length. Without them the three
    // frames still inflate, but the end is missing, so the damage is reported at frame 4, the one
    // after the last good frame.
    std::ofstream(cut, std::ios::binary) << gz.substr(0, gz.size() - 8);
  }
  Program p({"-replay", cut}, dir.file("out"), dir.file("err"));
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_NE(p.Out().find("frame-one\r\nframe-two\r\nframe-three\r\n"), std::string::npos) << p.Out();
  EXPECT_NE(p.Err().find("recording damaged at frame 4 ("), std::string::npos) << p.Err();
}

// The replay in a tmux window, on a telnet game recorded with pauses between its keys.
class ReplayInTmux : public ::testing::Test {
 protected:
  std::string screen() { return tmux.Screen("replay"); }
  template <typename Pred>
  std::string waitScreen(Pred pred) {
    // Callers test the returned screen again, so that a wait that ran out fails with the screen's
    // text.
    return tmux.WaitScreen("replay", pred);
  }
  static auto has(const std::string& text) {
    // Captures the text by value, because the predicate is used after the argument is gone.
    return [text](const std::string& s) { return s.find(text) != std::string::npos; };
  }
  TempDir home;
  TmuxServer tmux{home.file("tmux.sock")};
};

TEST_F(ReplayInTmux, PauseFasterAndQuitRestoreTheTerminal) {
  TelnetGame g;
  ASSERT_TRUE(g.LogIn("Tia"));
  // Eight pauses of 400 ms stretch the recording over some three seconds, so the replay is still
  // running when the pause key reaches it.
  for (const char* k : {" ", "l", "h", "l", "h", "l", "h", "S"}) {
    std::this_thread::sleep_for(400ms);
    g.client.Send(k);
  }
  ASSERT_TRUE(g.client.WaitForClose());
  std::string path;
  ReadBack rec = finishedRecording(g.saves, "tia", &path);
  ASSERT_EQ(rec.damage, "");

  // The escaped $? is left for the window's shell, which prints the replay's status. stty's output
  // is split into one word per line, so grep -x picks out just icanon or -icanon, and the sleep
  // keeps the window open to be read.
  const std::string cmd = "env TERM=xterm-256color '" + std::string(TIRN_BINARY) + "' -replay '" + path +
                          "'; echo EXIT=\\$?; stty -a | tr ' ' '\\\\n' | grep -x -e icanon -e -icanon; sleep 60";
  tmux.Run("new-session -d -s replay -x 100 -y 32 \"" + cmd + "\"");
  std::string s = waitScreen(has("Press any key"));
  ASSERT_NE(s.find("Press any key"), std::string::npos) << s;
  tmux.Run("send-keys -t replay ' '");
  s = waitScreen(has("paused"));
  ASSERT_NE(s.find("paused"), std::string::npos) << s;
  // Paused, the frame number stays where it is.
  std::this_thread::sleep_for(900ms);
  std::string later = screen();
  // Cuts out "frame " and the six characters after it, so screens are compared by frame number and
  // not by the rest of the status line.
  auto frameOf = [](const std::string& x) {
    std::size_t at = x.find("frame ");
    return at == std::string::npos ? std::string() : x.substr(at, 12);
  };
  EXPECT_EQ(frameOf(later), frameOf(s)) << later;
  tmux.Run("send-keys -t replay + +");
  s = waitScreen(has(" 4x "));
  EXPECT_NE(s.find(" 4x "), std::string::npos) << s;
  tmux.Run("send-keys -t replay .");
  s = waitScreen([&](const std::string& x) { return frameOf(x) != frameOf(later); });
  EXPECT_NE(frameOf(s), frameOf(later)) << "a step while paused shows the next frame";
  tmux.Run("send-keys -t replay q");
  s = waitScreen(has("EXIT="));
  EXPECT_NE(s.find("EXIT=0"), std::string::npos) << s;
  // EXIT= is printed before stty runs, so its output needs a wait of its own. The text waited for
  // is also part of "-icanon"; the two checks below tell the modes apart.
  s = waitScreen(has("icanon"));
  EXPECT_NE(s.find("\nicanon"), std::string::npos) << "the terminal is back in line mode:\n" << s;
  EXPECT_EQ(s.find("-icanon"), std::string::npos) << s;
}

TEST_F(ReplayInTmux, SigtermEndsTheReplayAndRestoresTheTerminal) {
  // A recording that would take a few seconds to play.
  std::string path;
  {
    auto rec = tirn::Recorder::Start({.saveDir = home.file("saves")});
    auto r = rec->Open("uma", tirn::RecordingKind::Telnet);
    for (const char* f : {"\x1b[2J\x1b[Hfirst frame\r\n", "second\r\n", "third\r\n"}) {
      r->Add(f);
      // Frame 1 stands for 1.5 seconds in the replay; the signal has to arrive within that time
      // for the message to name frame 1.
      std::this_thread::sleep_for(1500ms);
    }
    rec->CloseAll();
    path = r->Path();
  }
  const std::string cmd = "'" + std::string(TIRN_BINARY) + "' -replay '" + path +
                          "'; echo EXIT=\\$?; stty -a | tr ' ' '\\n' | grep -x -e icanon -e -icanon; sleep 60";
  tmux.Run("new-session -d -s replay -x 100 -y 32 \"" + cmd + "\"");
  std::string s = waitScreen(has("first frame"));
  ASSERT_NE(s.find("first frame"), std::string::npos) << s;
  // The replay is the only child of the window's shell.
  std::string shell = tmux.Run("list-panes -t replay -F '#{pane_pid}'");
  pid_t replay = 0;
  if (FILE* p = ::popen(("pgrep -P " + shell).c_str(), "r")) {
    long pid = 0;
    if (std::fscanf(p, "%ld", &pid) == 1) replay = static_cast<pid_t>(pid);
    ::pclose(p);
  }
  // The pid stays 0 when no child was found, and kill with 0 would signal the test's own process
  // group.
  ASSERT_GT(replay, 0);
  ASSERT_EQ(::kill(replay, SIGTERM), 0);
  // The stty word is printed last, so once it shows, the stop message and the exit status are on
  // the screen too.
  s = waitScreen(has("icanon"));
  // 143 is 128 + 15, the shell's status for a process ended by SIGTERM.
  EXPECT_NE(s.find("EXIT=143"), std::string::npos) << s;
  EXPECT_NE(s.find("replay stopped by signal 15 at frame 1"), std::string::npos) << s;
  EXPECT_NE(s.find("\nicanon"), std::string::npos) << "the terminal is back in line mode:\n" << s;
  EXPECT_EQ(s.find("-icanon"), std::string::npos) << s;
}

}  // namespace
