// Placeholders for rules not written yet, so that other areas link meanwhile.
// Each body moves to its real file when that area is written; this file then goes away.
#include <algorithm>

#include "game/game_state.h"

namespace tirn {

bool GameState::MovePlayer(Int, Int) { return false; }
void GameState::Wait() {}
bool GameState::movePlayer(Int, Int) { return false; }
void GameState::checkTileInteraction(Int, Int) {}
void GameState::teleportPlayer() {}
void GameState::endTurn() { ++turns; }
// Zero hit points already counts as dead: a hit of 5 on a player with 5 left sets Dead and stores
// source as the cause. A hit the player survives leaves deathCause alone, while a further hit
// after death replaces it.
void GameState::hurtPlayer(Int amount, const std::string& source) {
  Player.HitPoints -= amount;
  if (Player.HitPoints <= 0) { Player.Dead = true; deathCause = source; }
}
// Healing stops at the maximum: 18 of 20 healed by 5 gives 20. Dead is not cleared.
void GameState::healPlayer(Int amount) { Player.HitPoints = std::min(Player.MaxHitPoints, Player.HitPoints + amount); }
void GameState::gainXP(Int amount) { Player.Experience += amount; }
void GameState::levelUp() {}
std::string GameState::eatFood(const Item&) { return ""; }
std::string GameState::HungerStatus() const { return ""; }
// Message keeps only the latest text, while messages grows by one entry per call, even when the
// same text comes twice in a row.
void GameState::note(const std::string& text) { Message = text; messages.push_back({text, LogNormal, 1}); }
std::string GameState::hint(ActionHint) const { return ""; }
std::vector<LogEntry> GameState::RecentEntries(Int) const { return {}; }
std::vector<std::string> GameState::RecentMessages(Int) const { return {}; }
std::pair<LogKind, bool> GameState::TakeSoundCue() { return {LogNormal, false}; }
bool GameState::Descend() { return false; }
bool GameState::Ascend() { return false; }
void GameState::senseOrb() {}
void GameState::CloseDoor(Int, Int) {}
void GameState::QuaffFountain() {}
void GameState::OfferAtAltar() {}
void GameState::OfferCorpseAt(Int) {}
bool GameState::OnAltarHere() const { return false; }
std::vector<Int> GameState::CorpseSlots() const { return {}; }
void GameState::dropCorpse(MonsterKind, Position) {}
std::pair<std::string, bool> GameState::eatItem(const Item&) { return {"", false}; }
std::pair<std::string, bool> GameState::eatCorpse(const Item&) { return {"", false}; }
GameState NewGameStateWithSeed(std::uint64_t runSeed) {
  GameState g;
  g.runSeed = runSeed;
  // Mixing the run seed with a stream constant gives play its own repeatable sequence, while
  // runSeed itself is kept unmixed, as EncodeSave writes it out.
  g.rng = NewRand(runSeed ^ stream::kGameplay);
  g.Player.Inventory = NewInventory();
  return g;
}
GameState NewGameState() { return NewGameStateWithSeed(newRunSeed()); }

}  // namespace tirn
