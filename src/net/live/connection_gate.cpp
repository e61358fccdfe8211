#include "net/live/connection_gate.h"

namespace tirn {

ConnectionGate::Admission ConnectionGate::Admit(const std::string& address) {
  const bool viaProxy = proxies_ && proxies_->Contains(address);
  std::lock_guard<std::mutex> lock(mu_);
  if (total_ >= limits_.total) {
    if (counted_) metrics::CountRefusal(*counted_, metrics::Refusal::ServerFull);
    return {nullptr, kServerFullMessage};
  }
  if (!viaProxy) {
    std::size_t& mine = perAddress_[address];
    if (mine >= limits_.perAddress) {
      if (counted_) metrics::CountRefusal(*counted_, metrics::Refusal::AddressLimit);
      return {nullptr, kTooManyFromAddressMessage};
    }
    ++mine;
  }
  ++total_;
  if (counted_) metrics::CountConnection(*counted_, +1);
  return {std::make_unique<Pass>(shared_from_this(), address, !viaProxy), nullptr};
}

const char* ConnectionGate::readdress(Pass& pass, const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  if (pass.counted_ && pass.address_ == address) return nullptr;
  std::size_t& theirs = perAddress_[address];
  if (theirs >= limits_.perAddress) {
    if (counted_) metrics::CountRefusal(*counted_, metrics::Refusal::AddressLimit);
    if (theirs == 0) perAddress_.erase(address);
    return kTooManyFromAddressMessage;
  }
  ++theirs;
  if (pass.counted_) {
    auto it = perAddress_.find(pass.address_);
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
  }
  pass.address_ = address;
  pass.counted_ = true;
  return nullptr;
}

void ConnectionGate::release(const std::string& address, bool counted) {
  std::lock_guard<std::mutex> lock(mu_);
  --total_;
  if (counted_) metrics::CountConnection(*counted_, -1);
  if (!counted) return;
  auto it = perAddress_.find(address);
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

std::size_t ConnectionGate::Open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return total_;
}

}  // namespace tirn
