/*
 * Counts failed logins and new registrations as time stamps per key, and answers from them whether
 * a try is refused or delayed. RecordFailure feeds three tables, which Blocked and NameDelay read;
 * registrations have a table of their own. One mutex guards the four tables, and calls to the
 * optional shared store are made outside it, so a slow store does not hold up threads that need
 * only local counts.
 */
#include "net/live/login_limits.h"

#include <algorithm>
#include <iterator>

namespace tirn {
namespace {

constexpr std::size_t kSweepAt = 4096;

// Beyond this many recent failures a name's delay is at its cap anyway.
constexpr std::size_t kNameFailuresKept = 32;

// The separator keeps pairs apart: without it "ab" with "c" and "a" with "bc" would share a key.
std::string pairKey(const std::string& name, const std::string& address) { return name + "\n" + address; }

// The shared counts' keys.
std::string sharedPairKey(const std::string& name, const std::string& address) {
  return "login:pair:" + pairKey(name, address);
}
std::string sharedAddressKey(const std::string& address) { return "login:address:" + address; }

}  // namespace

// Times are appended as they come, so expired ones are dropped from the front until one is still
// inside. A time exactly `window` old is expired. Call with mu_ held.
std::size_t LoginLimiter::recent(std::map<std::string, Times>& table, const std::string& key, Clock::time_point now,
                                 std::chrono::seconds window) {
  auto it = table.find(key);
  if (it == table.end()) return 0;
  Times& times = it->second;
  while (!times.empty() && now - times.front() >= window) times.pop_front();
  if (times.empty()) {
    table.erase(it);  // the tables hold only keys with something recent
    return 0;
  }
  return times.size();
}

// Drops the oldest times beyond `keep`. Callers pass at least 1, so no key is left with an empty
// list.
void LoginLimiter::add(std::map<std::string, Times>& table, const std::string& key, Clock::time_point now,
                       std::size_t keep) {
  Times& times = table[key];
  times.push_back(now);
  while (times.size() > keep) times.pop_front();
}

void LoginLimiter::sweep(std::map<std::string, Times>& table, Clock::time_point now, std::chrono::seconds window) {
  // Many names or addresses seen once each would otherwise pile up: now and then drop the
  // stale ones.
  if (table.size() < kSweepAt) return;
  // The newest time decides: if that one has expired, so have those before it.
  for (auto it = table.begin(); it != table.end();) {
    it = (it->second.empty() || now - it->second.back() >= window) ? table.erase(it) : std::next(it);
  }
}

bool LoginLimiter::Blocked(const std::string& name, const std::string& address, Clock::time_point now) {
  std::size_t pair = 0, byAddress = 0;
  if (shared_) {
    // Read without the lock: it may wait for another process's store.
    std::vector<std::int64_t> n = shared_->Read({sharedPairKey(name, address), sharedAddressKey(address)});
    // An answer of any other size is ignored, which leaves the process's own counts to decide.
    if (n.size() == 2) {
      // A negative count would become a huge one when cast to an unsigned type.
      pair = static_cast<std::size_t>(std::max<std::int64_t>(n[0], 0));
      byAddress = static_cast<std::size_t>(std::max<std::int64_t>(n[1], 0));
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  // The larger count is taken, not the sum, because this process's failures are in the shared
  // count too: 3 here and 5 shared make 5, not 8.
  pair = std::max(pair, recent(byPair_, pairKey(name, address), now, limits_.window));
  byAddress = std::max(byAddress, recent(byAddress_, address, now, limits_.window));
  // A limit of zero or less blocks every try, since a count of 0 already reaches it.
  bool pairFull = pair >= static_cast<std::size_t>(std::max(limits_.maxFailures, 0));
  bool addressFull = byAddress >= static_cast<std::size_t>(std::max(limits_.maxAddressFailures, 0));
  return pairFull || addressFull;
}

std::chrono::milliseconds LoginLimiter::NameDelay(const std::string& name, Clock::time_point now) {
  // Process's own counts only: this is asked on network threads, which never wait for the
  // shared store.
  std::lock_guard<std::mutex> lock(mu_);
  std::size_t n = recent(byName_, name, now, limits_.window);
  if (n == 0) return std::chrono::milliseconds(0);
  std::chrono::milliseconds d = limits_.nameDelayStep;
  // With the default limits, 1 to 5 failures give 250, 500, 1000, 2000 and 4000 ms; the sixth
  // gives 8000, cut to 5000. Stopping at the cap also keeps the doubling from overflowing.
  for (std::size_t i = 1; i < n && d < limits_.nameDelayCap; ++i) d *= 2;
  return std::min(d, limits_.nameDelayCap);
}

void LoginLimiter::RecordFailure(const std::string& name, const std::string& address, Clock::time_point now) {
  if (shared_) shared_->Add({sharedPairKey(name, address), sharedAddressKey(address)}, limits_.window);
  std::lock_guard<std::mutex> lock(mu_);
  for (auto* table : {&byPair_, &byAddress_, &byName_}) sweep(*table, now, limits_.window);
  // Only as many as a limit looks at are kept.
  add(byPair_, pairKey(name, address), now, static_cast<std::size_t>(std::max(limits_.maxFailures, 1)));
  // With a limit of 10, an eleventh failure pushes out the first, so the block lasts until the
  // oldest of the latest ten expires.
  add(byAddress_, address, now, static_cast<std::size_t>(std::max(limits_.maxAddressFailures, 1)));
  add(byName_, name, now, kNameFailuresKept);
}

// The check and the count happen under one lock, so two simultaneous registrations cannot both
// take the last place.
bool LoginLimiter::TryRegistration(const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  sweep(registrations_, now, limits_.registrationWindow);
  std::size_t cap = static_cast<std::size_t>(std::max(limits_.maxRegistrations, 0));
  if (recent(registrations_, address, now, limits_.registrationWindow) >= cap) return false;
  add(registrations_, address, now, std::max<std::size_t>(cap, 1));
  return true;
}

// `at` must be the very time passed to TryRegistration, as the entry is found by equality. One
// entry at most is removed; if it is gone already, nothing changes.
void LoginLimiter::CancelRegistration(const std::string& address, Clock::time_point at) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = registrations_.find(address);
  if (it == registrations_.end()) return;
  auto t = std::find(it->second.rbegin(), it->second.rend(), at);
  // The base of a reverse iterator is the element after the one it refers to, hence the step
  // before converting.
  if (t != it->second.rend()) it->second.erase(std::next(t).base());
  if (it->second.empty()) registrations_.erase(it);
}

}  // namespace tirn
