#include "play/controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "game/files/prefs.h"
#include "game/files/save_file.h"
#include "play/duration_text.h"
#include "play/menus.h"
#include "play/run_dump.h"
#include "play/session.h"
#include "play/web_frame.h"
#include "term/screens.h"
#include "util/files.h"
#include "util/logger.h"
#include "util/metrics.h"

namespace tirn {
namespace {

bool wantsRestart(const std::string& keys) {
  return keys.find_first_of("Rr") != std::string::npos;
}

// Hands each write, as one text, to the mirror.
class MirrorWriter final : public Writer {
 public:
  explicit MirrorWriter(const FrameMirror& m) : m_(m) {}
  WriteResult Write(std::string_view bytes) override {
    m_(std::string(bytes));
    return {bytes.size(), {}};
  }

 private:
  const FrameMirror& m_;
};

// A per-turn save over its budget is worth an operator's look (a slow or busy disk).
void logIfSlow(std::chrono::steady_clock::duration took) {
  if (took > kSlowSave) LogLine("slow per-turn save: " + DurationText(took));
}

}  // namespace

Controller::Controller(std::string savePath, FrameMirror mirror, std::optional<std::uint64_t> newGameSeed)
    : savePath_(std::move(savePath)), mirror_(std::move(mirror)) {
  std::string loadNote;  // a save that did not load, as the player is told
  if (!savePath_.empty()) {
    LoadResult loaded = LoadGame(savePath_);
    loadNote = loaded.PlayerNote;
    if (loaded.ok()) {
      gs_ = std::move(loaded.Game);
      over_ = gs_->IsVictory() || gs_->IsGameOver();
      ApplyStoredPrefs(*gs_, prefsPath_);
      if (!loadNote.empty()) gs_->note(loadNote);
      return;
    }
  }
  startNewGame(newGameSeed);
  if (!loadNote.empty()) gs_->note(loadNote);
}

Controller::~Controller() {
  if (pacer_) pacer_->Remove(this);
  FlushSave();
}

void Controller::SetSaveDelay(std::chrono::milliseconds delay, SavePacer* pacer) {
  if (pacer_) pacer_->Remove(this);
  {
    std::lock_guard lock(mu_);
    saveDelay_ = delay;
    pacer_ = delay.count() > 0 ? pacer : nullptr;
  }
  if (pacer_) pacer_->Add(this);
}

Controller::Flush Controller::FlushSave() {
  std::lock_guard lock(mu_);
  // A run that ended in a turn not yet finished must not be saved again (its save is deleted).
  // A paced save not yet put in place counts as unsaved: this save replaces it.
  if ((!unsaved_ && !pending_) || over_) return Flush::Nothing;
  // The last save of a game that is going away (or of a server that stops): to the disk.
  return saveLocked(/*durable=*/true).empty() ? Flush::Written : Flush::Failed;
}

void Controller::FlushSaveIfDue(std::chrono::steady_clock::time_point now) {
  std::string fresh = BeginPacedSave(now);
  if (!fresh.empty()) FinishPacedSave(syncFile(fresh));
}

std::string Controller::BeginPacedSave(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mu_);
  // A save that failed is tried again here too, once the delay has passed since the attempt.
  if (!unsaved_ || unfinished_ || pending_ || (lastSave_ && now - *lastSave_ < saveDelay_)) return "";
  const auto started = std::chrono::steady_clock::now();
  lastSave_ = started;
  savedDepth_ = gs_->CurrentDepth();
  std::string err = WriteUnsyncedSave(*gs_, savePath_);
  if (!err.empty()) {
    metrics::CountSave(std::chrono::steady_clock::now() - started, false);
    saveFailedLocked(err, started);  // the keys stay unsaved
    return "";
  }
  unsaved_ = false;
  pending_ = true;
  pendingFlush_ = flushOwed_;
  logIfSlow(std::chrono::steady_clock::now() - started);
  return FreshFilePath(savePath_);
}

