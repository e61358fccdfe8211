/*
 * Turns follow-up keystrokes into the slot, direction or list position that a game operation
 * needs. Each flow prints a prompt through the session, reads a key, checks the answer and only
 * then calls the game, so a cancelled prompt or ended input leaves that operation uncalled. Pack
 * choices go through pickInventorySlot and lettered lists through pickFromList, and both bound the
 * result before it is used as an index. Drop and pickup repeat until the player stops, while the
 * other flows act at most once.
 */
#include "play/menus.h"

#include <vector>

#include "play/session.h"
#include "term/screens.h"

namespace tirn {
namespace {

constexpr Int kPackSlots = Inventory::kSlots;

std::optional<Int> lookUp(const LetterMap& letters, char32_t key) {
  auto it = letters.find(key);
  if (it == letters.end()) return std::nullopt;
  return it->second;
}

// A slot index from a letter map is used to index the pack: refuse anything outside it.
std::optional<Int> validSlot(std::optional<Int> slot) {
  if (!slot || *slot < 0 || *slot >= kPackSlots) return std::nullopt;
  return slot;
}

// Reads one key after a direction prompt; a direction or nothing.
std::optional<Direction> askDirection(Session& s, GameState& gs, const std::string& banner) {
  s.print(RenderWithBanner(gs, banner));
  auto key = s.NextKey();
  if (!key) return std::nullopt;
  return moveDir(*key);
}

// Shows a lettered pick list and returns the chosen position in `labels`, if any.
std::optional<std::size_t> pickFromList(Session& s, const std::string& title, const std::string& footer,
                                        const std::vector<std::string>& labels) {
  PickListResult list = GroundItemsScreen(title, footer, labels);
  s.print(list.Text);
  auto key = s.NextKey();
  if (!key) return std::nullopt;
  // The position indexes the caller's own vector, so it is checked against the labels given and
  // not just looked up.
  auto pos = lookUp(list.Letters, *key);
  if (!pos || *pos < 0 || static_cast<std::size_t>(*pos) >= labels.size()) return std::nullopt;
  return static_cast<std::size_t>(*pos);
}

}  // namespace

// y grows downwards: j is {0, 1}, and y, up and to the left, is {-1, -1}.
std::optional<Direction> moveDir(char32_t key) {
  switch (key) {
    case U'h': return Direction{-1, 0};
    case U'j': return Direction{0, 1};
    case U'k': return Direction{0, -1};
    case U'l': return Direction{1, 0};
    case U'y': return Direction{-1, -1};
    case U'u': return Direction{1, -1};
    case U'b': return Direction{-1, 1};
    case U'n': return Direction{1, 1};
    default: return std::nullopt;
  }
}

std::optional<Int> pickInventorySlot(Session& s, GameState& gs, const std::string& title,
                                     const std::string& footer) {
  // Letters for the whole pack, so an item can be chosen while another page is showing.
  LetterMap global = GlobalInventoryLetters(gs);
  Int page = 0;
  for (;;) {
    InventoryScreenResult screen = InventoryScreen(gs, title, footer, page);
    s.print(screen.Text);
    auto key = s.NextKey();
    if (!key) return std::nullopt;
    // Space turns pages only when there are at least two. With three pages it goes 0, 1, 2 and
    // back to 0; with one page it is looked up like any other key.
    if (*key == U' ' && screen.Pages >= 2) {
      page = (page + 1) % screen.Pages;
      continue;
    }
    // The shown page's letters win over the global ones. A letter found here with a slot out of
    // range gives nothing and does not fall through to the global map.
    if (auto slot = lookUp(screen.Letters, *key)) return validSlot(slot);
    return validSlot(lookUp(global, *key));
  }
}

void inventoryFlow(Session& s, GameState& gs) {
  auto slot = pickInventorySlot(s, gs, "=== INVENTORY ===",
                                "Press an item's letter to use/equip it, or any other key to close.");
  if (slot) gs.ApplyItem(*slot);
}

void dropFlow(Session& s, GameState& gs) {
  // Dropping takes a turn, and monsters may kill the player meanwhile: a dead hero drops
  // nothing more.
  while (!gs.InventoryEmpty() && !gs.IsGameOver()) {
    // Asked afresh after every drop, so the list and its slots match the pack as it is now,
    // starting again at the first page.
    auto slot = pickInventorySlot(s, gs, "=== DROP WHICH ITEM? ===",
                                  "Press an item's letter to drop it; Esc or any other key when done.");
    if (!slot) return;
    gs.DropItem(*slot);
  }
}

// Two questions in a row, item then direction. Cancelling either one throws nothing.
void throwFlow(Session& s, GameState& gs) {
  auto slot = pickInventorySlot(s, gs, "=== THROW WHICH ITEM? ===",
                                "Press an item's letter to throw it, or any other key to cancel.");
  if (!slot) return;
  auto dir = askDirection(
      s, gs, "Throw which way? (h/j/k/l, diagonals y/u/b/n, or arrows; any other key cancels)");
  if (dir) gs.ThrowItem(*slot, dir->dx, dir->dy);
}

void closeDoorFlow(Session& s, GameState& gs) {
  auto dir =
      askDirection(s, gs, "Close a door in which direction? (h/j/k/l, diagonals y/u/b/n; any other key cancels)");
  if (dir) gs.CloseDoor(dir->dx, dir->dy);
}

bool askYesNo(Session& s, GameState& gs, std::string_view question) {
  s.print(RenderWithBanner(gs, std::string(question)));
  auto key = s.NextKey();
  // End of input leaves key empty and so counts as no, as does a capital Y.
  return key && *key == U'y';
}

void pickupFlow(Session& s, GameState& gs) {
  // With nothing or a single item here there is no choice to make, so PickupItem handles both
  // cases without a list.
  if (gs.GroundItemIndices().size() < 2) {
    gs.PickupItem();
    return;
  }
  s.resetDiff();
  while (!gs.IsGameOver()) {
    // Read again on each pass because taking an item changes what lies here. The labels are built
    // in the same order, so position pos in the list is here[pos].
    std::vector<Int> here = gs.GroundItemIndices();
    if (here.empty()) return;
    std::vector<std::string> labels;
    labels.reserve(here.size());
    for (Int idx : here) labels.push_back(gs.GroundItemLabel(idx));
    auto pos = pickFromList(s, "=== PICK UP WHICH ITEM? ===",
                            "Press an item's letter to take it; Esc or any other key when done.", labels);
    if (!pos) return;
    gs.PickupItemAt(here[*pos]);
  }
}

void offerFlow(Session& s, GameState& gs) {
  std::vector<Int> corpses;
  // Away from an altar corpses stays empty, so the call below goes straight to OfferAtAltar, as it
  // does with one corpse or none.
  if (gs.OnAltarHere()) corpses = gs.CorpseSlots();
  if (corpses.size() < 2) {
    gs.OfferAtAltar();
    return;
  }
  s.resetDiff();
  std::vector<std::string> labels;
  labels.reserve(corpses.size());
  for (Int slot : corpses) labels.push_back(gs.SlotItemName(slot));
  auto pos = pickFromList(s, "=== OFFER WHICH CORPSE? ===",
                          "Press a corpse's letter to sacrifice it, or any other key to cancel.", labels);
  if (pos) gs.OfferCorpseAt(corpses[*pos]);
}

void AnimateThrow(GameState& gs, Writer& out, const Pause& pause) {
  if (gs.LastThrow().Tiles.empty()) return;
  // A copy, so the cells and glyph stay the same for the whole animation. At 80 ms a frame, a
  // flight of five cells takes about 400 ms.
  const ThrowPath path = gs.LastThrow();
  for (Position cell : path.Tiles) {
    out.Write(renderWithOverlay(gs, cell, path.Glyph));
    pause(kThrowFrameGap);
  }
  gs.ClearLastThrow();
}

}  // namespace tirn
