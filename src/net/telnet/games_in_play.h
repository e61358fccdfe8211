#pragma once
// The telnet games being played, so that a server told to stop can have every one of them
// saved before the process ends. A game in play saves itself when its player hangs up; a
// stopping server ends each game the same way and waits for them to finish.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace tirn {

class GamesInPlay {
 public:
  using Id = std::uint64_t;

  // Adds a game. `stop` ends it as a hang-up would, from any thread, and must return at once;
  // the game then saves itself and calls Leave. A game that enters once StopAll has begun is
  // stopped straight away.
  Id Enter(std::function<void()> stop);
  void Leave(Id id);

  struct Stopped {
    int games = 0;       // games that were told to stop
    int unfinished = 0;  // of those, still running when the time was up
  };
  // Stops every game in play and waits up to `limit` for all of them to leave.
  Stopped StopAll(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable left_;
  std::map<Id, std::function<void()>> games_;
  Id next_ = 1;
  bool stopping_ = false;
  int stopped_ = 0;
};

}  // namespace tirn
