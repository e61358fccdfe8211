// Two server processes joined into one realm through a Redis server of the test's own: one
// lobby, watching across nodes, one owner per name, a node killed, Redis killed and back, one
// Hall of Fame written by both at once, and a Redis that answers slowly.
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <poll.h>

#include <condition_variable>
#include <deque>
#include <latch>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"
#include "e2e/raw_client.h"
#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Polls `cond` every 50 ms until it holds or `limit` passes.
template <typename F>
bool eventually(F cond, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!cond()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A redis-server of the test's own on a free port, its files in a folder of its own.
class RedisRun {
 public:
  RedisRun() : port_(freePort()) { Start(); }
  ~RedisRun() { Kill(); }

  void Start() {
    const std::string port = std::to_string(port_);
    std::vector<std::string> args = {"redis-server", "--port", port, "--bind", "127.0.0.1", "--save", "",
                                     "--appendonly", "no", "--dir", dir_.path()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, dir_.file("redis.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, dir_.file("redis.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawnp(&pid_, "redis-server", &fa, nullptr, argv.data(), ::environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_TRUE(eventually([&] { return Command({"PING"}) == "PONG"; })) << "redis-server did not answer";
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // One command on a connection of its own; the reply as text ("" for nil or no answer).
  std::string Command(const std::vector<std::string>& args) {
    redisContext* c = redisConnect("127.0.0.1", port_);
    if (!c || c->err) {
      if (c) redisFree(c);
      return "";
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(args.size()), argv.data(), lens.data()));
    std::string out;
    if (r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS)) out.assign(r->str, r->len);
    if (r && r->type == REDIS_REPLY_INTEGER) out = std::to_string(r->integer);
    if (r) freeReplyObject(r);
    redisFree(c);
    return out;
  }
  std::string Address() const { return "redis://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

 private:
  TempDir dir_;
  int port_;
  pid_t pid_ = -1;
};

// One node: telnet and web on free ports, saves in the folder the nodes share.
class Node {
 public:
  Node(const std::string& name, const std::string& realm, const std::string& saveDir, const TempDir& logs,
       std::vector<std::string> extra = {})
      : telnet_(freePort()), web_(freePort()), log_(logs.file(name + ".log")) {
    std::vector<std::string> args = {"-serve", "127.0.0.1:" + std::to_string(telnet_), "-webserve",
                                     "127.0.0.1:" + std::to_string(web_), "-savedir", saveDir, "-savedelay", "0",
                                     "-keeprecordings", "0", "-realm", realm, "-node", name};
    args.insert(args.end(), extra.begin(), extra.end());
    prog_.emplace(onQuietDungeon(args), "/dev/null", log_);
    EXPECT_TRUE(eventually([&] { return Log().find("web server listening on") != std::string::npos; }, 20s))
        << name << " did not start:\n"
        << Log();
  }
  int telnet() const { return telnet_; }
  int web() const { return web_; }
  std::string Log() const { return readFile(log_); }
  void Kill() { prog_->Signal(SIGKILL), prog_->Wait(); }
  json Health() { return json::parse(Get(web_, "/healthz").body, nullptr, false); }

 private:
  int telnet_, web_;
  std::string log_;
  std::optional<Program> prog_;
};

// A realm of two nodes, "a" and "b", over one Redis and one save folder.
struct Realm2 {
  explicit Realm2(const std::vector<std::string>& extra = {})
      : a("a", redis.Address(), dir.file("saves"), dir, extra), b("b", redis.Address(), dir.file("saves"), dir, extra) {}
  TempDir dir;
  RedisRun redis;
  Node a, b;
};

json parse(const WsMessage& m) { return json::parse(m.ok ? m.text() : "", nullptr, false); }

// A browser on a node, its game list read.
struct Browser {
  explicit Browser(int port) {
    EXPECT_EQ(ws.Connect(port), 101u);
    list = parse(ws.Read());
  }
  // Joins as `name`; the first answer (a frame, or an error).
  json Join(const std::string& name) {
    ws.Send(json{{"type", "join"}, {"name", name}}.dump());
    return parse(ws.Read());
  }
  json Key(const std::string& keys) {
    ws.Send(json{{"type", "key"}, {"keys", keys}}.dump());
    return parse(ws.Read());
  }
  WsClient ws;
  json list;
};

// The entry of `name` in a node's WebSocket game list, or null.
json listed(int port, const std::string& name) {
  Browser b(port);
  if (!b.list.is_object() || !b.list["games"].is_array()) return nullptr;
  for (const auto& g : b.list["games"]) {
    if (g.value("name", "") == name) return g;
  }
  return nullptr;
}

std::int64_t turnOf(const json& frame) {
  if (!frame.is_object() || !frame.contains("hud") || !frame["hud"].contains("turn")) return -1;
  return frame["hud"]["turn"].get<std::int64_t>();
}

TEST(Realm, AGameOnOneNodeIsListedWatchedAndItsNameRefusedOnTheOther) {
  Realm2 r;
  Browser alice(r.a.web());
  ASSERT_EQ(alice.Join("alice").value("type", ""), "frame") << r.a.Log();

  json entry;
  ASSERT_TRUE(eventually([&] { return (entry = listed(r.b.web(), "alice")) != nullptr; })) << r.b.Log();
  EXPECT_EQ(entry.value("node", ""), "a");
  EXPECT_EQ(entry.value("kind", ""), "web");
  // On its own node the game is listed with that node too.
  EXPECT_EQ(listed(r.a.web(), "alice").value("node", ""), "a");

  // The name is one across the realm, whatever the front end.
  Browser second(r.b.web());
  EXPECT_EQ(second.Join("alice"), json::parse(R"({"type":"error","message":"that name is already playing"})"));
  RawClient t;
  ASSERT_TRUE(t.Connect(r.b.telnet()));
  ASSERT_TRUE(t.WaitFor("adventurer: "));
  t.Send("alice\r\n");
  EXPECT_TRUE(t.WaitFor("Someone is playing under that name right now.")) << t.Got();

  // A browser watcher and a telnet watcher on node b see node a's player move.
  Browser watcher(r.b.web());
  watcher.ws.Send(json{{"type", "watch"}, {"name", "alice"}}.dump());
  RawClient tw;
  ASSERT_TRUE(tw.Connect(r.b.telnet()));
  ASSERT_TRUE(tw.WaitFor("adventurer: "));
  tw.Send("watch\r\n");
  ASSERT_TRUE(tw.WaitFor("Pick a letter to watch: ")) << tw.Got();
  const std::size_t at = tw.Got().find(") alice --");
  ASSERT_NE(at, std::string::npos) << tw.Got();
  EXPECT_NE(tw.Got().find("on a", at), std::string::npos) << tw.Got();
  tw.Send(std::string(1, tw.Got()[at - 1]));
  ASSERT_TRUE(tw.WaitFor("(press q to stop watching)"));
  // The newcomer's first screen comes without a move.
  const std::size_t from = tw.Got().size();
  EXPECT_TRUE(tw.WaitFor("XP: ", 10s, from)) << r.a.Log() << r.b.Log();
  json first = parse(watcher.ws.Read());
  ASSERT_TRUE(first.is_object()) << r.b.Log();

  // Moves on a, seen on b.
  json moved;
  for (int i = 0; i < 3; ++i) moved = alice.Key(".");
  const std::int64_t turn = turnOf(moved);
  ASSERT_GT(turn, 0);
  bool sawTurn = false;
  for (int i = 0; i < 10 && !sawTurn; ++i) {
    json f = parse(watcher.ws.Read(5000));
    if (!f.is_object()) break;
    sawTurn = turnOf(f) == turn;
  }
  EXPECT_TRUE(sawTurn) << "the browser watcher on b never saw alice's last move";
  const std::size_t before = tw.Got().size();
  alice.Key(".");
  EXPECT_TRUE(tw.WaitFor("XP: ", 10s, before)) << "the telnet watcher on b saw no new screen";
}

TEST(Realm, AKilledNodesPlayerResumesOnTheOtherFromTheSave) {
  Realm2 r;
  std::int64_t savedTurn = -1;
  {
    Browser alice(r.a.web());
    ASSERT_EQ(alice.Join("alice").value("type", ""), "frame");
    json f;
    for (int i = 0; i < 4; ++i) f = alice.Key(".");
    savedTurn = savedTurns(r.dir.file("saves/alice.json"));
    ASSERT_GT(savedTurn, 0);
    r.a.Kill();
  }
  // The claim outlives its node until it expires: at most 15 s.
  const auto killed = Clock::now();
  json joined;
  ASSERT_TRUE(eventually(
      [&] {
        Browser again(r.b.web());
        joined = again.Join("alice");
        return joined.value("type", "") == "frame";
      },
      20s))
      << joined.dump();
  EXPECT_LT(Clock::now() - killed, 17s);
  EXPECT_EQ(savedTurns(r.dir.file("saves/alice.json")), savedTurn);
  EXPECT_EQ(turnOf(joined), savedTurn);
}

TEST(Realm, PlayGoesOnWhileRedisIsAwayAndTheRealmRecoversWhenItIsBack) {
  Realm2 r;
  Browser alice(r.a.web());
  ASSERT_EQ(alice.Join("alice").value("type", ""), "frame");
  ASSERT_TRUE(eventually([&] { return listed(r.b.web(), "alice") != nullptr; }));

  r.redis.Kill();
  ASSERT_TRUE(eventually([&] { return r.a.Health()["realm"].value("redis", "") == "down"; })) << r.a.Log();
  EXPECT_EQ(r.a.Health()["realm"].value("node", ""), "a");
  // The game plays on.
  EXPECT_EQ(alice.Key(".").value("type", ""), "frame");
  // A new join cannot be checked against the realm: refused, on either front end.
  Browser bob(r.b.web());
  EXPECT_EQ(bob.Join("bob"), json::parse(R"({"type":"error","message":"the realm is unavailable, try again shortly"})"));
  RawClient t;
  ASSERT_TRUE(t.Connect(r.b.telnet()));
  ASSERT_TRUE(t.WaitFor("adventurer: "));
  t.Send("carol\r\n");
  EXPECT_TRUE(t.WaitFor("the realm is unavailable, try again shortly")) << t.Got();

  r.redis.Start();
  ASSERT_TRUE(eventually([&] { return r.b.Health()["realm"].value("redis", "") == "up"; }, 15s)) << r.b.Log();
  // a takes its game's keys up again: listed on b, and its name still its own.
  ASSERT_TRUE(eventually([&] { return listed(r.b.web(), "alice") != nullptr; }, 15s)) << r.a.Log();
  EXPECT_EQ(Browser(r.b.web()).Join("alice").value("message", ""), "that name is already playing");
  Browser bobAgain(r.b.web());
  EXPECT_EQ(bobAgain.Join("bob").value("type", ""), "frame");
  EXPECT_EQ(alice.Key(".").value("type", ""), "frame");
}

TEST(Realm, AClaimTakenOverByHandEndsTheGameSaved) {
  Realm2 r;
  Browser alice(r.a.web());
  ASSERT_EQ(alice.Join("alice").value("type", ""), "frame");
  alice.Key(".");
  ASSERT_EQ(r.redis.Command({"SET", "claim:alice", "someone-else"}), "OK");
  // Noticed at the next refresh (a third of the expiry): saved and told.
  json told;
  ASSERT_TRUE(eventually([&] {
    told = parse(alice.ws.Read(1000));
    return told.is_object() && told.value("type", "") == "error";
  }, 15s)) << r.a.Log();
  EXPECT_NE(told.value("message", "").find("played elsewhere"), std::string::npos) << told.dump();
  EXPECT_TRUE(alice.ws.WaitClosed());
  EXPECT_GT(savedTurns(r.dir.file("saves/alice.json")), 0);
  // The other owner's claim stays.
  EXPECT_EQ(r.redis.Command({"GET", "claim:alice"}), "someone-else");
}

TEST(Realm, FailedLoginsOnOneNodeLockTheAddressOutOnTheOther) {
  TempDir accounts;
  Realm2 r({"-accounts", accounts.file("accounts.json")});
  auto join = [](int port, const std::string& password) {
    Browser b(port);
    b.ws.Send(json{{"type", "join"}, {"name", "alice"}, {"password", password}}.dump());
    json answer = parse(b.ws.Read(20000));
    return answer.is_object() ? answer.value("type", "") == "frame" ? "played" : answer.value("message", "") : "";
  };
  ASSERT_EQ(join(r.a.web(), "right"), "played");  // registers the name
  // Five wrong guesses from this address on node a...
  for (int i = 0; i < 5; ++i) EXPECT_NE(join(r.a.web(), "wrong"), "played");
  // ...and node b refuses this address even the right password for a while.
  EXPECT_EQ(join(r.b.web(), "right"), "too many failed logins; try again in a few minutes") << r.b.Log();
}

TEST(Realm, AnUnreachableRedisStopsTheStartWithOneLine) {
  TempDir dir;
  Program p({"-webserve", "127.0.0.1:" + std::to_string(freePort()), "-savedir", dir.file("saves"), "-realm",
             "redis://127.0.0.1:" + std::to_string(freePort())},
            "/dev/null", dir.file("err"));
  EXPECT_EQ(p.Wait(15s), 2);
  EXPECT_NE(p.Err().find("cannot reach the realm's Redis at redis://127.0.0.1:"), std::string::npos) << p.Err();
}

// Sets an environment variable for the programs started while it lives (they inherit the
// test's environment), and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The names on a Hall of Fame as JSON (the board file, or the "/scores" answer).
std::multiset<std::string> boardNames(const std::string& text) {
  std::multiset<std::string> names;
  json rows = json::parse(text, nullptr, false);
  if (!rows.is_array()) return names;
  for (const auto& row : rows) {
    if (row.is_object()) names.insert(row.value("name", ""));
  }
  return names;
}

TEST(Realm, RunsEndingOnBothNodesAtOnceAllReachTheHallOfFame) {
  // The debug key spawns a monster beside the player: seven of them, then waiting, end a new
  // character's run within one message of keys.
  std::optional<Realm2> r;
  {
    ScopedEnv debug("TIRN_DEBUG", "1");
    r.emplace();
  }
  // Six players a node: twelve rows, within the fifteen the board keeps.
  constexpr int kPerNode = 6;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<Browser>> players;
  for (int i = 0; i < 2 * kPerNode; ++i) {
    const bool onA = i < kPerNode;
    names.push_back(std::string(onA ? "ann" : "bob") + std::to_string(i % kPerNode));
    players.push_back(std::make_unique<Browser>(onA ? r->a.web() : r->b.web()));
    ASSERT_EQ(players.back()->Join(names.back()).value("type", ""), "frame") << names.back();
  }

  // Every player sends its fatal keys at the same moment: the runs end, and their rows are
  // written, within a few milliseconds of one another on the two nodes.
  const std::string fatal = std::string(7, '~') + std::string(57, '.');
  std::latch ready(static_cast<std::ptrdiff_t>(players.size()));
  std::vector<json> ends(players.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < players.size(); ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      ends[i] = players[i]->Key(fatal);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < players.size(); ++i) {
    ASSERT_TRUE(ends[i].is_object()) << names[i];
    ASSERT_TRUE(ends[i]["state"].value("gameOver", false)) << names[i] << " still alive: " << ends[i]["hud"].dump();
  }

  const std::multiset<std::string> want(names.begin(), names.end());
  EXPECT_EQ(boardNames(readFile(r->dir.file("saves/scores.json"))), want);
  // Either node's Hall of Fame shows the one board.
  EXPECT_EQ(boardNames(Get(r->a.web(), "/scores").body), want);
  EXPECT_EQ(boardNames(Get(r->b.web(), "/scores").body), want);
}

// A TCP proxy on loopback in front of Redis that holds every reply back by `delay`: bytes
// to Redis pass at once, bytes from it are sent on `delay` after they arrived (each chunk
// delayed, not queued behind the one before, so a pipeline of replies stays a pipeline).
class SlowRedisProxy {
 public:
  SlowRedisProxy(int redisPort, std::chrono::milliseconds delay) : redisPort_(redisPort), delay_(delay) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "the proxy cannot listen";
      return;
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~SlowRedisProxy() {
    stop_ = true;
    // The accepting thread alone adds connections and their threads: once it has ended,
    // both lists stay as they are.
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& c : conns_) c->cv.notify_all();
    for (auto& t : threads_) t.join();
    for (auto& c : conns_) {
      ::close(c->client);
      ::close(c->redis);
    }
    if (listen_ >= 0) ::close(listen_);
  }
  std::string Address() const { return "redis://127.0.0.1:" + std::to_string(port_); }

 private:
  struct Conn {
    int client = -1, redis = -1;
    std::atomic<bool> closed{false};
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::pair<Clock::time_point, std::string>> replies;
  };

  bool done(const Conn& c) const { return stop_ || c.closed; }

  // Waits (a tenth of a second at most, so that a stop is seen) for `fd` to have bytes.
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 100) > 0;
  }

  static bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  void acceptLoop() {
    while (!stop_) {
      if (!readable(listen_)) continue;
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int redis = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<std::uint16_t>(redisPort_));
      if (::connect(redis, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        ::close(redis);
        continue;
      }
      auto& c = *conns_.emplace_back(std::make_unique<Conn>());
      c.client = client;
      c.redis = redis;
      threads_.emplace_back([this, &c] { toRedis(c); });
      threads_.emplace_back([this, &c] { fromRedis(c); });
      threads_.emplace_back([this, &c] { toClient(c); });
    }
  }

  void hangUp(Conn& c) {
    c.closed = true;
    ::shutdown(c.client, SHUT_RDWR);
    ::shutdown(c.redis, SHUT_RDWR);
    c.cv.notify_all();
  }

  void toRedis(Conn& c) {
    char buf[16384];
    while (!done(c)) {
      if (!readable(c.client)) continue;
      const ssize_t n = ::recv(c.client, buf, sizeof buf, 0);
      if (n <= 0 || !sendAll(c.redis, std::string(buf, static_cast<std::size_t>(n)))) break;
    }
    hangUp(c);
  }

  void fromRedis(Conn& c) {
    char buf[16384];
    while (!done(c)) {
      if (!readable(c.redis)) continue;
      const ssize_t n = ::recv(c.redis, buf, sizeof buf, 0);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(c.mu);
      c.replies.emplace_back(Clock::now() + delay_, std::string(buf, static_cast<std::size_t>(n)));
      c.cv.notify_all();
    }
    hangUp(c);
  }

  void toClient(Conn& c) {
    std::unique_lock<std::mutex> lock(c.mu);
    while (!done(c)) {
      if (c.replies.empty()) {
        c.cv.wait_for(lock, 100ms);
        continue;
      }
      const auto due = c.replies.front().first;
      if (Clock::now() < due) {
        c.cv.wait_until(lock, due);
        continue;
      }
      std::string bytes = std::move(c.replies.front().second);
      c.replies.pop_front();
      lock.unlock();
      const bool sent = sendAll(c.client, bytes);
      lock.lock();
      if (!sent) break;
    }
    lock.unlock();
    hangUp(c);
  }

  int redisPort_;
  std::chrono::milliseconds delay_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::vector<std::thread> threads_;  // three a connection
};

TEST(Realm, ASlowRedisSlowsJoinsButNeverAKey) {
  constexpr auto kDelay = 200ms;
  TempDir dir;
  RedisRun redis;
  SlowRedisProxy slow(redis.Port(), kDelay);
  Node a("a", slow.Address(), dir.file("saves"), dir);
  Node b("b", redis.Address(), dir.file("saves"), dir);

  // A join waits for its claim, so for Redis: slower, but it succeeds.
  Browser alice(a.web());
  const auto joinStart = Clock::now();
  ASSERT_EQ(alice.Join("alice").value("type", ""), "frame") << a.Log();
  EXPECT_GE(Clock::now() - joinStart, kDelay) << "the join did not go through the slow proxy";
  ASSERT_TRUE(eventually([&] { return listed(b.web(), "alice") != nullptr; })) << a.Log();

  // A watcher on b makes a publish every frame through the slow Redis on a's key path.
  Browser watcher(b.web());
  watcher.ws.Send(json{{"type", "watch"}, {"name", "alice"}}.dump());
  ASSERT_TRUE(parse(watcher.ws.Read()).is_object()) << b.Log();

  // Keys are answered at the game's pace, not Redis's: twenty of them take far less than
  // the twenty delays one Redis reply per key would add up to.
  constexpr int kKeys = 20;
  json last;
  const auto keysStart = Clock::now();
  for (int i = 0; i < kKeys; ++i) {
    last = alice.Key(".");
    ASSERT_EQ(last.value("type", ""), "frame") << "key " << i << ": " << last.dump();
  }
  const auto took = Clock::now() - keysStart;
  EXPECT_LT(took, kKeys * kDelay / 4) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                      << " ms for " << kKeys << " keys";

  // The frames still reach the remote watcher, a little later.
  const std::int64_t turn = turnOf(last);
  ASSERT_GT(turn, 0);
  bool sawTurn = false;
  for (int i = 0; i < 3 * kKeys && !sawTurn; ++i) {
    json f = parse(watcher.ws.Read(5000));
    if (!f.is_object()) break;
    sawTurn = turnOf(f) == turn;
  }
  EXPECT_TRUE(sawTurn) << "the watcher on b never saw alice's last move";

  // A second join on the slow node succeeds too.
  Browser bob(a.web());
  EXPECT_EQ(bob.Join("bob").value("type", ""), "frame") << a.Log();
}

}  // namespace
