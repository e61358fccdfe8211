/*
 * Resolves the player's dealings with fountains, altars and doors on the current level. The checks
 * come first and return before endTurn, so a refused action takes no turn. An accepted one changes
 * the level and reports the result through note. Drinking and offering also roll an outcome from
 * the run's generator and give maybeEgg a chance to add a line before the turn ends. Altar use is
 * stored in the level's AltarUses, where an altar without an entry still has its full allowance.
 */
#include "game/world/features.h"

#include <algorithm>

#include "game/world/flavour_events.h"
#include "game/world/game_state.h"
#include "game/creatures/monsters.h"
#include "game/world/turn_cycle.h"

namespace tirn {
namespace {

// Reduces a value to its direction by subtracting two comparisons: 5 gives 1 - 0 = 1, -3 gives 0 -
// 1 = -1, and 0 gives 0.
Int sign(Int v) { return (v > 0) - (v < 0); }

// Covers a missing pack, a slot outside the pack and an empty slot, so callers can pass an
// unchecked index.
bool holdsCorpse(const GameState& g, Int slot) {
  if (!g.Player.Inventory || slot < 0 || slot >= Inventory::kSlots) return false;
  const ItemRef& it = g.Player.Inventory->Slots[slot];
  return it && it->IsCorpse;
}

// Heals the roll of a fountain or altar blessing: 2d6+2, never above the maximum.
void blessedHeal(GameState& g) {
  if (!g.rng) return;
  // The roll gives 4 to 14 points: two dice of 1 to 6, plus 2.
  g.healPlayer(rollDice(2, 6, 2, *g.rng));
}

}  // namespace

Int altarRemaining(const Level& level, Position pos) {
  for (const AltarUse& u : level.AltarUses) {
    if (u.Pos == pos) return u.Left;
  }
  return kAltarOfferings;
}

// Callers must first check that altarRemaining is above zero, because the count is lowered here
// without a floor.
void consumeAltarUse(Level& level, Position pos) {
  for (AltarUse& u : level.AltarUses) {
    if (u.Pos == pos) {
      --u.Left;
      return;
    }
  }
  // The first offering creates the entry with that offering already deducted, so the count runs 2,
  // 1, 0 and the fourth attempt is refused.
  level.AltarUses.push_back(AltarUse{pos, kAltarOfferings - 1});
}

Int firstCorpseSlot(const GameState& g) {
  for (Int s = 0; s < Inventory::kSlots; ++s) {
    if (holdsCorpse(g, s)) return s;
  }
  return -1;
}

void spawnFountainTurtle(GameState& g) {
  Position cell;
  if (!g.freeTileNear(g.Player.Pos(), &cell)) {
    g.note("The water roils, but nothing emerges.");
    return;
  }
  // The turtle is a local copy of the template. It is scaled and placed before push_back, which
  // copies it into the level.
  Monster turtle = monsterTemplate(MonsterSnappingTurtle);
  scaleMonsterForDepth(turtle, g.CurrentDepth());
  turtle.X = cell.X;
  turtle.Y = cell.Y;
  g.CurrentLevel.Monsters.push_back(turtle);
  g.note("A snapping turtle erupts from the fountain!");
}

void GameState::QuaffFountain() {
  const Position at = Player.Pos();
  // The bounds test comes before the tile is read; a position off the grid counts as wall and ends
  // in the "no fountain" message.
  const std::uint8_t tile = isInBounds(at.X, at.Y) ? CurrentLevel.At(at.X, at.Y) : std::uint8_t{WALL};
  if (tile == DRIED_FOUNTAIN) {
    note("The fountain has run dry.");
    return;
  }
  if (tile != FOUNTAIN) {
    note("There is no fountain here to drink from.");
    return;
  }
  // The fountain dries up before the outcome is rolled, so it gives one drink whatever the result.
  CurrentLevel.Set(at.X, at.Y, DRIED_FOUNTAIN);
  note("You drink from the fountain...");
  const Int r = rng ? rng->Intn(100) : 90;  // without a generator the water is merely stale
  // Out of 100 rolls, 0-54 heal (55%), 55-84 feed (30%), 85-96 do nothing (12%) and 97-99 bring
  // the turtle (3%).
  if (r < 55) {
    blessedHeal(*this);
    note("The cool water restores you.");
  } else if (r <= 84) {
    Player.Hunger = std::min(Player.Hunger + 250, kMaxHunger);
    note("The water is clear and filling.");
  } else if (r <= 96) {
    note("The water is stale, but harmless.");
  } else {
    spawnFountainTurtle(*this);
  }
  EggContext ctx;
  ctx.Trigger = EggDrink;
  ctx.Depth = CurrentDepth();
  maybeEgg(*this, ctx);
  endTurn();
}

bool GameState::OnAltarHere() const {
  return isInBounds(Player.X, Player.Y) && CurrentLevel.At(Player.X, Player.Y) == ALTAR;
}

// Slots are listed in ascending order, so the first entry equals firstCorpseSlot; the list is
// empty when there is no corpse or no pack.
std::vector<Int> GameState::CorpseSlots() const {
  std::vector<Int> slots;
  for (Int s = 0; s < Inventory::kSlots; ++s) {
    if (holdsCorpse(*this, s)) slots.push_back(s);
  }
  return slots;
}

// Both ways of offering share the altar's checks; true when they pass.
static bool altarAccepts(GameState& g) {
  if (!g.OnAltarHere()) {
    g.note("There is no altar here.");
    return false;
  }
  if (altarRemaining(g.CurrentLevel, g.Player.Pos()) <= 0) {
    g.note("The altar has fallen silent; its power is spent.");
    return false;
  }
  return true;
}

void GameState::OfferAtAltar() {
  if (!altarAccepts(*this)) return;
  const Int slot = firstCorpseSlot(*this);
  if (slot < 0) {
    note("You have no corpse to offer. The altar waits.");
    return;
  }
  // OfferCorpseAt repeats the altar check, since it can also be called directly with a chosen
  // slot. It does the spending and ends the turn, so neither may be done here as well.
  OfferCorpseAt(slot);
}

void GameState::OfferCorpseAt(Int slot) {
  if (!altarAccepts(*this)) return;
  if (slot > 25) return;
  // Without a pack this check fails, so the code below it can dereference Player.Inventory.
  if (!holdsCorpse(*this, slot)) {
    note("That is no corpse to offer.");
    return;
  }
  const ItemRef corpse = Player.Inventory->Remove(slot);
  // The kind is kept for the flavour event, as the corpse has already left the pack.
  const MonsterKind kind = corpse ? corpse->CorpseKind : MonsterRat;
  consumeAltarUse(CurrentLevel, Player.Pos());
  note("You lay the corpse upon the altar...");
  const Int r = rng ? rng->Intn(100) : 99;  // without a generator nothing answers
  const ItemRef weapon = Player.Inventory->Weapon;
  // Rolls 0-44 raise the maximum (45%), 45-79 bless the weapon, or heal if none is wielded (35%),
  // and 80-99 give nothing (20%).
  if (r < 45) {
    // The maximum rises before the heal, so the heal is capped by the new value and can fill the
    // added point.
    ++Player.MaxHitPoints;
    blessedHeal(*this);
    note("A warm light fills you -- you feel hardier.");
  } else if (r <= 79 && weapon) {
    ++weapon->Enchant;
    note("Your " + weapon->Name + " glows -- it is blessed (+1).");
  } else if (r <= 79) {
    blessedHeal(*this);
    note("Having no blade to bless, the light mends you instead.");
  } else {
    note("The offering is consumed, but nothing answers.");
  }
  EggContext ctx;
  ctx.Trigger = EggOffer;
  ctx.MonsterKind = kind;
  ctx.Depth = CurrentDepth();
  maybeEgg(*this, ctx);
  endTurn();
}

void GameState::CloseDoor(Int dx, Int dy) {
  if (Player.Dead) return;
  // Larger offsets shrink to one step, so (4, -2) becomes (1, -1): the target is one of the eight
  // neighbouring cells.
  dx = sign(dx);
  dy = sign(dy);
  if (dx == 0 && dy == 0) {
    note("Close a door in which direction?");
    return;
  }
  const Position target{Player.X + dx, Player.Y + dy};
  if (!isInBounds(target.X, target.Y)) {
    note("There is no door there.");
    return;
  }
  if (CurrentLevel.At(target.X, target.Y) != DOOR_OPEN) {
    note("There is no door to close there.");
    return;
  }
  const auto& ms = CurrentLevel.Monsters;
  // A monster in the doorway blocks closing, otherwise it would end up inside a closed door tile.
  if (std::any_of(ms.begin(), ms.end(), [&](const Monster& m) { return m.Pos() == target; })) {
    note("Something is in the way of the door.");
    return;
  }
  CurrentLevel.Set(target.X, target.Y, DOOR);
  note("You close the door.");
  updateFOV();  // the closed door now cuts the view
  endTurn();
}

}  // namespace tirn
