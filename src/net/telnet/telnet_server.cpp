#include "net/telnet/telnet_server.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <boost/asio/co_spawn.hpp>

#include "game/files/save_file.h"
#include "net/live/client_address.h"
#include "net/live/lobby.h"
#include "net/live/proxy_protocol.h"
#include "net/live/realm.h"
#include "net/live/save_claims.h"
#include "net/daemon/watch.h"
#include "net/telnet/telnet_login.h"
#include "play/session.h"
#include "term/crlf_writer.h"
#include "term/keys.h"
#include "util/logger.h"
#include "util/thread_name.h"

namespace tirn {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr const char* kTimeoutError = "i/o timeout";

std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The socket's descriptor, taken out of Asio's reactor; -1 when it cannot be (the first read
// then fails and the session ends).
int releaseSocket(tcp::socket& s) {
  boost::system::error_code ec;
  return s.release(ec);
}

// One client socket with the two ways of writing to it the server needs: raw bytes (the
// option requests and the echo of the name prompt) and text whose "\n" become "\r\n".
// A failed write shuts the socket down, so a client that has gone or stopped reading ends
// the session at its next read instead of stalling every later write.
class TelnetConn final : public Writer {
 public:
  // Takes the socket out of Asio's hands: the session's own thread waits on it with poll,
  // and a descriptor left in the reactor would wake the pool on every key for nothing.
  TelnetConn(tcp::socket s, std::string remote)
      : remote_(std::move(remote)), fd_(releaseSocket(s)), sock_(fd_, kSpectatorWriteDeadline), raw_(*this),
        crlf_(raw_), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~TelnetConn() override {
    if (wake_ >= 0) ::close(wake_);
    if (fd_ >= 0) ::close(fd_);
  }
  TelnetConn(const TelnetConn&) = delete;
  TelnetConn& operator=(const TelnetConn&) = delete;

  // Text through the line-ending converter.
  WriteResult Write(std::string_view bytes) override { return crlf_.Write(bytes); }
  Writer& Raw() { return raw_; }

  // Every byte sent from now on is also handed to `r` (null: none is).
  void RecordTo(std::shared_ptr<Recording> r) { recording_ = std::move(r); }

  // Wakes a blocked read and fails later writes; the descriptor closes with the last owner.
  void Shutdown() { ::shutdown(fd_, SHUT_RDWR); }

  // For a server that is stopping: reads come to the end of the stream once the bytes
  // already sent are read, as if the player had hung up, while writes still reach him.
  void StopReading() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RD);
  }
  bool Stopping() const { return stopping_; }

  // The realm gave the player's name to another game: the game ends as if the server were
  // stopping, and the player hears why.
  void LoseClaim() {
    claimLost_ = true;
    StopReading();
  }
  bool ClaimLost() const { return claimLost_; }

  // Reads before this moment succeed; later ones fail with kTimeoutError. Zero: no limit.
  void SetDeadline(std::int64_t atMillis) { deadline_ = atMillis; }
  bool TimedOut() const { return timedOut_; }

