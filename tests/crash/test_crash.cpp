// The servers killed with SIGKILL at random moments while a client plays: after every kill
// the save file must load, and hold every turn the server had promised to keep. Each server
// is started afresh on the save the last one left, so each round also resumes a save that
// was written under fire. TIRN_CRASH_KILLS sets the kills per server (default 100) and
// TIRN_CRASH_SEED the random moments, so that a failing round can be replayed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "e2e/web_client.h"
#include "game/files/save_file.h"
#include "game/files/scoreboard.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::int64_t envInt(const char* name, std::int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

// The random moments of one test: std::mt19937_64 is the same everywhere, and each draw is
// taken modulo a small range (a slight bias does no harm here).
class Moments {
 public:
  explicit Moments(const char* test) : rng_(static_cast<std::uint64_t>(envInt("TIRN_CRASH_SEED", 1)) ^ std::hash<std::string>{}(test)) {}
  int upTo(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n + 1)); }

 private:
  std::mt19937_64 rng_;
};

// Kills the process after a delay, from a thread of its own, while the test goes on playing.
class Killer {
 public:
  Killer(pid_t pid, std::chrono::milliseconds after)
      : thread_([this, pid, after] {
          std::this_thread::sleep_for(after);
          at_ = Clock::now();
          ::kill(pid, SIGKILL);
          done_ = true;
        }) {}
  ~Killer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const { return done_; }
  Clock::time_point At() const { return at_; }

 private:
  std::atomic<bool> done_{false};
  Clock::time_point at_{};
  std::thread thread_;
};

// What a killed server left behind: the game of its save, or no save at all. A save that
// does not load fails the test (and is moved aside by the loader, so the next round starts
// a new game rather than failing again).
struct Left {
  bool exists = false;
  bool loads = false;
  std::int64_t turns = -1;
  std::string error;
};

Left inspect(const std::string& save) {
  Left l;
  l.exists = fs::exists(save);
  if (!l.exists) return l;
  LoadResult r = LoadGame(save);
  l.loads = r.ok();
  l.error = r.Error;
  if (r.ok()) l.turns = r.Game->Turns();
  return l;
}

// The count of what the kills left, and the judge of each.
struct Tally {
  int kills = 0, unreadable = 0, stale = 0, deaths = 0, announced = 0;
  int endedInFlight = 0;  // no save left, with keys unanswered when the kill came
  int lostScores = 0;     // kills after which the board had fewer rows than finished runs
  std::int64_t turnsKept = 0;

  // Judges the save a kill left: `ended` when the client saw the run end (its save is
  // deleted then), `inFlight` when keys were unanswered (they may have ended it unseen),
  // `promised` the turns the save must hold at least (0: nothing promised) and `base` the
  // turns of the save the server started from. Returns the turns of the save now there.
  std::int64_t afterKill(const std::string& save, bool ended, bool inFlight, std::int64_t promised, std::int64_t base) {
    ++kills;
    Left left = inspect(save);
    if (ended) {
      ++deaths;
      EXPECT_FALSE(left.exists) << "a finished run keeps its save";
      return 0;
    }
    if (!left.exists && inFlight) {
      ++endedInFlight;
      return 0;
    }
    if (left.exists && !left.loads) {
      ++unreadable;
      ADD_FAILURE() << left.error;
    }
    if (promised > 0 && left.turns < promised) {
      ++stale;
      ADD_FAILURE() << "the save holds " << left.turns << " turns; " << promised << " were promised";
    }
    turnsKept += std::max<std::int64_t>(left.turns - base, 0);
    return left.loads ? left.turns : 0;
  }

  // Every run seen to end was entered on the shared board before its end was shown, so the
  // board (which a kill may also catch mid-write) holds at least that many rows, up to 15.
  void checkBoard(const std::string& board) {
    const std::size_t rows = LoadScoreboard(board).size();
    const std::size_t owed = std::min<std::size_t>(static_cast<std::size_t>(deaths), kScoreboardRows);
    if (rows < owed) {
      ++lostScores;
      ADD_FAILURE() << "the board holds " << rows << " rows after " << deaths << " finished runs";
    }
  }

