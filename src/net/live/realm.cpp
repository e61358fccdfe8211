#include "net/live/realm.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "net/live/player_files.h"
#include "net/live/redis_asio.h"
#include "util/logger.h"
#include "util/thread_name.h"

namespace tirn {

namespace asio = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;
using ReplyFn = RedisReplyFn;

std::int64_t unixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A claim's value: the node's name and a token of this claim, so that the node's own later
// claim of the same name (after a restart) is not taken for this one.
std::string claimValue(const std::string& node) {
  static std::mutex mu;
  static std::mt19937_64 gen(std::random_device{}());
  std::uint64_t token;
  {
    std::lock_guard<std::mutex> lock(mu);
    token = gen();
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(token));
  return node + "/" + hex;
}

std::string claimKey(const std::string& name) { return "claim:" + sanitizeName(name); }

// Refreshes a claim that is still ours: 1, or 0 when its value is someone else's (or gone).
constexpr const char* kRefreshScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('PEXPIRE', KEYS[1], ARGV[2]) end return 0";
// Takes a claim back after Redis was away: ours or free is (re)set; 0 when another holds it.
constexpr const char* kRetakeScript =
    "local v = redis.call('GET', KEYS[1]) if v == false or v == ARGV[1] then "
    "redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2]) return 1 end return 0";
// Deletes a claim only while it is ours.
constexpr const char* kReleaseScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";

// Connection attempts are spaced from this up to kMaxBackoff, doubling.
constexpr std::chrono::milliseconds kMinBackoff{250};
constexpr std::chrono::milliseconds kMaxBackoff{5000};
// A connection that is not answering after this is given up and tried again.
constexpr std::chrono::milliseconds kConnectLimit{3000};
// Frames handed to Redis but not yet written out, beyond which a relay drops frames.
constexpr int kMaxPendingPublishes = 4096;

}  // namespace