void Controller::FinishPacedSave(const std::string& syncErr) {
  std::lock_guard lock(mu_);
  // A save made since (a level change, a last flush) replaced the fresh file, or the run
  // ended and took the save with it.
  if (!pending_) return;
  pending_ = false;
  std::string err = syncErr.empty() ? InstallFreshSave(savePath_, pendingFlush_) : syncErr;
  // Timed from the start of the write, the sync of the round included.
  if (lastSave_) metrics::CountSave(std::chrono::steady_clock::now() - *lastSave_, err.empty());
  if (!err.empty()) {
    std::remove(FreshFilePath(savePath_).c_str());
    unsaved_ = true;
    flushOwed_ = flushOwed_ || pendingFlush_;
    saveFailedLocked(err, std::chrono::steady_clock::now());
    return;
  }
  if (pendingFlush_) flushOwed_ = false;
  saveWrittenLocked();
}

std::string Controller::saveLocked(bool durable) {
  // This save replaces the fresh file of a paced save that was not put in place yet.
  pending_ = false;
  const auto started = std::chrono::steady_clock::now();
  // Set by attempts too: a failing disk is tried again once per save delay, not per key.
  lastSave_ = started;
  savedDepth_ = gs_->CurrentDepth();
  std::string err = gs_->Save(savePath_, durable);
  auto took = std::chrono::steady_clock::now() - started;
  metrics::CountSave(took, err.empty());
  if (!err.empty()) {
    // The keys stay unsaved, so the pacer, the next key or the last flush tries again; a
    // flush that was owed (a level change) stays owed.
    unsaved_ = true;
    flushOwed_ = flushOwed_ || durable;
    saveFailedLocked(err, started);
    return err;
  }
  unsaved_ = false;
  flushOwed_ = false;
  saveWrittenLocked();
  // A flushed save waits for the disk by design (tens of milliseconds); only the per-turn
  // saves have a budget.
  if (!durable) logIfSlow(took);
  return "";
}

void Controller::saveWrittenLocked() {
  if (failedSaves_ == 0) return;
  LogF("save of %s written again after %d failed attempt(s)", savePath_.c_str(), failedSaves_);
  failedSaves_ = 0;
  failureTold_ = false;
  lastFailure_.clear();
}

void Controller::saveFailedLocked(const std::string& err, std::chrono::steady_clock::time_point now) {
  ++failedSaves_;
  // A disk that stays full fails every retry the same way: the first failure is logged,
  // then a changed reason at once and the same one at most once a minute, with the count.
  if (err != lastFailure_ || now - lastFailureLogged_ >= kSaveFailureLogEvery) {
    LogF("save of %s failed (attempt %d): %s", savePath_.c_str(), failedSaves_, err.c_str());
    lastFailure_ = err;
    lastFailureLogged_ = now;
  }
  if (!failureTold_) {
    failureTold_ = true;
    gs_->note(SaveFailureNote(err));
  }
}

std::string SaveFailureNote(const std::string& err) {
  // The reason is the system's words at the end ("No space left on device"); the file's path
  // before them means nothing to a player on a server.
  auto colon = err.rfind(": ");
  return kSaveFailedText + (colon == std::string::npos ? err : err.substr(colon + 2));
}

std::unique_ptr<Controller> NewController(const std::string& savePath, FrameMirror mirror,
                                          std::optional<std::uint64_t> newGameSeed) {
  return std::make_unique<Controller>(savePath, std::move(mirror), newGameSeed);
}

void Controller::startNewGame(std::optional<std::uint64_t> seed) {
  gs_ = std::make_unique<GameState>(seed ? NewSeededGameState(*seed) : NewGameState());
  ApplyStoredPrefs(*gs_, prefsPath_);
}

void Controller::EnableRunDumps(DumpPlace dumps) {
  std::lock_guard lock(mu_);
  dumps_ = std::move(dumps);
}

void Controller::UsePrefsFile(std::string path) {
  std::lock_guard lock(mu_);
  prefsPath_ = std::move(path);
  ApplyStoredPrefs(*gs_, prefsPath_);
}

void Controller::EnableScoring(std::string playerName, std::string scorePath) {
  std::lock_guard lock(mu_);
  playerName_ = std::move(playerName);
  scorePath_ = std::move(scorePath);
}

