#pragma once
// SavePacer: the background writer of server games that save at most once per delay. Each
// controller with a delay registers here; a thread writes the games whose delay has run out
// since their last unsaved key, so a crash loses at most the delay of play, and FlushAll
// writes every unsaved game at once (server shutdown). A save that failed leaves its game
// unsaved, so the next round tries it again once the delay has passed.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tirn {

class Controller;

class SavePacer {
 public:
  // tick: how often unsaved games are looked at.
  explicit SavePacer(std::chrono::milliseconds tick = std::chrono::milliseconds(100));
  ~SavePacer();  // stops the thread after writing every unsaved game
  SavePacer(const SavePacer&) = delete;
  SavePacer& operator=(const SavePacer&) = delete;

  void Add(Controller* c);
  // Waits while the thread is writing that game (one save, not the rest of the round: a
  // server's event loop drops games here).
  void Remove(Controller* c);
  // Writes every registered game that has unsaved keys (each failure is logged by its game).
  struct Flushed {
    int written = 0;
    int failed = 0;
  };
  Flushed FlushAll();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable saved_;  // the game being written is done
  std::set<Controller*> games_;
  Controller* saving_ = nullptr;  // the game the thread is writing, outside the lock
  std::chrono::milliseconds tick_;
  bool stop_ = false;
  std::thread thread_;
};

// How a server game saves: at most once per `delay` (zero: after every call), with `pacer`
// writing games left unsaved when their delay runs out. The pacer must outlive the games.
struct SavePolicy {
  std::chrono::milliseconds delay{0};
  SavePacer* pacer = nullptr;
};

}  // namespace tirn