struct Realm::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(RealmConfig c) : cfg(std::move(c)), work(asio::make_work_guard(io)), tickTimer(io), retryTimer(io) {}

  RealmConfig cfg;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::thread thread;
  asio::steady_timer tickTimer, retryTimer;

  // ---- realm thread only ----
  redisAsyncContext* cmd = nullptr;  // commands
  redisAsyncContext* sub = nullptr;  // subscriptions
  bool cmdReady = false, subReady = false;
  bool up = false;
  std::uint64_t generation = 0;  // of the current pair of connections
  std::chrono::milliseconds backoff = kMinBackoff;
  std::uint64_t ticks = 0;

  struct Owned {
    std::string value;
    GameKind kind = GameKind::Telnet;
    std::weak_ptr<Hub> hub;
    bool lost = false;
    Hub::Unsubscribe relayJSON, relayText;
    // Counts the asks for this game's frames. A publish that reached nobody stops the relay
    // only when no ask came after it was sent: the asker may not have been subscribed yet.
    std::uint64_t asks = 0;
  };
  std::map<std::string, Owned> owned;
  std::map<std::string, std::string> releases;  // claim key -> value, to delete once Redis is back
  std::set<std::string> remoteSubscribed;        // names whose channels `sub` carries

  // ---- any thread ----
  std::atomic<bool> connected{false};
  std::atomic<int> pendingPublishes{0};
  std::atomic<std::uint64_t> badMessages{0};

  std::mutex startMu;
  std::condition_variable startCv;
  bool startDone = false;
  std::string startError;

  mutable std::mutex snapMu;
  std::vector<RemoteGame> snapshot;

  std::mutex remoteMu;
  std::map<std::string, std::shared_ptr<Hub>> remote;  // other nodes' games watched here

  std::mutex lostMu;  // held while a lost-claim action runs, so Release waits for it
  std::map<std::string, std::pair<std::weak_ptr<Hub>, std::function<void()>>> lostFns;

  // -------------------------------------------------------------------------------------

  void run() {
    NameThisThread("realm");
    io.run();
  }

  void command(redisAsyncContext* ac, const std::vector<std::string>& args, ReplyFn fn) {
    if (!ac) {
      if (fn) fn(nullptr);
      return;
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    auto* priv = new ReplyFn(std::move(fn));
    if (redisAsyncCommandArgv(ac, CallRedisReplyFn, priv, static_cast<int>(args.size()), argv.data(), lens.data()) != REDIS_OK) {
      std::unique_ptr<ReplyFn> owned(priv);
      if (*owned) (*owned)(nullptr);
    }
  }
  void command(const std::vector<std::string>& args, ReplyFn fn = {}) { command(cmd, args, std::move(fn)); }

  // ---- connections ----

  static void onConnect(const redisAsyncContext* ac, int status) {
    auto* self = static_cast<Impl*>(ac->data);
    if (status == REDIS_OK) return;
    // hiredis frees a context whose connection failed once this returns. One the realm let
    // go already is no news.
    if (self->forget(ac)) self->failed(ac->errstr ? ac->errstr : "connection failed");
  }

  static void onDisconnect(const redisAsyncContext* ac, int) {
    auto* self = static_cast<Impl*>(ac->data);
    if (self->forget(ac)) self->failed(ac->errstr && *ac->errstr ? ac->errstr : "connection closed");
  }

  // True when `ac` was one of the current connections.
  bool forget(const redisAsyncContext* ac) {
    if (ac == cmd) return cmd = nullptr, true;
    if (ac == sub) return sub = nullptr, true;
    return false;
  }

  redisAsyncContext* open() {
    redisAsyncContext* ac = cfg.address.unixPath.empty() ? redisAsyncConnect(cfg.address.host.c_str(), cfg.address.port)
                                                          : redisAsyncConnectUnix(cfg.address.unixPath.c_str());
    if (!ac) return nullptr;
    if (ac->err) {
      lastError = ac->errstr;
      redisAsyncFree(ac);
      return nullptr;
    }
    ac->data = this;
    AttachRedisToAsio(io, ac);
    redisAsyncSetConnectCallback(ac, onConnect);
    redisAsyncSetDisconnectCallback(ac, onDisconnect);
    return ac;
  }
  std::string lastError;

  void connect() {
    ++generation;
    cmdReady = subReady = false;
    lastError.clear();
    cmd = open();
    sub = cmd ? open() : nullptr;
    if (!cmd || !sub) return failed(lastError.empty() ? "cannot open a connection" : lastError);
    const std::uint64_t gen = generation;
    if (!cfg.password.empty()) {
      for (redisAsyncContext* ac : {cmd, sub}) {
        command(ac, {"AUTH", cfg.password}, [this, gen](redisReply* r) {
          if (gen != generation || !r) return;
          if (r->type == REDIS_REPLY_ERROR) failed(std::string("AUTH refused: ") + r->str);
        });
      }
    }
    command(cmd, {"PING"}, [this, gen](redisReply* r) {
      if (gen != generation || !r || r->type == REDIS_REPLY_ERROR) return;
      cmdReady = true;
      maybeUp();
    });
    subscribe({"node:" + cfg.node});
    // The node's own channel confirms the subscriber; the other channels follow it.
    for (const auto& name : remoteSubscribed) subscribe({"frames:" + name, "text:" + name});
    retryTimer.expires_after(kConnectLimit);
    retryTimer.async_wait([this, gen](boost::system::error_code ec) {
      if (ec || gen != generation || up) return;
      failed("no answer within " + std::to_string(kConnectLimit.count()) + " ms");
    });
  }

  // Drops both connections (whatever is left of them) and tries again after the backoff.
  void failed(const std::string& why) {
    const bool wasUp = up;
    up = cmdReady = subReady = false;
    connected = false;
    ++generation;
    // Freeing a context runs its callbacks; the generation above makes them no-ops. It is
    // freed now, while it is surely alive: hiredis may let it go on its own at its next
    // event. (Called from one of its own callbacks, hiredis frees it once that returns.)
    if (redisAsyncContext* c = std::exchange(cmd, nullptr)) redisAsyncFree(c);
    if (redisAsyncContext* s = std::exchange(sub, nullptr)) redisAsyncFree(s);
    {
      std::lock_guard<std::mutex> lock(startMu);
      if (!startDone) {
        startDone = true;
        startError = why;
        startCv.notify_all();
        return;  // Start reports it; no retry for a realm that never came up
      }
    }
    if (wasUp) {
      LogF("realm: lost Redis at %s (%s); games play on, joins wait for it", cfg.address.Text().c_str(), why.c_str());
      dropRemoteWatchers();
      for (auto& [name, o] : owned) stopRelays(o);
    }
    const std::uint64_t gen = generation;
    retryTimer.expires_after(backoff);
    backoff = std::min(backoff * 2, kMaxBackoff);
    retryTimer.async_wait([this, gen](boost::system::error_code ec) {
      if (ec || gen != generation) return;
      connect();
    });
  }

  void maybeUp() {
    if (up || !cmdReady || !subReady) return;
    up = true;
    connected = true;
    backoff = kMinBackoff;
    retryTimer.cancel();
    bool first;
    {
      std::lock_guard<std::mutex> lock(startMu);
      first = !startDone;
      startDone = true;
      startCv.notify_all();
    }
    LogF(first ? "realm: node %s joined through Redis at %s" : "realm: node %s reconnected to Redis at %s",
         cfg.node.c_str(), cfg.address.Text().c_str());
    if (!first) retake();
    tick();
  }

  // After Redis was away: each live game takes its claim again, and names that ended in the
  // meantime give theirs back.
  void retake() {
    for (auto& [key, value] : releases) command({"EVAL", kReleaseScript, "1", key, value});
    releases.clear();
    for (auto& [name, o] : owned) {
      if (o.lost) continue;
      command({"EVAL", kRetakeScript, "1", claimKey(name), o.value, std::to_string(cfg.claimTTL.count())},
              [this, name](redisReply* r) {
                if (r && r->type == REDIS_REPLY_INTEGER && r->integer == 0) lose(name);
              });
    }
  }

  // ---- owned games ----

  void lose(const std::string& name) {
    auto it = owned.find(name);
    if (it == owned.end() || it->second.lost) return;
    it->second.lost = true;
    stopRelays(it->second);
    LogF("realm: the claim of %s is no longer this node's; ending the game", name.c_str());
    std::lock_guard<std::mutex> lock(lostMu);
    auto f = lostFns.find(name);
    if (f == lostFns.end()) return;
    auto fn = std::move(f->second.second);
    lostFns.erase(f);
    if (fn) fn();
  }

  void stopRelays(Owned& o) {
    if (auto u = std::exchange(o.relayJSON, nullptr)) u();
    if (auto u = std::exchange(o.relayText, nullptr)) u();
  }

  // The frames of `name` go to Redis while its channel has subscribers.
  class RelaySink final : public FrameSink {
   public:
    RelaySink(std::weak_ptr<Impl> impl, std::string name, bool json)
        : impl_(std::move(impl)), name_(std::move(name)), json_(json) {}
    void Send(Frame frame, Done done) override {
      auto impl = impl_.lock();
      // Redis being slow never slows the hub: past the limit frames are dropped here.
      if (impl && impl->pendingPublishes.load() < kMaxPendingPublishes) {
        ++impl->pendingPublishes;
        asio::post(impl->io, [impl, name = name_, json = json_, frame] { impl->publish(name, json, frame); });
      }
      done(true);
    }

   private:
    std::weak_ptr<Impl> impl_;
    std::string name_;
    bool json_;
  };

  void publish(const std::string& name, bool json, const FrameSink::Frame& frame) {
    --pendingPublishes;
    if (!up) return;
    auto sent = owned.find(name);
    const std::uint64_t asksWhenSent = sent == owned.end() ? 0 : sent->second.asks;
    command({"PUBLISH", (json ? "frames:" : "text:") + name, *frame}, [this, name, json, asksWhenSent](redisReply* r) {
      if (!r || r->type != REDIS_REPLY_INTEGER || r->integer > 0) return;
      auto it = owned.find(name);
      if (it == owned.end() || it->second.asks != asksWhenSent) return;
      // Nobody listens any longer: the relay stops until asked again.
      if (auto u = std::exchange(json ? it->second.relayJSON : it->second.relayText, nullptr)) u();
    });
  }

  // Relays the game's frames of one kind to its channel; `fresh` (an ask) also sends the
  // current frame again when the relay already runs.
  void startRelay(const std::string& name, bool json, bool fresh) {
    auto it = owned.find(name);
    if (it == owned.end() || it->second.lost || !up) return;
    Hub::Unsubscribe& relay = json ? it->second.relayJSON : it->second.relayText;
    if (relay && !fresh) return;
    std::shared_ptr<Hub> hub = it->second.hub.lock();
    if (!hub) return;
    // An ask while the relay runs comes from a newcomer, who may have missed every frame sent
    // so far (they reach only subscribers): subscribing afresh sends the current one again.
    if (auto u = std::exchange(relay, nullptr)) u();
    auto sink = std::make_shared<RelaySink>(weak_from_this(), name, json);
    // The hub hands over its last frame (or has one made) at once: the newcomer's first.
    relay = json ? hub->SubscribeJSON(sink) : hub->Subscribe(sink);
  }

  void tick() {
    if (!up) return;
    ++ticks;
    const std::int64_t now = unixMillis();
    const auto steadyNow = Clock::now();
    const std::string ttl = std::to_string(cfg.claimTTL.count());
    const std::string expires = std::to_string(now + cfg.claimTTL.count());
    // Claims are checked about three times per expiry; summaries every tick.
    const auto ticksPerClaim = std::max<std::int64_t>(1, cfg.claimTTL.count() / 3 / std::max<std::int64_t>(1, cfg.tick.count()));
    const bool refreshClaims = ticks % static_cast<std::uint64_t>(ticksPerClaim) == 0;
    std::vector<std::string> numsub = {"PUBSUB", "NUMSUB"};
    std::map<std::string, std::uint64_t> asksWhenSent;
    for (auto it = owned.begin(); it != owned.end(); ++it) {
      const std::string& name = it->first;
      Owned& o = it->second;
      std::shared_ptr<Hub> hub = o.hub.lock();
      if (o.lost || !hub) continue;
      publishSummary(name, o, *hub, now, steadyNow);
      command({"ZADD", "games", expires, name});
      if (refreshClaims) {
        command({"EVAL", kRefreshScript, "1", claimKey(name), o.value, ttl}, [this, name](redisReply* r) {
          if (r && r->type == REDIS_REPLY_INTEGER && r->integer == 0) lose(name);
        });
      }
      numsub.push_back("frames:" + name);
      numsub.push_back("text:" + name);
      asksWhenSent[name] = o.asks;
    }
    if (numsub.size() > 2) {
      command(numsub, [this, asksWhenSent = std::move(asksWhenSent)](redisReply* r) {
        if (!r || r->type != REDIS_REPLY_ARRAY) return;
        for (std::size_t i = 0; i + 1 < r->elements; i += 2) {
          const std::string channel(r->element[i]->str, r->element[i]->len);
          const bool json = channel.rfind("frames:", 0) == 0;
          const std::string name = channel.substr(json ? 7 : 5);
          if (r->element[i + 1]->integer > 0) {
            startRelay(name, json, false);
          } else if (auto it = owned.find(name); it != owned.end()) {
            // An ask since the count was taken: its asker may have subscribed after it.
            auto sent = asksWhenSent.find(name);
            if (sent == asksWhenSent.end() || it->second.asks != sent->second) continue;
            if (auto u = std::exchange(json ? it->second.relayJSON : it->second.relayText, nullptr)) u();
          }
        }
      });
    }
    refreshLobby(now);
    pruneRemote();
    const std::uint64_t gen = generation;
    tickTimer.expires_after(cfg.tick);
    tickTimer.async_wait([this, gen](boost::system::error_code ec) {
      if (!ec && gen == generation) tick();
    });
  }

  void publishSummary(const std::string& name, const Owned& o, Hub& hub, std::int64_t nowMs, Clock::time_point steadyNow) {
    const Hub::GameStatus s = hub.Status();
    const auto sinceKey = std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow - s.lastKey).count();
    // The relays are not spectators of their own.
    std::size_t watchers = hub.WatcherCount(false) + hub.WatcherCount(true);
    watchers -= std::min<std::size_t>(watchers, (o.relayJSON ? 1 : 0) + (o.relayText ? 1 : 0));
    command({"SET", "game:" + name, RealmGameJSON(name, cfg.node, o.kind, s.depth, s.turn, nowMs - sinceKey, watchers),
             "PX", std::to_string(cfg.claimTTL.count())});
  }

  void refreshLobby(std::int64_t now) {
    command({"ZREMRANGEBYSCORE", "games", "-inf", std::to_string(now)});
    command({"ZRANGEBYSCORE", "games", std::to_string(now), "+inf"}, [this](redisReply* r) {
      if (!r || r->type != REDIS_REPLY_ARRAY) return;
      if (r->elements == 0) {
        std::lock_guard<std::mutex> lock(snapMu);
        snapshot.clear();
        return;
      }
      std::vector<std::string> mget = {"MGET"};
      for (std::size_t i = 0; i < r->elements; ++i) mget.push_back("game:" + std::string(r->element[i]->str, r->element[i]->len));
      command(mget, [this](redisReply* m) {
        if (!m || m->type != REDIS_REPLY_ARRAY) return;
        const std::int64_t at = unixMillis();
        std::vector<RemoteGame> games;
        for (std::size_t i = 0; i < m->elements; ++i) {
          if (m->element[i]->type != REDIS_REPLY_STRING) continue;  // expired since
          auto g = ParseRealmGame(std::string(m->element[i]->str, m->element[i]->len), at);
          if (!g) {
            ++badMessages;
            continue;
          }
          if (g->node != cfg.node) games.push_back(std::move(*g));
        }
        std::lock_guard<std::mutex> lock(snapMu);
        snapshot = std::move(games);
      });
    });
  }

  // ---- other nodes' games watched here ----

  void subscribe(const std::vector<std::string>& channels) {
    if (!sub) return;
    std::vector<std::string> args = {"SUBSCRIBE"};
    args.insert(args.end(), channels.begin(), channels.end());
    std::vector<const char*> argv;
    std::vector<std::size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    // One callback for every message of these channels, kept by hiredis until they end.
    redisAsyncCommandArgv(sub, onMessage, this, static_cast<int>(args.size()), argv.data(), lens.data());
  }

  static void onMessage(redisAsyncContext* ac, void* r, void* priv) {
    auto* self = static_cast<Impl*>(priv);
    if (!r || ac != self->sub) return;
    self->message(static_cast<redisReply*>(r));
  }

  void message(redisReply* r) {
    if (r->type != REDIS_REPLY_ARRAY || r->elements < 3 || r->element[0]->type != REDIS_REPLY_STRING ||
        r->element[1]->type != REDIS_REPLY_STRING) {
      ++badMessages;
      return;
    }
    const std::string kind(r->element[0]->str, r->element[0]->len);
    const std::string channel(r->element[1]->str, r->element[1]->len);
    if (kind == "subscribe") {
      if (channel == "node:" + cfg.node) {
        subReady = true;
        maybeUp();
      } else if (channel.rfind("frames:", 0) == 0) {
        askOwner(channel.substr(7));
      }
      return;
    }
    if (kind != "message") return;  // unsubscribe confirmations
    if (r->element[2]->type != REDIS_REPLY_STRING) {
      ++badMessages;
      return;
    }
    std::string payload(r->element[2]->str, r->element[2]->len);
    if (channel == "node:" + cfg.node) {
      // Another node has spectators for one of this node's games and asks for its frames.
      if (owned.count(payload) == 0) {
        ++badMessages;
        return;
      }
      ++owned[payload].asks;
      startRelay(payload, true, true);
      startRelay(payload, false, true);
      return;
    }
    const bool json = channel.rfind("frames:", 0) == 0;
    if (!json && channel.rfind("text:", 0) != 0) {
      ++badMessages;
      return;
    }
    if (json && (payload.empty() || payload.front() != '{')) {
      ++badMessages;
      return;
    }
    std::shared_ptr<Hub> hub;
    {
      std::lock_guard<std::mutex> lock(remoteMu);
      auto it = remote.find(channel.substr(json ? 7 : 5));
      if (it != remote.end()) hub = it->second;
    }
    if (!hub) return;
    if (json) {
      hub->WriteJSON(std::make_shared<const std::string>(std::move(payload)));
    } else {
      hub->Write(payload);
    }
  }

  void askOwner(const std::string& name) {
    std::string owner;
    {
      std::lock_guard<std::mutex> lock(snapMu);
      for (const auto& g : snapshot) {
        if (g.name == name) owner = g.node;
      }
    }
    if (!owner.empty()) command({"PUBLISH", "node:" + owner, name});
  }

  void watchRemote(const std::string& name) {
    if (!up || remoteSubscribed.count(name)) return;
    remoteSubscribed.insert(name);
    subscribe({"frames:" + name, "text:" + name});
  }

  // Channels nobody here watches any longer are left.
  void pruneRemote() {
    std::vector<std::string> gone;
    {
      std::lock_guard<std::mutex> lock(remoteMu);
      for (auto it = remote.begin(); it != remote.end();) {
        if (it->second->WatcherCount(false) + it->second->WatcherCount(true) == 0) {
          gone.push_back(it->first);
          it = remote.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& name : gone) {
      if (remoteSubscribed.erase(name) && sub) {
        const std::string a = "UNSUBSCRIBE", f = "frames:" + name, t = "text:" + name;
        const char* argv[] = {a.c_str(), f.c_str(), t.c_str()};
        const std::size_t lens[] = {a.size(), f.size(), t.size()};
        redisAsyncCommandArgv(sub, nullptr, nullptr, 3, argv, lens);
      }
    }
  }

  // Redis went away: spectators of other nodes' games are told, then let go.
  void dropRemoteWatchers() {
    std::map<std::string, std::shared_ptr<Hub>> hubs;
    {
      std::lock_guard<std::mutex> lock(remoteMu);
      hubs.swap(remote);
    }
    remoteSubscribed.clear();
    if (hubs.empty()) return;
    for (auto& [name, hub] : hubs) {
      hub->Write("\r\n\r\n  The realm is unavailable: this game can no longer be watched from here.\r\n");
      hub->WriteJSON(std::string(R"({"type":"error","message":")") + kRealmUnavailable + "\"}");
    }
    // A moment for the message to go out before the connections close.
    auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(500));
    timer->async_wait([timer, hubs](boost::system::error_code) {
      for (auto& [name, hub] : hubs) hub->DropAll();
    });
  }
};

