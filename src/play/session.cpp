#include "play/session.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "game/files/save_file.h"
#include "play/duration_text.h"
#include "play/menus.h"
#include "term/screens.h"
#include "util/logger.h"
#include "util/metrics.h"

namespace tirn {
namespace {

bool profiling() {
  const char* v = std::getenv("TIRN_PROFILE");
  return v && std::string_view(v) == "1";
}

}  // namespace

Session& Session::WithRunDumps(DumpPlace dumps) {
  dumps_ = std::move(dumps);
  return *this;
}

Session& Session::WithStatusSink(std::function<void(const GameState&)> f) {
  statusSink_ = std::move(f);
  return *this;
}

Session& Session::WithSeed(std::uint64_t seed) {
  seed_ = seed;
  return *this;
}

Session& Session::WithScoring(std::string name, std::string scorePath) {
  name_ = std::move(name);
  scorePath_ = std::move(scorePath);
  return *this;
}

Session& Session::WithPrefsPath(std::string path) {
  prefsPath_ = std::move(path);
  return *this;
}

Session& Session::WithDiff() {
  differ_.emplace();
  return *this;
}

Session& Session::WithCenteredDiff(WindowSizeSource winSize) {
  differ_.emplace();
  centerDiff_ = true;
  winSize_ = std::move(winSize);
  return *this;
}

Session& Session::WithWindowSize(WindowSizeSource winSize) {
  winSize_ = std::move(winSize);
  return *this;
}

Session& Session::WithSaveOnHangUp() {
  saveOnHangUp_ = true;
  return *this;
}

Session& Session::WithQuitQuestions() {
  quitQuestions_ = true;
  return *this;
}

void Session::markSaved(const GameState& gs) { savedAt_ = SavedAt{gs.Turns(), gs.CurrentDepth()}; }

bool Session::hasUnsavedPlay(const GameState& gs) const {
  return !savedAt_ || savedAt_->turns != gs.Turns() || savedAt_->depth != gs.CurrentDepth();
}

Session& Session::WithMirror(Writer& w) {
  mirror_ = &w;
  return *this;
}

Session& Session::WithJSONSink(JSONSink f) {
  jsonSink_ = std::move(f);
  return *this;
}

Session& Session::WithPause(Pause p) {
  pause_ = std::move(p);
  return *this;
}

bool Session::showSizeNotice() {
  if (!centerDiff_) return false;
  WindowSize ws = CurrentWindowSize();
  if (!ws.ok || (ws.cols >= kScreenCols && ws.rows >= kScreenRows)) {
    noticeShown_ = false;
    return false;
  }
  out_.Write(SizeNoticeScreen(ws.cols, ws.rows));
  resetDiff();
  noticeShown_ = true;
  return true;
}

void Session::drawFull(std::string_view text) {
  if (centerDiff_) {
    WindowSize ws = CurrentWindowSize();
    if (ws.ok) {
      out_.Write(CenterFrame(text, ws.cols, ws.rows));
      return;
    }
  }
  out_.Write(text);
}

void Session::drawMain(const std::string& frame) {
  if (!differ_) {
    out_.Write(frame);
    return;
  }
  if (centerDiff_) {
    WindowSize ws = CurrentWindowSize();
    if (ws.ok) {
      Margins m = CenterMargins(frame, ws.cols, ws.rows);
      differ_->SetMargins(m.left, m.top);
    } else {
      differ_->SetMargins(0, 0);
    }
  }
  out_.Write(differ_->Frame(frame));
}

void Session::print(std::string_view text) {
  lastScreen_.assign(text);
  lastKind_ = ScreenKind::Full;
  if (showSizeNotice()) return;
  drawFull(text);
}

void Session::printPaged(std::string_view text) {
  lastScreen_.assign(text);
  lastKind_ = ScreenKind::Paged;
  noticeShown_ = false;
  drawFull(text);
}

void Session::paintMain(const std::string& frame) {
  if (mirror_) mirror_->Write(frame);
  lastScreen_ = frame;
  lastKind_ = ScreenKind::Main;
  if (showSizeNotice()) return;
  drawMain(frame);
}

void Session::redraw() {
  switch (lastKind_) {
    case ScreenKind::None: return;
    case ScreenKind::Main:
      resetDiff();
      if (!showSizeNotice()) drawMain(lastScreen_);
      return;
    case ScreenKind::Full:
      if (!showSizeNotice()) drawFull(lastScreen_);
      return;
    case ScreenKind::Paged: drawFull(lastScreen_); return;
  }
}

bool Session::feedJSON() {
  if (!playing_ || !jsonSink_) return false;
  jsonSink_(*playing_, frameNumber_);
  return true;
}

std::optional<char32_t> Session::readKeyOrRedraw() {
  for (;;) {
    char32_t key = ReadKey(in_);
    if (key == 0 && in_.Ended()) return std::nullopt;
    // The wake of a web watcher's request: the browsers' frame, and nothing on the terminal.
    if (key == kKeyRedraw && jsonWanted_.exchange(false) && feedJSON()) continue;
    // A window too small to show the game: keys only look again whether it has grown, so
    // nothing is played blind.
    if (noticeShown_ && key != kKeyRedraw) {
      redraw();
      continue;
    }
    return key;
  }
}

std::optional<char32_t> Session::NextKey() {
  for (;;) {
    auto key = readKeyOrRedraw();
    if (!key || *key != kKeyRedraw) return key;
    redraw();
  }
}

void Session::resetDiff() {
  if (differ_) differ_->Reset();
}

GameState Session::loadOrStart(const std::string& savePath) {
  if (savePath.empty()) return freshGame();
  LoadResult loaded = LoadGame(savePath);
  if (loaded.ok()) {
    GameState gs = std::move(*loaded.Game);
    ApplyStoredPrefs(gs, prefsPath_);
    markSaved(gs);
    // Resumed from the spare: the first frame's message says what was lost.
    if (!loaded.PlayerNote.empty()) gs.note(loaded.PlayerNote);
    print(kResumingText);
    return gs;
  }
  GameState gs = freshGame();
  // A save that could not be read: the new game's first message says where it went.
  if (!loaded.PlayerNote.empty()) gs.note(loaded.PlayerNote);
  return gs;
}

GameState Session::freshGame() {
  GameState gs = seed_ ? NewSeededGameState(*seed_) : NewGameState();
  seed_.reset();  // playing again after the end is a new dungeon
  ApplyStoredPrefs(gs, prefsPath_);
  markSaved(gs);  // nothing is lost by leaving before the first turn
  print(RenderIntro(gs.OccupationLine, gs.Quest));
  drainPending();
  NextKey();
  return gs;
}

namespace {

// The frames of the throw animation are whole screens: they go through the session's
// print, so they are centred (or give way to the size notice) like every other screen.
class PrintWriter final : public Writer {
 public:
  explicit PrintWriter(Session& s) : s_(s) {}
  WriteResult Write(std::string_view bytes) override {
    s_.print(bytes);
    return {bytes.size(), {}};
  }

