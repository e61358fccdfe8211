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
  // With a front end, every admission, refusal and release is counted in the metrics.
  explicit ConnectionGate(ConnectionLimits limits, std::optional<metrics::FrontEnd> counted = {})
      : limits_(limits), counted_(counted) {}

  // A connection's place; given back when destroyed.
  class Pass {
   public:
    Pass(std::shared_ptr<ConnectionGate> gate, std::string address)
        : gate_(std::move(gate)), address_(std::move(address)) {}
    ~Pass() { gate_->release(address_); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    std::shared_ptr<ConnectionGate> gate_;
    std::string address_;
  };

  struct Admission {
    std::unique_ptr<Pass> pass;  // null: refused
    const char* refusal = nullptr;  // why, in words for the client
  };

  // `address` is the remote host without its port ("" for local sockets).
  Admission Admit(const std::string& address);

  std::size_t Open() const;

 private:
  void release(const std::string& address);

  ConnectionLimits limits_;
  std::optional<metrics::FrontEnd> counted_;
  mutable std::mutex mu_;
  std::size_t total_ = 0;
  std::map<std::string, std::size_t> perAddress_;
};

}  // namespace tirn
