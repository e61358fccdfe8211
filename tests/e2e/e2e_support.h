#pragma once
// Pieces the end-to-end tests share: a scratch folder, whole-file reads, a free loopback
// port and a run of the real program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace e2e {

// Server options that start every new game on a dungeon where a player who only waits meets
// nobody for hundreds of turns: on a random one a few waits end the run about one game in
// fifteen, which would end a test's game under it.
inline const std::vector<std::string> kQuietDungeon = {"-seed", "1"};

// A server's command line with the quiet dungeon added.
inline std::vector<std::string> onQuietDungeon(std::vector<std::string> args) {
  args.insert(args.end(), kQuietDungeon.begin(), kQuietDungeon.end());
  return args;
}

using namespace std::chrono_literals;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The turn counter ("Turns") of a save file, or -1 when there is none to read.
inline long long savedTurns(const std::string& path) {
  auto j = nlohmann::json::parse(readFile(path), nullptr, false);
  if (!j.is_object() || !j.contains("Turns") || !j["Turns"].is_number_integer()) return -1;
  return j["Turns"].get<long long>();
}

// A fresh folder under /tmp, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tirn-e2e-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A TCP port that was free a moment ago on every interface, for a server the test starts
// itself. It is taken below the kernel's range for the local ports of outgoing connections
// (32768 and up by default): a port from that range could meanwhile become the local end of
// some other test's client connection, and the server's listen would fail.
inline int freePort() {
  static std::mt19937 pick(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = 20000 + static_cast<int>(pick() % 12000);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// One run of the real program, standard input empty and standard output and error captured
// in files ("/dev/null" to drop one); ended with SIGTERM when the test is done with it.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath)
      : outPath_(outPath), errPath_(errPath) {
    std::vector<std::string> argv = {TIRN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, TIRN_BINARY, &fa, nullptr, cargv.data(), ::environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Program() { Stop(); }

  // The exit status, or -1 if the program did not end within the time.
  int Wait(std::chrono::milliseconds limit = 10s) {
    if (pid_ <= 0) return status_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(5ms);
    }
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Wait();
    }
  }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  pid_t Pid() const { return pid_; }
  std::string Out() const { return readFile(outPath_); }
  std::string Err() const { return readFile(errPath_); }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string outPath_, errPath_;
};

}  // namespace e2e
