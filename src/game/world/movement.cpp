/*
 * Moves the player and works out what the step meets. StepPlayer tries monsters, then blocking
 * tiles and doors, then makes the move and looks at the room, the item and the tile, stopping at
 * the first that applies. Its result says whether the action was spent; MovePlayer then calls
 * endTurn, which StepPlayer leaves to its caller. Teleporting shares the tile messages through
 * checkTileInteraction but also leaves the turn to its caller.
 */
#include "game/world/movement.h"

#include "game/world/flavour_events.h"
#include "game/world/game_state.h"
#include "game/world/rand_gen.h"

namespace tirn {
namespace {

// Returns an index into Monsters, or -1. The index holds only until the vector is changed.
Int monsterAt(const Level& lvl, Position pos) {
  for (std::size_t i = 0; i < lvl.Monsters.size(); ++i) {
    if (lvl.Monsters[i].Pos() == pos) return static_cast<Int>(i);
  }
  return -1;
}

// With several items on one cell, the one earliest in the level's list is returned.
Int firstItemAt(const Level& lvl, Position pos) {
  for (std::size_t i = 0; i < lvl.Items.size(); ++i) {
    if (lvl.Items[i].Position == pos) return static_cast<Int>(i);
  }
  return -1;
}

}  // namespace

std::string roomLore(RoomKind kind) {
  switch (kind) {
    case RoomSacredPool: return "You enter the Sacred Pool; still water mirrors the ceiling.";
    case RoomVault: return "You enter the Sealed Vault; treasure gleams here, but it is not unguarded.";
    case RoomShop: return "You enter a shop; the keeper eyes you over stocked shelves.";
    case RoomTemple: return "You enter a Forgotten Temple; an altar waits in silence.";
    default: return "";
  }
}

bool GameState::MovePlayer(Int dx, Int dy) {
  if (Player.Dead) return false;
  // Facing is set before the step is tried, so walking into a wall still turns the player; a zero
  // move keeps the old facing.
  if (dx != 0 || dy != 0) {
    Player.FacingDX = dx;
    Player.FacingDY = dy;
  }
  if (!StepPlayer(dx, dy)) return false;
  endTurn();
  return true;
}

void GameState::Wait() {
  if (Player.Dead) return;
  note("You wait.");
  endTurn();
}

bool GameState::StepPlayer(Int dx, Int dy) {
  Level& lvl = CurrentLevel;
  const Position from = Player.Pos();
  const Position to{from.X + dx, from.Y + dy};
  if (to.Y < 0 || to.Y >= lvl.Height() || to.X < 0 || to.X >= lvl.Width()) return false;

  const Int mi = monsterAt(lvl, to);
  if (mi >= 0) {
    Monster& m = lvl.Monsters[mi];
    // A tame monster trades places with the player instead of being attacked. The swap returns
    // early, without footstep, room text or item handling.
    if (m.Tame) {
      m.X = from.X;
      m.Y = from.Y;
      Player.X = to.X;
      Player.Y = to.Y;
      updateFOV();
      return true;
    }
    attackMonster(mi);
    return true;
  }

  // The row may be shorter than the first one in a malformed level; treat the gap as rock.
  const std::uint8_t tile = lvl.InBounds(to.X, to.Y) ? lvl.At(to.X, to.Y) : std::uint8_t{WALL};
  // This relies on the order of the tile constants: any value above DOOR_OPEN is treated as solid,
  // so a new walkable tile must not be numbered past it.
  if (tile == WALL || tile > DOOR_OPEN) {
    note("Blocked.");
    return false;
  }
  // Opening a door uses the action but leaves the player in place; entering the doorway takes
  // another step.
  if (tile == DOOR) {
    lvl.Set(to.X, to.Y, DOOR_OPEN);
    note("You open the door.");
    updateFOV();
    return true;
  }

  // The old room is read before the position changes, so the text appears on entering and not on
  // each step inside.
  const RoomKind oldRoom = specialRoomKindAt(from.X, from.Y);
  Player.X = to.X;
  Player.Y = to.Y;
  queueSound("footstep");
  updateFOV();
  senseOrb();

  const RoomKind newRoom = specialRoomKindAt(to.X, to.Y);
  if (newRoom != RoomPlain && newRoom != oldRoom) {
    note(roomLore(newRoom));
    return true;
  }

  // An item on the cell takes precedence: the tile's own message or effect runs only when no item
  // lies there.
  const Int idx = firstItemAt(lvl, to);
  if (idx < 0) {
    checkTileInteraction(to.X, to.Y);
    return true;
  }
  // A copy is taken because erasing from Items would invalidate a reference, and the name and
  // amount are still needed for the message and the event.
  const PlacedItem placed = lvl.Items[idx];
  const Item& item = placed.Item;
  if (item.Kind == ItemGold && !placed.Shop) {
    if (Player.Inventory) Player.Inventory->Gold += item.Amount;
    lvl.Items.erase(lvl.Items.begin() + idx);
    note("You pick up " + std::to_string(item.Amount) + " gold.");
    maybeEgg(*this, EggContext{EggPickup, MonsterRat, "gold", CurrentDepth(), false, false});
    return true;
  }
  if (placed.Shop) {
    note(item.DisplayName() + " -- " + std::to_string(placed.Price) + " gold. Press , to buy.");
    return true;
  }
  const bool autoTake = AutoPickup == AutoPickupWithCorpses || (AutoPickup == AutoPickupNoCorpses && !item.IsCorpse);
  if (autoTake && Player.Inventory) {
    // The item leaves the floor only after Add has succeeded; with a full pack it stays where it
    // is, and the action is still spent.
    if (Player.Inventory->Add(std::make_shared<Item>(item)) < 0) {
      note("Your pack is full -- can't pick up " + item.Name + ".");
      return true;
    }
    lvl.Items.erase(lvl.Items.begin() + idx);
    note("You pick up " + item.Name + ".");
    maybeEgg(*this, EggContext{EggPickup, MonsterRat, item.Name, CurrentDepth(), false, false});
    return true;
  }
  const std::string delta = EquipDelta(item);
  note("You see " + item.Name + (delta.empty() ? "" : " (" + delta + ")") + " here. " + hint(HintPickup));
  return true;
}

void GameState::checkTileInteraction(Int x, Int y) {
  if (!isInBounds(x, y)) return;
  switch (CurrentLevel.At(x, y)) {
    case STAIR_DOWN: note("Stairs going deeper. " + hint(HintDescend)); break;
    case STAIR_UP:
      // The hint to ascend needs depth 2 or more, since depth 1 has no level above it.
      if (CurrentDepth() >= 2) {
        note("Stairs going up. " + hint(HintAscend));
      } else {
        note("Surface - no stairs here.");
      }
      break;
    case FOUNTAIN: note("A mystical fountain gurgles here. " + hint(HintDrink)); break;
    case ORB:
      Player.HasOrb = true;
      // The tile becomes floor, so the pickup happens once.
      CurrentLevel.Set(x, y, FLOOR);
      note(Quest.Pickup);
      break;
    case ALTAR: note("An ornate altar stands here. " + hint(HintOffer)); break;
    case DRIED_FOUNTAIN: note("A dried-up fountain. Its waters are spent."); break;
    default: break;
  }
}

void GameState::teleportPlayer() {
  const Level& lvl = CurrentLevel;
  std::vector<Position> candidates;
  for (Int y = 0; y < lvl.Height(); ++y) {
    for (Int x = 0; x < static_cast<Int>(lvl.Tiles[y].size()); ++x) {
      // The player's own cell is left out, so a teleport always changes position. Each row's own
      // length bounds the scan, as rows may differ.
      if ((x != Player.X || y != Player.Y) && IsWalkable(lvl.At(x, y))) candidates.push_back({x, y});
    }
  }
  if (candidates.empty()) return;
  // The jump has its own generator, seeded from the run, depth, position and tick, so it draws
  // nothing from the gameplay stream. Raising the tick afterwards gives a later jump from the same
  // cell a different seed input.
  RandGen jump = NewRand(TeleportSeed(runSeed, CurrentDepth(), Player.X, Player.Y, rngTick));
  ++rngTick;
  const Position dest = candidates[jump.Intn(static_cast<Int>(candidates.size()))];
  Player.X = dest.X;
  Player.Y = dest.Y;
  updateFOV();
  checkTileInteraction(dest.X, dest.Y);
}

}  // namespace tirn
