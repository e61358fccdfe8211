#pragma once
// Controller: owns one game for a front end without a terminal of its own (the game
// daemon, its demonstration bot, web players). Key strings go through exactly the same key
// handling as the terminal session; the game is saved after the keys of a call (at once by
// default; a server game paces its saves, see SetSaveDelay), the score is recorded once
// when the run ends, and each call answers with a frame. One mutex serialises every call,
// so a player's connection and spectators can share a controller.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/files/prefs.h"
#include "game/files/scoreboard.h"
#include "play/run_dump.h"
#include "play/save_pacer.h"
#include "term/bells.h"

namespace tirn {

// Receives every text frame rendered and the frames of the throw animation. Runs with the
// controller's lock held: it must not call back into the controller.
using FrameMirror = std::function<void(const std::string& frame)>;

// Turns the game into another kind of frame (the browsers' JSON frame) with the Hall of
// Fame as last read: (game, board, rank). Runs with the lock held; it may empty the game's
// queue of sound cues.
using FrameEncoder = std::function<std::string(GameState& gs, const std::vector<ScoreEntry>& board, Int rank)>;

// Per-turn saves slower than this are logged.
inline constexpr std::chrono::milliseconds kSlowSave{15};
// A save that keeps failing for the same reason is logged again after this long.
inline constexpr std::chrono::minutes kSaveFailureLogEvery{1};

// What the player is told, once, when saving the game fails; the reason follows.
inline constexpr const char* kSaveFailedText = "Your game could not be saved: ";
// That message for the error a save returned.
std::string SaveFailureNote(const std::string& err);

class Controller {
 public:
  // Loads the game saved at savePath when there is one that loads; otherwise starts a new
  // game, on newGameSeed's dungeon when one is given (a restart after the end is random).
  // An empty savePath means no saving at all.
  explicit Controller(std::string savePath, FrameMirror mirror = {}, std::optional<std::uint64_t> newGameSeed = {});
  // Writes unsaved keys (a dropped connection keeps its play).
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  void EnableScoring(std::string playerName, std::string scorePath);
  // With scoring on, each finished run also leaves a dump in dumps.dir (play/run_dump.h).
  void EnableRunDumps(DumpPlace dumps);
  // Reads the player's preferences from path (instead of the home folder's file) and writes
  // them there when the player changes them: servers keep one file per player.
  void UsePrefsFile(std::string path);

  // The text frame of the current state, without playing anything.
  std::string Frame();
  // The text frame after playing `keys`.
  std::string Apply(const std::string& keys);

  // The same turn as Apply, answered with an encoded frame; afterwards the last throw,
  // attacks and fire bursts are cleared so each is shown in one frame only.
  std::string ApplyEncoded(const std::string& keys, const FrameEncoder& encode);
  // The encoded frame of the current state (the score is recorded first if the run is
  // over); nothing is cleared.
  std::string FrameEncoded(const FrameEncoder& encode);
  // One move chosen by the autopilot, answered like ApplyEncoded.
  std::string DemoStep(const FrameEncoder& encode);

  // ApplyEncoded for a caller on a thread that must not wait for the disk (a server's network
  // thread). Plays the turn only when it can be played without touching the disk, except for
  // the second half below: never for a restart of a finished run (it deletes the save), when
  // every key must save (no save delay), or when the keys may save or abandon by themselves.
  // A finished run's other keys are answered with its end frame again.
  // A save that falls due is left to the pacer, which writes it within its tick. When the
  // turn played but then needs the disk (a new level, the end of the run, a changed
  // preference), it is finished by FinishApplyEncoded, which the caller runs elsewhere.
  struct InMemoryTurn {
    enum class Result { Frame, NotPlayed, Unfinished };
    Result result = Result::NotPlayed;
    std::string frame;  // with Result::Frame
  };
  InMemoryTurn ApplyEncodedInMemory(const std::string& keys, const FrameEncoder& encode);
  // Writes what the turn played by ApplyEncodedInMemory left to write, then answers as
  // ApplyEncoded would have.
  std::string FinishApplyEncoded(const FrameEncoder& encode);
  // Whether a turn played by ApplyEncodedInMemory waits for FinishApplyEncoded.
  bool TurnUnfinished();

  // The browsers' frames: the three calls above with the web frame (Hall of Fame included
  // once the run is over) as the encoding, numbered frameNumber.
  std::string ApplyJSON(const std::string& keys, Int frameNumber);
  InMemoryTurn ApplyJSONInMemory(const std::string& keys, Int frameNumber);
  std::string FinishApplyJSON(Int frameNumber);
  std::string FrameJSON(Int frameNumber);
  std::string DemoStep(Int frameNumber);

