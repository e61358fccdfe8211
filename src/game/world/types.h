#pragma once
// The records of one run: tiles, rooms, items, the pack, the player, monsters, levels.
// Numeric values of every enumeration are stored in save files and sent in web frames,
// so they are fixed: append, never renumber.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tirn {

using Int = std::int64_t;
using Glyph = char32_t;

// Map size of every level of every run.
inline constexpr Int kMapWidth = 80;
inline constexpr Int kMapHeight = 22;

// ---- Tiles ---------------------------------------------------------------------------------

enum TileCode : std::uint8_t {
  FLOOR = 0,
  WALL = 1,
  STAIR_DOWN = 2,
  STAIR_UP = 3,
  CORRIDOR = 4,
  LAVA = 5,
  FOUNTAIN = 6,
  ORB = 7,
  DUNGEON_FLOOR = 8,
  ALTAR = 9,
  DRIED_FOUNTAIN = 10,
  DOOR = 11,
  RUBBLE = 12,
  MOSS = 13,
  DOOR_OPEN = 14,
};

struct Tile {
  std::uint8_t Type = WALL;

  bool IsWalkable() const;   // the player and placed things may stand here (lava included)
  bool IsPassable() const;   // counts for connectivity while generating (closed doors yes, lava no)
  bool BlocksSight() const;  // walls and closed doors
  bool operator==(const Tile&) const = default;
};

bool IsWalkable(std::uint8_t code);
bool IsPassable(std::uint8_t code);
bool BlocksSight(std::uint8_t code);
bool isItemFloor(std::uint8_t code);  // cells where items, monsters and the quest item are placed
std::string TileType(std::uint8_t code);  // the tile's name, "FLOOR" .. "DOOR_OPEN"; "" when undefined

using TileGrid = std::vector<std::vector<Tile>>;
using BoolGrid = std::vector<std::vector<bool>>;

// ---- Enumerations --------------------------------------------------------------------------

enum ItemKind : Int {
  ItemPotion = 0,
  ItemScroll = 1,
  ItemWeapon = 2,
  ItemArmor = 3,
  ItemGold = 4,
  ItemFood = 5,
  ItemCurio = 6,
};
std::string Label(ItemKind kind);  // plural group heading: "Potions", ...; "Other" for gold and unknown

enum ItemEffect : Int {
  EffectNone = 0,
  EffectHeal = 1,
  EffectFullHeal = 2,
  EffectVitality = 3,
  EffectPoison = 4,
  EffectTeleport = 5,
  EffectMagicMapping = 6,
  EffectEnchantWeapon = 7,
  EffectEnchantArmor = 8,
  EffectFire = 9,
  EffectAcid = 10,
  EffectScrounge = 11,
  EffectBlind = 12,
  EffectMendArmor = 13,
  EffectHoneWeapon = 14,
  EffectKindle = 15,
  EffectSteady = 16,
};

enum MonsterKind : Int {
  MonsterRat = 0,
  MonsterBat = 1,
  MonsterSnake = 2,
  MonsterGoblin = 3,
  MonsterOrc = 4,
  MonsterOgre = 5,
  MonsterTroll = 6,
  MonsterWraith = 7,
  MonsterShopkeeper = 8,
  MonsterSnappingTurtle = 9,
  MonsterStoneGolem = 10,
  MonsterFeralCat = 11,
  MonsterKobold = 12,
  MonsterGreenSlime = 13,
};
std::string MonsterKindName(MonsterKind kind);  // "rat" .. "green slime"; "rat" outside 0..13

enum LogKind : Int { LogNormal = 0, LogGood = 1, LogDanger = 2, LogWarning = 3 };

enum AutoPickupMode : Int { AutoPickupOff = 0, AutoPickupNoCorpses = 1, AutoPickupWithCorpses = 2 };

enum RoomKind : Int { RoomPlain = 0, RoomSacredPool = 1, RoomVault = 2, RoomShop = 3, RoomTemple = 4 };

enum ActionHint : Int { HintDescend = 0, HintAscend = 1, HintDrink = 2, HintOffer = 3, HintPickup = 4 };
using ActionHinter = std::function<std::string(ActionHint)>;

// ---- Records -------------------------------------------------------------------------------

struct Position {
  Int X = 0;
  Int Y = 0;
  bool operator==(const Position&) const = default;
};
inline constexpr Position kNoPosition{-1, -1};

struct PositionHash {
  std::size_t operator()(const Position& p) const noexcept {
    return std::hash<Int>()(p.X * 73856093) ^ std::hash<Int>()(p.Y * 19349663);
  }
};

// Chebyshev distance: the larger of the horizontal and vertical distance.
Int Distance(Position a, Position b);