  void print(const char* server) const {
    std::cout << server << ": " << kills << " kills, " << unreadable << " unreadable saves, " << stale
              << " saves older than promised, " << deaths << " runs ended by death (and " << endedInFlight
              << " perhaps, unanswered), " << turnsKept << " turns kept, " << announced << " announced saves, " << lostScores
              << " boards short of a finished run\n";
  }
};

// A blocking socket with a read time-out.
class Socket {
 public:
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connectUnix(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && timeOut();
  }
  bool connectTCP(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && timeOut();
  }
  bool send(const std::string& s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
  // Reads until `tail` has arrived; false when the peer closed or went silent first. What was
  // read up to and including the tail is appended to `seen`.
  bool readUntil(const std::string& tail, std::string& seen) {
    for (;;) {
      auto at = buf_.find(tail);
      if (at != std::string::npos) {
        seen.append(buf_, 0, at + tail.size());
        buf_.erase(0, at + tail.size());
        return true;
      }
      char tmp[8192];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }

 private:
  bool timeOut() {
    timeval tv{10, 0};
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
  }
  int fd_ = -1;
  std::string buf_;
};

template <class Ready>
bool waitFor(Ready ready, std::chrono::milliseconds limit = 20s) {
  auto deadline = Clock::now() + limit;
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

int kills() { return static_cast<int>(envInt("TIRN_CRASH_KILLS", 100)); }

// The daemon saves every request before it answers, so every answered wait is on disk. The
// client only waits ('.' always ends one turn), so the turn count it expects is exact.
TEST(Crash, DaemonKeepsEveryAnsweredTurn) {
  e2e::TempDir dir;
  const std::string sock = dir.file("d.sock"), save = dir.file("d.json");
  const std::string marker("\n\0TIRN-END\0\n", 12);
  Moments moments("daemon");
  Tally tally;
  std::int64_t base = 0;  // the turns of the save the next daemon resumes
  for (int round = 0; round < kills(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(sock);
    e2e::Program daemon({"-botserve", sock, "-botsave", save}, "/dev/null", dir.file("d.err"));
    Socket conn;
    ASSERT_TRUE(waitFor([&] { return Socket().connectUnix(sock); })) << e2e::readFile(dir.file("d.err"));
    ASSERT_TRUE(conn.connectUnix(sock));
    Killer killer(daemon.Pid(), std::chrono::milliseconds(moments.upTo(120)));
    std::int64_t answered = 0;
    bool died = false, inFlight = false;
    while (!killer.Done() && !died) {
      const int waits = 1 + moments.upTo(4);
      std::string frame;
      inFlight = true;
      if (!conn.send("KEY " + std::string(static_cast<std::size_t>(waits), '.') + "\n") || !conn.readUntil(marker, frame)) break;
      inFlight = false;
      died = frame.find("You die") != std::string::npos;
      if (!died) answered += waits;
    }
    killer.Join();
    daemon.Wait();
    base = tally.afterKill(save, died, inFlight, answered > 0 ? base + answered : 0, base);
  }
  tally.print("daemon");
}

// The web server saves a player's keys at most once per -savedelay; after a kill its save
// must hold every frame the player received more than that delay (and the writer's tick
// and a margin for a loaded machine) before the kill.
TEST(Crash, WebServerSaveIsNoOlderThanTheSaveDelay) {
  e2e::TempDir dir;
  const std::string saves = dir.file("saves"), save = saves + "/crash.json";
  constexpr auto kDelay = 200ms;
  constexpr auto kPromise = kDelay + 100ms /* the writer's tick */ + 400ms /* margin */;
  Moments moments("web");
  Tally tally;
  std::int64_t base = 0;
  for (int round = 0; round < kills(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int port = e2e::freePort();
    const std::string log = dir.file("web.log");
    e2e::Program server({"-webserve", "127.0.0.1:" + std::to_string(port), "-savedir", saves, "-savedelay", "200ms"},
                        "/dev/null", log);
    ASSERT_TRUE(waitFor([&] { return e2e::readFile(log).find("web server listening on") != std::string::npos; }))
        << e2e::readFile(log);
    e2e::WsClient ws;
    ASSERT_EQ(ws.Connect(port), 101u);
    ws.Read();  // the lobby
    // The kill falls anywhere in the first second of play: inside and beyond the delay.
    Killer killer(server.Pid(), std::chrono::milliseconds(moments.upTo(1000)));
    struct Seen {
      Clock::time_point at;
      std::int64_t turn;
    };
    std::vector<Seen> frames;
    bool over = false, inFlight = false;
    static const char* const kMoves[] = {"h", "j", "k", "l", "y", "u", "b", "n", ".", "..", "hh", "jl"};
    std::string message = R"({"type":"join","name":"crash"})";
    while (!killer.Done() && !over) {
      inFlight = true;
      if (!ws.Send(message)) break;
      e2e::WsMessage m = ws.Read(5000);
      if (!m.ok) break;
      inFlight = false;
      auto frame = nlohmann::json::parse(m.text(), nullptr, false);
      if (!frame.is_object() || !frame.contains("hud")) continue;
      over = frame["state"]["gameOver"].get<bool>() || frame["state"]["victory"].get<bool>();
      frames.push_back({Clock::now(), frame["hud"]["turn"].get<std::int64_t>()});
      message = std::string(R"({"type":"key","keys":")") + kMoves[moments.upTo(11)] + "\"}";
    }
    killer.Join();
    server.Wait();
    std::int64_t promised = 0;  // the newest turn received early enough to be on disk
    for (const Seen& f : frames) {
      if (f.at + kPromise <= killer.At()) promised = std::max(promised, f.turn);
    }
    base = tally.afterKill(save, over, inFlight, promised, base);
    tally.checkBoard(saves + "/scores.json");
  }
  tally.print("web server");
}

// A telnet game is written when the player saves ('S') or hangs up, so a kill must never
// cost a save that "Game saved." announced, nor leave one that does not load. The client
// waits and saves at random moments, logging straight back in after each save.
TEST(Crash, TelnetServerKeepsEveryAnnouncedSave) {
  e2e::TempDir dir;
  const std::string saves = dir.file("saves"), save = saves + "/crash.json";
  Moments moments("telnet");
  Tally tally;
  std::int64_t kept = 0;  // turns of the newest announced save
  for (int round = 0; round < kills(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int port = e2e::freePort();
    const std::string log = dir.file("telnet.log");
    e2e::Program server({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", saves}, "/dev/null", log);
    ASSERT_TRUE(waitFor([&] { return Socket().connectTCP(port); })) << e2e::readFile(log);
    Killer killer(server.Pid(), std::chrono::milliseconds(moments.upTo(400)));
    bool died = false, inFlight = false;
    while (!killer.Done() && !died) {
      Socket conn;
      std::string seen;
      if (!conn.connectTCP(port) || !conn.readUntil("spectate.", seen)) break;
      const bool resuming = fs::exists(save);
      if (!conn.send("crash\r\n")) break;
      // A new game shows its introduction first, which takes one key.
      std::string keys = resuming ? "" : " ";
      const int waits = moments.upTo(30);
      keys += std::string(static_cast<std::size_t>(waits), '.') + "S";
      inFlight = true;
      if (!conn.send(keys) || !conn.readUntil("Goodbye.", seen)) break;
      inFlight = false;
      died = seen.find("die...") != std::string::npos;
      if (seen.find("Game saved.") != std::string::npos) {
        kept = e2e::savedTurns(save);
        ++tally.announced;
      }
    }
    killer.Join();
    server.Wait();
    kept = tally.afterKill(save, died, inFlight, kept, kept);
    tally.checkBoard(saves + "/scores.json");
  }
  tally.print("telnet server");
}

}  // namespace
}  // namespace tirn
