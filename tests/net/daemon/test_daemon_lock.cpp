// The daemon's hold on its socket path: a lock beside the socket file tells a live daemon
// (refused) from the file a killed one left behind (taken over).
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <future>

#include "net/daemon/daemon.h"
#include "net/daemon/daemon_client.h"
#include "net/live/sockets.h"
#include "net/net_test_util.h"

namespace tirn {
namespace {

using testing::TempDir;

class StillGame : public DaemonGame {
 public:
  std::string Frame() override { return "still\n"; }
  std::string Apply(const std::string&) override { return "still\n"; }
};

std::shared_ptr<Daemon> newDaemon() {
  return std::make_shared<Daemon>(std::make_unique<StillGame>(), std::make_shared<Hub>());
}

// A socket file at path, bound and then closed without removing it, as a daemon killed with
// SIGKILL leaves it; `listening` keeps it open and accepting instead. Returns the open
// socket's descriptor (-1 when closed).
int socketFileAt(const std::string& path, bool listening) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  if (listening) {
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
  }
  ::close(fd);
  return -1;
}

ino_t inode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(DaemonLock, ASocketFileLeftByAKilledDaemonIsTakenOver) {
  TempDir dir;
  std::string sock = dir.file("d.sock");
  socketFileAt(sock, false);
  // The killed daemon's lock file stays too, held by nobody now.
  ::close(::open((sock + ".lock").c_str(), O_RDWR | O_CREAT, 0600));

  auto daemon = newDaemon();
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(daemon->Listen(sock), "");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("took over the socket path " + sock), std::string::npos) << log;
  auto served = std::async(std::launch::async, [&] { return daemon->Serve(); });
  EXPECT_EQ(Request(sock, "FRAME").reply, "still\n\n");
  daemon->Stop();
  ASSERT_EQ(served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(std::filesystem::exists(sock));
}

TEST(DaemonLock, ALiveDaemonsPathIsRefusedAndKeptUntilItEnds) {
  TempDir dir;
  std::string sock = dir.file("d.sock");
  auto live = newDaemon();
  ASSERT_EQ(live->Listen(sock), "");
  ino_t before = inode(sock);

  // Even when its socket file is gone (removed by hand), the lock says a daemon lives there.
  for (bool removed : {false, true}) {
    if (removed) ::unlink(sock.c_str());
    std::string err = newDaemon()->Listen(sock);
    EXPECT_EQ(err.rfind("listen " + sock + ": ", 0), 0u) << err;
    EXPECT_NE(err.find("another daemon is answering on it (it holds " + sock + ".lock)"), std::string::npos) << err;
    if (!removed) EXPECT_EQ(inode(sock), before) << "the live daemon's socket is left alone";
  }

  live.reset();  // ends as Stop and Serve would: the lock is let go
  auto next = newDaemon();
  EXPECT_EQ(next->Listen(sock), "");
}

TEST(DaemonLock, ASocketSomethingAnswersOnIsNeverTakenOver) {
  TempDir dir;
  std::string sock = dir.file("d.sock");
  int other = socketFileAt(sock, true);  // a program that takes no lock
  ino_t before = inode(sock);
  std::string err = newDaemon()->Listen(sock);
  EXPECT_NE(err.find("another daemon is answering on it"), std::string::npos) << err;
  EXPECT_EQ(inode(sock), before);
  ::close(other);
}

}  // namespace
}  // namespace tirn