  // True when bytes (or the end of the stream) arrive within `wait`.
  bool WaitReadable(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(wait.count(), INT_MAX)));
      if (ready >= 0) return ready > 0;
      if (errno != EINTR) return true;  // the read reports it
    }
  }

  // Makes the read under way (or the next one) return telnet::kInterrupted once, from any
  // thread. Bytes from the client are handed out first.
  void Wake() {
    if (wake_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }

  telnet::ReadResult ReadRaw(char* buf, std::size_t cap) {
    for (;;) {
      int timeout = -1;
      if (std::int64_t dl = deadline_.load(); dl != 0) {
        std::int64_t left = dl - nowMillis();
        if (left <= 0) {
          timedOut_ = true;
          return {0, kTimeoutError};
        }
        timeout = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
      }
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      int ready = ::poll(p, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return {0, std::strerror(errno)};
      }
      if (ready == 0) continue;  // the deadline check above reports it
      if (p[0].revents == 0) {
        std::uint64_t count = 0;
        if (::read(wake_, &count, sizeof count) > 0) return {0, telnet::kInterrupted};
        continue;
      }
      refillAllowance();
      if (allowance_ < 1) {
        // Over budget: whatever waits now is dropped, and the next wait is for more bytes.
        if (!dropQueued(0)) return {0, telnet::kEOF};
        continue;
      }
      const std::size_t room = std::min(cap, static_cast<std::size_t>(allowance_));
      ssize_t n = ::recv(fd_, buf, room, 0);
      if (n > 0) {
        allowance_ -= static_cast<double>(n);
        // A read that filled its room may have left more waiting, and beyond the budget that
        // is typed too far ahead. A shorter read took all there was, so a key read alone costs
        // no further call. (An end of the stream among what is dropped is met again by the
        // next read.)
        if (static_cast<std::size_t>(n) == room) dropQueued(kTypeAheadBudget);
        return {static_cast<std::size_t>(n), {}};
      }
      if (n == 0) return {0, telnet::kEOF};
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return {0, std::strerror(errno)};
    }
  }

 public:
  // Throws away what waits on the socket beyond the type-ahead budget.
  void DropTypedAhead() { dropQueued(kTypeAheadBudget); }

 private:
  // Throws away what waits on the socket when it is more than `keep` bytes; false when the
  // client's end of the stream was among it.
  bool dropQueued(std::size_t keep) {
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0 || static_cast<std::size_t>(queued) <= keep) return true;
    char scratch[16384];
    std::size_t dropped = 0;
    bool open = true;
    for (;;) {
      ssize_t n = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
      if (n == 0) open = false;
      if (n <= 0) break;
      dropped += static_cast<std::size_t>(n);
    }
    if (dropped > 0 && !droppedInput_) LogF("%s typed too far ahead: %zu bytes of input dropped", remote_.c_str(), dropped);
    droppedInput_ = droppedInput_ || dropped > 0;
    return open;
  }

  // The bytes this connection may have played now: the budget, spent by reads and given
  // back at kTypeAheadPerSecond.
  void refillAllowance() {
    std::int64_t now = nowMillis();
    allowance_ = std::min(static_cast<double>(kTypeAheadBudget),
                          allowance_ + static_cast<double>(now - refilledAt_) * kTypeAheadPerSecond / 1000.0);
    refilledAt_ = now;
  }

  class RawFace final : public Writer {
   public:
    explicit RawFace(TelnetConn& c) : c_(c) {}
    WriteResult Write(std::string_view bytes) override {
      if (c_.recording_) c_.recording_->Add(bytes);
      WriteResult r = c_.sock_.Write(bytes);
      if (!r.ok()) c_.Shutdown();
      return r;
    }

   private:
    TelnetConn& c_;
  };

  std::string remote_;
  std::shared_ptr<Recording> recording_;
  bool droppedInput_ = false;
  double allowance_ = kTypeAheadBudget;
  std::int64_t refilledAt_ = nowMillis();
  int fd_;
  SocketWriter sock_;
  RawFace raw_;
  CRLFWriter crlf_;
  std::atomic<std::int64_t> deadline_{0};
  std::atomic<bool> timedOut_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> claimLost_{false};
  int wake_;  // an eventfd; -1 when none could be made (nothing then wakes a read)
};

// Keys for the session come out of the telnet reader, with commands already filtered.
// Waiting for each key starts the idle limit afresh: only keys count as activity, not the
// option traffic a client may send on its own.
class TelnetByteSource final : public ByteSource {
 public:
  TelnetByteSource(telnet::Reader& r, TelnetConn& conn, std::chrono::milliseconds idleLimit)
      : r_(r), conn_(conn), idleLimit_(idleLimit) {}
  long Read(char* buf, std::size_t cap) override {
    if (idleLimit_.count() > 0) conn_.SetDeadline(nowMillis() + idleLimit_.count());
    telnet::ReadResult res = r_.Read(buf, cap);
    if (res.error == telnet::kInterrupted && cap > 0) {
      // Woken for the session: it reads the wake as a redraw key.
      buf[0] = static_cast<char>(kKeyRedraw);
      return 1;
    }
    if (!res.ok()) return res.error == telnet::kEOF ? 0 : -1;
    return static_cast<long>(res.count);
  }
  bool WaitReadable(std::chrono::milliseconds wait) override {
    return r_.Buffered() || conn_.WaitReadable(wait);
  }

 private:
  telnet::Reader& r_;
  TelnetConn& conn_;
  std::chrono::milliseconds idleLimit_;
};

std::string remoteAddress(const tcp::socket& s) {
  boost::system::error_code ec;
  tcp::endpoint ep = s.remote_endpoint(ec);
  return ec ? "unknown" : EndpointText(ep);
}

