#include "net/telnet/telnet_server.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <boost/asio/co_spawn.hpp>

#include "game/files/save_file.h"
#include "net/live/client_address.h"
#include "net/live/lobby.h"
#include "net/live/proxy_protocol.h"
#include "net/live/realm.h"
#include "net/live/save_claims.h"
#include "net/live/sockets.h"
#include "net/telnet/telnet_conn.h"
#include "net/telnet/telnet_login.h"
#include "play/session.h"
#include "term/keys.h"
#include "util/logger.h"
#include "util/strings.h"
#include "util/thread_name.h"

namespace tirn {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Unlists the game under `name` when this connection's game ends.
class Publication {
 public:
  Publication(Registry& reg, std::string name, std::shared_ptr<Hub> hub)
      : reg_(reg), name_(std::move(name)), hub_(std::move(hub)) {}
  ~Publication() { reg_.Close(name_, hub_); }
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;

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
      if (hub->WantsJSONOrForgetFrame()) {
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
        conn->SetDeadline(cfg.promptTimeout);
        if (!logInOverTelnet(conn->Raw(), *reader, *cfg.accounts, {name, HostOfEndpointText(remote), cfg.loginFailDelay})) {
          LogF("%s did not log in; closing", remote.c_str());
          conn->Shutdown();
          return;
        }
        conn->ClearDeadline();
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

  if (EqualsIgnoringCase(name, "watch")) {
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
      if (!sent) co_return std::string(TrimSpaces(name));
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
      co_return std::string(TrimSpaces(name));
    } else if (c >= 32 && c <= 126) {
      name.push_back(static_cast<char>(c));
      echo.push_back(static_cast<char>(c));
    }
  }
  co_await flushEcho(link, echo);
  co_return std::string(TrimSpaces(name));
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
  std::string remote = PeerText(socket);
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
