// Drives the real program through a pseudo-terminal, the way a player's terminal does.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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
  send("q");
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
  ASSERT_TRUE(waitFor("You abandon your quest.")) << all;
  EXPECT_EQ(waitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(home / ".tirn-save.json"));
}

TEST_F(PtyGame, UnknownOptionPrintsUsageAndExitsTwo) {
  start({TIRN_BINARY, "-nosuch"});
  ASSERT_TRUE(waitFor("-serve string")) << all;
  int status = waitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
