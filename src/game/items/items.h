#pragma once
// The item catalogue and the item helpers that other areas of the rules share: template
// tables, generation by depth, prices, stacking rules and the throw characteristics.
// Operations that change a game (picking up, using, throwing) are GameState methods.
#include <string>
#include <unordered_set>
#include <vector>

#include "game/world/rand_gen.h"
#include "game/world/types.h"

namespace tirn {

class GameState;

// ---- Catalogue (item_catalogue.cpp) ---------------------------------------------------------

// One generation template: the complete item, and the shallowest depth it appears at.
struct tieredItem {
  Item item;
  Int minDepth = 1;
};

// The fixed template lists. Generation indexes into them, so their order is part of the rules;
// the first entry of each is the fallback when nothing qualifies for a depth.
const std::vector<tieredItem>& potionTemplates();
const std::vector<tieredItem>& scrollTemplates();
const std::vector<tieredItem>& weaponTemplates();
const std::vector<tieredItem>& armorTemplates();
const std::vector<tieredItem>& foodTemplates();

// The template of that name from any list, or nullptr (used to build the starting kit).
const Item* findTemplate(const std::string& name);

// A gold item holding `amount` coins.
Item makeGold(Int amount);

// One draw: the kind of a freshly generated item at `depth`.
ItemKind rollItemKind(Int depth, RandGen& rng);
// A copy of a template usable at `depth` (one draw), or of the first entry without a draw
// when none qualifies.
Item pickTemplate(const std::vector<tieredItem>& templates, Int depth, RandGen& rng);
// A new item of `kind` for `depth`; kinds without templates make gold.
Item makeItem(ItemKind kind, Int depth, RandGen& rng);

// Shop price of an item at a depth (selling pays half of it, at least 1).
Int priceOf(Int depth, const Item& item);

// ---- Placement (item_placement.cpp) ---------------------------------------------------------

// Puts one new item of `kind` on a random free item-floor cell of `room`, marking it occupied.
// `occupied` holds cells already taken (by stairs, the start, other items).
void placeInRoom(Level& level, const Room& room, ItemKind kind, Int depth,
                 std::unordered_set<Position, PositionHash>& occupied, RandGen& rng);

// ---- Pack rules (inventory.cpp) -------------------------------------------------------------

bool stackable(const Item& item);
Int quantity(const Item& item);  // Count, or 1 for a single item
bool canStackWith(const ItemRef& a, const ItemRef& b);
Int invKindOrder(ItemKind kind);  // listing group: weapons, armour, potions, scrolls, food, rest
bool validSlot(Int slot);         // 0..25
std::string signedDelta(Int n);   // "-2", "+0", "+3"

// ---- Throwing (throwing.cpp) ----------------------------------------------------------------

Int throwWeight(const Item& item);
Int throwRange(const Item& item);
Glyph throwGlyph(const Item& item);

}  // namespace tirn