std::string Controller::render() {
  std::string frame;
  if (gs_->IsVictory()) {
    frame = RenderVictory(*gs_);
  } else if (gs_->IsGameOver()) {
    frame = RenderGameOver(*gs_);
  } else {
    frame = renderWithOverlay(*gs_, kNoPosition, 0);
  }
  if (mirror_) mirror_(frame);
  return frame;
}

void Controller::playKeys(const std::string& keys) {
  StringSource src(keys);
  KeyReader in(src);
  DiscardWriter discard;
  Session session(in, discard);
  while (auto key = session.NextKey()) {
    if (session.handleKey(*gs_, *key, savePath_)) break;
  }
  over_ = gs_->IsVictory() || gs_->IsGameOver();
}

void Controller::applyLocked(const std::string& keys) {
  if (over_) {
    if (wantsRestart(keys) && !abandoned_) restartLocked();
    return;
  }
  gs_->ClearLastAttacks();
  gs_->ClearLastFire();
  playKeys(keys);
  persistAfterKeysLocked();
}

void Controller::persistAfterKeysLocked() {
  // One write per request, however many times the keys changed a preference.
  SaveChangedPrefs(*gs_, prefsPath_);
  if (over_) {
    unsaved_ = false;
    pending_ = false;
    recordIfOver();
    // Permadeath: a finished run leaves no save to resume from the turn before the end.
    if (!savePath_.empty()) DeleteSave(savePath_);
    return;
  }
  if (savePath_.empty()) return;
  const bool due = !lastSave_ || std::chrono::steady_clock::now() - *lastSave_ >= saveDelay_;
  // A new level is worth a flush to the disk; the saves of keys in between are not.
  const bool levelChanged = gs_->CurrentDepth() != savedDepth_;
  if (due || levelChanged) {
    saveLocked(/*durable=*/levelChanged || flushOwed_);
  } else {
    unsaved_ = true;
  }
}

void Controller::restartLocked() {
  unsaved_ = false;
  pending_ = false;
  flushOwed_ = false;
  if (!savePath_.empty()) DeleteSave(savePath_);
  startNewGame();
  over_ = false;
  recorded_ = false;
  board_.clear();
  rank_ = 0;
}

void Controller::recordIfOver() {
  if (recorded_ || scorePath_.empty()) return;
  recorded_ = true;
  RunEnd end = RecordRunEnd(*gs_, playerName_.empty() ? "wanderer" : playerName_, scorePath_, dumps_);
  rank_ = end.rank;
  board_ = std::move(end.board);
}

std::string Controller::Frame() {
  std::lock_guard lock(mu_);
  return render();
}

std::string Controller::Apply(const std::string& keys) {
  std::lock_guard lock(mu_);
  if (over_ && !wantsRestart(keys)) return render();
  applyLocked(keys);
  std::string frame = render();
  if (mirror_) {
    MirrorWriter w(mirror_);
    AnimateThrow(*gs_, w, pause_);
  }
  gs_->ClearLastThrow();
  return frame;
}

std::string Controller::encodeOnceLocked(const FrameEncoder& encode) {
  if (mirror_ && textWanted_ && textWanted_()) render();
  std::string out = encode(*gs_, board_, rank_);
  // Each throw, swing and burst is shown in one frame only.
  gs_->ClearLastThrow();
  gs_->ClearLastAttacks();
  gs_->ClearLastFire();
  return out;
}

std::string Controller::ApplyEncoded(const std::string& keys, const FrameEncoder& encode) {
  std::lock_guard lock(mu_);
  applyLocked(keys);
  return encodeOnceLocked(encode);
}

