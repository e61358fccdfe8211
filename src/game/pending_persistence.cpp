// Placeholders for rules not written yet, so that other areas link meanwhile.
// Each body moves to its real file when that area is written; this file then goes away.
#include "game/game_state.h"

namespace tirn {

void GameState::queueSound(const std::string& name) { pendingSounds.push_back(name); }
std::vector<std::string> GameState::TakeSoundNames() { return std::exchange(pendingSounds, {}); }
char32_t GameState::DemoMove() { return U'.'; }
std::string GameState::Save(const std::string&, bool) { return "saving is not available yet"; }
Int GameState::ScoreFor() const { return 0; }
void GameState::ApplyPrefs(const Prefs&) {}

}  // namespace tirn