// The eight neighbours in the fixed search order that settles ties:
// east, west, south, north, south-east, north-east, south-west, north-west.
inline constexpr std::array<Position, 8> kNeighbourOrder{{
    {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

struct Room {
  Int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // inclusive rectangle
  RoomKind Kind = RoomPlain;

  Position Center() const;
  bool Contains(Int x, Int y) const;
  // True when the two rectangles, each grown by `padding` cells, overlap.
  bool intersects(const Room& other, Int padding) const;
  bool operator==(const Room&) const = default;
};

struct Item {
  ItemKind Kind = ItemPotion;
  ItemEffect Effect = EffectNone;
  std::string Name;
  tirn::Glyph Glyph = U'?';
  std::string Color;  // ANSI sequence drawn before the glyph; may be empty
  Int HealAmount = 0;
  Int AttackBonus = 0;
  Int DefenseBonus = 0;
  Int Enchant = 0;
  Int Nutrition = 0;
  Int Amount = 0;
  bool IsEquipped = false;
  bool IsCorpse = false;
  MonsterKind CorpseKind = MonsterRat;
  Int SpawnTurn = 0;
  Int Count = 0;  // 0 or 1: a single item
  bool Thrown = false;
  bool Dropped = false;
  bool Stacks = false;

  Int EffectiveAttack() const { return AttackBonus + Enchant; }
  Int EffectiveDefense() const { return DefenseBonus + Enchant; }
  std::string DisplayName() const;
  bool operator==(const Item&) const = default;
};

// Items in the pack, on monsters and equipped are shared references to one object, so that
// "the wielded weapon" and "the item in slot c" are the very same item.
using ItemRef = std::shared_ptr<Item>;

struct PlacedItem {
  tirn::Item Item;
  tirn::Position Position;
  Int Price = 0;
  bool Shop = false;
};

struct OrderedSlot {
  Int Slot = 0;
};

struct Inventory {
  static constexpr Int kSlots = 26;
  std::array<ItemRef, kSlots> Slots{};
  Int Gold = 0;
  ItemRef Weapon;  // also in Slots; null when nothing is wielded
  ItemRef Armor;   // also in Slots; null when nothing is worn

  // Pack operations (adding, stacking, consuming, listing order).
  Int Add(ItemRef item);              // the slot used, or -1 when the pack is full
  ItemRef Remove(Int slot);           // null for an empty or out-of-range slot
  ItemRef Consume(Int slot);          // one unit out of a slot; null when empty or out of range
  ItemRef wieldFrom(Int slot);        // the item to wield from a slot, splitting a stack when possible
  std::vector<OrderedSlot> OrderedSlots() const;  // occupied slots in listing order
};

std::shared_ptr<Inventory> NewInventory();

struct Player {
  Int X = 0, Y = 0;
  Int HitPoints = 0;
  Int MaxHitPoints = 0;
  std::shared_ptr<tirn::Inventory> Inventory;
  Int Level = 1;
  Int Experience = 0;
  Int BaseAC = 0;
  Int BaseToHit = 0;
  bool Dead = false;
  bool HasOrb = false;
  Int Hunger = 0;
  Int regenCounter = 0;
  Int FacingDX = 0, FacingDY = 0;
  Int AcidHits = 0;

  Position Pos() const { return {X, Y}; }
};

struct Monster {
  Int X = 0, Y = 0;
  MonsterKind Kind = MonsterRat;
  std::string Name;
  Int HitPoints = 0, MaxHitPoints = 0, AC = 0, ToHitBonus = 0;
  Int DamageDice = 0, DamageSides = 0, DamageBonus = 0;
  tirn::Glyph Glyph = U'r';
  std::string Color;
  Int XPValue = 0;
  bool Peaceful = false;
  Position Home = kNoPosition;
  bool Guardian = false;
  Int Speed = 12;
  Int energy = 0;
  bool Fleeing = false;
  bool Brave = false;
  double MoraleFraction = 0;
  Int EnragedTurns = 0;
  bool Cowed = false;
  Int Blinded = 0;
  bool Tame = false;
  bool Engaged = false;
  ItemRef Carrying;
  Int lastVoiceTurn = 0;

  Position Pos() const { return {X, Y}; }
  bool IsDead() const { return HitPoints <= 0; }
};

struct AltarUse {
  Position Pos;
  Int Left = 0;
};

struct Level {
  TileGrid Tiles;
  Int Depth = 0;
  Position Start = kNoPosition;
  Position StairDown = kNoPosition;
  Position StairUp = kNoPosition;
  Int WallCount = 0;
  Int FloorCount = 0;
  bool HasOrb = false;
  std::string Name;
  std::vector<Room> Rooms;
  std::vector<Position> Torches;
  std::vector<PlacedItem> Items;
  BoolGrid Seen;
  std::vector<Monster> Monsters;
  bool Restocked = false;
  std::vector<AltarUse> AltarUses;

  Int Height() const { return static_cast<Int>(Tiles.size()); }
  Int Width() const { return Tiles.empty() ? 0 : static_cast<Int>(Tiles[0].size()); }
  bool InBounds(Int x, Int y) const {
    return y >= 0 && y < Height() && x >= 0 && x < static_cast<Int>(Tiles[y].size());
  }
  std::uint8_t At(Int x, Int y) const { return Tiles[y][x].Type; }
  void Set(Int x, Int y, std::uint8_t code) { Tiles[y][x].Type = code; }
};

struct Quest {
  std::string Title;
  std::string ItemName;
  std::vector<std::string> Intro;
  std::string SenseFar;
  std::string SenseNear;
  std::string Pickup;
  std::string Victory;
};

struct Occupation {
  std::string Name;
  std::string FlavorWeapon;
  std::string WeaponTier;
  Int StartingEnchant = 0;
  std::string GoodsName;
  ItemKind GoodsKind = ItemCurio;
};

struct LogEntry {
  std::string Text;
  LogKind Kind = LogNormal;
  Int Count = 1;
  std::string Display() const;  // Text, or Text + " (xN)" when Count > 1
};

struct AttackEvent {
  Position From;
  Position To;
  bool Hit = false;
};

struct FireBurst {
  Position Center;
  Int Radius = 0;
};

struct ThrowPath {
  std::vector<Position> Tiles;
  tirn::Glyph Glyph = 0;
  tirn::Glyph ItemGlyph = 0;
  std::string Name;
};

}  // namespace tirn
