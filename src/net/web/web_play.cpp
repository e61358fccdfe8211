/*
 * Runs one player's browser game, from claiming the save to leaving the registry. Join sets up the
 * controller, the hub that watchers follow and an optional recording; after that the frames
 * returned to the player also pass through publish. KeysWithoutDisk is the first try at a turn,
 * and when it returns nothing the same keys go to FinishKeys.
 */
#include "net/web/web_play.h"

#include "net/live/player_files.h"

namespace tirn::web {

std::unique_ptr<WebPlay> WebPlay::Join(const std::string& saveDir, std::shared_ptr<Registry> registry,
                                       const std::string& name, SavePolicy saving,
                                       const std::shared_ptr<Recorder>& recorder,
                                       std::optional<std::uint64_t> newGameSeed) {
  std::unique_ptr<WebPlay> p(new WebPlay);
  p->name_ = name;
  p->savePath_ = PlayerSavePath(saveDir, name);
  // The claim comes before the registry and the controller, so a save that cannot be claimed
  // leaves no game listed. The early return destroys an object with no hub or recording, hence the
  // tests in the destructor.
  p->claim_ = ClaimSave(p->savePath_);
  if (!p->claim_) return nullptr;
  p->registry_ = std::move(registry);
  p->hub_ = p->registry_->OpenKind(name, GameKind::Web);
  // Only a restart after the end renders a text frame here; telnet watchers see it.
  p->ctl_ = NewController(
      p->savePath_, [hub = p->hub_](const std::string& frame) { hub->Write(frame); }, newGameSeed);
  p->ctl_->UsePrefsFile(PlayerPrefsPath(saveDir, name));
  p->ctl_->EnableScoring(name, ScoreboardPath(saveDir));
  p->ctl_->EnableRunDumps({MorgueDir(saveDir), sanitizeName(name)});
  if (saving.delay.count() > 0) p->ctl_->SetSaveDelay(saving.delay, saving.pacer);
  if (recorder) p->recording_ = recorder->Open(name, RecordingKind::Web);
  return p;
}

WebPlay::~WebPlay() {
  if (recording_) recording_->Close();
  if (registry_ && hub_) registry_->Close(name_, hub_);
}

std::string WebPlay::FirstFrame() {
  frameNumber_ = 0;
  std::string frame = ctl_->FrameJSON(frameNumber_);
  publish(frame);
  return frame;
}

std::string WebPlay::Keys(const std::string& keys) {
  ++frameNumber_;
  std::string frame = ctl_->ApplyJSON(keys, frameNumber_);
  publish(frame);
  return frame;
}

std::optional<std::string> WebPlay::KeysWithoutDisk(const std::string& keys) {
  // The number is only proposed here. From frame 7, a turn not played leaves the counter at 7 and
  // FinishKeys plays it as 8 through Keys; an unfinished one moves it to 8, and FinishKeys
  // completes it with that number.
  Controller::InMemoryTurn turn = ctl_->ApplyJSONInMemory(keys, frameNumber_ + 1);
  if (turn.result == Controller::InMemoryTurn::Result::NotPlayed) return std::nullopt;
  ++frameNumber_;
  if (turn.result == Controller::InMemoryTurn::Result::Unfinished) return std::nullopt;
  // Publishing has to precede the return, which moves the frame's text away.
  publish(turn.frame);
  return std::move(turn.frame);
}

std::string WebPlay::FinishKeys(const std::string& keys) {
  // Tells the two empty results of KeysWithoutDisk apart: with no turn left unfinished the keys
  // were not applied, so they are played from the start.
  if (!ctl_->TurnUnfinished()) return Keys(keys);
  std::string frame = ctl_->FinishApplyJSON(frameNumber_);
  publish(frame);
  return frame;
}

void WebPlay::publish(const std::string& frame) {
  if (recording_) recording_->Add(frame);
  hub_->WriteJSON(frame);
  noteStatus();
}

void WebPlay::noteStatus() {
  // Depth and turn count are read after each published frame, so the hub's status keeps up with
  // the frame just sent.
  ctl_->WithGame([this](GameState& gs) { hub_->SetStatus(gs.CurrentDepth(), gs.Turns()); });
}

std::string WebPlay::SaveAndQuit() { return ctl_->SaveAndQuit(); }

void WebPlay::Abandon() { ctl_->Abandon(); }

}  // namespace tirn::web
