#include "net/live/hub.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <deque>
#include <vector>

#include "util/metrics.h"
#include "util/thread_name.h"

namespace tirn {

using Clock = std::chrono::steady_clock;
using Frame = std::shared_ptr<const std::string>;

struct Hub::Watcher {
  std::shared_ptr<FrameSink> sink;
  DropFn onDrop;

  std::mutex mu;  // guards everything below; taken after the hub's lock, never before
  std::deque<Frame> queue;
  bool closed = false;        // no more frames will be sent
  bool failed = false;        // a send reported an error
  bool unsubscribed = false;  // the owner has left; onDrop must no longer run
  bool writing = false;       // a send is under way
  Clock::time_point writeStart;
};

using WatcherMap = std::map<std::int64_t, std::shared_ptr<Hub::Watcher>>;

struct Hub::Core {
  std::mutex mu;
  // specs.size(), stored at every change of specs, for reads without the lock.
  std::atomic<std::size_t> textWatchers{0};
  // A text request is set: text frames are rendered only while watched (Hub::SetTextRequest).
  bool textOnDemand = false;
  // gzipSpecs.size(), likewise: a frame is compressed before the lock is taken.
  std::atomic<std::size_t> gzipWatchers{0};
  WatcherMap specs;
  WatcherMap jsonSpecs;
  WatcherMap gzipSpecs;
  std::int64_t nextID = 0;  // one counter for every channel
  FrameSink::Frame lastFrame;  // null until a frame came
  SharedEncodedFrame lastJSON;
  std::function<void()> requestJSON;  // see Hub::SetJSONRequest

  WatcherMap& watchers(Channel c) { return c == Channel::Text ? specs : c == Channel::JSON ? jsonSpecs : gzipSpecs; }
  // After every change of specs or gzipSpecs, under mu.
  void count() {
    textWatchers.store(specs.size(), std::memory_order_release);
    gzipWatchers.store(gzipSpecs.size(), std::memory_order_release);
  }
  // What a newcomer of the channel is replayed; null when nothing was written.
  FrameSink::Frame last(Channel c) const {
    if (c == Channel::Text) return lastFrame;
    if (!lastJSON) return nullptr;
    return c == Channel::JSON ? lastJSON->Text() : lastJSON->GzipOrText();
  }
};

namespace {

// Sends the watcher's next frame unless one is already under way; each finished send
// starts the next. The send in flight keeps the watcher (and so its sink) alive.
void pump(const std::shared_ptr<Hub::Watcher>& w) {
  Frame frame;
  {
    std::lock_guard<std::mutex> lock(w->mu);
    if (w->writing || w->closed || w->queue.empty()) return;
    frame = std::move(w->queue.front());
    w->queue.pop_front();
    w->writing = true;
    w->writeStart = Clock::now();
  }
  w->sink->Send(std::move(frame), [w](bool ok) {
    {
      std::lock_guard<std::mutex> lock(w->mu);
      w->writing = false;
      if (!ok) {
        w->failed = true;
        w->queue.clear();
        return;
      }
    }
    pump(w);
  });
}

class WriterSink final : public FrameSink {
 public:
  explicit WriterSink(std::shared_ptr<Writer> w) : w_(std::move(w)) {}
  void Send(Frame frame, Done done) override {
    boost::asio::post(pool(), [w = w_, frame = std::move(frame), done = std::move(done)] {
      NameThisThreadOnce("hub-writer");
      done(w->Write(*frame).ok());
    });
  }

