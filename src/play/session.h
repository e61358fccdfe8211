#pragma once
// Session: the terminal front end of one game. It reads keys, turns each into one game
// operation through the key table, and paints the main screen after every key. The same
// record runs the local game, every telnet player and the keystroke controller, which feeds
// it a key string and throws its output away; menus read their follow-up keys from the same
// reader, so a key string can hold a whole dialogue ("d" then a slot letter).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/world/game_state.h"
#include "game/files/prefs.h"
#include "game/files/scoreboard.h"
#include "play/run_dump.h"
#include "term/bells.h"
#include "term/centering.h"
#include "term/differ.h"
#include "term/keys.h"
#include "term/terminal_size.h"
#include "util/writer.h"

namespace tirn {

// Receives the game after every main frame with the frame's number (1, 2, ...); the web
// spectator feed builds its JSON frame from it, which takes the game's queued sound cues.
using JSONSink = std::function<void(GameState& gs, Int frameNumber)>;

struct EndScore {
  std::vector<ScoreEntry> board;
  Int score = 0;
  Int rank = 0;
};

// How a run of the play loop ended.
struct SessionEnd {
  // The input ended (a dropped connection, an idle timeout) rather than the player leaving
  // with q, S or Q or the end screens.
  bool inputEnded = false;
  // With WithSaveOnHangUp: the game was saved when the input ended.
  bool saved = false;
  // The save's error when saving at the end of input failed.
  std::string saveError;
};

class Session {
 public:
  Session(KeyReader& in, Writer& out) : in_(in), out_(out) {}

  Session& WithScoring(std::string name, std::string scorePath);
  // The preferences file read at the start of each game and written when the player changes
  // a preference (the home folder's by default).
  Session& WithPrefsPath(std::string path);
  // Each finished run leaves a dump in dumps.dir (see play/run_dump.h).
  Session& WithRunDumps(DumpPlace dumps);
  // The first new game of the session is played on this seed (tirn -seed).
  Session& WithSeed(std::uint64_t seed);
  Session& WithDiff();
  Session& WithCenteredDiff(WindowSizeSource winSize);
  Session& WithWindowSize(WindowSizeSource winSize);
  // A live game whose input ends (the connection dropped) is saved as "S" would save it,
  // without its screens. A finished run has no save to make.
  Session& WithSaveOnHangUp();
  // For a player at a keyboard (the local terminal, telnet): Q asks before it abandons the
  // run, and q asks before it leaves play unsaved. Without it (the keystroke controller, whose
  // callers are programs and the browser's own dialogue) both act at once.
  Session& WithQuitQuestions();
  Session& WithMirror(Writer& w);
  Session& WithJSONSink(JSONSink f);
  // Receives the game just before every main frame, that is after every key played (the lists
  // of live games show its depth and turn).
  Session& WithStatusSink(std::function<void(const GameState&)> f);
  // Replaces the real sleeps of bells and the throw animation (tests).
  Session& WithPause(Pause p);

  // Asks, from any thread, for the JSON sink to be fed the game as it stands now, without
  // waiting for the next key: a web watcher arrived at a game whose sink built no frame
  // while nobody watched. The next kKeyRedraw the session reads (the caller's input source
  // wakes the session with one) feeds the sink instead of redrawing the terminal.
  void WantJSONFrame() { jsonWanted_.store(true); }

  // Plays until the player quits or the input ends.
  SessionEnd Run(const std::string& savePath);

  // Performs one key; true when the run is over (quit, saved, abandoned, died or won).
  bool handleKey(GameState& gs, char32_t key, const std::string& savePath);

