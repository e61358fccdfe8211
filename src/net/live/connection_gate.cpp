#include "net/live/connection_gate.h"

namespace tirn {

ConnectionGate::Admission ConnectionGate::Admit(const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  if (total_ >= limits_.total) {
    if (counted_) metrics::CountRefusal(*counted_, metrics::Refusal::ServerFull);
    return {nullptr, kServerFullMessage};
  }
  std::size_t& mine = perAddress_[address];
  if (mine >= limits_.perAddress) {
    if (counted_) metrics::CountRefusal(*counted_, metrics::Refusal::AddressLimit);
    return {nullptr, kTooManyFromAddressMessage};
  }
  ++mine;
  ++total_;
  if (counted_) metrics::CountConnection(*counted_, +1);
  return {std::make_unique<Pass>(shared_from_this(), address), nullptr};
}

void ConnectionGate::release(const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  --total_;
  if (counted_) metrics::CountConnection(*counted_, -1);
  auto it = perAddress_.find(address);
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

std::size_t ConnectionGate::Open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return total_;
}

}  // namespace tirn
