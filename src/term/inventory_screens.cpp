// The inventory screen (the pack grouped by kind, lettered, paged) and the plain pick list.
#include "term/ansi.h"
#include "term/screens.h"

namespace tirn {
namespace {

// Draws the pack and simple pick lists as lettered screens, returning with the text a map from
// each letter shown to what it picks. For the pack, paginateInventory first divides the ordered
// slots into pages, and InventoryScreen then draws one of them, with letters starting again at
// 'a'. The division counts a header line wherever the drawing writes one, so the two must follow
// the same rule. A letter is therefore to be looked up in the map returned with the page on
// display.
constexpr Int kPageLines = 16;  // item lines plus group headers on one page
constexpr Int kMaxLetters = 26;

// Leaves the line open so that InventoryScreen can put the page counter beside the title.
void appendTitle(std::string& out, const std::string& title) {
  out += ansi::kClearHome;
  out += ansi::kLevelName;
  out += title;
  out += ansi::kReset;
}

// Zero gets a plus sign too, giving "+0"; a negative number brings its own sign.
std::string signedText(Int n) { return (n >= 0 ? "+" : "") + std::to_string(n); }

// What equipping the item would change, shown after every weapon or armour in the pack.
std::string equipMarker(const Inventory& inv, const ItemRef& item) {
  // Without the second test an empty item would match an empty weapon slot. Past these two checks
  // the item must exist, since its kind is read.
  if (item == inv.Weapon && item) {
    return " " + std::string(ansi::kGood) + "(wielded)" + std::string(ansi::kReset);
  }
  if (item == inv.Armor && item) {
    return " " + std::string(ansi::kGood) + "(worn)" + std::string(ansi::kReset);
  }
  Int delta = 0;
  if (item->Kind == ItemWeapon) {
    // An attack of 5 against a wielded 3 shows "+2 if equipped"; with nothing wielded the item's
    // full attack is shown.
    delta = item->EffectiveAttack() - (inv.Weapon ? inv.Weapon->EffectiveAttack() : 0);
  } else if (item->Kind == ItemArmor) {
    delta = item->EffectiveDefense() - (inv.Armor ? inv.Armor->EffectiveDefense() : 0);
  } else {
    return "";
  }
  return " " + std::string(ansi::kDim) + "(" + signedText(delta) + " if equipped)" + std::string(ansi::kReset);
}

}  // namespace

std::vector<InventoryPage> paginateInventory(const Inventory& inv, const std::vector<OrderedSlot>& ordered) {
  std::vector<InventoryPage> pages;
  InventoryPage page;
  Int lines = 0;
  ItemKind prevKind = ItemPotion;
  for (const OrderedSlot& os : ordered) {
    // Bad and empty slots are dropped here, which lets InventoryScreen use each slot of a page
    // without checking it again.
    if (os.Slot < 0 || os.Slot >= Inventory::kSlots) continue;
    const ItemRef& item = inv.Slots[static_cast<std::size_t>(os.Slot)];
    if (!item) continue;
    // An item that starts a page or a new kind also pays for its header line. The slots should
    // come grouped by kind, or headers repeat.
    Int cost = (page.empty() || item->Kind != prevKind) ? 2 : 1;
    if (!page.empty() && (lines + cost > kPageLines || static_cast<Int>(page.size()) >= kMaxLetters)) {
      pages.push_back(std::move(page));
      page.clear();
      lines = 0;
      cost = 2;  // the first item of a page always carries its group header
    }
    page.push_back(os);
    lines += cost;
    prevKind = item->Kind;
  }
  // An empty pack still yields one empty page, so InventoryScreen has a page to index and can
  // print "(empty)".
  if (!page.empty() || pages.empty()) pages.push_back(std::move(page));
  return pages;
}

// Letters run on through the whole pack and stop after 26 slots, unlike the ones on the screen. If
// page one holds 15 items, the first item of page two is 'p' here but 'a' on its page.
LetterMap GlobalInventoryLetters(const GameState& gs) {
  LetterMap letters;
  if (!gs.Player.Inventory) return letters;
  Int i = 0;
  for (const OrderedSlot& os : gs.Player.Inventory->OrderedSlots()) {
    if (i >= kMaxLetters) break;
    letters[static_cast<char32_t>(U'a' + i)] = os.Slot;
    ++i;
  }
  return letters;
}

InventoryScreenResult InventoryScreen(const GameState& gs, const std::string& title, const std::string& footer,
                                      Int page) {
  InventoryScreenResult res;
  std::string& out = res.Text;
  const auto& invPtr = gs.Player.Inventory;
  if (!invPtr) {
    appendTitle(out, title);
    out += "\n\n  (empty)\n\nGold: 0\n\n" + footer + "\n";
    return res;
  }
  const Inventory& inv = *invPtr;
  const std::vector<InventoryPage> pages = paginateInventory(inv, inv.OrderedSlots());
  const Int count = static_cast<Int>(pages.size());
  res.Pages = count;
  // The upper bound is applied first, then the lower; as there is at least one page, the result is
  // a valid index.
  if (page >= count) page = count - 1;
  if (page < 0) page = 0;

  out.reserve(2048);
  appendTitle(out, title);
  if (count > 1) {
    out += "  ";
    out += ansi::kDim;
    out += "(page " + std::to_string(page + 1) + "/" + std::to_string(count) + ")";
    out += ansi::kReset;
  }
  out += "\n\n";

  const InventoryPage& shown = pages[static_cast<std::size_t>(page)];
  if (shown.empty()) out += "  (empty)\n";
  bool first = true;
  ItemKind prevKind = ItemPotion;
  Int letter = 0;
  for (const OrderedSlot& os : shown) {
    const ItemRef& item = inv.Slots[static_cast<std::size_t>(os.Slot)];
    // The flag is needed because prevKind starts as ItemPotion, and a page opening with a potion
    // would otherwise have no header.
    if (first || item->Kind != prevKind) {
      out += "  ";
      out += ansi::kDim;
      out += "-- " + Label(item->Kind) + " --";
      out += ansi::kReset;
      out.push_back('\n');
    }
    first = false;
    prevKind = item->Kind;
    const char ch = static_cast<char>('a' + letter);
    out += "    ";
    out.push_back(ch);
    out += ") " + item->DisplayName() + equipMarker(inv, item) + "\n";
    res.Letters[static_cast<char32_t>(ch)] = os.Slot;
    ++letter;
  }

  out.push_back('\n');
  out += ansi::kGold;
  out += "Gold: " + std::to_string(inv.Gold);
  out += ansi::kReset;
  out += "\n\n";
  if (count > 1) {
    out += ansi::kDim;
    out += "SPACE: next page";
    out += ansi::kReset;
    out += "   ";
  }
  out += footer + "\n";
  return res;
}

PickListResult GroundItemsScreen(const std::string& title, const std::string& footer,
                                 const std::vector<std::string>& labels) {
  PickListResult res;
  std::string& out = res.Text;
  appendTitle(out, title);
  out += "\n\n";
  // Labels past the 26th are neither drawn nor given a letter. The map holds positions in labels,
  // so the caller must keep that list in the same order until the choice is made.
  const std::size_t n = labels.size() < static_cast<std::size_t>(kMaxLetters) ? labels.size() : kMaxLetters;
  for (std::size_t i = 0; i < n; ++i) {
    const char ch = static_cast<char>('a' + i);
    out += "    ";
    out.push_back(ch);
    out += ") " + labels[i] + "\n";
    res.Letters[static_cast<char32_t>(ch)] = static_cast<Int>(i);
  }
  if (labels.empty()) out += "  (nothing here)\n";
  out += "\n" + footer + "\n";
  return res;
}

}  // namespace tirn
