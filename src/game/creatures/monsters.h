#pragma once
// Creatures and melee: the monster catalogue, dice and hit rolls, and the monster helpers that
// other areas of the rules share (spawning, sight, sounds, acid). The monster phase itself is
// GameState::advanceMonsters; the player's blow is GameState::attackMonster.
#include <string>
#include <unordered_set>

#include "game/world/rand_gen.h"
#include "game/world/types.h"

namespace tirn {

class GameState;

using PositionSet = std::unordered_set<Position, PositionHash>;

// ---- Catalogue (monster_catalogue.cpp) ------------------------------------------------------

// A copy of the kind's template with Kind set; any value outside 1..13 gives the rat (kind 0).
Monster monsterTemplate(Int kind);

// Hit-point fraction at or below which a monster loses its nerve: its own MoraleFraction when
// non-zero, else its species' value, else 0.3. Negative means it never flees.
double moraleThreshold(const Monster& m);

// The word of the kind's sound cue ("insect", "warg", ...); empty for kinds that make none.
std::string MonsterVoice(MonsterKind kind);

enum class CorpseClass { Ordinary, Diseased, Inedible };
CorpseClass CorpseClassOf(MonsterKind kind);
// Hunger points of the kind's corpse: min(28 * template MaxHitPoints + 80, 500).
Int corpseNutrition(MonsterKind kind);

// ---- Dice and hit rolls (monster_catalogue.cpp, combat.cpp) ---------------------------------

// bonus + n dice of `sides` sides, one draw per die in order; no draw when n or sides <= 0.
Int rollDice(Int n, Int sides, Int bonus, RandGen& rng);
// One d20 (a draw in [0,20) plus 1): hits when d20 + attackBonus >= 10 + defenderAC.
bool rollToHit(Int attackBonus, Int defenderAC, RandGen& rng);
// The player's armour class counts downward (lower protects better), so a blow aimed at the
// player compares the attacker's total (d20 + its bonuses) against 20 - playerAC.
bool attackTotalHitsPlayer(Int attackTotal, Int playerAC);
Int playerAC(const Player& p);
Int playerToHit(const Player& p);
// "a goblin", "an orc": the death cause of a player slain by that monster.
std::string withArticle(const std::string& name);

// ---- Spawning (monster_spawn.cpp) -----------------------------------------------------------

// 1-3 monsters on depths 1-3, 3-5 deeper (one draw).
Int monsterCountForDepth(Int depth, RandGen& rng);
// The kind of a freshly spawned monster at `depth` (one draw).
MonsterKind rollMonsterKind(Int depth, RandGen& rng);
// Strengthens a freshly copied template for its depth.
void scaleMonsterForDepth(Monster& m, Int depth);
// Walkable cells of the whole level.
Int countFloorTiles(const Level& level);
// A base count scaled by floor area: base * area / 180, at least 1 (base when area <= 0).
Int scaleToArea(Int base, Int area);
// One stone-golem guardian per vault room, on a free item-floor cell inside it.
void placeVaultGuardians(Level& level, Int depth, PositionSet& occupied, RandGen& rng);
// The debug spawn is on when TIRN_DEBUG is exactly "1".
bool DebugEnabled();

// ---- Monster turns (monster_turns.cpp) ------------------------------------------------------

// How far a monster sees at `depth`: depth / 4 + 6, at most 12.
Int monsterSightRadius(Int depth);
// Index of the first monster of the current level standing on `pos`, or -1 (dead ones count
// until the end of the monster phase).
Int monsterIndexAt(const GameState& g, Position pos);
// A monster may step here: inside the map, walkable and not lava, not the player's cell, and
// no monster on it.
bool canMonsterEnter(const GameState& g, Position pos);

// ---- Combat side effects (combat.cpp) -------------------------------------------------------

// Acid splash on every monster adjacent to `center` except the one at `exceptIdx` (-1: none).
void splashAcid(GameState& g, Position center, Int exceptIdx);
// Queues the monster's creature cue for a blow, at most once every 3 turns per monster.
void queueMonsterSound(GameState& g, Monster& m);

}  // namespace tirn
