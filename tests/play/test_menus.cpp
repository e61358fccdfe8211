/*
 * Feeds the menu commands (drop, inventory, pick up, offer, close, throw) to a session as scripted
 * keys and checks what they leave in the pack, on the floor, in the turn count and on the screen.
 * A test builds a small room, gives a Harness the keys that answer the menu, and sends the command
 * key itself to handleKey, mostly through press. press then drains the input, so a trailing "X" in
 * a script is a marker: getting back exactly "X" proves that the menu read its answers and not one
 * key more.
 */
#include <gtest/gtest.h>

#include "play/menus.h"
#include "play/session.h"
#include "play/play_fixture.h"
#include "term/screens.h"

namespace tirn::play_test {
namespace {

class MenuFlows : public TempHome {};

const std::vector<std::string> kRoom = {
    "#########",
    "#.......#",
    "#...@...#",
    "#.......#",
    "#########",
};

const std::vector<std::string> kCorridor = {
    "##############",
    "#@...........#",
    "##############",
};

std::vector<std::string> packNames(const GameState& gs) {
  std::vector<std::string> names;
  // Empty slots are skipped, so an index in the result is a position among the held items and not
  // a slot number.
  for (const auto& it : gs.Player.Inventory->Slots) {
    if (it) names.push_back(it->Name);
  }
  return names;
}

// Runs one key of the table with the rest of `keys` as the follow-up input; returns what
// is left unread.
std::string press(Harness& h, GameState& gs, char32_t key) {
  h.session.handleKey(gs, key, "");
  // Draining starts only after handleKey has returned, so these are the keys the menu left alone.
  // Each key is narrowed to a char, which suits scripts of plain ASCII.
  std::string rest;
  while (auto k = h.session.NextKey()) rest.push_back(static_cast<char>(*k));
  return rest;
}

TEST(MoveDir, LettersAndEverythingElse) {
  const std::pair<char32_t, Direction> dirs[] = {
      {U'h', {-1, 0}}, {U'j', {0, 1}}, {U'k', {0, -1}}, {U'l', {1, 0}},
      {U'y', {-1, -1}}, {U'u', {1, -1}}, {U'b', {-1, 1}}, {U'n', {1, 1}}};
  for (auto [key, want] : dirs) {
    auto d = moveDir(key);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->dx, want.dx);
    EXPECT_EQ(d->dy, want.dy);
  }
  // Capitals are not folded to lower case, and the wait key "." is not taken as a direction.
  for (char32_t key : {U'H', U'.', kKeyEsc, char32_t{0}, U'x'}) EXPECT_FALSE(moveDir(key));
}

// The same letter works twice because the list is lettered anew after each drop: the first "a"
// takes one item, and the one left then becomes "a". The header is therefore drawn twice, once per
// item.
TEST_F(MenuFlows, DropStaysOpenUntilThePackIsEmpty) {
  GameState gs = gameOn(kRoom);
  gs.Player.Inventory->Add(itemNamed("Ration", ItemFood, U'%'));
  gs.Player.Inventory->Add(itemNamed("Tonic", ItemPotion));
  Harness h({"aaX"});
  EXPECT_EQ(press(h, gs, U'd'), "X");  // closed by itself: "X" was never read
  EXPECT_TRUE(gs.InventoryEmpty());
  EXPECT_EQ(gs.CurrentLevel.Items.size(), 2u);
  EXPECT_EQ(count(h.out.data, "=== DROP WHICH ITEM? ==="), 2u);
}

// The "z" is used up by the menu that it closes. Were it passed on, press would return "zX".
TEST_F(MenuFlows, DropEndsOnALetterThatIsNotInThePack) {
  GameState gs = gameOn(kRoom);
  gs.Player.Inventory->Add(itemNamed("Ration", ItemFood, U'%'));
  Harness h({"zX"});
  EXPECT_EQ(press(h, gs, U'd'), "X");
  EXPECT_EQ(packNames(gs), std::vector<std::string>{"Ration"});
  EXPECT_EQ(gs.Turns(), 0);
}

TEST_F(MenuFlows, InventoryLettersWorkAcrossPages) {
  // Seventeen potions of one group fill more than one page (15 items a page).
  auto build = [] {
    GameState gs = gameOn(kRoom);
    // A to Q makes 17 potions: A to O fill page 1 under the letters a to o, and P and Q go to page
    // 2.
    for (char c = 'A'; c <= 'Q'; ++c) {
      auto p = itemNamed(std::string("Potion ") + c, ItemPotion);
      p->Effect = EffectHeal;
      p->HealAmount = 1;
      gs.Player.Inventory->Add(p);
    }
    return gs;
  };
  struct Case {
    std::string keys;
    std::string used;  // the potion that left the pack
  };
  const Case cases[] = {
      {"q", "Potion Q"},   // global letter of an item on page 2, typed on page 1
      {" a", "Potion P"},  // SPACE turns the page; "a" is then page 2's first item
      {"  a", "Potion A"}, // and after the last page comes the first again
  };
  // Each case needs a pack of its own, since using a potion changes which item the letters stand
  // for.
  for (const auto& c : cases) {
    GameState gs = build();
    Harness h({c.keys});
    press(h, gs, U'i');
    auto names = packNames(gs);
    // The two checks belong together: 16 names left means that one potion went, and the missing
    // name shows that it was the expected one.
    EXPECT_EQ(names.size(), 16u) << c.keys;
    EXPECT_EQ(std::find(names.begin(), names.end(), c.used), names.end()) << c.keys;
  }
}

// "b" takes the Tonic, the second in the list, and "a" then takes the Ration. Once the list is
// open even the last item has to be chosen, which is why the header appears twice and both letters
// are consumed.
TEST_F(MenuFlows, PickUpChoosesFromTheListUntilTheCellIsBare) {
  GameState gs = gameOn(kRoom);
  for (const char* name : {"Ration", "Tonic"}) {
    PlacedItem p;
    p.Item = *itemNamed(name, ItemFood, U'%');
    p.Position = gs.Player.Pos();
    gs.CurrentLevel.Items.push_back(p);
  }
  Harness h({"baX"});
  EXPECT_EQ(press(h, gs, U','), "X");
  EXPECT_EQ(packNames(gs), (std::vector<std::string>{"Tonic", "Ration"}));
  EXPECT_TRUE(gs.CurrentLevel.Items.empty());
  EXPECT_EQ(count(h.out.data, "=== PICK UP WHICH ITEM? ==="), 2u);
}

// Here the cell holds one item from the start, so no list opens: nothing is drawn and the "X"
// stays unread.
TEST_F(MenuFlows, PickUpOfASingleItemAsksNothing) {
  GameState gs = gameOn(kRoom);
  PlacedItem p;
  p.Item = *itemNamed("Ration", ItemFood, U'%');
  p.Position = gs.Player.Pos();
  gs.CurrentLevel.Items.push_back(p);
  Harness h({"X"});
  EXPECT_EQ(press(h, gs, U','), "X");
  EXPECT_EQ(packNames(gs), std::vector<std::string>{"Ration"});
  EXPECT_TRUE(h.out.data.empty());
}

// The altar replaces the floor under the player. The first corpse is a rat and any further one a
// bat, so a test can tell by name which was offered; with two, "a" is the rat and "b" the bat.
GameState altarGame(int corpses) {
  GameState gs = gameOn(kRoom);
  gs.CurrentLevel.Set(gs.Player.X, gs.Player.Y, ALTAR);
  for (int i = 0; i < corpses; ++i) {
    auto c = itemNamed(i == 0 ? "rat corpse" : "bat corpse", ItemFood, U'%');
    c->IsCorpse = true;
    c->CorpseKind = i == 0 ? MonsterRat : MonsterBat;
    gs.Player.Inventory->Add(c);
  }
  return gs;
}

TEST_F(MenuFlows, OfferWithOneCorpseNeedsNoChooser) {
  GameState gs = altarGame(1);
  Harness h({"X"});
  EXPECT_EQ(press(h, gs, U'O'), "X");
  EXPECT_TRUE(gs.InventoryEmpty());
  EXPECT_TRUE(h.out.data.empty());
}

TEST_F(MenuFlows, OfferWithTwoCorpsesAsksWhich) {
  GameState gs = altarGame(2);
  Harness h({"bX"});
  EXPECT_EQ(press(h, gs, U'O'), "X");
  EXPECT_EQ(packNames(gs), std::vector<std::string>{"rat corpse"});
  EXPECT_EQ(count(h.out.data, "=== OFFER WHICH CORPSE? ==="), 1u);

  // The first offering used up a corpse, so the cancelled one starts from a new game, where both
  // must still be in the pack afterwards.
  GameState again = altarGame(2);
  Harness cancel({"zX"});
  EXPECT_EQ(press(cancel, again, U'O'), "X");
  EXPECT_EQ(packNames(again).size(), 2u);
}

TEST_F(MenuFlows, CloseDoorAsksForADirection) {
  GameState gs = gameOn(kRoom);
  // The door stands directly east of the player, the cell that the answer "l" points to.
  gs.CurrentLevel.Set(gs.Player.X + 1, gs.Player.Y, DOOR_OPEN);
  Harness h({"l"});
  press(h, gs, U'c');
  EXPECT_EQ(gs.CurrentLevel.At(gs.Player.X + 1, gs.Player.Y), DOOR);
  EXPECT_NE(h.out.data.find("Close a door in which direction?"), std::string::npos);
}

// Esc comes at the second question, after "a" has already picked the dagger. Picking alone must
// therefore neither take the item out of the pack nor spend a turn.
TEST_F(MenuFlows, ThrowCancelledByEscThrowsNothing) {
  GameState gs = gameOn(kCorridor);
  gs.Player.Inventory->Add(itemNamed("Dagger", ItemWeapon, U')'));
  Harness h({"a\x1b"});
  press(h, gs, U't');
  EXPECT_EQ(packNames(gs), std::vector<std::string>{"Dagger"});
  EXPECT_EQ(gs.Turns(), 0);
  EXPECT_TRUE(gs.LastThrow().Tiles.empty());
}

TEST_F(MenuFlows, ThrowFliesAndIsAnimatedOncePerCell) {
  GameState gs = gameOn(kCorridor);
  gs.Player.Inventory->Add(itemNamed("Dagger", ItemWeapon, U')'));
  Harness h({"al"});
  press(h, gs, U't');
  EXPECT_TRUE(gs.InventoryEmpty());
  // The count has to be taken before AnimateThrow runs, because that call empties LastThrow. The
  // path is still there at this point, so handleKey records the flight but leaves the drawing to
  // its caller.
  const std::size_t cells = gs.LastThrow().Tiles.size();
  ASSERT_GT(cells, 0u);

  StringWriter out;
  std::vector<std::chrono::milliseconds> pauses;
  // The pause is passed in as a function, so the test notes each requested delay instead of
  // sleeping through it.
  AnimateThrow(gs, out, [&](std::chrono::milliseconds d) { pauses.push_back(d); });
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(cells, kThrowFrameGap));
  // The clear-and-home sequence begins a whole frame, so counting it counts the frames: one for
  // each cell of the path.
  EXPECT_EQ(count(out.data, "\x1b[2J\x1b[H"), cells);
  EXPECT_TRUE(gs.LastThrow().Tiles.empty());
  // The next main frame carries no trace of the flight.
  EXPECT_EQ(Render(gs).find("\x1b[1;38;5;229m"), std::string::npos);
}

TEST_F(MenuFlows, EndOfInputInsideAMenuCancels) {
  GameState gs = gameOn(kRoom);
  gs.Player.Inventory->Add(itemNamed("Ration", ItemFood, U'%'));
  // All four keys act on the same game, each with an input that is already at its end. A menu that
  // took the missing answer for a choice would show up in the pack or turn checks after the loop.
  for (char32_t key : {U'd', U'i', U't', U'c'}) {
    Harness h({});
    EXPECT_FALSE(h.session.handleKey(gs, key, ""));
  }
  EXPECT_EQ(packNames(gs), std::vector<std::string>{"Ration"});
  EXPECT_EQ(gs.Turns(), 0);
}

}  // namespace
}  // namespace tirn::play_test
