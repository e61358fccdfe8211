#include "net/live/login_limits.h"

#include <iterator>

namespace tirn {
namespace {
constexpr std::size_t kSweepAt = 4096;
}  // namespace

bool LoginLimiter::full(std::map<std::string, Times>& table, const std::string& key, Clock::time_point now) {
  auto it = table.find(key);
  if (it == table.end()) return false;
  Times& times = it->second;
  while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
  if (times.empty()) {
    table.erase(it);  // the table holds only names and addresses that failed lately
    return false;
  }
  return static_cast<int>(times.size()) >= limits_.maxFailures;
}

bool LoginLimiter::Blocked(const std::string& name, const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  bool nameFull = full(byName_, name, now);
  bool addressFull = full(byAddress_, address, now);
  return nameFull || addressFull;
}

void LoginLimiter::RecordFailure(const std::string& name, const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  // Many names tried once each would otherwise pile up: now and then drop the stale ones.
  for (auto* table : {&byName_, &byAddress_}) {
    if (table->size() < kSweepAt) continue;
    for (auto it = table->begin(); it != table->end();) {
      it = (it->second.empty() || now - it->second.back() >= limits_.window) ? table->erase(it) : std::next(it);
    }
  }
  for (auto* entry : {&byName_[name], &byAddress_[address]}) {
    entry->push_back(now);
    // Only the latest maxFailures matter to the limit.
    while (static_cast<int>(entry->size()) > limits_.maxFailures) entry->pop_front();
  }
}

}  // namespace tirn
