#include "play/save_pacer.h"

#include "play/controller.h"
#include "util/thread_name.h"

namespace tirn {

SavePacer::SavePacer(std::chrono::milliseconds tick) : tick_(tick), thread_([this] { run(); }) {}

SavePacer::~SavePacer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  FlushAll();
}

void SavePacer::Add(Controller* c) {
  std::lock_guard lock(mu_);
  games_.insert(c);
}

void SavePacer::Remove(Controller* c) {
  std::unique_lock lock(mu_);
  games_.erase(c);
  saved_.wait(lock, [&] { return saving_ != c; });
}

int SavePacer::FlushAll() {
  std::lock_guard lock(mu_);
  int written = 0;
  for (Controller* c : games_) written += c->FlushSave() ? 1 : 0;
  return written;
}

void SavePacer::run() {
  NameThisThread("save-pacer");
  std::unique_lock lock(mu_);
  std::vector<Controller*> round;
  while (!stop_) {
    wake_.wait_for(lock, tick_);
    if (stop_) break;
    const auto now = std::chrono::steady_clock::now();
    // A round of a thousand games takes tens of milliseconds: the lock is held only between
    // games, so games come and go meanwhile, and one that went is skipped.
    round.assign(games_.begin(), games_.end());
    for (Controller* c : round) {
      if (stop_) break;
      if (!games_.contains(c)) continue;
      saving_ = c;
      lock.unlock();
      c->FlushSaveIfDue(now);
      lock.lock();
      saving_ = nullptr;
      saved_.notify_all();
    }
  }
}

}  // namespace tirn
