#pragma once
// How many connections a server holds at once, in all and from one remote address, so that
// one client opening sockets by the thousand cannot use up the threads and descriptors every
// other player needs. A connection holds its place through a Pass for as long as it lives.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "net/live/client_address.h"
#include "util/metrics.h"

namespace tirn {

struct ConnectionLimits {
  std::size_t total = 1024;
  std::size_t perAddress = 32;
};

// What a refused client is told, before its connection is closed.
inline constexpr const char* kServerFullMessage = "The server is full; please try again later.\r\n";
inline constexpr const char* kTooManyFromAddressMessage =
    "Too many connections from your address; close some and try again.\r\n";

// The log of refused connections, one line per address a minute however many there are: a
// client hammering the server must not fill the log (a flood once wrote twenty thousand
// lines in fifteen seconds). An address's first refusal is logged at once; the ones after
// it are counted and logged as one line with their count when the minute is over, and so
// on every minute while they go on.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  // what: the thing refused, singular ("connection", "web connection"). With flushByItself,
  // a thread of its own logs the counts as their minutes end (started at the first count);
  // without, only Note and Flush do.
  explicit RefusalLog(std::string what, std::chrono::milliseconds period = std::chrono::minutes(1),
                      bool flushByItself = true);
  // Logs the counts still held.
  ~RefusalLog();
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;

  // One refusal of a client at `address` ("" for a local one), for the reason `why`.
  void Note(const std::string& address, std::string_view why, Clock::time_point now = Clock::now());
  // Logs the counts whose period has ended at `now`.
  void Flush(Clock::time_point now);

 private:
  struct Held {
    Clock::time_point since;  // the start of the address's current period
    std::size_t count = 0;    // refusals in it not yet logged
    std::string why;          // the latest reason
  };
  // Ends the period of the entry when it is over: logs its count, or forgets a quiet
  // address. True when the entry is gone. Caller holds mu_.
  bool settleLocked(std::map<std::string, Held>::iterator it, Clock::time_point now);
  void settleAllLocked(Clock::time_point now);

  std::string what_;
  std::chrono::milliseconds period_;
  bool flushByItself_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  std::map<std::string, Held> held_;
  std::jthread flusher_;
};

class ConnectionGate : public std::enable_shared_from_this<ConnectionGate> {
 public:
  // A connection from a trusted proxy is counted among its address's only once it has said
  // whose connection it is (Readdress): the proxy's own address would otherwise be one
  // budget for all its clients. With a front end, every admission, refusal and release is
  // counted in the metrics. what: the kind of connection, as the refusal log names it.
  explicit ConnectionGate(ConnectionLimits limits, std::optional<metrics::FrontEnd> counted = {},
                          std::shared_ptr<const TrustedProxies> proxies = nullptr, std::string what = "connection")
      : limits_(limits), proxies_(std::move(proxies)), counted_(counted), refusals_(std::move(what)) {}

  // A connection's place; given back when destroyed.
  class Pass {
   public:
    Pass(std::shared_ptr<ConnectionGate> gate, std::string address, bool counted)
        : gate_(std::move(gate)), address_(std::move(address)), counted_(counted) {}
    ~Pass() { gate_->release(address_, counted_); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // Counts the connection among the connections of `address` (the client's, behind a
    // proxy) instead of where it was counted until now; null when done, else why not (the
    // pass then stays as it was).
    const char* Readdress(const std::string& address) { return gate_->readdress(*this, address); }

   private:
    friend class ConnectionGate;
    std::shared_ptr<ConnectionGate> gate_;
    std::string address_;
    bool counted_;  // among address_'s connections (not yet, for a proxy's)
  };

  struct Admission {
    std::unique_ptr<Pass> pass;  // null: refused
    const char* refusal = nullptr;  // why, in words for the client
  };

  // `address` is the remote host without its port, in canonical form ("" for local sockets).
  Admission Admit(const std::string& address);

  // Logs a refusal, as RefusalLog does (the gate's own refusals and the caller's alike).
  void NoteRefusal(const std::string& address, std::string_view why) { refusals_.Note(address, why); }

  std::size_t Open() const;

 private:
  void release(const std::string& address, bool counted);
  const char* readdress(Pass& pass, const std::string& address);

  ConnectionLimits limits_;
  std::shared_ptr<const TrustedProxies> proxies_;
  std::optional<metrics::FrontEnd> counted_;
  mutable std::mutex mu_;
  std::size_t total_ = 0;
  std::map<std::string, std::size_t> perAddress_;
  RefusalLog refusals_;
};

}  // namespace tirn
