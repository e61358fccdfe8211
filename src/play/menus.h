#pragma once
// The short dialogues some keys open before they call a game operation: choosing an item
// from the pack or the floor, a corpse to offer, or a direction. They print with the
// session's `print` and read their keys from the session's input, so they behave the same
// for the local terminal, telnet and the keystroke controller.
#include <optional>
#include <string>
#include <string_view>

#include "game/world/game_state.h"
#include "term/bells.h"
#include "util/writer.h"

namespace tirn {

class Session;

struct Direction {
  Int dx = 0;
  Int dy = 0;
};

// h j k l y u b n as unit steps; anything else is no direction.
std::optional<Direction> moveDir(char32_t key);

// Shows the pack (paged) and returns the slot of the letter pressed, if any. Only slots
// 0..25 are ever returned.
std::optional<Int> pickInventorySlot(Session& s, GameState& gs, const std::string& title,
                                     const std::string& footer);

void inventoryFlow(Session& s, GameState& gs);
void dropFlow(Session& s, GameState& gs);
void throwFlow(Session& s, GameState& gs);
void pickupFlow(Session& s, GameState& gs);
void offerFlow(Session& s, GameState& gs);
void closeDoorFlow(Session& s, GameState& gs);

// Shows the main frame with `question` as its banner and reads one key: true for y only
// (n, any other key and the end of input all answer no).
bool askYesNo(Session& s, GameState& gs, std::string_view question);

inline constexpr std::chrono::milliseconds kThrowFrameGap{80};

// Plays the flight of the last throw, one frame per cell straight to `out`, then clears it.
void AnimateThrow(GameState& gs, Writer& out, const Pause& pause = RealPause);

}  // namespace tirn