// ---------------------------------------------------------------------------------------

std::shared_ptr<Realm> Realm::Start(RealmConfig cfg, std::string& why) {
  std::shared_ptr<Realm> realm(new Realm());
  realm->impl_ = std::make_shared<Impl>(std::move(cfg));
  Impl& impl = *realm->impl_;
  impl.thread = std::thread([&impl] { impl.run(); });
  asio::post(impl.io, [&impl] { impl.connect(); });
  std::unique_lock<std::mutex> lock(impl.startMu);
  impl.startCv.wait_for(lock, kConnectLimit + std::chrono::milliseconds(500), [&impl] { return impl.startDone; });
  if (!impl.startDone || !impl.startError.empty()) {
    why = "cannot reach the realm's Redis at " + impl.cfg.address.Text() + ": " +
          (impl.startDone ? impl.startError : std::string("no answer"));
    return nullptr;
  }
  return realm;
}

Realm::~Realm() {
  if (!impl_) return;
  Impl& impl = *impl_;
  asio::post(impl.io, [&impl] {
    ++impl.generation;
    impl.tickTimer.cancel();
    impl.retryTimer.cancel();
    if (auto* c = std::exchange(impl.cmd, nullptr)) redisAsyncFree(c);
    if (auto* s = std::exchange(impl.sub, nullptr)) redisAsyncFree(s);
    impl.work.reset();
    impl.io.stop();
  });
  if (impl.thread.joinable()) impl.thread.join();
}

