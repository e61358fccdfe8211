#pragma once
// The web frame: the one JSON document through which a browser sees a game. Every frame is
// a complete snapshot (level, player, creatures, items, sight, status panel, pack, what lies
// underfoot, quest texts, the last action's animations, the last messages, sound cues and
// the end-of-game state), never a delta, so a browser or a spectator that joins late needs
// nothing but the latest frame.
//
// A frame holds only what the player knows: a cell never seen goes out as kUnknownTile with
// nothing on it, a creature only while its cell is in view, an item only where the cell is
// in view or remembered. The browser's developer tools show the same as its screen.
//
// The records below mirror the JSON object member by member, in the order the members are
// written. Keys are camelCase, the text is compact, and "<", ">" and "&" inside strings are
// written as \u003c, \u003e and \u0026 so that a frame can be dropped into a page unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/world/game_state.h"
#include "game/files/scoreboard.h"

namespace tirn {

// What both builders return when the frame cannot be encoded.
inline constexpr std::string_view kFrameEncodeFailed = R"({"type":"error","message":"frame encode failed"})";

// One row of a grid of small codes (tile codes, sight codes).
using webCodeRow = std::vector<std::int8_t>;

// The tile code of a cell the player has never seen (or that lies beyond the sight grid). A
// position the player does not know is written as (-1, -1), the level's own "no such cell".
inline constexpr std::int8_t kUnknownTile = -1;

struct webPos {
  Int x = 0;
  Int y = 0;
  bool operator==(const webPos&) const = default;
};

struct webLevel {
  Int depth = 0;
  std::string name;
  Int width = 0;   // length of the first row of the tile grid; 0 without rows
  Int height = 0;  // number of rows
  // tiles[y][x]: tile codes, kUnknownTile where never seen; each row as long as the level's own.
  std::vector<webCodeRow> tiles;
  // The start cell and the stairs where their cells are known, else (-1, -1).
  webPos start;
  webPos stairUp;
  webPos stairDown;
  bool hasOrb = false;  // told on arrival (the quest item's level is the deepest one)
  bool isCave = false;
  // Torches whose cell has been seen; null (nullopt) when none has been.
  std::optional<std::vector<webPos>> torches;
};

struct webPlayer {
  Int x = 0, y = 0;
  Int hp = 0, maxHp = 0;
  Int level = 0;
  Int experience = 0;
  bool hasOrb = false;
  bool armed = false;
  bool armored = false;
  std::string weapon;  // plain name: the browser picks its weapon model by it
  std::string armor;
  Int facingDx = 0, facingDy = 0;
};

struct webMonster {
  Int x = 0, y = 0;
  std::string name;
  std::string glyph;
  std::string color;  // the terminal colour sequence, escape character included
  Int hp = 0, maxHp = 0;
  bool fleeing = false;
  bool tame = false;
};

struct webItem {
  Int x = 0, y = 0;
  std::string name;
  std::string glyph;
  bool shop = false;
  Int price = 0;
};

// Creatures in view and items on known cells, in the level's order.
struct webEntities {
  std::vector<webMonster> monsters;
  std::vector<webItem> items;
};

// fov[y][x]: 2 in view now, 1 remembered, 0 never seen.
struct webVisibility {
  std::vector<webCodeRow> fov;
};

struct webHUD {
  Int turn = 0;
  Int depth = 0;
  std::string levelName;
  Int gold = 0;
  Int ac = 0;
  std::string hunger;
  Int playerLevel = 0;
  Int xp = 0;
  std::string weapon;  // display name, with the acid count appended while the acid lasts
  std::string armor;
  std::string occupation;
  Int kills = 0;
  Int score = 0;
  Int deepestDepth = 0;
};

struct webInvItem {
  std::string letter;
  std::string name;
  std::string kind;  // group label: "Potions", "Scrolls", "Weapons", "Armor", "Food", "Curios", "Other"
  bool equipped = false;
  std::string note;  // "+2 if equipped" for gear not in use; "" otherwise
};

struct webGround {
  std::string letter;
  std::string name;
  bool corpse = false;
};

struct webQuest {
  std::string title;
  std::string itemName;
  std::optional<std::vector<std::string>> intro;  // null when the quest has no intro lines
  std::string occupationLine;
};

struct webThrow {
  std::string glyph;
  std::string name;
  std::vector<webPos> path;
};

struct webAttack {
  webPos from;
  webPos to;
  bool hit = false;
};

struct webFire {
  webPos at;
  Int radius = 0;
};

struct webScoreEntry {
  std::string name;
  Int score = 0;
  Int depth = 0;
  bool won = false;
  std::string cause;
  bool seeded = false;  // written only when set
  std::string dump;     // the run's dump file name; written only when set
};

// The web form of a Hall of Fame row.
webScoreEntry webScoreRow(const ScoreEntry& e);

struct webScore {
  Int rank = 0;  // 1-based place of this run on the board; 0 when it did not make it
  std::vector<webScoreEntry> entries;
};

struct webGameState {
  bool gameOver = false;
  bool victory = false;
  std::string deathCause;
  // Written only once the run is over: the seed as decimal text (a JavaScript number cannot
  // hold every 64-bit seed) and whether the player chose it.
  std::string seed;
  bool seeded = false;
};

struct webFrame {
  std::string type;
  Int version = 0;
  Int frameNumber = 0;
  webLevel level;
  webPlayer player;
  webEntities entities;
  webVisibility visibility;
  webHUD hud;
  std::vector<webInvItem> inventory;
  std::vector<webGround> ground;
  bool onAltar = false;
  std::vector<webGround> corpses;
  webQuest quest;
  // The last action's animations, each only as far as it lies in view.
  std::optional<webThrow> throwPath;  // written under the key "throw"; absent when nothing flew
  std::vector<webAttack> attacks;     // absent from the text when empty
  std::vector<webFire> fire;          // absent from the text when empty
  std::optional<webScore> score;      // absent unless a finished run is shown with its board
  std::vector<std::string> messages;
  std::vector<std::string> sounds;    // absent from the text when empty
  webGameState state;
};

// Snapshot of the game. Takes the queue of sound cues (each cue reaches exactly one frame);
// nothing else in the game changes. Every list is a copy.
webFrame buildWebFrame(GameState& gs, Int frameNumber);

// The compact JSON text of a frame.
std::string encodeWebFrame(const webFrame& f);

// The encoded frame of the game, without a scoreboard.
std::string WebFrameJSON(GameState& gs, Int frameNumber);

// The same frame, with the Hall of Fame and this run's rank added when the run is over (dead
// or won) and the board is not empty.
std::string WebFrameJSONWithScores(GameState& gs, Int frameNumber, const std::vector<ScoreEntry>& board,
                                   Int rank);

// The scoreboard file at path as a JSON list of rows, best first; "[]" when it is missing,
// empty or unreadable.
std::string scoreboardJSON(const std::string& path);

}  // namespace tirn