Controller::InMemoryTurn Controller::ApplyEncodedInMemory(const std::string& keys, const FrameEncoder& encode) {
  std::lock_guard lock(mu_);
  InMemoryTurn turn;
  // "S" saves and "Q" deletes the save from inside the key handling.
  const bool keysTouchTheDisk = keys.find_first_of("SQ") != std::string::npos;
  if (unfinished_ || saveDelay_.count() == 0 || pacer_ == nullptr || keysTouchTheDisk) return turn;
  if (over_) {
    // A finished run's keys change nothing but a restart, which deletes the save; any other
    // key is answered with the end's frame again.
    if (wantsRestart(keys) && !abandoned_) return turn;
    turn.result = InMemoryTurn::Result::Frame;
    turn.frame = encodeOnceLocked(encode);
    return turn;
  }
  gs_->ClearLastAttacks();
  gs_->ClearLastFire();
  playKeys(keys);
  const bool levelChanged = !savePath_.empty() && gs_->CurrentDepth() != savedDepth_;
  if (over_ || levelChanged || gs_->PrefsChanged) {
    unfinished_ = true;
    turn.result = InMemoryTurn::Result::Unfinished;
    return turn;
  }
  // Due or not, the save is the pacer's: it writes unsaved games once their delay has run out.
  if (!savePath_.empty()) unsaved_ = true;
  turn.result = InMemoryTurn::Result::Frame;
  turn.frame = encodeOnceLocked(encode);
  return turn;
}

std::string Controller::FinishApplyEncoded(const FrameEncoder& encode) {
  std::lock_guard lock(mu_);
  if (unfinished_) {
    unfinished_ = false;
    persistAfterKeysLocked();
  }
  return encodeOnceLocked(encode);
}

bool Controller::TurnUnfinished() {
  std::lock_guard lock(mu_);
  return unfinished_;
}

std::string Controller::FrameEncoded(const FrameEncoder& encode) {
  std::lock_guard lock(mu_);
  if (over_) recordIfOver();
  return encode(*gs_, board_, rank_);
}

std::string Controller::DemoStep(const FrameEncoder& encode) {
  std::lock_guard lock(mu_);
  char32_t move = gs_->DemoMove();
  std::string keys;
  if (move > 0 && move < 0x80) keys.push_back(static_cast<char>(move));
  applyLocked(keys);
  return encodeOnceLocked(encode);
}

namespace {

FrameEncoder webFrameNumbered(Int frameNumber) {
  return [frameNumber](GameState& gs, const std::vector<ScoreEntry>& board, Int rank) {
    return WebFrameJSONWithScores(gs, frameNumber, board, rank);
  };
}

}  // namespace

std::string Controller::ApplyJSON(const std::string& keys, Int frameNumber) {
  return ApplyEncoded(keys, webFrameNumbered(frameNumber));
}

Controller::InMemoryTurn Controller::ApplyJSONInMemory(const std::string& keys, Int frameNumber) {
  return ApplyEncodedInMemory(keys, webFrameNumbered(frameNumber));
}

std::string Controller::FinishApplyJSON(Int frameNumber) { return FinishApplyEncoded(webFrameNumbered(frameNumber)); }

std::string Controller::FrameJSON(Int frameNumber) { return FrameEncoded(webFrameNumbered(frameNumber)); }

std::string Controller::DemoStep(Int frameNumber) { return DemoStep(webFrameNumbered(frameNumber)); }

std::string Controller::SaveAndQuit() {
  std::lock_guard lock(mu_);
  const bool toldBefore = failureTold_;
  std::string err = saveLocked(/*durable=*/true);
  // The player asked for this save and waits to hear how it went: told even when an
  // automatic save already failed.
  if (!err.empty() && toldBefore) gs_->note(SaveFailureNote(err));
  return err;
}

void Controller::Abandon() {
  std::lock_guard lock(mu_);
  unsaved_ = false;
  pending_ = false;
  flushOwed_ = false;
  if (!savePath_.empty()) DeleteSave(savePath_);
  over_ = true;
  abandoned_ = true;
}

void Controller::SetAnimationPause(Pause p) {
  std::lock_guard lock(mu_);
  pause_ = std::move(p);
}

void Controller::MirrorTextWhile(std::function<bool()> wanted) {
  std::lock_guard lock(mu_);
  textWanted_ = std::move(wanted);
}

bool Controller::Over() {
  std::lock_guard lock(mu_);
  return over_;
}

void Controller::WithGame(const std::function<void(GameState&)>& f) {
  std::lock_guard lock(mu_);
  f(*gs_);
}

}  // namespace tirn