 private:
  Session& s_;
};

}  // namespace

SessionEnd Session::hangUp(GameState& gs, const std::string& savePath) {
  SessionEnd end;
  end.inputEnded = true;
  if (!saveOnHangUp_ || savePath.empty() || gs.IsGameOver() || gs.IsVictory()) return end;
  end.saveError = metrics::TimedSave([&] { return gs.Save(savePath, /*durable=*/true); });
  end.saved = end.saveError.empty();
  return end;
}

SessionEnd Session::Run(const std::string& savePath) {
  GameState gs = loadOrStart(savePath);
  struct Playing {
    Session& s;
    ~Playing() { s.playing_ = nullptr; }
  } playing{*this};
  playing_ = &gs;
  frameNumber_ = 0;
  std::optional<metrics::Clock::time_point> keyAt;  // the last key played, until its frame is out
  for (;;) {
    // The status first: whoever sees this frame must not then read an older depth or turn.
    if (statusSink_) statusSink_(gs);
    paintMain(Render(gs));
    ++frameNumber_;
    feedJSON();
    if (keyAt) metrics::CountKey(metrics::FrontEnd::Telnet, metrics::Clock::now() - *std::exchange(keyAt, std::nullopt));
    if (auto [cue, pending] = gs.TakeSoundCue(); pending) playBells(out_, BellsForCue(cue), pause_);

    auto key = NextKey();
    if (!key) return hangUp(gs, savePath);
    bool profile = profiling();
    auto started = std::chrono::steady_clock::now();
    keyAt = started;

    // Melee swings and fire bursts describe only the action about to be played.
    gs.ClearLastAttacks();
    gs.ClearLastFire();
    const bool ended = handleKey(gs, *key, savePath);
    SaveChangedPrefs(gs, prefsPath_);
    if (ended) {
      if (!gs.IsGameOver() && !gs.IsVictory()) return {};
      if (!savePath.empty()) DeleteSave(savePath);
      if (!showEndScreen(gs)) {
        SessionEnd end;
        end.inputEnded = in_.Ended();
        return end;
      }
      gs = freshGame();
      resetDiff();
      continue;
    }
    if (!gs.LastThrow().Tiles.empty()) {
      resetDiff();
      PrintWriter screens(*this);
      AnimateThrow(gs, screens, pause_);
    }
    if (profile) LogLine("turn server-side: " + DurationText(std::chrono::steady_clock::now() - started));
  }
}

}  // namespace tirn
