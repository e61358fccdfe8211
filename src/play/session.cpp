#include "play/session.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "game/files/save_file.h"
#include "play/duration_text.h"
#include "play/menus.h"
#include "term/screens.h"
#include "util/logger.h"

namespace tirn {
namespace {

bool profiling() {
  const char* v = std::getenv("TIRN_PROFILE");
  return v && std::string_view(v) == "1";
}

}  // namespace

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

void Session::print(std::string_view text) {
  if (centerDiff_) {
    WindowSize ws = windowSize();
    if (ws.ok && ws.cols > 0 && ws.rows > 0) {
      out_.Write(CenterFrame(text, ws.cols, ws.rows));
      return;
    }
  }
  out_.Write(text);
}

void Session::paintMain(const std::string& frame) {
  if (mirror_) mirror_->Write(frame);
  if (!differ_) {
    out_.Write(frame);
    return;
  }
  if (centerDiff_) {
    WindowSize ws = windowSize();
    if (ws.ok && ws.cols > 0 && ws.rows > 0) {
      Margins m = CenterMargins(frame, ws.cols, ws.rows);
      differ_->SetMargins(m.left, m.top);
    } else {
      differ_->SetMargins(0, 0);
    }
  }
  out_.Write(differ_->Frame(frame));
}

std::optional<char32_t> Session::readKey() {
  char32_t key = ReadKey(in_);
  if (key == 0 && in_.Ended()) return std::nullopt;
  return key;
}

void Session::resetDiff() {
  if (differ_) differ_->Reset();
}

GameState Session::loadOrStart(const std::string& savePath) {
  if (!savePath.empty()) {
    LoadResult loaded = LoadGame(savePath);
    if (loaded.ok()) {
      GameState gs = std::move(*loaded.Game);
      ApplyStoredPrefs(gs, prefsPath_);
      print(kResumingText);
      return gs;
    }
  }
  return freshGame();
}

GameState Session::freshGame() {
  GameState gs = NewGameState();
  ApplyStoredPrefs(gs, prefsPath_);
  print(RenderIntro(gs.OccupationLine, gs.Quest));
  drainPending();
  readKey();
  return gs;
}

void Session::Run(const std::string& savePath) {
  GameState gs = loadOrStart(savePath);
  Int frameNumber = 0;
  for (;;) {
    paintMain(Render(gs));
    if (jsonSink_) jsonSink_(gs, ++frameNumber);
    if (auto [cue, pending] = gs.TakeSoundCue(); pending) playBells(out_, BellsForCue(cue), pause_);

    auto key = readKey();
    if (!key) return;
    bool profile = profiling();
    auto started = std::chrono::steady_clock::now();

    // Melee swings and fire bursts describe only the action about to be played.
    gs.ClearLastAttacks();
    gs.ClearLastFire();
    const bool ended = handleKey(gs, *key, savePath);
    SaveChangedPrefs(gs, prefsPath_);
    if (ended) {
      if (!gs.IsGameOver() && !gs.IsVictory()) return;
      if (!savePath.empty()) DeleteSave(savePath);
      if (!showEndScreen(gs)) return;
      gs = freshGame();
      resetDiff();
      continue;
    }
    if (!gs.LastThrow().Tiles.empty()) resetDiff();
    AnimateThrow(gs, out_, pause_);
    if (profile) LogLine("turn server-side: " + DurationText(std::chrono::steady_clock::now() - started));
  }
}

}  // namespace tirn
