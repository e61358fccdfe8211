#pragma once
// The demonstration bot: a game named "the-crypt" that the autopilot plays by itself, one
// move per beat, for visitors to watch. It is published in the registry as a bot game, so
// web game lists leave it out but anyone who knows the name can watch it; the name is
// reserved, and should the entry ever be lost the next beat lists the game again. Its games
// are never saved and never scored; a finished game stays on screen for a moment and then a
// new one starts. Text screens are rendered only while a telnet spectator watches.
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "net/live/registry.h"
#include "play/controller.h"

namespace tirn {

inline constexpr const char* kDemoBotName = kDemoGameName;

struct DemoBotTiming {
  std::chrono::milliseconds step{340};           // between two moves
  std::chrono::milliseconds restartAfter{3000};  // how long a finished game stays on screen
};

// One demonstration game. Not thread-safe: one task drives it (RunDemoBot); watchers reach
// it only through its hub.
class DemoBot {
 public:
  using Clock = std::chrono::steady_clock;

  // Publishes a new game under kDemoBotName (kind bot) and writes its first frame, JSON
  // frame number 0, to the hub.
  explicit DemoBot(std::shared_ptr<Registry> registry, DemoBotTiming timing = {});
  // Unlists the game.
  ~DemoBot();
  DemoBot(const DemoBot&) = delete;
  DemoBot& operator=(const DemoBot&) = delete;

  // One beat at time `now`: an autopilot move, or, once the game has been over for
  // `restartAfter`, a new game. Each move or new game writes the next numbered JSON frame
  // to the hub, and the text screen while a text watcher is attached; a beat that waits
  // writes nothing.
  void Tick(Clock::time_point now);

  // The number of the last JSON frame written.
  Int FrameNumber() const { return frameNumber_; }
  const std::shared_ptr<Hub>& GameHub() const { return hub_; }
  // The game being played (tests and tools; use WithGame to look inside).
  Controller& Game() { return *ctl_; }

 private:
  // Makes a fresh game and makes it the one played, and the one rendered for text watchers.
  void startGame();
  void publish(const std::string& json);

  std::shared_ptr<Registry> registry_;
  DemoBotTiming timing_;
  std::shared_ptr<Hub> hub_;
  std::unique_ptr<Controller> ctl_;
  Int frameNumber_ = 0;
  std::optional<Clock::time_point> endedAt_;  // when the current game was first seen over
};

// Runs the demonstration bot on the calling thread, one beat every `timing.step`, until a
// stop is requested; then unlists the game and returns. A stop request ends the wait for the
// next beat at once.
void RunDemoBot(std::shared_ptr<Registry> registry, std::stop_token stop, DemoBotTiming timing = {});

// RunDemoBot on a thread of its own; the game is listed when this returns. The server keeps
// the returned thread for its whole life; request_stop() (or destroying the thread, which
// also joins it) stops the bot.
std::jthread StartDemoBot(std::shared_ptr<Registry> registry, DemoBotTiming timing = {});

}  // namespace tirn