namespace {

// Adds one to a count, giving a new count its expiry.
constexpr const char* kCountScript =
    "local n = redis.call('INCR', KEYS[1]) if n == 1 then redis.call('PEXPIRE', KEYS[1], ARGV[1]) end return n";

class RealmFailureCounts final : public SharedFailureCounts {
 public:
  explicit RealmFailureCounts(std::shared_ptr<Realm::Impl> impl) : impl_(std::move(impl)) {}

  void Add(const std::vector<std::string>& keys, std::chrono::seconds window) override {
    std::shared_ptr<Realm::Impl> impl = impl_;
    const std::string ms = std::to_string(std::chrono::milliseconds(window).count());
    asio::post(impl->io, [impl, keys, ms] {
      if (!impl->up) return;
      for (const auto& k : keys) impl->command({"EVAL", kCountScript, "1", k, ms});
    });
  }

  std::vector<std::int64_t> Read(const std::vector<std::string>& keys) override {
    std::vector<std::int64_t> zeros(keys.size(), 0);
    if (!impl_->connected || keys.empty()) return zeros;
    struct Waiter {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<std::vector<std::int64_t>> counts;
    };
    auto waiter = std::make_shared<Waiter>();
    std::shared_ptr<Realm::Impl> impl = impl_;
    asio::post(impl->io, [impl, keys, waiter] {
      std::vector<std::string> args = {"MGET"};
      args.insert(args.end(), keys.begin(), keys.end());
      impl->command(args, [waiter, n = keys.size()](redisReply* r) {
        std::vector<std::int64_t> counts(n, 0);
        if (r && r->type == REDIS_REPLY_ARRAY) {
          for (std::size_t i = 0; i < r->elements && i < n; ++i) {
            if (r->element[i]->type == REDIS_REPLY_STRING) counts[i] = std::atoll(r->element[i]->str);
          }
        }
        std::lock_guard<std::mutex> lock(waiter->mu);
        waiter->counts = std::move(counts);
        waiter->cv.notify_all();
      });
    });
    std::unique_lock<std::mutex> lock(waiter->mu);
    if (!waiter->cv.wait_for(lock, std::chrono::seconds(1), [&] { return waiter->counts.has_value(); })) return zeros;
    return *waiter->counts;
  }

