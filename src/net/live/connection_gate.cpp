/*
 * Limits open connections in total and per address, and condenses the log of refusals. Admit hands
 * out a Pass that holds a place until its destructor calls release; readdress moves that place to
 * another address without touching the total. ConnectionGate and RefusalLog each guard their state
 * with a mutex of their own, and the gate's is taken first when both are held.
 */
#include "net/live/connection_gate.h"

#include "util/logger.h"

namespace tirn {

namespace {

// The refusal messages sent to clients end in "\r\n", which would break the log line.
std::string_view oneLine(std::string_view why) {
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.remove_suffix(1);
  return why;
}

std::string whoText(const std::string& address) { return address.empty() ? "a local client" : address; }

}  // namespace

RefusalLog::RefusalLog(std::string what, std::chrono::milliseconds period, bool flushByItself)
    : what_(std::move(what)), period_(period), flushByItself_(flushByItself) {}

RefusalLog::~RefusalLog() {
  if (flusher_.joinable()) {
    // Stop and join before locking mu_: the thread needs that mutex to leave its wait, so joining
    // with it held would deadlock.
    flusher_.request_stop();
    flusher_.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [address, h] : held_) {
    if (h.count > 0) {
      LogF("refused %zu more %ss from %s: %s", h.count, what_.c_str(), whoText(address).c_str(), h.why.c_str());
    }
  }
}

// A true result means `it` has been erased and must not be used again.
bool RefusalLog::settleLocked(std::map<std::string, Held>::iterator it, Clock::time_point now) {
  Held& h = it->second;
  if (now - h.since < period_) return false;
  if (h.count == 0) {
    held_.erase(it);  // quiet for a whole period: its next refusal is logged at once again
    return true;
  }
  LogF("refused %zu more %ss from %s in the last minute: %s", h.count, what_.c_str(), whoText(it->first).c_str(),
       h.why.c_str());
  h.count = 0;
  h.since = now;
  return false;
}

void RefusalLog::Note(const std::string& address, std::string_view why, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = held_.find(address);
  // Settling first makes a refusal after a quiet period count as a first one. With a one-minute
  // period, refusals at 0, 10, 20 and 61 seconds log the first at once and "2 more" by the fourth,
  // which starts the next count.
  if (it != held_.end() && settleLocked(it, now)) it = held_.end();
  if (it == held_.end()) {
    held_.emplace(address, Held{now, 0, std::string(oneLine(why))});
    LogF("refused a %s from %s: %s", what_.c_str(), whoText(address).c_str(), std::string(oneLine(why)).c_str());
  } else {
    ++it->second.count;
    it->second.why = oneLine(why);
  }
  if (flushByItself_ && !flusher_.joinable()) {
    flusher_ = std::jthread([this](std::stop_token stop) {
      std::unique_lock<std::mutex> lock(mu_);
      while (!stop.stop_requested()) {
        // The predicate is always false, so only the timeout or a stop request ends the wait. mu_
        // is released meanwhile, letting Note run; a finished period is noticed about a quarter
        // period late at most.
        wake_.wait_for(lock, stop, period_ / 4, [] { return false; });
        settleAllLocked(Clock::now());
      }
    });
  }
}

void RefusalLog::Flush(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  settleAllLocked(now);
}

void RefusalLog::settleAllLocked(Clock::time_point now) {
  for (auto it = held_.begin(); it != held_.end();) {
    // Taken beforehand because settleLocked may erase the entry.
    auto next = std::next(it);
    settleLocked(it, now);
    it = next;
  }
}

ConnectionGate::Admission ConnectionGate::Admit(const std::string& address) {
  // A proxy's connection counts toward the total only, until readdress names its client. Local
  // clients, with the address "", share one per-address budget.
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
  // The Pass shares ownership of the gate, so the gate must itself be held by a shared_ptr and
  // outlives its passes.
  return {std::make_unique<Pass>(shared_from_this(), address, !viaProxy), nullptr};
}

const char* ConnectionGate::readdress(Pass& pass, const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  // Without this, a client already at its limit would be refused its own place.
  if (pass.counted_ && pass.address_ == address) return nullptr;
  std::size_t& theirs = perAddress_[address];
  if (theirs >= limits_.perAddress) {
    if (counted_) metrics::CountRefusal(*counted_, metrics::Refusal::AddressLimit);
    if (theirs == 0) perAddress_.erase(address);
    refusals_.Note(address, kTooManyFromAddressMessage);  // logged once a minute per client
    return kTooManyFromAddressMessage;
  }
  // The new place is secured before the old one is given up, so a refusal leaves the pass as it
  // was.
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
  // Dropping entries at zero keeps the map from growing with each address ever seen.
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

std::size_t ConnectionGate::Open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return total_;
}

}  // namespace tirn
