#include "net/live/demo_bot.h"

#include <condition_variable>
#include <mutex>

#include "util/thread_name.h"

namespace tirn {

DemoBot::DemoBot(std::shared_ptr<Registry> registry, DemoBotTiming timing)
    : registry_(std::move(registry)), timing_(timing), hub_(std::make_shared<Hub>()) {
  // The name is reserved for the bot; were it taken all the same, the beats list it later.
  registry_->Relist(kDemoBotName, GameKind::Bot, hub_);
  startGame();
  publish(ctl_->FrameJSON(0));
}

DemoBot::~DemoBot() {
  hub_->SetTextRequest({});  // waits for a request under way, which may use the game
  registry_->Close(kDemoBotName, hub_);
}

void DemoBot::startGame() {
  // No save path and no scoring: the bot's games leave nothing on disk.
  std::shared_ptr<Hub> hub = hub_;
  auto fresh = NewController("", [hub](const std::string& frame) { hub->Write(frame); });
  fresh->MirrorTextWhile([hub] { return hub->WantsText(); });
  // The request is switched to the new game before the old one goes.
  hub_->SetTextRequest([game = fresh.get()] { game->Frame(); });
  ctl_ = std::move(fresh);
}

void DemoBot::publish(const std::string& json) {
  hub_->WriteJSON(json);
  ctl_->WithGame([this](GameState& gs) { hub_->SetStatus(gs.CurrentDepth(), gs.Turns()); });
}

void DemoBot::Tick(Clock::time_point now) {
  registry_->Relist(kDemoBotName, GameKind::Bot, hub_);
  bool ended = false;
  ctl_->WithGame([&ended](GameState& gs) { ended = gs.IsGameOver() || gs.IsVictory(); });
  if (!ended) {
    publish(ctl_->DemoStep(frameNumber_ + 1));
    ++frameNumber_;
    return;
  }
  if (!endedAt_) endedAt_ = now;
  if (now - *endedAt_ < timing_.restartAfter) return;
  startGame();
  endedAt_.reset();
  publish(ctl_->FrameJSON(frameNumber_ + 1));
  // A new game's first frame plays no turn, so its screen is rendered here.
  if (hub_->WantsText()) ctl_->Frame();
  ++frameNumber_;
}

namespace {

// Plays `bot` one beat every `timing.step` until a stop is requested.
void beat(DemoBot& bot, std::stop_token stop, DemoBotTiming timing) {
  std::mutex mu;
  std::condition_variable_any wake;  // woken only by a stop request
  auto next = DemoBot::Clock::now() + timing.step;
  std::unique_lock lock(mu);
  while (!wake.wait_until(lock, stop, next, [] { return false; }) && !stop.stop_requested()) {
    const auto now = DemoBot::Clock::now();
    bot.Tick(now);
    // A steady beat; after a stall the missed beats are dropped, not played in a burst.
    next += timing.step;
    if (next <= now) next = now + timing.step;
  }
}

}  // namespace

void RunDemoBot(std::shared_ptr<Registry> registry, std::stop_token stop, DemoBotTiming timing) {
  DemoBot bot(std::move(registry), timing);
  beat(bot, stop, timing);
}

std::jthread StartDemoBot(std::shared_ptr<Registry> registry, DemoBotTiming timing) {
  // The game is listed before this returns, so a spectator who comes as soon as the server
  // listens finds it.
  auto bot = std::make_unique<DemoBot>(std::move(registry), timing);
  return std::jthread([bot = std::move(bot), timing](std::stop_token stop) mutable {
    NameThisThread("demo-bot");
    beat(*bot, stop, timing);
    bot.reset();  // unlisted before the thread ends
  });
}

}  // namespace tirn
