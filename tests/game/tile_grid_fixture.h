#pragma once
// Small hand-drawn maps for generation and sight tests. One character per cell:
//   # WALL   . FLOOR   , DUNGEON_FLOOR   c CORRIDOR   + DOOR   ' DOOR_OPEN
//   > STAIR_DOWN   < STAIR_UP   ~ LAVA   % RUBBLE   " MOSS   * ORB   { FOUNTAIN   _ ALTAR
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/world/types.h"

namespace tirn::testing_grid {

inline std::uint8_t codeFor(char c) {
  switch (c) {
    case '#': return WALL;
    case '.': return FLOOR;
    case ',': return DUNGEON_FLOOR;
    case 'c': return CORRIDOR;
    case '+': return DOOR;
    case '\'': return DOOR_OPEN;
    case '>': return STAIR_DOWN;
    case '<': return STAIR_UP;
    case '~': return LAVA;
    case '%': return RUBBLE;
    case '"': return MOSS;
    case '*': return ORB;
    case '{': return FOUNTAIN;
    case '_': return ALTAR;
    default: throw std::invalid_argument(std::string("unknown map character ") + c);
  }
}

inline char charFor(std::uint8_t code) {
  static const std::string kChars = "#.,c+'><~%\"*{_";
  for (char c : kChars) {
    if (codeFor(c) == code) return c;
  }
  return '?';
}

inline TileGrid parseGrid(const std::vector<std::string>& rows) {
  TileGrid g;
  for (const std::string& r : rows) {
    std::vector<Tile> row;
    for (char c : r) row.push_back(Tile{codeFor(c)});
    g.push_back(row);
  }
  return g;
}

inline std::vector<std::string> drawGrid(const TileGrid& g) {
  std::vector<std::string> out;
  for (const auto& row : g) {
    std::string s;
    for (const Tile& t : row) s += charFor(t.Type);
    out.push_back(s);
  }
  return out;
}

inline Int countTiles(const TileGrid& g, std::uint8_t code) {
  Int n = 0;
  for (const auto& row : g) {
    for (const Tile& t : row) n += t.Type == code ? 1 : 0;
  }
  return n;
}

// A w x h map of `fill` with a ring of wall around it.
inline TileGrid walledGrid(Int w, Int h, std::uint8_t fill) {
  TileGrid g(h, std::vector<Tile>(w, Tile{fill}));
  for (Int y = 0; y < h; ++y) {
    for (Int x = 0; x < w; ++x) {
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) g[y][x].Type = WALL;
    }
  }
  return g;
}

// Cells reachable from `from` by orthogonal steps onto cells whose code `open` accepts.
template <class Open>
std::vector<std::vector<bool>> reachableFrom(const TileGrid& g, Position from, Open open) {
  std::vector<std::vector<bool>> seen(g.size());
  for (std::size_t y = 0; y < g.size(); ++y) seen[y].assign(g[y].size(), false);
  std::deque<Position> q{from};
  seen[from.Y][from.X] = true;
  while (!q.empty()) {
    const Position p = q.front();
    q.pop_front();
    for (const Position d : {Position{1, 0}, Position{-1, 0}, Position{0, 1}, Position{0, -1}}) {
      const Int x = p.X + d.X, y = p.Y + d.Y;
      if (y < 0 || y >= static_cast<Int>(g.size()) || x < 0 || x >= static_cast<Int>(g[y].size())) continue;
      if (seen[y][x] || !open(g[y][x].Type)) continue;
      seen[y][x] = true;
      q.push_back({x, y});
    }
  }
  return seen;
}

}  // namespace tirn::testing_grid