 private:
  // Blocking writers wait here, away from the asynchronous pool; a stuck one holds a
  // thread for at most its own write deadline.
  static boost::asio::thread_pool& pool() {
    static auto* p = new boost::asio::thread_pool(4);
    return *p;
  }
  std::shared_ptr<Writer> w_;
};

void stop(Hub::Watcher& w) {
  std::lock_guard<std::mutex> lock(w.mu);
  w.closed = true;
  w.queue.clear();
}

// Tells the owners of dropped watchers; runs without the hub's lock.
void notifyDropped(const std::vector<std::shared_ptr<Hub::Watcher>>& dropped) {
  for (const auto& w : dropped) {
    std::lock_guard<std::mutex> lock(w->mu);
    if (!w->unsubscribed && w->onDrop) w->onDrop();
  }
}

// Removes the watchers that must leave and returns them. A watcher leaves when its write
// failed, when it was stopped, and, if `lagging` is set, when it has been stuck in one
// write past the deadline or its queue is full. Called with the hub's lock held.
std::vector<std::shared_ptr<Hub::Watcher>> removeLeavers(WatcherMap& watchers, const HubLimits& limits,
                                                         bool lagging) {
  std::vector<std::shared_ptr<Hub::Watcher>> gone;
  auto now = Clock::now();
  for (auto it = watchers.begin(); it != watchers.end();) {
    Hub::Watcher& w = *it->second;
    bool leave;
    {
      std::lock_guard<std::mutex> wl(w.mu);
      leave = w.failed || w.closed;
      if (lagging && !leave) {
        leave = (w.writing && now - w.writeStart > limits.writeDeadline) ||
                w.queue.size() >= limits.queueFrames;
      }
    }
    if (leave) {
      stop(w);
      gone.push_back(it->second);
      it = watchers.erase(it);
    } else {
      ++it;
    }
  }
  return gone;
}

}  // namespace

std::shared_ptr<FrameSink> BlockingFrameSink(std::shared_ptr<Writer> sink) {
  return std::make_shared<WriterSink>(std::move(sink));
}

Hub::Hub(HubLimits limits) : limits_(limits), core_(std::make_shared<Core>()) {
  status_.lastKey = std::chrono::steady_clock::now();
}

void Hub::SetStatus(std::int64_t depth, std::int64_t turn, std::chrono::steady_clock::time_point at) {
  std::lock_guard<std::mutex> lock(statusMu_);
  status_ = {depth, turn, at};
}

Hub::GameStatus Hub::Status() const {
  std::lock_guard<std::mutex> lock(statusMu_);
  return status_;
}

Hub::~Hub() {
  std::lock_guard<std::mutex> lock(core_->mu);
  for (Channel c : {Channel::Text, Channel::JSON, Channel::Gzip}) {
    for (auto& [id, w] : core_->watchers(c)) stop(*w);
    core_->watchers(c).clear();
  }
  core_->count();
}

WriteResult Hub::Write(std::string_view frame) {
  broadcastText(std::make_shared<const std::string>(frame));
  return {frame.size(), {}};
}

WriteResult Hub::WriteJSON(std::string_view frame) {
  broadcastJSON(EncodedFrame::Of(std::string(frame)));
  return {frame.size(), {}};
}

void Hub::WriteJSON(FrameSink::Frame frame) {
  if (frame) broadcastJSON(std::make_shared<const EncodedFrame>(std::move(frame)));
}

void Hub::WriteJSON(SharedEncodedFrame frame) {
  if (frame && frame->Text()) broadcastJSON(std::move(frame));
}

namespace {

// Queues the same bytes for every watcher of a channel, after removing those that must
// leave; returns how many were fed. Called with the hub's lock held.
std::size_t feed(WatcherMap& watchers, const FrameSink::Frame& frame, const HubLimits& limits,
                 std::vector<std::shared_ptr<Hub::Watcher>>& dropped, std::vector<std::shared_ptr<Hub::Watcher>>& fed) {
  std::vector<std::shared_ptr<Hub::Watcher>> gone = removeLeavers(watchers, limits, true);
  dropped.insert(dropped.end(), gone.begin(), gone.end());
  fed.reserve(fed.size() + watchers.size());
  for (auto& [id, w] : watchers) {
    std::lock_guard<std::mutex> wl(w->mu);
    w->queue.push_back(frame);
    fed.push_back(w);
  }
  return watchers.size();
}

}  // namespace

// The frame is kept as the channel's last and queued, the same text, for every watcher.
void Hub::broadcastText(FrameSink::Frame frame) {
  std::vector<std::shared_ptr<Watcher>> dropped;
  std::vector<std::shared_ptr<Watcher>> fed;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    feed(core_->specs, frame, limits_, dropped, fed);
    core_->count();
    core_->lastFrame = std::move(frame);
  }
  notifyDropped(dropped);
  for (const auto& w : fed) pump(w);
}

// Text watchers are queued the frame's text and compressed ones its gzip member, the same
// bytes for all of a kind; the frame is kept whole as the last one.
void Hub::broadcastJSON(SharedEncodedFrame frame) {
  // Compressing takes some microseconds: done here, outside the lock, when it will be
  // needed. A compressed watcher who arrives meanwhile has it made under the lock below.
  if (core_->gzipWatchers.load(std::memory_order_acquire) > 0) frame->Gzip();
  std::vector<std::shared_ptr<Watcher>> dropped;
  std::vector<std::shared_ptr<Watcher>> fed;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    const std::size_t text = feed(core_->jsonSpecs, frame->Text(), limits_, dropped, fed);
    std::size_t gzip = 0;
    if (!core_->gzipSpecs.empty()) gzip = feed(core_->gzipSpecs, frame->GzipOrText(), limits_, dropped, fed);
    core_->count();
    core_->lastJSON = std::move(frame);
    metrics::CountSpectatorFrames(text, gzip);
  }
  notifyDropped(dropped);
  for (const auto& w : fed) pump(w);
}

Hub::Unsubscribe Hub::Subscribe(std::shared_ptr<FrameSink> sink, DropFn onDrop) {
  return AddWatcher(std::move(sink), std::move(onDrop), Channel::Text);
}

