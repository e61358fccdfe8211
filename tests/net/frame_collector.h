#pragma once
// A watcher for hub tests: collects every frame a hub sends it, written from the watcher's
// own thread, and lets the test wait for a number of them.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/writer.h"

namespace tirn::testing {

class FrameCollector final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    frames_.emplace_back(bytes);
    cv_.notify_all();
    return {bytes.size(), {}};
  }
  // The frames received once there are at least n (fewer if 10 s pass first).
  std::vector<std::string> waitFor(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_.size() >= n; });
    return frames_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> frames_;
};

}  // namespace tirn::testing