std::string trimSpace(const std::string& s) {
  auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool equalsFold(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Unlists the game under `name` when this connection's game ends.
class Publication {
 public:
  Publication(Registry& reg, std::string name, std::shared_ptr<Hub> hub)
      : reg_(reg), name_(std::move(name)), hub_(std::move(hub)) {}
  ~Publication() { reg_.Close(name_, hub_); }
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;
  const std::shared_ptr<Hub>& hub() const { return hub_; }

 private:
  Registry& reg_;
  std::string name_;
  std::shared_ptr<Hub> hub_;
};

// Keeps a game in the set of games in play for as long as it lives.
class InPlay {
 public:
  InPlay(std::shared_ptr<GamesInPlay> games, TelnetConn& conn) : games_(std::move(games)) {
    if (games_) id_ = games_->Enter([&conn] { conn.StopReading(); });
  }
  ~InPlay() {
    if (games_) games_->Leave(id_);
  }
  InPlay(const InPlay&) = delete;
  InPlay& operator=(const InPlay&) = delete;

 private:
  std::shared_ptr<GamesInPlay> games_;
  GamesInPlay::Id id_ = 0;
};

void play(TelnetConn& conn, telnet::Reader& reader, const std::string& name, const std::string& remote,
          const TelnetServerConfig& cfg) {
  // First in, last out: a stopping server waits until the game below is saved, its
  // recording finished and its name free.
  InPlay inPlay(cfg.inPlay, conn);
  std::string savePath = PlayerSavePath(cfg.saveDir, name);
  std::string scorePath = ScoreboardPath(cfg.saveDir);

  // Two live games on one save file would overwrite (or delete) each other's saves, and a
  // live game's name (the demonstration game's above all) is never taken over.
  std::unique_ptr<SaveClaim> claim = ClaimSave(savePath);
  Registry::Refusal refusal = Registry::Refusal::Playing;
  std::shared_ptr<Hub> hub = claim ? cfg.registry->OpenKind(name, GameKind::Telnet, refusal) : nullptr;
  if (!hub && refusal == Registry::Refusal::RealmUnavailable) {
    conn.Write(std::string("\n  Sorry: ") + kRealmUnavailable + ". Goodbye.\n");
    LogF("%s (%s) refused: the realm is unavailable", name.c_str(), remote.c_str());
    return;
  }
  if (!hub) {
    conn.Write("\n  Someone is playing under that name right now. Goodbye.\n");
    LogF("%s (%s) refused: name already playing", name.c_str(), remote.c_str());
    return;
  }
  Publication pub(*cfg.registry, name, hub);
  // Another game owning the name in the realm ends this one as a hang-up would: saved.
  cfg.registry->OnClaimLost(name, hub, [&conn] { conn.LoseClaim(); });
  // The game's output from its first screen to the goodbye, as the player's terminal gets it.
  std::shared_ptr<Recording> recording = cfg.recorder ? cfg.recorder->Open(name, RecordingKind::Telnet) : nullptr;
  conn.RecordTo(recording);
  struct StopRecording {
    TelnetConn& conn;
    std::shared_ptr<Recording> r;
    ~StopRecording() {
      conn.RecordTo(nullptr);
      if (r) r->Close();
    }
  } stopRecording{conn, recording};

  // A new window size wakes the session as a redraw key, so the game follows the window.
  reader.resizeByte = static_cast<int>(kKeyRedraw);
  TelnetByteSource source(reader, conn, cfg.idleTimeout);
  KeyReader keys(source);
  Session session(keys, conn);
  session.WithScoring(name, scorePath).WithPrefsPath(PlayerPrefsPath(cfg.saveDir, name)).WithMirror(*hub);
  session.WithRunDumps({MorgueDir(cfg.saveDir), sanitizeName(name)});
  if (cfg.newGameSeed) session.WithSeed(*cfg.newGameSeed);
  session.WithStatusSink([hub](const GameState& gs) { hub->SetStatus(gs.CurrentDepth(), gs.Turns()); });
  session.WithSaveOnHangUp().WithQuitQuestions().WithCenteredDiff([&reader] {
    telnet::WindowSizeResult ws = reader.WindowSize();
    return ws.known ? KnownWindowSize(ws.width, ws.height) : WindowSize{};
  });
  // The browsers' frame is built only while a web watcher watches. One who arrives at a game
  // with no current frame wakes the session, which builds it at once, so a player standing
  // still is still shown.
  struct JSONRequests {
    Hub& hub;
    ~JSONRequests() { hub.SetJSONRequest({}); }
  } requests{*hub};
  if (cfg.jsonFrame) {
    session.WithJSONSink([hub, frame = cfg.jsonFrame](GameState& gs, Int n) {
      if (hub->WantsJSON()) {
        hub->WriteJSON(frame(gs, n));
      } else {
        gs.TakeSoundNames();  // the sounds of a frame nobody saw are not played later
      }
    });
    hub->SetJSONRequest([&session, &conn] {
      session.WantJSONFrame();
      conn.Wake();
    });
  }
  SessionEnd end = session.Run(savePath);

  if (end.inputEnded) {
    // Why the input ended: the player hung up, said nothing for too long, or the server is
    // stopping. The last two are told what became of the game.
    const bool lost = conn.ClaimLost();
    const bool stopping = !lost && conn.Stopping();
    const bool idle = !lost && !stopping && conn.TimedOut();
    const char* reason = lost ? "name played elsewhere in the realm" : stopping ? "server stopping" : idle ? "idle too long" : "hung up";
    if (lost || stopping || idle) {
      const std::string lead = lost       ? "\n  Your name is being played elsewhere in the realm"
                               : stopping ? "\n  The server is stopping"
                                          : "\n  No key for too long";
      conn.Write(end.saved                    ? lead + ": your game is saved. Log in again to resume it.\n"
                 : end.saveError.empty() ? lead + (stopping ? ".\n" : ": closing.\n")
                                         : lead + ", and saving your game failed: " + end.saveError + "\n");
    }
    if (end.saved) {
      LogF("%s (%s) %s; game saved", name.c_str(), remote.c_str(), reason);
    } else if (!end.saveError.empty()) {
      LogF("%s (%s) %s; saving the game failed: %s", name.c_str(), remote.c_str(), reason, end.saveError.c_str());
    }
  }
  // The save is final: the name is free before the player hears goodbye, so logging
  // straight back in finds the game.
  claim.reset();
  conn.Write("\r\n  Goodbye.\r\n");
  LogF("%s (%s) disconnected", name.c_str(), remote.c_str());
}

// Runs fn on a thread of its own with a stack of `stackBytes`; false when no thread could
// be started.
bool startThread(std::size_t stackBytes, std::function<void()> fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* task = new std::function<void()>(std::move(fn));
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(arg));
        (*f)();
        return nullptr;
      },
      task);
  pthread_attr_destroy(&attr);
  if (rc != 0) delete task;
  return rc == 0;
}

