#pragma once
// Slow jobs from many clients, served in turn. Each key (a client's address) has a queue of
// its own; the keys are served round-robin, and one key has at most `maxRunningPerKey` jobs
// running at once. A client that queues a hundred password hashes therefore delays another
// client's one hash by at most the jobs already running, never by its whole queue. A job
// may also be held back until a given time (a login slowed down after failures) without
// holding a thread while it waits.
//
// FairSchedule is the order alone, with no threads and no lock; FairPool runs a schedule on
// threads of its own.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tirn {

struct FairLimits {
  std::size_t maxWaiting = 256;        // jobs waiting in all; a job beyond is refused
  std::size_t maxWaitingPerKey = 8;    // jobs waiting for one key; a job beyond is refused
  std::size_t maxRunningPerKey = 1;    // jobs of one key running at once
};

class FairSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using Job = std::function<void()>;

  explicit FairSchedule(FairLimits limits = {}) : limits_(limits) {}

  // Queues the job behind the key's earlier ones; it may not start before readyAt. False
  // (and nothing queued) when the queue or the key's share of it is full.
  bool Push(const std::string& key, Job job, Clock::time_point readyAt = {});

  struct Taken {
    std::string key;
    Job job;
  };
  // The next job that may start at `now`, counted as running for its key until Finish: the
  // first ready job of the first key in turn whose running jobs are under the cap. That key
  // then goes to the back of the turn. Nothing when no job may start; then `wakeAt` is when
  // the first held-back job becomes ready (Clock::time_point::max() when none is waiting
  // for a time).
  std::optional<Taken> Take(Clock::time_point now, Clock::time_point* wakeAt = nullptr);

  // A job of this key that Take gave out has ended.
  void Finish(const std::string& key);

  std::size_t Waiting() const { return waiting_; }
  std::size_t WaitingFor(const std::string& key) const;

 private:
  struct Entry {
    Job job;
    Clock::time_point readyAt;
  };
  struct KeyState {
    std::deque<Entry> waiting;
    std::size_t running = 0;
  };

  FairLimits limits_;
  std::map<std::string, KeyState> keys_;
  std::list<std::string> turn_;  // the keys with waiting jobs, next to be served first
  std::size_t waiting_ = 0;
};

class FairPool {
 public:
  // threads: how many jobs run at once in all (at least one).
  FairPool(unsigned threads, FairLimits limits, std::string threadName);
  // Runs every job still waiting, at once (held-back ones too), then stops the threads.
  ~FairPool();
  FairPool(const FairPool&) = delete;
  FairPool& operator=(const FairPool&) = delete;

  // As FairSchedule::Push. A job that throws is logged; the pool goes on.
  bool Push(const std::string& key, FairSchedule::Job job, FairSchedule::Clock::time_point readyAt = {});

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  FairSchedule schedule_;
  bool draining_ = false;
  std::string threadName_;
  std::vector<std::thread> threads_;
};

}  // namespace tirn