 private:
  std::shared_ptr<Realm::Impl> impl_;
};

}  // namespace

std::shared_ptr<SharedFailureCounts> Realm::FailureCounts() { return std::make_shared<RealmFailureCounts>(impl_); }

bool Realm::Connected() const { return impl_->connected.load(); }
const std::string& Realm::Node() const { return impl_->cfg.node; }
std::uint64_t Realm::BadMessages() const { return impl_->badMessages.load(); }

Realm::ClaimResult Realm::Claim(const std::string& name, GameKind kind, const std::shared_ptr<Hub>& hub) {
  if (!impl_->connected) return ClaimResult::Unavailable;
  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<ClaimResult> result;
    bool abandoned = false;
  };
  auto waiter = std::make_shared<Waiter>();
  std::shared_ptr<Impl> impl = impl_;
  std::weak_ptr<Hub> weakHub = hub;
  asio::post(impl->io, [impl, waiter, name, kind, weakHub] {
    auto finish = [waiter](ClaimResult r) {
      std::lock_guard<std::mutex> lock(waiter->mu);
      waiter->result = r;
      waiter->cv.notify_all();
      return !waiter->abandoned;
    };
    if (!impl->up) return void(finish(ClaimResult::Unavailable));
    const std::string value = claimValue(impl->cfg.node);
    impl->command({"SET", claimKey(name), value, "NX", "PX", std::to_string(impl->cfg.claimTTL.count())},
                  [impl, finish, name, kind, weakHub, value](redisReply* r) {
                    if (!r || r->type == REDIS_REPLY_ERROR) return void(finish(ClaimResult::Unavailable));
                    if (r->type == REDIS_REPLY_NIL) return void(finish(ClaimResult::Held));
                    std::shared_ptr<Hub> hub = weakHub.lock();
                    if (!hub || !finish(ClaimResult::Taken)) {
                      // The joiner stopped waiting: the name goes back at once.
                      impl->command({"EVAL", kReleaseScript, "1", claimKey(name), value});
                      return;
                    }
                    Impl::Owned& o = impl->owned[name];
                    o = Impl::Owned{};
                    o.value = value;
                    o.kind = kind;
                    o.hub = hub;
                    // Listed at once, not at the next tick.
                    impl->publishSummary(name, o, *hub, unixMillis(), Clock::now());
                    impl->command({"ZADD", "games", std::to_string(unixMillis() + impl->cfg.claimTTL.count()), name});
                  });
  });
  std::unique_lock<std::mutex> lock(waiter->mu);
  if (!waiter->cv.wait_for(lock, impl->cfg.joinWait, [&] { return waiter->result.has_value(); })) {
    waiter->abandoned = true;
    return ClaimResult::Unavailable;
  }
  return *waiter->result;
}

