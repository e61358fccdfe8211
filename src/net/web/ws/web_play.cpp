/*
 * Ties one player's save claim, registry listing and controller together for as long as the game
 * is played. Join takes the claim first, then the listing, and only then loads the game, so a
 * refused join never loads the save. Each turn's JSON goes from the controller through publish,
 * which records it, hands it to the hub and updates the listed depth and turn. The calls share
 * frameNumber_, which has no lock here, so they must come one at a time.
 */
#include "net/web/ws/web_play.h"

#include "net/live/player_files.h"

namespace tirn::web {

std::unique_ptr<WebPlay> WebPlay::Join(const std::string& saveDir, std::shared_ptr<Registry> registry,
                                       const std::string& name, SavePolicy saving,
                                       const std::shared_ptr<Recorder>& recorder,
                                       std::optional<std::uint64_t> newGameSeed, Registry::Refusal* why) {
  std::unique_ptr<WebPlay> p(new WebPlay);
  p->name_ = name;
  const std::string savePath = PlayerSavePath(saveDir, name);
  p->claim_ = ClaimSave(savePath);
  Registry::Refusal refusal = Registry::Refusal::Playing;
  // Reported before the claim is checked, since a failed claim returns without reaching OpenKind.
  if (why) *why = refusal;
  if (!p->claim_) return nullptr;
  // A live game (the demonstration game included) keeps its name.
  std::shared_ptr<Hub> hub = registry->OpenKind(name, GameKind::Web, refusal);
  if (why) *why = refusal;
  if (!hub) return nullptr;
  // Set only once the listing succeeded: the destructor of a refused p finds no hub and so closes
  // no listing that belongs to another game.
  p->registry_ = std::move(registry);
  p->hub_ = hub;
  // Text screens are rendered only for telnet spectators: after every key while one watches,
  // and at once for one who arrives (the player may be standing still).
  p->ctl_ = NewController(
      savePath, [hub](const std::string& frame) { hub->Write(frame); }, newGameSeed);
  p->ctl_->MirrorTextWhile([hub] { return hub->WantsText(); });
  hub->SetTextRequest([ctl = p->ctl_.get()] { ctl->Frame(); });
  p->ctl_->UsePrefsFile(PlayerPrefsPath(saveDir, name));
  p->ctl_->EnableScoring(name, ScoreboardPath(saveDir));
  p->ctl_->EnableRunDumps({MorgueDir(saveDir), sanitizeName(name)});
  if (saving.delay.count() > 0) p->ctl_->SetSaveDelay(saving.delay, saving.pacer);
  if (recorder) p->recording_ = recorder->Open(name, RecordingKind::Web);
  return p;
}

WebPlay::~WebPlay() {
  // Waits for a text request under way: none may reach the controller once it goes.
  if (hub_) hub_->SetTextRequest({});
  if (recording_) recording_->Close();
  // claim_ is declared before ctl_ and so destroyed after it: the controller's last flush still
  // runs under the claim.
  if (registry_ && hub_) registry_->Close(name_, hub_);
}

SharedFrame WebPlay::FirstFrame() {
  frameNumber_ = 0;
  return publish(ctl_->FrameJSON(frameNumber_));
}

SharedFrame WebPlay::Keys(const std::string& keys) {
  ++frameNumber_;
  return publish(ctl_->ApplyJSON(keys, frameNumber_));
}

SharedFrame WebPlay::KeysWithoutDisk(const std::string& keys) {
  // The number is only tentative here: at frame 7, a turn not played leaves 7 and Keys later makes
  // it 8, while an unfinished turn moves to 8 and FinishKeys encodes with that 8.
  Controller::InMemoryTurn turn = ctl_->ApplyJSONInMemory(keys, frameNumber_ + 1);
  if (turn.result == Controller::InMemoryTurn::Result::NotPlayed) return nullptr;
  ++frameNumber_;
  if (turn.result == Controller::InMemoryTurn::Result::Unfinished) return nullptr;
  return publish(std::move(turn.frame));
}

SharedFrame WebPlay::FinishKeys(const std::string& keys) {
  if (!ctl_->TurnUnfinished()) return Keys(keys);
  return publish(ctl_->FinishApplyJSON(frameNumber_));
}

SharedFrame WebPlay::publish(std::string frame) {
  SharedFrame shared = EncodedFrame::Of(std::move(frame));
  if (recording_) recording_->Add(shared->Text());
  hub_->WriteJSON(shared);
  noteStatus();
  return shared;
}

void WebPlay::noteStatus() {
  ctl_->WithGame([this](GameState& gs) { hub_->SetStatus(gs.CurrentDepth(), gs.Turns()); });
}

std::string WebPlay::SaveAndQuit() { return ctl_->SaveAndQuit(); }

// Counts up first, so the number differs from the last frame's though no key was played.
SharedFrame WebPlay::CurrentFrame() { return publish(ctl_->FrameJSON(++frameNumber_)); }

void WebPlay::Abandon() { ctl_->Abandon(); }

}  // namespace tirn::web
