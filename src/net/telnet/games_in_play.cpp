/*
 * Keeps a table of stop callbacks under one mutex, one for each running game; shutdown calls them,
 * then waits until the table is empty or time runs out.
 */
#include "net/telnet/games_in_play.h"

#include <utility>

namespace tirn {

GamesInPlay::Id GamesInPlay::Enter(std::function<void()> stop) {
  std::lock_guard lock(mu_);
  const Id id = next_++;
  if (stopping_) {
    stop();
    ++stopped_;
  }
  games_.emplace(id, std::move(stop));
  return id;
}

void GamesInPlay::Leave(Id id) {
  std::lock_guard lock(mu_);
  games_.erase(id);
  if (games_.empty()) left_.notify_all();
}

GamesInPlay::Stopped GamesInPlay::StopAll(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  if (!stopping_) {
    stopping_ = true;
    // The callbacks run with mu_ held, so one that called Leave directly would deadlock.
    for (auto& [id, stop] : games_) stop();
    stopped_ += static_cast<int>(games_.size());
  }
  left_.wait_for(lock, limit, [this] { return games_.empty(); });
  return {stopped_, static_cast<int>(games_.size())};
}

}  // namespace tirn
