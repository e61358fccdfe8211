#pragma once
// Counts failed logins per name and per remote address over a sliding window, so that
// nobody can try passwords faster than a few per name and per address every few minutes.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace tirn {

struct LoginLimits {
  int maxFailures = 5;                       // per name and per address, within the window
  std::chrono::seconds window{10 * 60};
};

class LoginLimiter {
 public:
  using Clock = std::chrono::system_clock;
  explicit LoginLimiter(LoginLimits limits = {}) : limits_(limits) {}

  // True while the name or the address has had maxFailures failures within the window.
  bool Blocked(const std::string& name, const std::string& address, Clock::time_point now);
  void RecordFailure(const std::string& name, const std::string& address, Clock::time_point now);

 private:
  using Times = std::deque<Clock::time_point>;
  // Drops the failures that left the window; true when as many as allowed remain.
  bool full(std::map<std::string, Times>& table, const std::string& key, Clock::time_point now);

  LoginLimits limits_;
  std::mutex mu_;
  std::map<std::string, Times> byName_;
  std::map<std::string, Times> byAddress_;
};

}  // namespace tirn
