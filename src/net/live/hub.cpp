#include "net/live/hub.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <deque>
#include <vector>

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
  WatcherMap specs;
  WatcherMap jsonSpecs;
  std::int64_t nextID = 0;  // one counter for both channels
  FrameSink::Frame lastFrame;  // null until a frame came
  FrameSink::Frame lastJSON;
  std::function<void()> requestJSON;  // see Hub::SetJSONRequest

  WatcherMap& watchers(bool json) { return json ? jsonSpecs : specs; }
  // After every change of specs, under mu.
  void countText() { textWatchers.store(specs.size(), std::memory_order_release); }
  FrameSink::Frame& last(bool json) { return json ? lastJSON : lastFrame; }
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
  for (bool json : {false, true}) {
    for (auto& [id, w] : core_->watchers(json)) stop(*w);
    core_->watchers(json).clear();
  }
  core_->countText();
}

WriteResult Hub::Write(std::string_view frame) {
  broadcast(false, std::make_shared<const std::string>(frame));
  return {frame.size(), {}};
}

WriteResult Hub::WriteJSON(std::string_view frame) {
  broadcast(true, std::make_shared<const std::string>(frame));
  return {frame.size(), {}};
}

void Hub::WriteJSON(FrameSink::Frame frame) {
  if (frame) broadcast(true, std::move(frame));
}

// The frame is kept as the channel's last and queued, the same text, for every watcher.
void Hub::broadcast(bool json, FrameSink::Frame frame) {
  std::vector<std::shared_ptr<Watcher>> dropped;
  std::vector<std::shared_ptr<Watcher>> fed;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    WatcherMap& watchers = core_->watchers(json);
    dropped = removeLeavers(watchers, limits_, true);
    if (!json) core_->countText();
    fed.reserve(watchers.size());
    for (auto& [id, w] : watchers) {
      std::lock_guard<std::mutex> wl(w->mu);
      w->queue.push_back(frame);
      fed.push_back(w);
    }
    core_->last(json) = std::move(frame);
  }
  notifyDropped(dropped);
  for (const auto& w : fed) pump(w);
}

Hub::Unsubscribe Hub::Subscribe(std::shared_ptr<FrameSink> sink, DropFn onDrop) {
  return subscribe(std::move(sink), std::move(onDrop), false);
}

Hub::Unsubscribe Hub::SubscribeJSON(std::shared_ptr<FrameSink> sink, DropFn onDrop) {
  return subscribe(std::move(sink), std::move(onDrop), true);
}

Hub::Unsubscribe Hub::Subscribe(std::shared_ptr<Writer> sink, DropFn onDrop) {
  return subscribe(BlockingFrameSink(std::move(sink)), std::move(onDrop), false);
}

Hub::Unsubscribe Hub::SubscribeJSON(std::shared_ptr<Writer> sink, DropFn onDrop) {
  return subscribe(BlockingFrameSink(std::move(sink)), std::move(onDrop), true);
}

Hub::Unsubscribe Hub::subscribe(std::shared_ptr<FrameSink> sink, DropFn onDrop, bool json) {
  auto w = std::make_shared<Watcher>();
  w->sink = std::move(sink);
  w->onDrop = std::move(onDrop);

  std::int64_t id;
  bool requestText = false;
  {
    // The replay is queued under the hub's lock so that no live frame can overtake it.
    std::lock_guard<std::mutex> lock(core_->mu);
    id = core_->nextID++;
    const FrameSink::Frame& last = core_->last(json);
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
    core_->watchers(json)[id] = w;
    if (!json) core_->countText();
  }
  pump(w);
  if (requestText) {
    std::lock_guard<std::mutex> lock(textRequestMu_);
    if (textRequest_) textRequest_();
  }

  return [weakCore = std::weak_ptr<Core>(core_), id, json, w] {
    {
      std::lock_guard<std::mutex> wl(w->mu);
      if (w->unsubscribed) return;
      w->unsubscribed = true;
    }
    if (auto core = weakCore.lock()) {
      std::lock_guard<std::mutex> lock(core->mu);
      WatcherMap& watchers = core->watchers(json);
      auto it = watchers.find(id);
      if (it != watchers.end() && it->second == w) watchers.erase(it);
      if (!json) core->countText();
    }
    stop(*w);
  };
}

bool Hub::WantsJSON() {
  std::lock_guard<std::mutex> lock(core_->mu);
  if (!core_->jsonSpecs.empty()) return true;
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
    for (bool json : {false, true}) {
      for (auto& [id, w] : core_->watchers(json)) {
        stop(*w);
        dropped.push_back(w);
      }
      core_->watchers(json).clear();
    }
    core_->countText();
  }
  notifyDropped(dropped);
}

std::size_t Hub::WatcherCount(bool json) {
  std::vector<std::shared_ptr<Watcher>> dropped;
  std::size_t n;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    dropped = removeLeavers(core_->watchers(json), limits_, false);
    if (!json) core_->countText();
    n = core_->watchers(json).size();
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
  return core_->lastJSON ? *core_->lastJSON : std::string();
}

}  // namespace tirn
