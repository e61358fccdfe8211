// Stocking a level's shop: a peaceful shopkeeper on the first free cell and three to five
// priced wares scattered over the rest.
#include <unordered_set>
#include <vector>

#include "game/items/items.h"
#include "game/creatures/monsters.h"
#include "game/levels/placement.h"

namespace tirn {

void decorateShop(Level& level, Int depth, RandGen& rng) {
  const Room* shop = nullptr;
  for (const Room& r : level.Rooms) {
    if (r.Kind == RoomShop) {
      shop = &r;
      break;
    }
  }
  if (shop == nullptr) return;

  std::unordered_set<Position, PositionHash> occupied{level.Start, level.StairDown, level.StairUp};
  for (const PlacedItem& p : level.Items) occupied.insert(p.Position);
  for (const Monster& m : level.Monsters) occupied.insert(m.Pos());

  std::vector<Position> cells;
  for (Int y = shop->Y1; y <= shop->Y2; ++y) {
    for (Int x = shop->X1; x <= shop->X2; ++x) {
      if (!level.InBounds(x, y) || !isItemFloor(level.At(x, y))) continue;
      if (occupied.count({x, y})) continue;
      cells.push_back({x, y});
    }
  }
  if (cells.size() < 2) return;

  // The keeper is the catalogue's, unscaled: shops are as dangerous at depth 1 as at depth 6.
  Monster keeper = monsterTemplate(MonsterShopkeeper);
  keeper.X = cells[0].X;
  keeper.Y = cells[0].Y;
  keeper.Home = cells[0];
  keeper.Peaceful = true;
  level.Monsters.push_back(keeper);

  Int count = rng.Intn(3);
  count += 3;
  const std::vector<Int> order = rng.Perm(static_cast<Int>(cells.size()) - 1);
  for (Int idx : order) {
    if (count <= 0) break;
    ItemKind kind = rollItemKind(depth, rng);
    while (kind == ItemGold) kind = rollItemKind(depth, rng);
    PlacedItem ware;
    ware.Item = makeItem(kind, depth, rng);
    ware.Position = cells[idx + 1];
    ware.Price = priceOf(depth, ware.Item);
    ware.Shop = true;
    level.Items.push_back(std::move(ware));
    --count;
  }
}

}  // namespace tirn
