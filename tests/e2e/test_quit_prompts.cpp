// The questions before a run is thrown away, through the real program: a player at a keyboard
// (telnet, the local terminal in tmux) is asked before Q abandons and before q leaves turns
// unsaved; the game daemon, whose callers are programs, plays Q at once.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/telnet_client.h"
#include "e2e/tmux_window.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kAbandonQuestion = "Abandon your quest? (y/n)";
const std::string kQuitQuestion = "Quit without saving? (y/n)";
const std::string kTitle = "T I R N alpha";

struct TelnetServer {
  explicit TelnetServer(const e2e::TempDir& dir)
      : port(e2e::freePort()),
        saves(dir.file("saves")),
        proc(e2e::onQuietDungeon({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", saves}), "/dev/null",
             dir.file("server.err")) {}
  int port;
  std::string saves;
  e2e::Program proc;
};

// Logs in as `name` and waits for the first main frame: of the saved game, or of a new one
// past its intro.
void enter(e2e::TelnetClient& c, int port, const std::string& name, bool resume) {
  ASSERT_TRUE(c.Connect(port));
  ASSERT_TRUE(c.WaitFor("Enter your name, adventurer: ")) << c.Got();
  c.Send(name + "\r\n");
  if (resume) {
    ASSERT_TRUE(c.WaitFor("Resuming your saved game...")) << c.Got();
  } else {
    ASSERT_TRUE(c.WaitFor("Press any key to begin your descent...")) << c.Got();
    c.Send(" ");
  }
  ASSERT_TRUE(c.WaitFor(kTitle)) << c.Got();
}

// Sends `key`, waits for `question`, answers n and waits for the game to be drawn again.
void askedAndKept(e2e::TelnetClient& c, const std::string& key, const std::string& question) {
  const std::size_t from = c.Got().size();
  c.Send(key);
  ASSERT_TRUE(c.WaitFor(question, from)) << c.Got().substr(from);
  const std::size_t asked = c.Got().find(question, from) + question.size();
  c.Send("n");
  ASSERT_TRUE(c.WaitFor(kTitle, asked)) << c.Got().substr(asked);
}

TEST(QuitQuestionsE2E, TelnetAsksBeforeAbandoningAndBeforeLeavingTurnsUnsaved) {
  e2e::TempDir dir;
  TelnetServer server(dir);
  const std::string save = server.saves + "/quinn.json";
  {
    e2e::TelnetClient c;
    enter(c, server.port, "Quinn", false);
    c.Send(".S");  // one turn, saved
    ASSERT_TRUE(c.WaitForClose());
  }
  ASSERT_EQ(e2e::savedTurns(save), 1) << server.proc.Err();
  {
    // Nothing played since the game was loaded: q quits at once.
    e2e::TelnetClient c;
    enter(c, server.port, "Quinn", true);
    c.Send("q");
    ASSERT_TRUE(c.WaitForClose());
    EXPECT_EQ(c.Got().find(kQuitQuestion), std::string::npos) << c.Got();
  }
  {
    e2e::TelnetClient c;
    enter(c, server.port, "Quinn", true);
    askedAndKept(c, "Q", kAbandonQuestion);
    EXPECT_EQ(e2e::savedTurns(save), 1) << "Q then n keeps the save";
    c.Send(".");
    askedAndKept(c, "q", kQuitQuestion);
    // Still playing: the next key is a turn, and q asks again; y quits without saving.
    const std::size_t from = c.Got().size();
    c.Send("q");
    ASSERT_TRUE(c.WaitFor(kQuitQuestion, from)) << c.Got().substr(from);
    c.Send("y");
    ASSERT_TRUE(c.WaitForClose());
    EXPECT_EQ(c.Got().find("You abandon your quest."), std::string::npos);
  }
  EXPECT_EQ(e2e::savedTurns(save), 1) << "q then y leaves the save as it was";
  {
    e2e::TelnetClient c;
    enter(c, server.port, "Quinn", true);
    c.Send("Q");
    ASSERT_TRUE(c.WaitFor(kAbandonQuestion)) << c.Got();
    c.Send("y");
    ASSERT_TRUE(c.WaitForClose());
    EXPECT_NE(c.Got().find("You abandon your quest."), std::string::npos) << c.Got();
  }
  EXPECT_FALSE(fs::exists(save)) << "Q then y deletes the save";
}

// Counts deletions of one file name in a folder, as the kernel reports them.
class Deletions {
 public:
  Deletions(const std::string& dir, std::string name) : name_(std::move(name)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_DELETE);
  }
  ~Deletions() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int Count() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return count_;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if (ev->len > 0 && name_ == ev->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

 private:
  int fd_ = -1;
  std::string name_;
  int count_ = 0;
};

TEST(QuitQuestionsE2E, TheDaemonPlaysQAtOnce) {
  e2e::TempDir dir;
  const std::string sock = dir.file("bot.sock"), save = dir.file("bot.json");
  e2e::Program daemon(e2e::onQuietDungeon({"-botserve", sock, "-botsave", save}), dir.file("bot.out"),
                      dir.file("bot.err"));
  // One call of the daemon's client: the frame after `keys`.
  auto key = [&](const std::string& keys, const std::string& tag) {
    e2e::Program client({"-sock", sock, "-key", keys}, dir.file(tag + ".out"), dir.file(tag + ".err"));
    EXPECT_EQ(client.Wait(), 0) << client.Err();
    return client.Out();
  };
  for (int i = 0; i < 500 && daemon.Err().find("listening on") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(daemon.Err().find("listening on"), std::string::npos) << daemon.Err();
  key(".", "wait");
  ASSERT_EQ(e2e::savedTurns(save), 1) << daemon.Err();

  Deletions deleted(dir.path(), "bot.json");
  ASSERT_TRUE(deleted.ok());
  // Q deletes the save at once and ends the key string: no question takes the "." after it
  // as its answer, and the "." is not played. The call's own save then writes the game again.
  const std::string frame = key("Q.", "abandon");
  EXPECT_EQ(frame.find(kAbandonQuestion), std::string::npos) << frame;
  EXPECT_EQ(deleted.Count(), 1);
  EXPECT_EQ(e2e::savedTurns(save), 1);
}

TEST(QuitQuestionsE2E, TheLocalGameAsksInTheTerminal) {
  e2e::TempDir home;
  e2e::TmuxServer tmux(home.file("tmux.sock"));
  const std::string cmd = "env HOME='" + home.path() + "' TERM=xterm-256color '" + TIRN_BINARY + "'";
  tmux.Run("new-session -d -s game -x 80 -y 30 \"" + cmd + "\"");
  auto shows = [](const std::string& text) {
    return [text](const std::string& s) { return s.find(text) != std::string::npos; };
  };
  auto hides = [](const std::string& text) {
    return [text](const std::string& s) { return s.find(text) == std::string::npos; };
  };
  std::string s = tmux.WaitScreen("game", shows("Press any key to begin"));
  ASSERT_NE(s.find("Press any key to begin"), std::string::npos) << s;
  // A key that arrives while the intro is being drawn is discarded as typed ahead: press
  // again until the game shows.
  for (int i = 0; i < 20 && s.find(kTitle) == std::string::npos; ++i) {
    tmux.Run("send-keys -t game x");
    for (int poll = 0; poll < 20 && s.find(kTitle) == std::string::npos; ++poll) {
      ::usleep(50'000);
      s = tmux.Screen("game");
    }
  }
  ASSERT_NE(s.find(kTitle), std::string::npos) << s;

  tmux.Run("send-keys -t game Q");
  s = tmux.WaitScreen("game", shows(kAbandonQuestion));
  ASSERT_NE(s.find(kAbandonQuestion), std::string::npos) << s;
  tmux.Run("send-keys -t game n");
  s = tmux.WaitScreen("game", hides(kAbandonQuestion));
  ASSERT_EQ(s.find(kAbandonQuestion), std::string::npos) << s;
  EXPECT_NE(s.find(kTitle), std::string::npos) << s;

  // A turn, so q has something to lose.
  tmux.Run("send-keys -t game .");
  tmux.Run("send-keys -t game q");
  s = tmux.WaitScreen("game", shows(kQuitQuestion));
  ASSERT_NE(s.find(kQuitQuestion), std::string::npos) << s;
  tmux.Run("send-keys -t game y");
  // The program has ended: its window (and the tmux session with it) is gone.
  s = tmux.WaitScreen("game", [](const std::string& x) { return x.empty(); });
  EXPECT_TRUE(s.empty()) << s;
  EXPECT_FALSE(fs::exists(home.file(".tirn-save.json")));
}

}  // namespace
