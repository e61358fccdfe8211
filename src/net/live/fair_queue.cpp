/*
 * Hands out queued jobs key by key in rotation and runs them on a pool's threads. A key stays in
 * keys_ while it has jobs waiting or running, and in turn_ only while some wait; Push, Take and
 * Finish keep the two in step. Each worker loops through Take, the job and Finish, holding mu_
 * except while the job runs. A Take without its Finish would leave the key's running count raised
 * for good.
 */
#include "net/live/fair_queue.h"

#include <algorithm>
#include <exception>

#include "util/logger.h"
#include "util/thread_name.h"

namespace tirn {

bool FairSchedule::Push(const std::string& key, Job job, Clock::time_point readyAt) {
  if (waiting_ >= limits_.maxWaiting) return false;
  KeyState& k = keys_[key];
  if (k.waiting.size() >= limits_.maxWaitingPerKey) {
    if (k.waiting.empty() && k.running == 0) keys_.erase(key);  // a cap of 0 refuses all
    return false;
  }
  // Only a key's first waiting job adds it to turn_, so it stands there once however many follow.
  if (k.waiting.empty()) turn_.push_back(key);
  k.waiting.push_back({std::move(job), readyAt});
  ++waiting_;
  return true;
}

std::optional<FairSchedule::Taken> FairSchedule::Take(Clock::time_point now, Clock::time_point* wakeAt) {
  Clock::time_point wake = Clock::time_point::max();
  for (auto it = turn_.begin(); it != turn_.end(); ++it) {
    KeyState& k = keys_.at(*it);
    // A capped key adds nothing to wake: time alone cannot free it, only Finish.
    if (k.running >= limits_.maxRunningPerKey) continue;  // its turn waits for one to finish
    // Held-back jobs are passed over: with readyAt 5 s then 0 s, at 1 s the second job is taken.
    auto ready = std::find_if(k.waiting.begin(), k.waiting.end(), [&](const Entry& e) { return e.readyAt <= now; });
    if (ready == k.waiting.end()) {
      for (const Entry& e : k.waiting) wake = std::min(wake, e.readyAt);
      continue;
    }
    // Copies the key before erase(it) below destroys the string.
    Taken out{*it, std::move(ready->job)};
    k.waiting.erase(ready);
    --waiting_;
    ++k.running;
    // Served: the key goes behind every other that waits.
    if (k.waiting.empty()) {
      turn_.erase(it);
    } else {
      turn_.splice(turn_.end(), turn_, it);
    }
    return out;
  }
  if (wakeAt) *wakeAt = wake;
  return std::nullopt;
}

void FairSchedule::Finish(const std::string& key) {
  auto it = keys_.find(key);
  if (it == keys_.end() || it->second.running == 0) return;
  // Idle keys are forgotten, so the map does not grow with every key ever seen.
  if (--it->second.running == 0 && it->second.waiting.empty()) keys_.erase(it);
}

std::size_t FairSchedule::WaitingFor(const std::string& key) const {
  auto it = keys_.find(key);
  return it == keys_.end() ? 0 : it->second.waiting.size();
}

FairPool::FairPool(unsigned threads, FairLimits limits, std::string threadName)
    : schedule_(limits), threadName_(std::move(threadName)) {
  // threads_ is the last member, so all that run() uses is already built.
  for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { run(); });
}

FairPool::~FairPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    draining_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool FairPool::Push(const std::string& key, FairSchedule::Job job, FairSchedule::Clock::time_point readyAt) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!schedule_.Push(key, std::move(job), readyAt)) return false;
  }
  cv_.notify_one();
  return true;
}

void FairPool::run() {
  NameThisThread(threadName_);
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    FairSchedule::Clock::time_point wake;
    // Draining, the held-back jobs run at once: the pool's owner is going away.
    auto now = draining_ ? FairSchedule::Clock::time_point::max() : FairSchedule::Clock::now();
    std::optional<FairSchedule::Taken> next = schedule_.Take(now, &wake);
    if (!next) {
      if (draining_ && schedule_.Waiting() == 0) return;
      // While draining every job counts as ready, so those left belong to capped keys; a finishing
      // job's notify_all wakes this thread.
      if (draining_ || wake == FairSchedule::Clock::time_point::max()) {
        cv_.wait(lock);
      } else {
        cv_.wait_until(lock, wake);
      }
      continue;
    }
    lock.unlock();
    try {
      next->job();
    } catch (const std::exception& e) {
      LogF("%s: a job failed: %s", threadName_.c_str(), e.what());
    } catch (...) {
      LogF("%s: a job failed", threadName_.c_str());
    }
    next->job = nullptr;  // whatever the job held goes before the next one starts
    lock.lock();
    schedule_.Finish(next->key);
    // The key may have more to run, and a thread may be waiting for it.
    cv_.notify_all();
  }
}

}  // namespace tirn
