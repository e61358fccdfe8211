#pragma once
// One browser player's game, apart from the socket that carries it: the claim on the save
// file, the listing in the registry, the controller and the frame counter. Every call may
// block on the disk (loading, per-key saves), so connections run them off their I/O
// threads. Destroying the record unlists the game and frees its save file.
#include <memory>
#include <optional>
#include <string>

#include "net/live/encoded_frame.h"
#include "net/live/recording.h"
#include "net/live/registry.h"
#include "net/live/save_claims.h"
#include "play/controller.h"

namespace tirn::web {

// A frame as the player's connection, the watchers and the recording share it: its text,
// and its gzip member made once for the player and every compressed watcher.
using SharedFrame = SharedEncodedFrame;

class WebPlay {
 public:
  // Starts or resumes the game of `name` (already cleaned, see PlayerNameFrom); a new game
  // is played on newGameSeed's dungeon when one is given. Null when that name's save file
  // is already in play here, by telnet or by another browser, or the name is live or
  // reserved in the registry (or played on another node of the realm, or the realm cannot
  // be asked: `why`, when given, says which).
  static std::unique_ptr<WebPlay> Join(const std::string& saveDir, std::shared_ptr<Registry> registry,
                                       const std::string& name, SavePolicy saving = {},
                                       const std::shared_ptr<Recorder>& recorder = nullptr,
                                       std::optional<std::uint64_t> newGameSeed = {},
                                       Registry::Refusal* why = nullptr);
  ~WebPlay();
  WebPlay(const WebPlay&) = delete;
  WebPlay& operator=(const WebPlay&) = delete;

  // Frame 0, the state as loaded; also handed to the watchers. Never null.
  SharedFrame FirstFrame();
  // Plays the keys and returns the next numbered frame, also handed to the watchers.
  SharedFrame Keys(const std::string& keys);
  // Keys for a network thread, which must not wait for the disk: the frame when the turn
  // needed no disk (see Controller::ApplyEncodedInMemory). Otherwise null, and the caller
  // runs FinishKeys(keys) where the disk may be waited for; it plays the keys unless they
  // were played already and finishes the turn.
  SharedFrame KeysWithoutDisk(const std::string& keys);
  SharedFrame FinishKeys(const std::string& keys);
  // Saves for good; "" or the error. After a failure the game goes on, and the failure is
  // in its message log (see CurrentFrame).
  std::string SaveAndQuit();
  // The next numbered frame of the game as it stands, nothing played; also handed to the
  // watchers.
  SharedFrame CurrentFrame();
  // Deletes the save; the game is over for good.
  void Abandon();

  const std::string& Name() const { return name_; }
  const std::shared_ptr<Hub>& GameHub() const { return hub_; }
  // Null when the game is not recorded.
  const std::shared_ptr<Recording>& GameRecording() const { return recording_; }

 private:
  WebPlay() = default;
  // Tells the lobby the game's depth and turn as of this key.
  void noteStatus();
  // Records the frame's text and hands the frame to the watchers, one encoding for all.
  SharedFrame publish(std::string frame);

  std::string name_;
  std::unique_ptr<SaveClaim> claim_;
  std::shared_ptr<Registry> registry_;
  std::shared_ptr<Hub> hub_;
  std::unique_ptr<Controller> ctl_;
  std::shared_ptr<Recording> recording_;  // every frame the player is sent; null: not recorded
  Int frameNumber_ = 0;
};

}  // namespace tirn::web
