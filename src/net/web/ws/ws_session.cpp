#include "net/web/ws/ws_session.h"

#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "net/live/accounts.h"
#include "net/live/client_address.h"
#include "net/live/player_files.h"
#include "net/live/realm.h"
#include "net/web/server_context.h"
#include "net/web/ws/continuation.h"
#include "net/web/ws/web_play.h"
#include "net/web/ws/ws_protocol.h"
#include "util/logger.h"
#include "util/thread_name.h"
#include "util/writer.h"
#include "util/metrics.h"

namespace tirn::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

using Text = std::shared_ptr<const std::string>;

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(beast::tcp_stream stream, std::shared_ptr<ServerContext> ctx, std::unique_ptr<ConnectionSlot> slot,
            std::string address)
      : ws_(std::move(stream)), ctx_(std::move(ctx)), slot_(std::move(slot)), address_(std::move(address)) {}

  ~WsSession() {
    for (Out& o : out_) {
      if (o.done) o.done(false);
    }
    stopWatching();
  }

  void Run(http::request<http::string_body> req) {
    const WebLimits& lim = ctx_->cfg.limits;
    websocket::stream_base::timeout t{};
    t.handshake_timeout = lim.wsHandshake;
    t.idle_timeout = lim.wsIdle;
    t.keep_alive_pings = true;  // browsers answer pings by themselves
    ws_.set_option(t);
    ws_.read_message_max(lim.wsMessageBytes);
    // Each message goes out as one WebSocket frame in one write. Split into 4 KB fragments
    // (the stream's default), a spectator's 10-25 KB frame took several writes and system calls.
    ws_.auto_fragment(false);
    req_ = std::move(req);
    peer_ = logPeer();
    asio::dispatch(ws_.get_executor(), [self = shared_from_this()] {
      self->ws_.async_accept(self->req_, [self](beast::error_code ec) { self->onAccept(ec); });
    });
  }

  // A frame for a watcher, from a hub thread; done(ok) runs once it is sent or has failed.
  // Deferred: from one of the event loop's own threads (a player's key, a finished send) the
  // send waits its turn on that thread instead of waking the other loop thread for it.
  void PostWatcherFrame(Text frame, bool binary, std::function<void(bool)> done) {
    asio::defer(ws_.get_executor(),
                [self = shared_from_this(), frame = std::move(frame), binary, done = std::move(done)] {
                  if (self->closed_) return done(false);
                  self->queue(frame, binary, done);
                });
  }

  // Ends the connection at once (the hub dropped this watcher).
  void HangUp() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->closeSocket(); });
  }

 private:
  enum class State { Lobby, Busy, Playing, Watching, Closing };

  struct Out {
    Text data;
    bool binary = false;
    std::function<void(bool)> done;
  };

  void onAccept(beast::error_code ec) {
    req_ = {};
    if (ec) return closeSocket();
    sendGameList();
    read();
  }

  void sendGameList() {
    queue(std::make_shared<const std::string>(gameListJSON(*registry(), ctx_->cfg.accounts != nullptr)), false, {});
  }

  // The peer as the log names it: "host:port" ("[v6]:port") as telnet lines do for a direct
  // connection; the client's address alone when a trusted proxy forwarded it (the socket's
  // port is then the proxy's).
  std::string logPeer() {
    beast::error_code ec;
    auto ep = beast::get_lowest_layer(ws_).socket().remote_endpoint(ec);
    if (ec) return address_;
    return CanonicalAddress(ep.address()) == address_ ? EndpointText(ep) : address_;
  }

  Registry* registry() { return ctx_->cfg.registry.get(); }

  void read() {
    if (closed_ || state_ == State::Closing) return;
    in_.clear();
    ws_.async_read(in_, AsContinuation([self = shared_from_this()](beast::error_code ec, std::size_t) {
                     self->onRead(ec);
                   }));
  }

  void onRead(beast::error_code ec) {
    if (ec) return end();  // the browser went, idled out, or sent a message over the cap
    // Text and binary messages are both read as text.
    std::optional<wsClientMsg> msg = ParseClientMessage(beast::buffers_to_string(in_.data()));
    if (!msg) return read();
    switch (state_) {
      case State::Lobby:
        return lobby(*msg);
      case State::Playing:
        return playing(*msg);
      case State::Watching:
      case State::Busy:
      case State::Closing:
        return read();
    }
  }

  void lobby(const wsClientMsg& msg) {
    if (msg.type == "list") {
      sendGameList();
      return read();
    }
    if (msg.type == "watch") return watch(msg.name, msg.gzip);
    if (msg.type == "join") {
      if (ctx_->cfg.accounts) return logIn(msg);
      return join(PlayerNameFrom(msg.name));
    }
    read();
  }

  // On a server with accounts a "join" plays only once its password is checked (or the
  // name registered with it); the hashing runs on the account store's own threads.
  void logIn(const wsClientMsg& msg) {
    // A name with nothing of a file name in it would play as "wanderer": no account has it.
    if (plainNameForm(msg.name).empty()) return refuse(LoginVerdict::NameRefused);
    state_ = State::Busy;
    std::string name = PlayerNameFrom(msg.name);
    // The callback holds the connection open until the verdict is in.
    ctx_->cfg.accounts->Submit({name, msg.password, address_}, [self = shared_from_this(), name](LoginVerdict v) {
      asio::post(self->ws_.get_executor(), [self, name, v] {
        if (self->closed_) return;
        if (v == LoginVerdict::LoggedIn || v == LoginVerdict::Registered) return self->join(name);
        self->refuse(v);
      });
    });
  }

  void refuse(LoginVerdict v) {
    queue(std::make_shared<const std::string>(errorJSON(LoginRefusal(v))), false, {});
    closeAfterWrites();
  }

  // Runs `work` on the blocking pool, then `then` back on this connection's strand.
  template <typename Work, typename Then>
  void offload(Work work, Then then) {
    state_ = State::Busy;
    asio::post(ctx_->work, [self = shared_from_this(), work = std::move(work), then = std::move(then)]() mutable {
      NameThisThreadOnce("web-work");
      auto result = std::make_shared<decltype(work())>();
      bool ok = true;
      try {
        // The work (and whatever it holds, such as the game) is gone before the answer
        // goes back, so the connection's clean-up is the last owner.
        auto w = std::move(work);
        *result = w();
      } catch (const std::exception& e) {
        LogF("web connection failed: %s", e.what());
        ok = false;
      } catch (...) {
        LogF("web connection failed: %s", "unknown failure");
        ok = false;
      }
      asio::post(self->ws_.get_executor(), [self, result, ok, then = std::move(then)]() mutable {
        if (!ok) return self->closeSocket();
        then(std::move(*result));
      });
    });
  }

  struct Joined {
    std::shared_ptr<WebPlay> play;
    Text frame;
    bool gzipped = false;
    Registry::Refusal refusal = Registry::Refusal::None;
  };

  void join(std::string name) {
    std::string saveDir = ctx_->cfg.saveDir;
    std::shared_ptr<Registry> reg = ctx_->cfg.registry;
    SavePolicy saving = ctx_->cfg.saving;
    std::shared_ptr<Recorder> recorder = ctx_->cfg.recorder;
    std::optional<std::uint64_t> seed = ctx_->cfg.newGameSeed;
    offload(
        [saveDir, reg, name, saving, recorder, seed] {
          Joined j;
          j.play = WebPlay::Join(saveDir, reg, name, saving, recorder, seed, &j.refusal);
          if (j.play) std::tie(j.frame, j.gzipped) = compress(j.play->FirstFrame());
          return j;
        },
        [this, self = shared_from_this(), name](Joined j) {
          if (!j.play && j.refusal == Registry::Refusal::RealmUnavailable) {
            LogF("%s (%s) refused: the realm is unavailable", name.c_str(), peer_.c_str());
            queue(std::make_shared<const std::string>(errorJSON(kRealmUnavailable)), false, {});
            return closeAfterWrites();
          }
          if (!j.play) {
            // One owner per save file and per live name: the name is in play already.
            LogF("%s (%s) refused: name already playing", name.c_str(), peer_.c_str());
            queue(std::make_shared<const std::string>(kAlreadyPlayingMessage), false, {});
            return closeAfterWrites();
          }
          LogF("%s (%s) joined a web game", name.c_str(), peer_.c_str());
          play_ = std::move(j.play);
          registry()->OnClaimLost(name, play_->GameHub(), [weak = weak_from_this()] {
            if (auto s = weak.lock()) asio::post(s->ws_.get_executor(), [s] { s->claimLost(); });
          });
          sendPlayerFrame(j.frame, j.gzipped);
        });
  }

  void playing(const wsClientMsg& msg) {
    if (msg.type == "key" && !msg.keys.empty()) {
      keyAt_ = metrics::Clock::now();
      std::shared_ptr<WebPlay> play = play_;
      std::string keys = FirstKeys(msg.keys);
      // Most turns need no disk (the save is paced) and are played here, saving two trips
      // between threads; the others, or their second half, go to the blocking pool.
      if (SharedFrame frame = play->KeysWithoutDisk(keys)) {
        auto [data, gzipped] = compress(std::move(frame));
        return sendPlayerFrame(std::move(data), gzipped);
      }
      return offload([play, keys] { return compress(play->FinishKeys(keys)); },
                     [this, self = shared_from_this()](std::pair<Text, bool> f) { sendPlayerFrame(f.first, f.second); });
    }
    if (msg.type == "save") {
      std::shared_ptr<WebPlay> play = play_;
      // A save that fails does not end the game as if it were saved: the player is told why
      // (an error message, then the next frame, whose message log says it too) and plays on.
      struct Unsaved {
        Text error;
        std::pair<Text, bool> frame;
      };
      return offload(
          [play]() -> std::optional<Unsaved> {
            std::string err = play->SaveAndQuit();
            if (err.empty()) return std::nullopt;
            LogF("web save-and-quit failed for \"%s\": %s", play->Name().c_str(), err.c_str());
            return Unsaved{std::make_shared<const std::string>(errorJSON(SaveFailureNote(err))),
                           compress(play->CurrentFrame())};
          },
          [this, self = shared_from_this(), name = play->Name()](std::optional<Unsaved> u) {
            if (!u) {
              LogF("%s (%s) saved and left", name.c_str(), peer_.c_str());
              return finishPlay();
            }
            LogF("%s (%s) could not save and plays on", name.c_str(), peer_.c_str());
            queue(std::move(u->error), false, {});
            sendPlayerFrame(u->frame.first, u->frame.second);
          });
    }
    if (msg.type == "abandon") {
      std::shared_ptr<WebPlay> play = play_;
      return offload(
          [play] {
            play->Abandon();
            return 0;
          },
          [this, self = shared_from_this(), name = play->Name()](int) {
            LogF("%s (%s) abandoned the game and left", name.c_str(), peer_.c_str());
            finishPlay();
          });
    }
    read();  // a second "join", "list", "watch", an empty "key", anything else
  }

  // The player's bytes of a frame: its gzip member, the one its compressed watchers share.
  static std::pair<Text, bool> compress(const SharedFrame& frame) {
    if (Text z = frame->Gzip()) return {std::move(z), true};
    return {frame->Text(), false};
  }

  // A player's frame: gzip as a binary message (plain text when compression failed); the
  // next message is read once it is out.
  void sendPlayerFrame(Text frame, bool gzipped) {
    queue(std::move(frame), gzipped, [self = shared_from_this()](bool ok) {
      if (ok && self->keyAt_) metrics::CountKey(metrics::FrontEnd::Web, metrics::Clock::now() - *std::exchange(self->keyAt_, std::nullopt));
      if (!ok) return;
      self->state_ = State::Playing;
      self->read();
    });
  }

  // The realm says another game owns this name now: the game is saved and the player told,
  // so that two owners never play one save.
  void claimLost() {
    if (!play_ || closed_) return;
    std::shared_ptr<WebPlay> play = play_;
    offload([play] { return play->SaveAndQuit(); },
            [this, self = shared_from_this(), name = play->Name()](std::string err) {
              LogF("%s (%s) ended: the name is played elsewhere in the realm%s", name.c_str(), peer_.c_str(),
                   err.empty() ? "; game saved" : ("; saving failed: " + err).c_str());
              queue(std::make_shared<const std::string>(
                        errorJSON("your name is being played elsewhere in the realm; your game is saved")),
                    false, {});
              finishPlay();
            });
  }

  void finishPlay() {
    play_.reset();  // unlisted, save file free
    closeAfterWrites();
  }

  // A watcher asking for gzip gets each frame as the binary gzip member its player gets.
  void watch(const std::string& name, bool gzip) {
    std::shared_ptr<Hub> hub = registry()->Get(name);
    if (!hub) {
      queue(std::make_shared<const std::string>(kNotLiveMessage), false, {});
      return closeAfterWrites();
    }
    state_ = State::Watching;
    LogF("%s is spectating %s", peer_.c_str(), name.c_str());
    watching_ = name;
    std::weak_ptr<WsSession> weak = shared_from_this();
    auto sink = std::make_shared<WatcherSink>(weak, gzip);
    auto hangUp = [weak] {
      if (auto s = weak.lock()) s->HangUp();
    };
    unwatch_ = gzip ? hub->SubscribeGzip(sink, hangUp) : hub->SubscribeJSON(sink, hangUp);
    read();  // every message is ignored until the socket closes
  }

  // The hub's sink for this socket: each frame is one message (binary for a gzip member,
  // else text), and the hub hears it is out only once it is, so that the hub's own queue
  // bounds what a slow watcher holds.
  class WatcherSink final : public FrameSink {
   public:
    WatcherSink(std::weak_ptr<WsSession> s, bool gzip) : s_(std::move(s)), gzip_(gzip) {}
    void Send(Frame frame, Done done) override {
      auto s = s_.lock();
      if (!s) return done(false);
      // A compressed watcher is sent the text of a frame that could not be compressed.
      const bool binary = gzip_ && IsGzipMember(*frame);
      s->PostWatcherFrame(std::move(frame), binary, std::move(done));
    }

   private:
    std::weak_ptr<WsSession> s_;
    bool gzip_;
  };

  void queue(Text data, bool binary, std::function<void(bool)> done) {
    if (closed_) {
      if (done) done(false);
      return;
    }
    if (out_.size() >= ctx_->cfg.limits.wsQueuedMessages) {
      // A socket this far behind is dropped, never waited for.
      if (done) done(false);
      return closeSocket();
    }
    out_.push_back({std::move(data), binary, std::move(done)});
    if (!writing_) writeNext();
  }

  void writeNext() {
    writing_ = true;
    Out& o = out_.front();
    ws_.binary(o.binary);
    ws_.async_write(asio::buffer(*o.data), AsContinuation([self = shared_from_this()](beast::error_code ec, std::size_t n) {
                      metrics::CountBytesSent(metrics::FrontEnd::Web, n);
                      self->onWrite(ec);
                    }));
  }

  void onWrite(beast::error_code ec) {
    writing_ = false;
    Out o = std::move(out_.front());
    out_.pop_front();
    if (o.done) o.done(!ec);
    if (ec) return closeSocket();
    if (!out_.empty()) return writeNext();
    if (closeWhenIdle_) sendClose();
  }

  void closeAfterWrites() {
    state_ = State::Closing;
    closeWhenIdle_ = true;
    if (!writing_ && out_.empty()) sendClose();
  }

  void sendClose() {
    closeWhenIdle_ = false;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) { self->end(); });
  }

  void closeSocket() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    for (Out& o : out_) {
      if (o.done) o.done(false);
      o.done = nullptr;
    }
  }

  // Every way out of a connection: the game is unlisted and its save freed, a watcher
  // leaves its hub, and the socket is closed.
  void end() {
    if (play_) LogF("%s (%s) disconnected", play_->Name().c_str(), peer_.c_str());
    play_.reset();
    stopWatching();
    closeSocket();
  }

  void stopWatching() {
    if (!unwatch_) return;
    unwatch_();
    unwatch_ = nullptr;
    LogF("%s stopped spectating %s", peer_.c_str(), watching_.c_str());
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  std::shared_ptr<ServerContext> ctx_;
  std::unique_ptr<ConnectionSlot> slot_;
  http::request<http::string_body> req_;
  std::string address_;  // the client's canonical address: the failed-login limit counts per address
  std::string peer_;      // the client as the log names it
  std::string watching_;  // the game watched, once watching

  State state_ = State::Lobby;
  std::optional<metrics::Clock::time_point> keyAt_;  // the key being played, until its frame is out
  std::shared_ptr<WebPlay> play_;
  Hub::Unsubscribe unwatch_;

  std::deque<Out> out_;
  bool writing_ = false;
  bool closeWhenIdle_ = false;
  bool closed_ = false;
};

}  // namespace

void StartWebSocket(beast::tcp_stream stream, http::request<http::string_body> req, std::shared_ptr<ServerContext> ctx,
                    std::unique_ptr<ConnectionSlot> slot, std::string clientAddress) {
  std::make_shared<WsSession>(std::move(stream), std::move(ctx), std::move(slot), std::move(clientAddress))
      ->Run(std::move(req));
}

}  // namespace tirn::web
