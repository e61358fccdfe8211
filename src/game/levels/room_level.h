#pragma once
// Room-and-corridor levels (depths 1 to 6): rectangular rooms joined into a spanning tree
// by one-cell corridors, a few extra loops, and at most one special room.
#include <cstdint>
#include <vector>

#include "game/world/rand_gen.h"
#include "game/world/types.h"

namespace tirn {

struct roomGenConfig {
  Int maxRooms = 0;
  Int minRoomSize = 0;
  Int maxRoomSize = 0;
  Int maxAttempts = 0;
  Int extraLinks = 0;
};

roomGenConfig roomConfigForDepth(Int depth, Int width, Int height);

struct DungeonLayout {
  TileGrid Tiles;
  Position FirstCenter = kNoPosition;  // centre of the first room placed
};

// The builder's working record: the map size and the rooms placed so far.
struct Dungeon {
  Int Width = 0;
  Int Height = 0;
  std::vector<Room> Rooms;

  // Places rooms, carves them and joins them with corridors, all from `rng`.
  DungeonLayout GenerateWithRand(RandGen& rng, Int depth);

  // Joins every room into one tree: a minimum spanning tree over the Manhattan distance
  // between centres, grown from the first room.
  void connectRooms(TileGrid& tiles, RandGen& rng) const;
  // One more corridor between two different random rooms, making a loop.
  void addExtraConnection(TileGrid& tiles, RandGen& rng) const;

  bool canPlaceRoom(const Room& candidate) const;
  void carveRoom(TileGrid& tiles, const Room& room);
};

Dungeon NewDungeon(Int w, Int h);

// Corridors carve only over WALL cells, so room floor and earlier corridors survive.
void connectCorridors(TileGrid& tiles, Position from, Position to, RandGen& rng);
void chamferCorner(TileGrid& tiles, Position corner, Int towardX, Int towardY);

// Gives at most one room (none holding a cell of `avoid`) a special kind and decorates it.
// Returns the kind given, RoomPlain when none.
RoomKind placeSpecialRoom(Dungeon& dungeon, TileGrid& tiles, Int depth, const std::vector<Position>& avoid,
                          RandGen& rng);
void decorateSpecialRoom(const Room& room, TileGrid& tiles, RandGen& rng);

Level genRoomLevel(Int w, Int h, Int depth, std::uint64_t runSeed);

}  // namespace tirn
