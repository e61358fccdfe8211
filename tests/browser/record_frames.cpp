// Records real web frames from the controller for the browser tests of the scene renderer.
// Each scene is a short list of frames made by playing keys on a real generated game; the
// set-up between frames (where the player stands, which cells are remembered) is done on
// the game state itself, and every frame is the controller's own JSON.
//
//   tirn_record_frames OUT.json
//
// Writes {"door": {...}, "remembered": {...}, "wallBump": {...}, "stairs": {...},
// "newLevelOne": {...}, "cave": {...}, "torches": {...}, "discover": {...}, "depths": {...},
// "edgeWalk": {...}}; each scene has
// "frames" and what its test needs to know (the door's cell, the remembered cell, a walk, ...).
// Frames carry only what the hero knows, so a scene that needs a level seen in full marks it
// explored first.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/world/game_state.h"
#include "play/controller.h"

namespace tirn {
namespace {

using nlohmann::ordered_json;

struct Recorder {
  std::unique_ptr<Controller> c = NewController("");
  Int number = 0;

  explicit Recorder(std::uint64_t seed) {
    c->SetAnimationPause([](std::chrono::milliseconds) {});
    c->WithGame([seed](GameState& gs) { gs = NewGameStateWithSeed(seed); });
  }
  ordered_json frame() { return ordered_json::parse(c->FrameJSON(number++)); }
  ordered_json keys(const std::string& k) { return ordered_json::parse(c->ApplyJSON(k, number++)); }
  ordered_json demo() { return ordered_json::parse(c->DemoStep(number++)); }
  void with(const std::function<void(GameState&)>& f) { c->WithGame(f); }
};

ordered_json pos(Int x, Int y) { return {{"x", x}, {"y", y}}; }

bool walkable(const Level& lv, Int x, Int y) {
  if (!lv.InBounds(x, y)) return false;
  const auto t = lv.At(x, y);
  return t == FLOOR || t == CORRIDOR || t == DUNGEON_FLOOR || t == MOSS;
}

bool monsterOn(const Level& lv, Int x, Int y) {
  for (const Monster& m : lv.Monsters) if (m.X == x && m.Y == y) return true;
  return false;
}

// Marks the level as explored in full: every open cell and every cell next to one.
void explore(GameState& gs) {
  Level& lv = gs.CurrentLevel;
  for (Int y = 0; y < lv.Height(); ++y) {
    for (Int x = 0; x < lv.Width(); ++x) {
      bool near = false;
      for (Int dy = -1; dy <= 1 && !near; ++dy) {
        for (Int dx = -1; dx <= 1 && !near; ++dx) near = lv.InBounds(x + dx, y + dy) && lv.At(x + dx, y + dy) != WALL;
      }
      if (near) lv.Seen[y][x] = true;
    }
  }
  gs.updateFOV();
}

void placePlayer(GameState& gs, Int x, Int y) {
  gs.Player.X = x;
  gs.Player.Y = y;
  gs.updateFOV();
}

// Cardinal directions with their movement keys.
struct Dir { Int dx, dy; const char* key; };
constexpr Dir kDirs[] = {{1, 0, "l"}, {-1, 0, "h"}, {0, 1, "j"}, {0, -1, "k"}};

void descendTo(Recorder& r, Int depth) {
  r.with([depth](GameState& gs) {
    while (gs.CurrentLevel.Depth < depth) {
      placePlayer(gs, gs.CurrentLevel.StairDown.X, gs.CurrentLevel.StairDown.Y);
      if (!gs.Descend()) break;
    }
  });
}

// The player stands beside a closed door and walks into it: the door opens.
ordered_json doorScene() {
  for (std::uint64_t seed = 1; seed < 200; ++seed) {
    Recorder r(seed);
    bool found = false;
    Int doorX = 0, doorY = 0;
    std::string key;
    r.with([&](GameState& gs) {
      Level& lv = gs.CurrentLevel;
      for (Int y = 0; y < lv.Height() && !found; ++y) {
        for (Int x = 0; x < lv.Width() && !found; ++x) {
          if (lv.At(x, y) != DOOR) continue;
          for (const Dir& d : kDirs) {
            const Int px = x - d.dx, py = y - d.dy;
            if (!walkable(lv, px, py) || monsterOn(lv, px, py) || monsterOn(lv, x, y)) continue;
            placePlayer(gs, px, py);
            doorX = x, doorY = y, key = d.key, found = true;
            break;
          }
        }
      }
      // Keep the monsters of this level from wandering into the picture.
      for (Monster& m : lv.Monsters) m.Speed = 0;
    });
    if (!found) continue;
    ordered_json before = r.frame();
    ordered_json after = r.keys(key);
    return {{"seed", seed}, {"door", pos(doorX, doorY)}, {"frames", {before, after}}};
  }
  return nullptr;
}

// A monster and an item on a cell the player remembers but does not see now: the frame
// carries the item and not the monster.
ordered_json rememberedScene() {
  Recorder r(11);
  Int cx = -1, cy = -1;
  r.with([&](GameState& gs) {
    Level& lv = gs.CurrentLevel;
    for (Monster& m : lv.Monsters) m.Speed = 0;
    for (Int y = 0; y < lv.Height() && cx < 0; ++y) {
      for (Int x = 0; x < lv.Width() && cx < 0; ++x) {
        if (!walkable(lv, x, y) || gs.visible[y][x] || Distance({x, y}, gs.Player.Pos()) < 8) continue;
        if (monsterOn(lv, x, y)) continue;
        cx = x, cy = y;
      }
    }
    lv.Seen[cy][cx] = true;
    Monster rat;
    rat.X = cx;
    rat.Y = cy;
    rat.Name = "rat";
    rat.Glyph = U'r';
    rat.HitPoints = rat.MaxHitPoints = 3;
    rat.Speed = 0;
    lv.Monsters.push_back(rat);
    PlacedItem apple;
    apple.Item.Kind = ItemFood;
    apple.Item.Name = "Apple";
    apple.Item.Glyph = U'%';
    apple.Position = {cx, cy};
    lv.Items.push_back(apple);
  });
  return {{"cell", pos(cx, cy)}, {"frames", {r.frame()}}};
}

// The player walks into a wall: no step, only a new facing.
ordered_json wallBumpScene() {
  Recorder r(5);
  std::string key;
  Dir dir{};
  r.with([&](GameState& gs) {
    Level& lv = gs.CurrentLevel;
    for (Monster& m : lv.Monsters) m.Speed = 0;
    for (Int y = 0; y < lv.Height() && key.empty(); ++y) {
      for (Int x = 0; x < lv.Width() && key.empty(); ++x) {
        if (!walkable(lv, x, y) || monsterOn(lv, x, y)) continue;
        // East into a wall, facing elsewhere beforehand.
        if (lv.InBounds(x + 1, y) && lv.At(x + 1, y) == WALL) {
          placePlayer(gs, x, y);
          gs.Player.FacingDX = 0;
          gs.Player.FacingDY = 1;
          key = "l";
          dir = kDirs[0];
        }
      }
    }
  });
  ordered_json before = r.frame();
  ordered_json after = r.keys(key);
  return {{"facing", pos(dir.dx, dir.dy)}, {"frames", {before, after}}};
}

// Down the stairs: a new level and the player somewhere else.
ordered_json stairsScene() {
  Recorder r(3);
  r.with([](GameState& gs) {
    placePlayer(gs, gs.CurrentLevel.StairDown.X, gs.CurrentLevel.StairDown.Y);
    for (Monster& m : gs.CurrentLevel.Monsters) m.Speed = 0;
  });
  ordered_json before = r.frame();
  ordered_json after = r.keys(">");
  return {{"frames", {before, after}}};
}

// Two new runs: both on depth 1 under one level name, walls in different places.
ordered_json newLevelOneScene() {
  Recorder a(21), b(22);
  std::string name;
  a.with([&](GameState& gs) { name = gs.CurrentLevel.Name; });
  b.with([&](GameState& gs) { gs.CurrentLevel.Name = name; });
  return {{"frames", {a.frame(), b.frame()}}};
}

// Cells a walk through doors may step on: a closed door opens when walked into.
bool walkableOrDoor(const Level& lv, Int x, Int y) {
  if (walkable(lv, x, y)) return true;
  if (!lv.InBounds(x, y)) return false;
  const auto t = lv.At(x, y);
  return t == DOOR || t == DOOR_OPEN;
}

// The first key of a shortest walk (by the eight moves) from the player to target over cells
// that `passable` allows; a monster in the way is fought through. Toward the farthest
// reachable cell when target is (-1, -1), which is then set to that cell. 0 when there is no
// way or the target is reached.
char nextStep(const GameState& gs, Position& target, bool (*passable)(const Level&, Int, Int) = walkable) {
  static constexpr struct { Int dx, dy; char key; } kMoves[] = {
      {1, 0, 'l'}, {-1, 0, 'h'}, {0, 1, 'j'}, {0, -1, 'k'}, {1, 1, 'n'}, {1, -1, 'u'}, {-1, 1, 'b'}, {-1, -1, 'y'}};
  const Level& lv = gs.CurrentLevel;
  const Int w = lv.Width(), h = lv.Height();
  const auto at = [w](Int cell) { return static_cast<std::size_t>(cell); };
  std::vector<Int> from(at(w * h), -1);
  std::vector<char> how(at(w * h), 0);
  const Int start = gs.Player.Y * w + gs.Player.X;
  std::vector<Int> queue{start};
  from[at(start)] = start;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    for (const auto& m : kMoves) {
      const Int x = queue[q] % w + m.dx, y = queue[q] / w + m.dy;
      if (!passable(lv, x, y) || from[at(y * w + x)] >= 0) continue;
      from[at(y * w + x)] = queue[q];
      how[at(y * w + x)] = m.key;
      queue.push_back(y * w + x);
    }
  }
  if (target == kNoPosition) target = {queue.back() % w, queue.back() / w};
  Int cell = target.Y * w + target.X;
  if (cell == start || from[at(cell)] < 0) return 0;
  while (from[at(cell)] != start) cell = from[at(cell)];
  return how[at(cell)];
}

// A busy cave at depth 10, explored in full, and a walk of up to 40 keys through it while its
// monsters move and fight (the hero is made hardy enough to survive the walk).
ordered_json caveScene() {
  Recorder r(7);
  descendTo(r, 10);
  r.with([](GameState& gs) {
    gs.Player.HitPoints = gs.Player.MaxHitPoints = 100000;
    explore(gs);
  });
  ordered_json f = r.frame();
  ordered_json walk = ordered_json::array();
  Position target = kNoPosition;
  for (int i = 0; i < 40; ++i) {
    char key = 0;
    r.with([&](GameState& gs) { key = nextStep(gs, target); });
    if (!key) break;
    walk.push_back(r.keys(std::string(1, key)));
  }
  return {{"frames", {f}}, {"walk", walk}};
}

// The room level with the most torches among depths 1 to 6, explored in full.
ordered_json torchScene() {
  Int best = -1, bestCount = -1;
  for (Int depth = 1; depth <= 6; ++depth) {
    Recorder probe(7);
    descendTo(probe, depth);
    Int n = 0;
    probe.with([&](GameState& gs) { n = static_cast<Int>(gs.CurrentLevel.Torches.size()); });
    if (n > bestCount) best = depth, bestCount = n;
  }
  Recorder r(7);
  descendTo(r, best);
  r.with(explore);
  return {{"torches", bestCount}, {"frames", {r.frame()}}};
}

// A fresh room level seen only as the hero walks it: from the start, through doors, toward
// its farthest cell, up to 60 keys. Every frame tells of the cells seen so far and no more.
ordered_json discoverScene() {
  Recorder r(7);
  r.with([](GameState& gs) {
    gs.Player.HitPoints = gs.Player.MaxHitPoints = 100000;
    for (Monster& m : gs.CurrentLevel.Monsters) m.Speed = 0;
  });
  ordered_json f = r.frame();
  ordered_json walk = ordered_json::array();
  Position target = kNoPosition;
  for (int i = 0; i < 60; ++i) {
    char key = 0;
    r.with([&](GameState& gs) { key = nextStep(gs, target, walkableOrDoor); });
    if (!key) break;
    walk.push_back(r.keys(std::string(1, key)));
  }
  return {{"frames", {f}}, {"walk", walk}};
}

// The hero as it arrives on depths 1, 5, 10 and 14 (one level of each look), the monsters
// held still: what the player first sees of each depth band.
ordered_json depthsScene() {
  ordered_json frames = ordered_json::array();
  for (const Int depth : {1, 5, 10, 14}) {
    Recorder r(7);
    r.with([](GameState& gs) { gs.Player.HitPoints = gs.Player.MaxHitPoints = 100000; });
    descendTo(r, depth);
    r.with([](GameState& gs) {
      for (Monster& m : gs.CurrentLevel.Monsters) m.Speed = 0;
    });
    frames.push_back(r.frame());
  }
  return {{"frames", frames}};
}

// A walk along the top edge of a room level explored in full: from one end of the topmost
// run of open cells to the other (up to 40 keys). "edgeRow" is the row of the run.
ordered_json edgeWalkScene() {
  Recorder r(7);
  Position from = kNoPosition, to = kNoPosition;
  r.with([&](GameState& gs) {
    gs.Player.HitPoints = gs.Player.MaxHitPoints = 100000;
    Level& lv = gs.CurrentLevel;
    for (Monster& m : lv.Monsters) m.Speed = 0;
    // The topmost run of at least six open cells in a row.
    for (Int y = 0; y < lv.Height() && from == kNoPosition; ++y) {
      Int run = 0;
      for (Int x = 0; x <= lv.Width(); ++x) {
        if (x < lv.Width() && walkable(lv, x, y) && !monsterOn(lv, x, y)) {
          ++run;
          continue;
        }
        if (run >= 6) {
          from = {x - run, y};
          to = {x - 1, y};
          break;
        }
        run = 0;
      }
    }
    explore(gs);
    placePlayer(gs, from.X, from.Y);
  });
  ordered_json first = r.frame();
  ordered_json walk = ordered_json::array();
  for (int i = 0; i < 40; ++i) {
    char key = 0;
    r.with([&](GameState& gs) { key = nextStep(gs, to); });
    if (!key) break;
    walk.push_back(r.keys(std::string(1, key)));
  }
  return {{"edgeRow", from.Y}, {"frames", {first}}, {"walk", walk}};
}

}  // namespace
}  // namespace tirn

int main(int argc, char** argv) {
  using namespace tirn;
  if (argc != 2) {
    std::cerr << "usage: tirn_record_frames OUT.json\n";
    return 2;
  }
  ordered_json out;
  out["door"] = doorScene();
  out["remembered"] = rememberedScene();
  out["wallBump"] = wallBumpScene();
  out["stairs"] = stairsScene();
  out["newLevelOne"] = newLevelOneScene();
  out["cave"] = caveScene();
  out["torches"] = torchScene();
  out["discover"] = discoverScene();
  out["depths"] = depthsScene();
  out["edgeWalk"] = edgeWalkScene();
  if (out["door"].is_null()) {
    std::cerr << "no level with a closed door beside open floor in the seeds tried\n";
    return 1;
  }
  std::ofstream f(argv[1], std::ios::binary);
  f << out.dump();
  if (!f) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
