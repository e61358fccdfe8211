#include "play/save_pacer.h"

#include <string>

#include "play/controller.h"
#include "util/files.h"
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

SavePacer::Flushed SavePacer::FlushAll() {
  std::lock_guard lock(mu_);
  Flushed out;
  for (Controller* c : games_) {
    switch (c->FlushSave()) {
      case Controller::Flush::Written: ++out.written; break;
      case Controller::Flush::Failed: ++out.failed; break;
      case Controller::Flush::Nothing: break;
    }
  }
  return out;
}

void SavePacer::run() {
  NameThisThread("save-pacer");
  std::unique_lock lock(mu_);
  std::vector<Controller*> round;
  struct Written {
    Controller* game;
    std::string fresh;  // the save's fresh file, waiting to be synced and put in place
    std::string syncErr;
  };
  std::vector<Written> written;
  while (!stop_) {
    wake_.wait_for(lock, tick_);
    if (stop_) break;
    const auto now = std::chrono::steady_clock::now();
    // A round of a thousand games takes tens of milliseconds: the lock is held only between
    // games, so games come and go meanwhile, and one that went is skipped.
    round.assign(games_.begin(), games_.end());
    written.clear();
    for (Controller* c : round) {
      if (stop_) break;
      if (!games_.contains(c)) continue;
      saving_ = c;
      lock.unlock();
      std::string fresh = c->BeginPacedSave(now);
      lock.lock();
      saving_ = nullptr;
      saved_.notify_all();
      if (!fresh.empty()) written.push_back({c, std::move(fresh), {}});
    }
    if (written.empty()) continue;
    // Each save must be on the disk before it is put in place. The round's files are synced
    // one after another and before any is put in place, with no game's lock held: the disk
    // is waited for about once a round, and a player's key never waits for it.
    lock.unlock();
    for (Written& w : written) w.syncErr = syncFile(w.fresh);
    lock.lock();
    for (Written& w : written) {
      // A game that went meanwhile wrote its save as it went.
      if (!games_.contains(w.game)) continue;
      saving_ = w.game;
      lock.unlock();
      w.game->FinishPacedSave(w.syncErr);
      lock.lock();
      saving_ = nullptr;
      saved_.notify_all();
    }
  }
}

}  // namespace tirn