// The game of one named player, on a thread of its own from here to goodbye.
void startPlaying(const std::shared_ptr<TelnetLink>& link, std::string name, const TelnetServerConfig& cfg,
                  std::shared_ptr<ConnectionGate::Pass> pass) {
  std::string remote = link->remote();
  auto conn = std::make_shared<TelnetConn>(link->TakeSocket(), remote);
  std::shared_ptr<telnet::Reader> reader = link->reader();
  reader->SetRawRead([c = conn.get()](char* buf, std::size_t cap) { return c->ReadRaw(buf, cap); });
  // A paste that came with the name is held to the type-ahead budget at once, not only once
  // the game has played what the prompt already received.
  conn->DropTypedAhead();
  bool started = startThread(kPlayerStackBytes, [conn, reader, name, remote, cfg, pass] {
    NameThisThread("telnet-play");
    try {
      // The password step waits on this thread: hashing takes a good part of a second and the
      // step is over before play starts. It keeps the prompt's time limit.
      if (cfg.accounts) {
        conn->SetDeadline(nowMillis() + cfg.promptTimeout.count());
        if (!logInOverTelnet(conn->Raw(), *reader, *cfg.accounts, {name, HostOfEndpointText(remote), cfg.loginFailDelay})) {
          LogF("%s did not log in; closing", remote.c_str());
          conn->Shutdown();
          return;
        }
        conn->SetDeadline(0);
      }
      play(*conn, *reader, name, remote, cfg);
    } catch (const std::exception& e) {
      LogF("session %s panicked: %s", remote.c_str(), e.what());
    } catch (...) {
      LogF("session %s panicked: %s", remote.c_str(), "unknown failure");
    }
    conn->Shutdown();
  });
  if (!started) {
    LogF("%s (%s): no thread for the game; closing", name.c_str(), remote.c_str());
    conn->Write("\n  The server is too busy to start your game; please try again later.\n");
    conn->Shutdown();
  }
}

