#pragma once
// What one client may try against the accounts, over sliding windows:
// - failed logins per name and address, and per address: a guesser is locked out from its
//   own address, never the name's owner from another one;
// - failed logins per name from every address: they do not lock the name, they slow it
//   down, each try on it waiting a little longer (up to a cap) before its password is
//   checked, so that guessers spread over many addresses gain little;
// - new names registered per address, so that one client cannot fill the account file
//   (and the recordings folder) with names.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tirn {

struct LoginLimits {
  int maxFailures = 5;  // per name and address, within the window
  int maxAddressFailures = 10;  // per address, whatever the names, within the window
  std::chrono::seconds window{10 * 60};
  // The delay of a try on a name with n recent failures (from anywhere): nameDelayStep
  // doubled n - 1 times, at most nameDelayCap; none without failures.
  std::chrono::milliseconds nameDelayStep{250};
  std::chrono::milliseconds nameDelayCap{std::chrono::seconds(5)};
  int maxRegistrations = 5;  // new names per address, within the registration window
  std::chrono::seconds registrationWindow{60 * 60};
};

// Failure counts kept where several processes see them (a realm's Redis). Each count covers a
// fixed window that starts at its key's first failure, so it may forget a little sooner than
// a process's own sliding window; the process's own counts still apply as well.
class SharedFailureCounts {
 public:
  virtual ~SharedFailureCounts() = default;
  // Adds one failure to each key, kept for `window`.
  virtual void Add(const std::vector<std::string>& keys, std::chrono::seconds window) = 0;
  // The counts of the keys, in order; 0 for a key with none, or for all when they cannot be
  // read now.
  virtual std::vector<std::int64_t> Read(const std::vector<std::string>& keys) = 0;
};

class LoginLimiter {
 public:
  using Clock = std::chrono::system_clock;
  explicit LoginLimiter(LoginLimits limits = {}) : limits_(limits) {}

  // Failures also count in `shared` (set before use): the lock-outs per name and address
  // and per address then hold across every process that shares it. Blocked reads it and may
  // wait for it: call it where waiting is allowed (the hashing pool). The name's delay and
  // the registrations stay counted per process.
  void ShareFailures(std::shared_ptr<SharedFailureCounts> shared) { shared_ = std::move(shared); }

  // True while this address has failed maxFailures times on this name, or
  // maxAddressFailures times on any names, within the window.
  bool Blocked(const std::string& name, const std::string& address, Clock::time_point now);
  // How long a try on the name waits before it is checked, from its recent failures.
  std::chrono::milliseconds NameDelay(const std::string& name, Clock::time_point now);
  void RecordFailure(const std::string& name, const std::string& address, Clock::time_point now);

  // Counts a new name from the address, unless it has registered maxRegistrations within
  // the registration window already (then false, and nothing counted).
  bool TryRegistration(const std::string& address, Clock::time_point now);
  // Gives back the count of a registration that did not happen after all.
  void CancelRegistration(const std::string& address, Clock::time_point at);

 private:
  using Times = std::deque<Clock::time_point>;
  // The failures (or registrations) of the key still within `window`, the older ones
  // dropped; a key left with none leaves the table.
  std::size_t recent(std::map<std::string, Times>& table, const std::string& key, Clock::time_point now,
                     std::chrono::seconds window);
  static void add(std::map<std::string, Times>& table, const std::string& key, Clock::time_point now,
                  std::size_t keep);
  void sweep(std::map<std::string, Times>& table, Clock::time_point now, std::chrono::seconds window);

  LoginLimits limits_;
  std::shared_ptr<SharedFailureCounts> shared_;
  std::mutex mu_;
  std::map<std::string, Times> byPair_;  // name "\n" address
  std::map<std::string, Times> byAddress_;
  std::map<std::string, Times> byName_;
  std::map<std::string, Times> registrations_;
};

}  // namespace tirn