void Realm::OnClaimLost(const std::string& name, const std::shared_ptr<Hub>& hub, std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(impl_->lostMu);
  impl_->lostFns[name] = {hub, std::move(fn)};
}

void Realm::Release(const std::string& name, const std::shared_ptr<Hub>& hub) {
  {
    std::lock_guard<std::mutex> lock(impl_->lostMu);
    auto it = impl_->lostFns.find(name);
    if (it != impl_->lostFns.end() && it->second.first.lock() == hub) impl_->lostFns.erase(it);
  }
  std::shared_ptr<Impl> impl = impl_;
  std::weak_ptr<Hub> weakHub = hub;
  asio::post(impl->io, [impl, name, weakHub] {
    auto it = impl->owned.find(name);
    if (it == impl->owned.end()) return;
    // A game that ended long ago never gives back a newer game's claim.
    std::shared_ptr<Hub> owner = it->second.hub.lock();
    std::shared_ptr<Hub> leaving = weakHub.lock();
    if (owner && leaving && owner != leaving) return;
    impl->stopRelays(it->second);
    const std::string key = claimKey(name), value = it->second.value;
    const bool lost = it->second.lost;
    impl->owned.erase(it);
    if (!impl->up) {
      if (!lost) impl->releases[key] = value;
      return;
    }
    if (!lost) impl->command({"EVAL", kReleaseScript, "1", key, value});
    impl->command({"DEL", "game:" + name});
    impl->command({"ZREM", "games", name});
  });
}

std::vector<RemoteGame> Realm::RemoteGames() const {
  if (!impl_->connected) return {};
  std::lock_guard<std::mutex> lock(impl_->snapMu);
  return impl_->snapshot;
}

std::shared_ptr<Hub> Realm::RemoteHub(const std::string& name) {
  if (!impl_->connected) return nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->snapMu);
    bool listed = false;
    for (const auto& g : impl_->snapshot) listed = listed || g.name == name;
    if (!listed) return nullptr;
  }
  std::shared_ptr<Hub> hub;
  {
    std::lock_guard<std::mutex> lock(impl_->remoteMu);
    auto& slot = impl_->remote[name];
    if (!slot) slot = std::make_shared<Hub>();
    hub = slot;
  }
  std::shared_ptr<Impl> impl = impl_;
  asio::post(impl->io, [impl, name] {
    if (impl->remoteSubscribed.count(name)) {
      impl->askOwner(name);  // a newcomer on a channel already carried: a fresh frame
    } else {
      impl->watchRemote(name);
    }
  });
  return hub;
}

}  // namespace tirn
