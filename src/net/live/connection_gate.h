#pragma once
// How many connections a server holds at once, in all and from one remote address, so that
// one client opening sockets by the thousand cannot use up the threads and descriptors every
// other player needs. A connection holds its place through a Pass for as long as it lives.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

class ConnectionGate : public std::enable_shared_from_this<ConnectionGate> {
 public:
  // A connection from a trusted proxy is counted among its address's only once it has said
  // whose connection it is (Readdress): the proxy's own address would otherwise be one
  // budget for all its clients. With a front end, every admission, refusal and release is
  // counted in the metrics.
  explicit ConnectionGate(ConnectionLimits limits, std::optional<metrics::FrontEnd> counted = {},
                          std::shared_ptr<const TrustedProxies> proxies = nullptr)
      : limits_(limits), proxies_(std::move(proxies)), counted_(counted) {}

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
};

}  // namespace tirn
