// The game daemon, its control client and its spectator port, driven through the real
// program over real sockets.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kMarker("\n\0TIRN-END\0\n", 12);

using TempDir = e2e::TempDir;
using e2e::readFile;
using e2e::freePort;

using e2e::Program;

// A blocking client socket with helpers to talk the control protocol byte by byte.
class Conn {
 public:
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ConnectUnix(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  bool ConnectTCP(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  void Send(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
  // Reads until the data ends with `tail` (kept in the result), the peer closes, or 10 s pass.
  std::string ReadUntil(const std::string& tail) {
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (!(buf_.size() >= tail.size() && buf_.find(tail) != std::string::npos)) {
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) break;
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
    auto at = buf_.find(tail);
    std::string out = at == std::string::npos ? buf_ : buf_.substr(0, at + tail.size());
    buf_.erase(0, out.size());
    return out;
  }
  // Reads until `count` telnet line ends ("\r\n") have arrived, and returns those lines.
  std::string ReadLines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      std::string line = ReadUntil("\r\n");
      out += line;
      if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) break;
    }
    return out;
  }
  std::string Request(const std::string& line) {
    Send(line);
    return ReadUntil(kMarker);
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

bool waitForSocket(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    Conn c;
    if (c.ConnectUnix(path)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// True once the program's log holds `text` (each listener logs once it listens, so the watch
// port's line may follow the control socket by a moment).
template <class Proc>
bool waitForLog(const Proc& proc, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (proc.Err().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A daemon on its own socket and save file inside dir, its game on the quiet dungeon.
struct Daemon {
  Daemon(const TempDir& dir, const std::string& tag, std::vector<std::string> extra = {})
      : sock(dir.file(tag + ".sock")), save(dir.file(tag + ".json")) {
    std::vector<std::string> args = e2e::onQuietDungeon({"-botserve", sock, "-botsave", save});
    args.insert(args.end(), extra.begin(), extra.end());
    proc = std::make_unique<Program>(args, dir.file(tag + ".out"), dir.file(tag + ".err"));
  }
  std::string sock, save;
  std::unique_ptr<Program> proc;
};

std::size_t countLines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(DaemonE2E, ControlProtocolOnOneConnection) {
  TempDir dir;
  Daemon d(dir, "a");
  ASSERT_TRUE(waitForSocket(d.sock)) << d.proc->Err();
  Conn c;
  ASSERT_TRUE(c.ConnectUnix(d.sock));

  std::string f1 = c.Request("FRAME\n");
  std::string f2 = c.Request("FRAME\n");
  ASSERT_GE(f1.size(), kMarker.size());
  EXPECT_EQ(f1.substr(f1.size() - kMarker.size()), kMarker);
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(f1.find('\r'), std::string::npos) << "frames go out with bare line feeds";
  EXPECT_GE(countLines(f1), 30u);

  EXPECT_EQ(c.Request("HELLO\n"), "ERROR: unknown request HELLO" + kMarker);
  EXPECT_EQ(c.Request("KEY\n"), f1) << "KEY alone plays nothing";
  std::string afterMove = c.Request("KEY jj\n");
  EXPECT_EQ(afterMove.substr(afterMove.size() - kMarker.size()), kMarker);
  EXPECT_EQ(c.Request("FRAME\r\n"), afterMove);
  EXPECT_TRUE(fs::exists(d.save)) << "the game is saved after playing keys";
}

TEST(DaemonE2E, KeysWithCRLFAndInSeparateCallsPlayTheSame) {
  TempDir dir;
  std::string start;
  {
    // A first daemon writes a save; each later daemon loads its own copy of it, so all
    // three play from the same state.
    Daemon d(dir, "seed");
    ASSERT_TRUE(waitForSocket(d.sock)) << d.proc->Err();
    Conn c;
    ASSERT_TRUE(c.ConnectUnix(d.sock));
    start = c.Request("KEY \n");
    ASSERT_TRUE(fs::exists(d.save));
    d.proc->Stop();
    for (const char* tag : {"lf", "crlf", "split"}) fs::copy_file(d.save, dir.file(std::string(tag) + ".json"));
  }
  auto play = [&](const std::string& tag, const std::vector<std::string>& requests) {
    Daemon d(dir, tag);
    EXPECT_TRUE(waitForSocket(d.sock)) << d.proc->Err();
    Conn c;
    EXPECT_TRUE(c.ConnectUnix(d.sock));
    std::string last;
    for (const auto& r : requests) last = c.Request(r);
    return last;
  };
  std::string lf = play("lf", {"KEY jj\n"});
  EXPECT_EQ(play("crlf", {"KEY jj\r\n"}), lf);
  EXPECT_EQ(play("split", {"KEY j\n", "KEY j\n"}), lf);
}

TEST(DaemonE2E, ControlClientPrintsTheFrameAndReportsAMissingDaemon) {
  TempDir dir;
  Daemon d(dir, "c");
  ASSERT_TRUE(waitForSocket(d.sock)) << d.proc->Err();
  std::string frame;
  {
    Conn c;
    ASSERT_TRUE(c.ConnectUnix(d.sock));
    frame = c.Request("FRAME\n");
  }
  Program client({"-sock", d.sock, "-frame"}, dir.file("client.out"), dir.file("client.err"));
  EXPECT_EQ(client.Wait(), 0) << client.Err();
  // The client prints each reply line followed by a line feed, without the marker.
  EXPECT_EQ(client.Out(), frame.substr(0, frame.size() - kMarker.size()) + "\n");

  Program keys({"-sock", d.sock, "-key", "l"}, dir.file("keys.out"), dir.file("keys.err"));
  EXPECT_EQ(keys.Wait(), 0) << keys.Err();
  EXPECT_GE(countLines(keys.Out()), 30u);

  d.proc->Stop();
  fs::remove(d.sock);
  Program orphan({"-sock", d.sock, "-frame"}, dir.file("orphan.out"), dir.file("orphan.err"));
  EXPECT_EQ(orphan.Wait(), 1);
  EXPECT_NE(orphan.Err().find("control error: connect to game daemon at " + d.sock + ": "), std::string::npos)
      << orphan.Err();
  EXPECT_EQ(orphan.Out(), "");

  Program noSock({"-frame"}, dir.file("nosock.out"), dir.file("nosock.err"));
  EXPECT_EQ(noSock.Wait(), 2);
  EXPECT_NE(noSock.Err().find("-frame/-key require -sock <daemon socket path>"), std::string::npos);
}

TEST(DaemonE2E, SigtermRemovesTheSocketALiveSocketIsRefusedAndAKilledOnesIsTakenOver) {
  TempDir dir;
  Daemon first(dir, "s");
  ASSERT_TRUE(waitForSocket(first.sock)) << first.proc->Err();
  EXPECT_TRUE(waitForLog(*first.proc, "Tirn game daemon listening on " + first.sock)) << first.proc->Err();

  // A second daemon on the path of a live one fails, and says why, without logging that it
  // listens.
  Program second({"-botserve", first.sock, "-botsave", dir.file("second.json")}, "/dev/null", dir.file("second.err"));
  EXPECT_EQ(second.Wait(), 2);
  EXPECT_NE(second.Err().find("daemon error: listen " + first.sock + ": "), std::string::npos) << second.Err();
  EXPECT_NE(second.Err().find("another daemon is answering on it"), std::string::npos) << second.Err();
  EXPECT_EQ(second.Err().find("listening on"), std::string::npos) << second.Err();

  first.proc->Signal(SIGTERM);
  EXPECT_EQ(first.proc->Wait(), 0) << first.proc->Err();
  EXPECT_FALSE(fs::exists(first.sock)) << "a clean stop removes the socket file";

  // The same path serves again, and the game resumes from its save.
  Daemon again(dir, "s");
  ASSERT_TRUE(waitForSocket(again.sock)) << again.proc->Err();
  // Killed outright, a daemon leaves its socket file; nobody holds its lock any more, so
  // the next start takes the path over.
  again.proc->Signal(SIGKILL);
  again.proc->Wait();
  ASSERT_TRUE(fs::exists(again.sock));
  Daemon third(dir, "s");
  EXPECT_TRUE(waitForLog(*third.proc, "Tirn game daemon listening on " + third.sock)) << third.proc->Err();
  EXPECT_NE(third.proc->Err().find("took over the socket path " + third.sock), std::string::npos) << third.proc->Err();
}

TEST(DaemonE2E, EscInsideOneKeyStringStillSwallowsTheNextKey) {
  TempDir dir;
  Daemon d(dir, "e");
  ASSERT_TRUE(waitForSocket(d.sock)) << d.proc->Err();
  Conn c;
  ASSERT_TRUE(c.ConnectUnix(d.sock));
  c.Request("KEY \x1b.\n");  // no pause can come between bytes of one request
  EXPECT_EQ(e2e::savedTurns(d.save), 0);
  c.Request("KEY .\n");
  EXPECT_EQ(e2e::savedTurns(d.save), 1);
}

TEST(DaemonE2E, AnOversizedKeyStringIsRefusedAndOthersAreAnsweredAtOnce) {
  TempDir dir;
  Daemon d(dir, "b");
  ASSERT_TRUE(waitForSocket(d.sock)) << d.proc->Err();
  Conn big, other;
  ASSERT_TRUE(big.ConnectUnix(d.sock));
  ASSERT_TRUE(other.ConnectUnix(d.sock));
  std::string before = other.Request("FRAME\n");

  big.Send("KEY " + std::string(1000000, 'j') + "\n");
  std::string after = other.Request("FRAME\n");
  EXPECT_EQ(after, before) << "nothing of the refused string was played";
  EXPECT_EQ(big.ReadUntil(kMarker), "ERROR: too many keys in one request (1000000; at most 65536)" + kMarker);
  EXPECT_NE(big.Request("KEY j\n").find("T I R N"), std::string::npos) << "the connection still serves";
}

TEST(DaemonE2E, SpectatorSeesGreetingThenFramesAndTheWatchClientStreams) {
  TempDir dir;
  int port = freePort();
  Daemon d(dir, "w", {"-watch", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(waitForSocket(d.sock)) << d.proc->Err();
  EXPECT_TRUE(waitForLog(*d.proc, "spectators can watch at telnet 127.0.0.1:" + std::to_string(port)))
      << d.proc->Err();

  Conn watcher;
  bool connected = false;
  for (int i = 0; i < 200 && !connected; ++i) {
    connected = watcher.ConnectTCP(port);
    if (!connected) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(connected);
  const std::string greeting = "\x1b[2J\x1b[HWatching gnomon play Tirn. (press q to stop)\r\n";
  std::string head = watcher.ReadUntil(greeting);
  EXPECT_EQ(head, std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x1f", 12) + greeting);
  // The current frame (30 lines) follows at once, with telnet line ends.
  std::string shown = watcher.ReadLines(30);
  EXPECT_EQ(countLines(shown), 30u);
  EXPECT_EQ(shown.find("\n\n"), std::string::npos) << "every line feed gained a carriage return";

  Program cli({"-watchcli", "127.0.0.1:" + std::to_string(port)}, dir.file("cli.out"), dir.file("cli.err"));
  // A standard client answers the option requests (SUPPRESS-GO-AHEAD is byte 3, as Ctrl-C)
  // and reports its window: the watch goes on.
  watcher.Send(std::string("\xff\xfb\x03\xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 18));
  {
    Conn c;
    ASSERT_TRUE(c.ConnectUnix(d.sock));
    c.Request("KEY l\n");
  }
  std::string moved = watcher.ReadLines(30);
  EXPECT_EQ(countLines(moved), 30u) << "the move reached the watcher";

  watcher.Send("q");
  EXPECT_EQ(watcher.ReadUntil("Goodbye.\r\n"), "\r\nStopped watching. Goodbye.\r\n");

  // Ctrl-C ends a watch client at once with a line break and status 0.
  Program interrupted({"-watchcli", "127.0.0.1:" + std::to_string(port)}, dir.file("int.out"), dir.file("int.err"));
  for (int i = 0; i < 500 && interrupted.Out().find(greeting) == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
  interrupted.Signal(SIGINT);
  EXPECT_EQ(interrupted.Wait(), 0) << interrupted.Err();
  std::string cut = interrupted.Out();
  EXPECT_EQ(cut.substr(cut.size() - 2), "\r\n");
  EXPECT_EQ(cut.find("Watch connection closed."), std::string::npos);

  // The watch client strips the option requests and prints what it got until the daemon goes.
  std::this_thread::sleep_for(300ms);
  d.proc->Stop();
  EXPECT_EQ(cli.Wait(), 0) << cli.Err();
  std::string out = cli.Out();
  EXPECT_EQ(out.rfind(greeting, 0), 0u) << out.substr(0, 80);
  EXPECT_EQ(out.substr(out.size() - 28), "\r\nWatch connection closed.\r\n");
}

}  // namespace