  // Saves durably to the save path; "" or the error. A failure is logged and told to the
  // player in the message log; the game goes on and its keys stay unsaved.
  std::string SaveAndQuit();

  // Server games may save at most once per `delay` (zero: after every call, the default).
  // A call still saves at once when the level changed or the delay has passed since the last
  // save; otherwise the game is marked unsaved and `pacer` writes it when the delay runs out.
  // Ending the run, save-and-quit and dropping the controller never leave keys unsaved.
  void SetSaveDelay(std::chrono::milliseconds delay, SavePacer* pacer);
  // Writes the save, flushed to the disk, when keys since the last one are unsaved (a save
  // that failed included). For a game that is going away or a server that stops.
  enum class Flush { Nothing, Written, Failed };
  Flush FlushSave();
  // The same, but only once the delay has passed since the last save (or failed attempt),
  // and not flushed: the pacer's save of one game.
  void FlushSaveIfDue(std::chrono::steady_clock::time_point now);
  // FlushSaveIfDue in two steps, so that the wait for the disk is outside the game's lock
  // and shared by the games of one round of the pacer. BeginPacedSave writes the save as a
  // fresh file, unsynced, when one is due, and returns that file's path ("" when nothing was
  // written); the caller syncs it (syncFile), then FinishPacedSave puts it in place with the
  // sync's error ("" or why not), unless a save made in between replaced it.
  std::string BeginPacedSave(std::chrono::steady_clock::time_point now);
  void FinishPacedSave(const std::string& syncErr);
  // Deletes the save file; the controller is over for good (no restart).
  void Abandon();
  // The pause between throw-animation frames sent to the mirror (tests and tools).
  void SetAnimationPause(Pause p);
  // Turns answered with an encoded frame also render the text frame for the mirror, but only
  // while `wanted` (asked under the lock) says someone watches it; there is no throw
  // animation. Unset, they render none.
  void MirrorTextWhile(std::function<bool()> wanted);

  bool Over();
  // Runs f on the game under the lock (set-up in tests and tools, read-only peeks).
  void WithGame(const std::function<void(GameState&)>& f);

 private:
  void applyLocked(const std::string& keys);
  // The writes that follow played keys: preferences, the end of the run, the save.
  void persistAfterKeysLocked();
  // Encodes the frame, then clears the last action's animation records.
  std::string encodeOnceLocked(const FrameEncoder& encode);
  void playKeys(const std::string& keys);
  std::string render();
  void restartLocked();
  void recordIfOver();
  void startNewGame(std::optional<std::uint64_t> seed = {});
  // durable: the folder is flushed too (a level change, the last save). A failure is
  // logged, told to the player once, and leaves the keys unsaved to be tried again.
  // Returns "" or the error.
  std::string saveLocked(bool durable);
  void saveFailedLocked(const std::string& err, std::chrono::steady_clock::time_point now);
  void saveWrittenLocked();

  std::mutex mu_;
  std::unique_ptr<GameState> gs_;
  std::string savePath_;
  std::string prefsPath_ = DefaultPrefsPath();
  bool over_ = false;
  FrameMirror mirror_;
  std::function<bool()> textWanted_;  // see MirrorTextWhile
  std::string playerName_;
  std::string scorePath_;
  DumpPlace dumps_;
  bool abandoned_ = false;
  Pause pause_ = RealPause;
  bool recorded_ = false;
  std::vector<ScoreEntry> board_;
  Int rank_ = 0;
  std::chrono::milliseconds saveDelay_{0};
  SavePacer* pacer_ = nullptr;
  bool unsaved_ = false;  // keys played since the last save
  // A turn played in memory waits for FinishApplyEncoded: the pacer leaves the game alone.
  bool unfinished_ = false;
  // Unset until the first save: the first key of a controller always saves, however long the
  // delay and however recently the machine started.
  std::optional<std::chrono::steady_clock::time_point> lastSave_;
  Int savedDepth_ = 0;  // the depth at the last save (or attempt)
  bool flushOwed_ = false;  // a flushed save failed: its retry is flushed too
  // A paced save is written to its fresh file and waits for FinishPacedSave; pendingFlush_:
  // that save is to be flushed (it retries a flushed save that failed).
  bool pending_ = false;
  bool pendingFlush_ = false;
  // Saves that failed in a row, the last reason logged and when, and whether the player has
  // been told (once per run of failures).
  int failedSaves_ = 0;
  std::string lastFailure_;
  std::chrono::steady_clock::time_point lastFailureLogged_{};
  bool failureTold_ = false;
};

std::unique_ptr<Controller> NewController(const std::string& savePath, FrameMirror mirror = {},
                                          std::optional<std::uint64_t> newGameSeed = {});

}  // namespace tirn
