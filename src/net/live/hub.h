#pragma once
// A game's spectator hub: the game writes every text frame and every JSON frame into it,
// and the hub copies each to the watchers of that channel. A newcomer first gets the last
// frame of its channel so its screen is never blank until the next move. JSON watchers take
// each frame either as its text or as its gzip member; both are made once per frame (see
// EncodedFrame) and every watcher of one kind is handed the same bytes.
//
// Each watcher has a small bounded queue that is sent one frame at a time through its
// FrameSink, with no thread of its own, so a watcher whose connection stops draining never
// holds up the game (nor a controller whose mirror writes here) or the other watchers: a
// watcher whose queue is full, or whose current send has taken longer than the write
// deadline, is dropped at the next frame.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "net/live/encoded_frame.h"
#include "util/writer.h"

namespace tirn {

struct HubLimits {
  std::size_t queueFrames = 32;  // frames waiting per watcher; bursts (throw animations) fit
  std::chrono::milliseconds writeDeadline{5000};  // longest a single write may take
};

// A watcher's connection as the hub sends to it. Send starts sending one frame and calls
// done exactly once, with whether the frame went out, from any thread (possibly before
// Send returns). The hub never starts a second send before the first is done.
class FrameSink {
 public:
  using Frame = std::shared_ptr<const std::string>;
  using Done = std::function<void(bool ok)>;
  virtual ~FrameSink() = default;
  virtual void Send(Frame frame, Done done) = 0;
};

// A FrameSink over a blocking Writer: each frame is written on a small shared pool of
// threads kept for writers that can only block.
std::shared_ptr<FrameSink> BlockingFrameSink(std::shared_ptr<Writer> sink);

class Hub final : public Writer {
 public:
  // Called once, from the hub, when a watcher is dropped for falling behind or failing;
  // the owner of the sink typically shuts its connection down. Never called after the
  // watcher's own unsubscribe action has run.
  using DropFn = std::function<void()>;
  using Unsubscribe = std::function<void()>;

  explicit Hub(HubLimits limits = {});
  ~Hub() override;
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // The text-frame channel. Never blocks on a watcher and always reports the whole
  // frame written.
  WriteResult Write(std::string_view frame) override;
  // The JSON-frame channel; same rules. A frame already held as a shared text is handed to
  // the watchers and kept as the last frame without a copy. The frame is compressed (once)
  // only while a compressed watcher is attached, unless its owner compressed it already.
  WriteResult WriteJSON(std::string_view frame);
  void WriteJSON(FrameSink::Frame frame);
  void WriteJSON(SharedEncodedFrame frame);

  // Adds a watcher of text (Subscribe) or JSON (SubscribeJSON) frames. The last frame of
  // that channel, if any, is queued for it first, ahead of any later frame. The sink must
  // stay usable while the hub holds it; a plain Writer is written through
  // BlockingFrameSink. The returned action removes the watcher; calling it more than once
  // is harmless.
  Unsubscribe Subscribe(std::shared_ptr<FrameSink> sink, DropFn onDrop = {});
  Unsubscribe SubscribeJSON(std::shared_ptr<FrameSink> sink, DropFn onDrop = {});
  Unsubscribe Subscribe(std::shared_ptr<Writer> sink, DropFn onDrop = {});
  Unsubscribe SubscribeJSON(std::shared_ptr<Writer> sink, DropFn onDrop = {});
  // A watcher of JSON frames that takes each as its gzip member (the text, should
  // compression fail; IsGzipMember tells them apart). Otherwise as SubscribeJSON: it counts
  // as a JSON watcher everywhere below.
  Unsubscribe SubscribeGzip(std::shared_ptr<FrameSink> sink, DropFn onDrop = {});

  // For a game that builds its JSON frames only while someone watches them: true while a
  // JSON watcher is attached. When none is, the last JSON frame is forgotten (the game goes
  // on without new ones), so the next JSON watcher to arrive finds no frame and calls the
  // request set here, which gets one built at once. The request runs under the hub's lock:
  // it must only signal (set a flag, wake a thread), never call back into the hub.
  bool WantsJSONOrForgetFrame();
  void SetJSONRequest(std::function<void()> request);

  // For a game that renders its text frames only while someone watches them (a browser's
  // game, the demonstration game): true while a text watcher is attached. One atomic read
  // and no lock, so a game nobody watches pays next to nothing per key.
  bool WantsText() const;
  // Sets how such a game renders its current text frame on demand. Once set, a text watcher
  // who arrives while no other is attached gets no stored frame (frames went unrendered, so
  // the stored one may be stale); the request runs instead, right after the watcher is
  // added, on the subscriber's thread and without the hub's lock, so it may take the game's
  // lock and write the frame into this hub. Setting or clearing the request waits for one
  // under way: once cleared, a request never runs again.
  void SetTextRequest(std::function<void()> request);

  // Removes every watcher of both channels, each told through its DropFn, as if it had
  // fallen behind (for a hub whose source of frames has gone away).
  void DropAll();

  // Watchers still attached (text, JSON); failed and late ones are pruned first.
  std::size_t WatcherCount(bool json);

  // What the game is doing, for the lists of live games: its depth and turn as of its last
  // key, and when that key came (the hub's creation until the first).
  struct GameStatus {
    std::int64_t depth = 0;
    std::int64_t turn = 0;
    std::chrono::steady_clock::time_point lastKey;
  };
  // Records the game's depth and turn after a key that came at `at`.
  void SetStatus(std::int64_t depth, std::int64_t turn,
                 std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());
  GameStatus Status() const;

  // The last frame written to each channel (empty before the first).
  std::string LastFrame();
  std::string LastJSON();

  struct Watcher;

 private:
  struct Core;

  enum class Channel { Text, JSON, Gzip };
  Unsubscribe AddWatcher(std::shared_ptr<FrameSink> sink, DropFn onDrop, Channel channel);
  void broadcastText(FrameSink::Frame frame);
  void broadcastJSON(SharedEncodedFrame frame);

  HubLimits limits_;
  // Serialises text requests with SetTextRequest; taken before any game's lock, never
  // while the hub's lock is held.
  std::mutex textRequestMu_;
  std::function<void()> textRequest_;
  mutable std::mutex statusMu_;
  GameStatus status_;
  // Shared with the unsubscribe actions, which may outlive the hub.
  std::shared_ptr<Core> core_;
};

}  // namespace tirn