  // A full screen (menu, intro), centred in the client's window when asked. A centred
  // session whose window is smaller than kScreenCols x kScreenRows shows the size notice
  // instead, and keys wait until the window is large enough.
  void print(std::string_view text);
  // A screen that pages itself to the window's height (the end screen): centred like
  // print, but shown in a window of any size.
  void printPaged(std::string_view text);
  // A main frame: mirrored, then diffed (and margin-shifted) when there is a differ.
  void paintMain(const std::string& frame);
  // The next key; nullopt once the input has ended. Ctrl-L and window size changes redraw
  // the last screen whole and are not returned; while the size notice shows, every key only
  // redraws (the game is drawn again once the window is large enough).
  std::optional<char32_t> NextKey();
  // As NextKey, but kKeyRedraw is returned to a caller that draws its screen for the
  // window's size and must build it again.
  std::optional<char32_t> readKeyOrRedraw();
  // Draws the last screen again, whole, for the window as it is now.
  void redraw();
  // Discards keys typed ahead, without waiting for more.
  void drainPending() { in_.DrainPending(); }
  // The next main frame is drawn whole.
  void resetDiff();

  GameState loadOrStart(const std::string& savePath);
  GameState freshGame();
  // The death or victory screen with the Hall of Fame, paged; true for "play again".
  bool showEndScreen(GameState& gs);
  EndScore recordScore(const GameState& gs);
  // Notes the game as it stands as saved (or just loaded or started): q quits without a
  // question until a turn is played or the level changes.
  void markSaved(const GameState& gs);
  // Whether play since the last markSaved would be lost; true before any markSaved.
  bool hasUnsavedPlay(const GameState& gs) const;

  Writer& out() { return out_; }
  const Pause& PauseFunction() const { return pause_; }
  WindowSize CurrentWindowSize() const { return winSize_ ? winSize_() : WindowSize{}; }
  const std::optional<Differ>& ScreenDiffer() const { return differ_; }

 private:
  void guideViewer();
  SessionEnd hangUp(GameState& gs, const std::string& savePath);
  // Writes a main frame through the differ (no mirror copy).
  void drawMain(const std::string& frame);
  // Writes a full screen, centred when the session centres.
  void drawFull(std::string_view text);
  // Shows the size notice when the session centres and the window is known to be too
  // small; true when it did.
  bool showSizeNotice();
  // Feeds the JSON sink the game being played, numbered as its last main frame; false
  // outside the play loop.
  bool feedJSON();

  // The last screen drawn, for redraws.
  enum class ScreenKind { None, Main, Full, Paged };

  KeyReader& in_;
  Writer& out_;
  std::string name_;
  std::string scorePath_;
  DumpPlace dumps_;
  std::optional<std::uint64_t> seed_;
  std::string prefsPath_ = DefaultPrefsPath();
  std::optional<Differ> differ_;
  bool centerDiff_ = false;
  WindowSizeSource winSize_;
  Writer* mirror_ = nullptr;
  JSONSink jsonSink_;
  std::atomic<bool> jsonWanted_{false};
  // The game of the play loop while it runs, and the number of its last main frame.
  GameState* playing_ = nullptr;
  Int frameNumber_ = 0;
  std::function<void(const GameState&)> statusSink_;
  Pause pause_ = RealPause;
  bool saveOnHangUp_ = false;
  bool quitQuestions_ = false;
  // The game's turn count and depth at the last save or load. Taking the stairs costs no
  // turn, so the depth is compared too.
  struct SavedAt {
    Int turns = 0;
    Int depth = 0;
  };
  std::optional<SavedAt> savedAt_;
  std::string lastScreen_;
  ScreenKind lastKind_ = ScreenKind::None;
  bool noticeShown_ = false;
};

// The short full screens of resuming and of the session's own endings.
inline constexpr std::string_view kResumingText = "\x1b[2J\x1b[H\n  Resuming your saved game...\n";
inline constexpr std::string_view kSavedText =
    "\x1b[2J\x1b[H\n  Game saved. Farewell -- your quest awaits your return.\n";
// The questions of Q and q in a session with quit questions; only y goes ahead.
inline constexpr std::string_view kAbandonQuestion = "Abandon your quest? (y/n)";
inline constexpr std::string_view kQuitQuestion = "Quit without saving? (y/n)";
inline constexpr std::string_view kAbandonText =
    "\x1b[2J\x1b[H\n  You abandon your quest. The dungeon claims it once more.\n";

}  // namespace tirn