// One connection from greeting to the start of play (or to the end of watching). Each
// prompt is one step; a step that fails or times out ends the connection.
asio::awaitable<void> greetAndRoute(std::shared_ptr<TelnetLink> link, TelnetServerConfig cfg,
                                    std::shared_ptr<ConnectionGate::Pass> pass) {
  const std::string& remote = link->remote();
  LogF("connection from %s", remote.c_str());
  bool ok = co_await link->WriteRaw(telnet::NegotiationBytes());
  if (!ok) co_return;
  link->SetDeadline(cfg.promptTimeout);

  ok = co_await link->Write("\x1b[2J\x1b[HTirn -- enter your name to play, or 'watch' to spectate.\n");
  if (!ok) co_return;
  std::string name = co_await PromptName(*link);
  if (link->TimedOut()) {
    LogF("%s gave no name in time; closing", remote.c_str());
    co_return;
  }
  // With accounts an empty name is refused at the password step, never played as "wanderer".
  if (name.empty() && !cfg.accounts) name = "wanderer";

  if (equalsFold(name, "watch")) {
    co_await Spectate(link, *cfg.registry);
    co_return;
  }
  link->ClearDeadline();
  startPlaying(link, name, cfg, std::move(pass));
}

}  // namespace

namespace {

// Sends what waits to be echoed, if anything; false when the connection failed.
asio::awaitable<bool> flushEcho(TelnetLink& link, std::string& echo) {
  if (echo.empty()) co_return true;
  std::string out;
  out.swap(echo);
  bool ok = co_await link.WriteRaw(std::move(out));
  co_return ok;
}

}  // namespace

asio::awaitable<std::string> PromptName(TelnetLink& link) {
  std::string echo = "Enter your name, adventurer: ";
  std::string name;
  // The echo goes out whenever no more typed bytes wait, so a pasted name costs one write.
  while (name.size() < kMaxNameLength) {
    if (!link.reader()->Buffered()) {
      bool sent = co_await flushEcho(link, echo);
      if (!sent) co_return trimSpace(name);
    }
    telnet::ByteResult b = co_await link.ReadByte();
    if (!b.ok()) break;
    std::uint8_t c = b.byte;
    if (c == 8 || c == 127) {
      if (!name.empty()) {
        name.pop_back();
        echo += "\b \b";
      }
    } else if (c == '\r' || c == '\n') {
      echo += "\r\n";
      if (c == '\r') {
        // Telnet ends a line with CR LF or CR NUL; anything else is the first key typed.
        if (!link.reader()->Buffered()) co_await flushEcho(link, echo);
        telnet::ByteResult next = co_await link.ReadByte();
        if (next.ok() && next.byte != '\n' && next.byte != 0) link.reader()->pushback = next.byte;
      }
      co_await flushEcho(link, echo);
      co_return trimSpace(name);
    } else if (c >= 32 && c <= 126) {
      name.push_back(static_cast<char>(c));
      echo.push_back(static_cast<char>(c));
    }
  }
  co_await flushEcho(link, echo);
  co_return trimSpace(name);
}

asio::awaitable<void> Spectate(std::shared_ptr<TelnetLink> link, Registry& registry) {
  std::vector<LobbyEntry> games = LobbyEntries(registry, std::chrono::steady_clock::now());
  if (games.empty()) {
    co_await link->Write("\r\nNo games are being played right now. Goodbye.\r\n");
    co_return;
  }
  // One letter per game: the list stops at 'z'.
  if (games.size() > 26) games.resize(26);
  bool listed = co_await link->Write("\r\nLive games:\r\n" + LobbyListText(games) + "Pick a letter to watch: ");
  if (!listed) co_return;

  telnet::ByteResult pick = co_await link->ReadByte();
  if (!pick.ok()) co_return;
  int index = static_cast<int>(pick.byte) - 'a';
  if (index < 0 || index >= static_cast<int>(games.size())) {
    co_await link->Write("\r\nNo such game. Goodbye.\r\n");
    co_return;
  }
  const std::string& name = games[static_cast<std::size_t>(index)].name;
  std::shared_ptr<Hub> hub = registry.Get(name);
  if (!hub) {
    co_await link->Write("\r\nThat game just ended. Goodbye.\r\n");
    co_return;
  }
  // Watching has no time limit, unlike the prompts.
  link->ClearDeadline();

  LogF("%s is spectating %s", link->remote().c_str(), name.c_str());
  bool told = co_await link->Write("\r\n(press q to stop watching)\r\n");
  if (!told) co_return;
  co_await WatchUntilQuit(link, *hub);
  LogF("%s stopped spectating %s", link->remote().c_str(), name.c_str());
}