Hub::Unsubscribe Hub::SubscribeJSON(std::shared_ptr<FrameSink> sink, DropFn onDrop) {
  return AddWatcher(std::move(sink), std::move(onDrop), Channel::JSON);
}

Hub::Unsubscribe Hub::Subscribe(std::shared_ptr<Writer> sink, DropFn onDrop) {
  return AddWatcher(BlockingFrameSink(std::move(sink)), std::move(onDrop), Channel::Text);
}

Hub::Unsubscribe Hub::SubscribeJSON(std::shared_ptr<Writer> sink, DropFn onDrop) {
  return AddWatcher(BlockingFrameSink(std::move(sink)), std::move(onDrop), Channel::JSON);
}

Hub::Unsubscribe Hub::SubscribeGzip(std::shared_ptr<FrameSink> sink, DropFn onDrop) {
  return AddWatcher(std::move(sink), std::move(onDrop), Channel::Gzip);
}

Hub::Unsubscribe Hub::AddWatcher(std::shared_ptr<FrameSink> sink, DropFn onDrop, Channel channel) {
  const bool json = channel != Channel::Text;
  auto w = std::make_shared<Watcher>();
  w->sink = std::move(sink);
  w->onDrop = std::move(onDrop);

  std::int64_t id;
  bool requestText = false;
  {
    // The replay is queued under the hub's lock so that no live frame can overtake it.
    std::lock_guard<std::mutex> lock(core_->mu);
    id = core_->nextID++;
    const FrameSink::Frame last = core_->last(channel);
    // A game that renders text only while watched has rendered nothing since its last text
    // watcher left: its stored frame may be stale, and a fresh one is asked for instead.
    requestText = !json && core_->textOnDemand && core_->specs.empty();
    if (requestText) {
      // no replay: the request's frame comes as a live one
    } else if (last && !last->empty()) {
      std::lock_guard<std::mutex> wl(w->mu);
      w->queue.push_back(last);
    } else if (json && core_->requestJSON) {
      core_->requestJSON();
    }
    core_->watchers(channel)[id] = w;
    core_->count();
  }
  pump(w);
  if (requestText) {
    std::lock_guard<std::mutex> lock(textRequestMu_);
    if (textRequest_) textRequest_();
  }

  return [weakCore = std::weak_ptr<Core>(core_), id, channel, w] {
    {
      std::lock_guard<std::mutex> wl(w->mu);
      if (w->unsubscribed) return;
      w->unsubscribed = true;
    }
    if (auto core = weakCore.lock()) {
      std::lock_guard<std::mutex> lock(core->mu);
      WatcherMap& watchers = core->watchers(channel);
      auto it = watchers.find(id);
      if (it != watchers.end() && it->second == w) watchers.erase(it);
      core->count();
    }
    stop(*w);
  };
}

bool Hub::WantsJSONOrForgetFrame() {
  std::lock_guard<std::mutex> lock(core_->mu);
  if (!core_->jsonSpecs.empty() || !core_->gzipSpecs.empty()) return true;
  core_->lastJSON.reset();
  return false;
}

bool Hub::WantsText() const { return core_->textWatchers.load(std::memory_order_acquire) > 0; }

void Hub::SetTextRequest(std::function<void()> request) {
  std::lock_guard<std::mutex> requests(textRequestMu_);
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->textOnDemand = static_cast<bool>(request);
  }
  textRequest_ = std::move(request);
}

void Hub::SetJSONRequest(std::function<void()> request) {
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->requestJSON = std::move(request);
}

void Hub::DropAll() {
  std::vector<std::shared_ptr<Watcher>> dropped;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    for (Channel c : {Channel::Text, Channel::JSON, Channel::Gzip}) {
      for (auto& [id, w] : core_->watchers(c)) {
        stop(*w);
        dropped.push_back(w);
      }
      core_->watchers(c).clear();
    }
    core_->count();
  }
  notifyDropped(dropped);
}

std::size_t Hub::WatcherCount(bool json) {
  std::vector<std::shared_ptr<Watcher>> dropped;
  std::size_t n;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    dropped = removeLeavers(core_->watchers(json ? Channel::JSON : Channel::Text), limits_, false);
    n = core_->watchers(json ? Channel::JSON : Channel::Text).size();
    if (json) {
      std::vector<std::shared_ptr<Watcher>> gone = removeLeavers(core_->gzipSpecs, limits_, false);
      dropped.insert(dropped.end(), gone.begin(), gone.end());
      n += core_->gzipSpecs.size();
    }
    core_->count();
  }
  notifyDropped(dropped);
  return n;
}

std::string Hub::LastFrame() {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->lastFrame ? *core_->lastFrame : std::string();
}

std::string Hub::LastJSON() {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->lastJSON ? *core_->lastJSON->Text() : std::string();
}

}  // namespace tirn
