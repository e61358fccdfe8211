/*
 * Answers read-only questions about the player's armour class and the special room at a cell.
 */
#include "game/world/game_state.h"

namespace tirn {

// Defence is subtracted: a base of 10 with defence 3 gives 7.
Int GameState::EffectiveAC() const {
  const auto& inv = Player.Inventory;
  if (inv && inv->Armor) return Player.BaseAC - inv->Armor->EffectiveDefense();
  return Player.BaseAC;
}

RoomKind GameState::specialRoomKindAt(Int x, Int y) const {
  for (const Room& r : CurrentLevel.Rooms) {
    // Plain rooms are skipped, so one overlapping a special room can't hide it.
    if (r.Kind != RoomPlain && r.Contains(x, y)) return r.Kind;
  }
  return RoomPlain;
}

}  // namespace tirn