namespace {

void startLink(tcp::socket socket, std::string remote, const TelnetServerConfig& cfg,
               std::shared_ptr<ConnectionGate::Pass> pass) {
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  auto link = std::make_shared<TelnetLink>(std::move(socket), std::move(remote));
  asio::co_spawn(link->executor(), greetAndRoute(link, cfg, std::move(pass)), [link](std::exception_ptr e) {
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        LogF("session %s panicked: %s", link->remote().c_str(), ex.what());
      } catch (...) {
        LogF("session %s panicked: %s", link->remote().c_str(), "unknown failure");
      }
    }
    // Closes the connection unless a game thread took it over.
    link->Shutdown();
  });
}

// A trusted proxy's connection: its PROXY header comes first and names the client, whose
// budget the connection then counts against. No header, a broken one, or a client over its
// budget closes the connection before a byte of telnet is sent.
asio::awaitable<void> startProxied(tcp::socket socket, std::string proxy, TelnetServerConfig cfg,
                                   std::shared_ptr<ConnectionGate::Pass> pass) {
  ProxyHeader h = co_await ReadProxyHeader(socket, cfg.proxyHeaderTimeout);
  if (h.status != ProxyHeader::Status::Done) {
    LogF("proxy %s: %s; closing", proxy.c_str(), h.error.c_str());
    co_return;
  }
  // A header without a client (the proxy's health check) leaves the proxy as the client.
  std::string remote = h.source ? EndpointText(*h.source) : proxy;
  if (pass) {
    if (const char* refusal = pass->Readdress(HostOfEndpointText(remote))) {
      RefuseConnection(socket.native_handle(), refusal);
      co_return;
    }
  }
  startLink(std::move(socket), std::move(remote), cfg, std::move(pass));
}

}  // namespace

void StartConnection(tcp::socket socket, const TelnetServerConfig& cfg, std::shared_ptr<ConnectionGate::Pass> pass) {
  std::string remote = remoteAddress(socket);
  boost::system::error_code ec;
  tcp::endpoint peer = socket.remote_endpoint(ec);
  if (!ec && cfg.trustedProxies && cfg.trustedProxies->Contains(peer.address())) {
    auto executor = socket.get_executor();
    asio::co_spawn(executor, startProxied(std::move(socket), std::move(remote), cfg, std::move(pass)),
                   [](std::exception_ptr e) {
                     if (!e) return;
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& ex) {
                       LogF("proxied connection failed: %s", ex.what());
                     } catch (...) {
                       LogF("proxied connection failed: %s", "unknown failure");
                     }
                   });
    return;
  }
  startLink(std::move(socket), std::move(remote), cfg, std::move(pass));
}

std::string ServeTelnetOnListener(tcp::acceptor& acceptor, const TelnetServerConfig& config) {
  TelnetServerConfig cfg = config;
  if (!cfg.registry) cfg.registry = NewRegistry();  // a server of its own, unseen by others
  return AcceptIntoPool(
      acceptor,
      [cfg](tcp::socket s, std::shared_ptr<ConnectionGate::Pass> pass) { StartConnection(std::move(s), cfg, std::move(pass)); },
      std::make_shared<ConnectionGate>(cfg.limits, metrics::FrontEnd::Telnet, cfg.trustedProxies));
}

std::string ServeWithRegistry(const std::string& addr, const TelnetServerConfig& cfg) {
  std::error_code ec;
  bool made = std::filesystem::create_directories(cfg.saveDir, ec);
  if (ec) return "mkdir " + cfg.saveDir + ": " + ec.message();
  if (made) std::filesystem::permissions(cfg.saveDir, std::filesystem::perms(0755), ec);
  tcp::acceptor acceptor(BlockingIO());
  std::string err = ListenTCP(addr, acceptor);
  if (!err.empty()) return err;
  boost::system::error_code ec2;
  unsigned port = acceptor.local_endpoint(ec2).port();
  LogF("Tirn telnet server listening on %s (port %u)", addr.c_str(), port);
  return ServeTelnetOnListener(acceptor, cfg);
}

std::string ServeWithRegistry(const std::string& addr, const std::string& saveDir, std::shared_ptr<Registry> registry) {
  TelnetServerConfig cfg;
  cfg.saveDir = saveDir;
  cfg.registry = std::move(registry);
  return ServeWithRegistry(addr, cfg);
}

}  // namespace tirn
