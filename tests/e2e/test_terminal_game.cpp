// Drives the real program through a pseudo-terminal, the way a player's terminal does.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "e2e/e2e_support.h"
#include "e2e/tmux_window.h"

namespace {

using Clock = std::chrono::steady_clock;

class PtyGame : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::temp_directory_path() / ("tirn-e2e-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
    std::filesystem::remove_all(home);
  }

  // Starts `argv` on a new 80x30 pseudo-terminal with HOME in the temp directory.
  void start(const std::vector<std::string>& argv) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 30;
    pid = ::forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("TERM", "xterm-256color", 1);
      ::unsetenv("NO_COLOR");
      ::unsetenv("TIRN_DEBUG");
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }

  // Reads until `needle` has appeared in the output since the last call, or time runs out.
  bool waitFor(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto deadline = Clock::now() + limit;
    for (;;) {
      if (auto at = pending.find(needle); at != std::string::npos) {
        pending.erase(0, at + needle.size());
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return pending.find(needle) != std::string::npos;  // the child has gone
      pending.append(buf, static_cast<std::size_t>(n));
      all.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Keys that arrive while the intro is being drawn are thrown away as typed ahead, so the
  // key that starts the game is repeated until the first main frame shows.
  bool pressUntil(const std::string& key, const std::string& needle) {
    for (int i = 0; i < 20; ++i) {
      send(key);
      if (waitFor(needle, std::chrono::seconds(1))) return true;
    }
    return false;
  }

  void send(const std::string& keys) { ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // The child's wait status, draining its output meanwhile; -1 if it has not ended in time.
  int waitExit() {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return status;
      }
      char buf[4096];
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::read(master, buf, sizeof buf) > 0) continue;
      ::usleep(10'000);  // the terminal has closed but the process is not reaped yet
    }
    return -1;
  }

  std::filesystem::path home;
  pid_t pid = -1;
  int master = -1;
  std::string pending;
  std::string all;
};

TEST_F(PtyGame, IntroMovesQuitAndTheTerminalIsRestored) {
  // A shell runs the game and then reports the terminal's mode as the player would see it.
  std::string script = std::string("'") + TIRN_BINARY + "'; echo \"EXIT=$?\"; stty -a";
  start({"/bin/sh", "-c", script});
  ASSERT_TRUE(waitFor("Press any key to begin your descent...")) << all;
  // One key, no Enter: the terminal is raw.
  ASSERT_TRUE(pressUntil("x", "T I R N alpha")) << all;
  ASSERT_TRUE(waitFor("+==============================================================================+"));
  send("l");
  send("\x1b[B");  // arrow down
  send(".");
  // Each key redraws only changed lines, behind cursor moves (the differ at exactly 80x30).
  ASSERT_TRUE(waitFor("\x1b[K")) << all;
  send("q");  // turns were played: it asks first
  ASSERT_TRUE(waitFor("Quit without saving? (y/n)")) << all;
  send("y");
  ASSERT_TRUE(waitFor("EXIT=0")) << all;
  ASSERT_TRUE(waitFor("speed")) << all;  // stty's report has begun
  waitFor("\n$$never$$", std::chrono::seconds(1));
  EXPECT_NE(all.find(" icanon"), std::string::npos) << all;
  EXPECT_EQ(all.find("-icanon"), std::string::npos);
  EXPECT_NE(all.find(" echo "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home / ".tirn-save.json"));
  EXPECT_EQ(waitExit(), 0);
}

TEST_F(PtyGame, TerminationSignalRestoresTheTerminal) {
  start({TIRN_BINARY});
  ASSERT_TRUE(waitFor("Press any key to begin your descent...")) << all;
  termios during{};
  ASSERT_EQ(::tcgetattr(master, &during), 0);
  EXPECT_EQ(during.c_lflag & ICANON, 0u);  // raw while playing

  ::kill(pid, SIGTERM);
  int status = waitExit();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  termios after{};
  ASSERT_EQ(::tcgetattr(master, &after), 0);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
}

TEST_F(PtyGame, SaveAndResume) {
  start({TIRN_BINARY});
  ASSERT_TRUE(waitFor("Press any key to begin your descent...")) << all;
  ASSERT_TRUE(pressUntil("x", "T I R N alpha")) << all;
  send("S");
  ASSERT_TRUE(waitFor("Game saved. Farewell")) << all;
  EXPECT_EQ(waitExit(), 0);
  EXPECT_TRUE(std::filesystem::exists(home / ".tirn-save.json"));

  ::close(master);
  master = -1;
  pending.clear();
  start({TIRN_BINARY});
  ASSERT_TRUE(waitFor("Resuming your saved game...")) << all;
  ASSERT_TRUE(waitFor("T I R N alpha")) << all;
  send("Q");
  ASSERT_TRUE(waitFor("Abandon your quest? (y/n)")) << all;
  send("y");
  ASSERT_TRUE(waitFor("You abandon your quest.")) << all;
  EXPECT_EQ(waitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(home / ".tirn-save.json"));
}

TEST_F(PtyGame, ALoneEscActsWithoutTakingTheNextKey) {
  start({TIRN_BINARY});
  ASSERT_TRUE(waitFor("Press any key to begin your descent...")) << all;
  ASSERT_TRUE(pressUntil("x", "T I R N alpha")) << all;
  send("\x1b");
  waitFor("$$never$$", std::chrono::seconds(1));  // a pause, as a player's hands would make
  send("i");
  EXPECT_TRUE(waitFor("=== INVENTORY ===")) << "the i after Esc was not swallowed";
  send("\x1b");  // Esc closes the inventory, again on its own
  ASSERT_TRUE(waitFor("T I R N alpha")) << all;
  send("q");
  EXPECT_EQ(waitExit(), 0);
}

TEST_F(PtyGame, UnknownOptionPrintsUsageAndExitsTwo) {
  start({TIRN_BINARY, "-nosuch"});
  ASSERT_TRUE(waitFor("-serve string")) << all;
  int status = waitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST_F(PtyGame, BadSeedPrintsUsageAndExitsTwo) {
  for (const char* seed : {"-seed=banana", "-seed=-4", "-seed=18446744073709551616"}) {
    pending.clear();
    start({TIRN_BINARY, seed});
    ASSERT_TRUE(waitFor("-seed string")) << seed << all;
    int status = waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << seed;
    EXPECT_EQ(WEXITSTATUS(status), 2) << seed;
    ::close(master);
    master = -1;
  }
}

// The first level of a seeded run, as its save file holds it.
std::string firstLevelOf(const std::string& saveText) {
  const std::size_t at = saveText.find("\"LevelCache\"");
  const std::size_t end = saveText.find("\"RngTick\"");
  if (at == std::string::npos || end == std::string::npos) return {};
  return saveText.substr(at, end - at);
}

TEST_F(PtyGame, TheSameSeedGivesTheSameDungeonAndASaveIsNotOverwritten) {
  std::string levels[2];
  std::string intros[2];
  for (int run = 0; run < 2; ++run) {
    pending.clear();
    const std::size_t from = all.size();
    start({TIRN_BINARY, "-seed", "8675309"});
    ASSERT_TRUE(waitFor("Press any key to begin your descent...")) << all;
    intros[run] = all.substr(from, all.find("Press any key", from) - from);
    ASSERT_TRUE(pressUntil("x", "T I R N alpha")) << all;
    send("S");
    ASSERT_TRUE(waitFor("Game saved. Farewell")) << all;
    EXPECT_EQ(waitExit(), 0);
    ::close(master);
    master = -1;
    const std::string save = e2e::readFile((home / ".tirn-save.json").string());
    EXPECT_NE(save.find("\"RunSeed\":8675309"), std::string::npos);
    EXPECT_NE(save.find("\"Seeded\":true"), std::string::npos);
    levels[run] = firstLevelOf(save);
    ASSERT_FALSE(levels[run].empty());

    if (run == 0) {
      // With a game saved, a seeded game would take its place: it is refused.
      pending.clear();
      start({TIRN_BINARY, "-seed", "1"});
      ASSERT_TRUE(waitFor("a saved game is waiting")) << all;
      int status = waitExit();
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1);
      ::close(master);
      master = -1;
      EXPECT_EQ(e2e::readFile((home / ".tirn-save.json").string()), save);
      std::filesystem::remove(home / ".tirn-save.json");
    }
  }
  EXPECT_EQ(levels[0], levels[1]);
  EXPECT_EQ(intros[0], intros[1]);  // the same trade and quest
}

// The game in a tmux window, whose screen can be read back cell by cell and resized.
class TmuxGame : public ::testing::Test {
 protected:
  std::string tmux(const std::string& args) { return server.Run(args); }
  std::string screen() { return server.Screen("game"); }
  template <typename Pred>
  std::string waitScreen(Pred pred) {
    return server.WaitScreen("game", pred);
  }
  static std::vector<std::string> linesOf(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(s.substr(start, nl - start));
    }
    return lines;
  }
  // Every cell drawn lies in the 80 columns from `margin` on: a cell outside them would be
  // left over from an earlier layout.
  static ::testing::AssertionResult drawnAtMargin(const std::string& s, std::size_t margin) {
    for (const std::string& line : linesOf(s)) {
      std::size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      std::size_t last = line.find_last_not_of(' ');
      if (first < margin || last >= margin + 80) {
        return ::testing::AssertionFailure() << "cells at columns " << first << ".." << last << ": " << line << "\n"
                                             << s;
      }
    }
    return ::testing::AssertionSuccess();
  }

  e2e::TempDir home;
  e2e::TmuxServer server{home.file("tmux.sock")};
};

TEST_F(TmuxGame, SmallWindowShowsTheSizeNeededAndResizesRedrawWhole) {
  const std::string cmd = "env HOME='" + home.path() + "' TERM=xterm-256color '" + TIRN_BINARY + "'";
  tmux("new-session -d -s game -x 70 -y 20 \"" + cmd + "\"");
  tmux("set-option -t game window-size manual");
  const std::string notice = "Tirn needs a window of at least 80 x 30; this one is 70 x 20.";
  std::string s = waitScreen([&](const std::string& x) { return x.find(notice) != std::string::npos; });
  ASSERT_NE(s.find(notice), std::string::npos) << s;
  std::vector<std::string> lines = linesOf(s);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[9], std::string(4, ' ') + notice) << "one line, in the middle";

  // The window grows: the intro appears at once, with nothing of the notice left.
  tmux("resize-window -t game -x 100 -y 30");
  s = waitScreen([](const std::string& x) { return x.find("Press any key to begin") != std::string::npos; });
  ASSERT_NE(s.find("Press any key to begin"), std::string::npos) << s;
  EXPECT_EQ(s.find("Tirn needs"), std::string::npos) << s;

  tmux("send-keys -t game x");
  s = waitScreen([](const std::string& x) { return x.find("T I R N alpha") != std::string::npos; });
  ASSERT_NE(s.find("T I R N alpha"), std::string::npos) << s;
  EXPECT_TRUE(drawnAtMargin(s, 10));

  // A larger window: the whole game moves to the new middle, no cell left where it was.
  tmux("resize-window -t game -x 120 -y 40");
  s = waitScreen([](const std::string& x) { return x.find(std::string(20, ' ') + "+====") != std::string::npos; });
  EXPECT_TRUE(drawnAtMargin(s, 20));
  EXPECT_EQ(linesOf(s).size(), 40u);
  std::size_t firstDrawn = 0;
  for (const std::string& line : linesOf(s)) {
    if (line.find_first_not_of(' ') != std::string::npos) break;
    ++firstDrawn;
  }
  EXPECT_EQ(firstDrawn, 5u) << "(40 - 30) / 2 rows above the game\n" << s;

  // Shrinking below the game shows the notice alone again.
  tmux("resize-window -t game -x 80 -y 24");
  s = waitScreen([](const std::string& x) { return x.find("this one is 80 x 24.") != std::string::npos; });
  EXPECT_EQ(s.find("T I R N"), std::string::npos) << s;
  tmux("send-keys -t game q");  // not played: the window is too small
  tmux("resize-window -t game -x 80 -y 30");
  s = waitScreen([](const std::string& x) { return x.find("T I R N alpha") != std::string::npos; });
  EXPECT_TRUE(drawnAtMargin(s, 0));
  tmux("send-keys -t game q");
  waitScreen([](const std::string& x) { return x.empty(); });
}

}  // namespace
