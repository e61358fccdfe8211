// libFuzzer target for the save loader: any bytes may arrive as a save file. Decoding must
// never crash, a game that does load must save into bytes that load back into the very same
// save, and the rules must then be able to play on with it (no crash, no stall).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/save_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tirn::LoadResult first = tirn::DecodeSave(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first.ok()) return 0;
  std::string once = tirn::EncodeSave(*first.Game);
  tirn::LoadResult second = tirn::DecodeSave(once);
  if (!second.ok()) __builtin_trap();
  if (tirn::EncodeSave(*second.Game) != once) __builtin_trap();

  // A few turns steered by the autopilot: moves, attacks, doors and waiting.
  tirn::GameState& g = *first.Game;
  for (int turn = 0; turn < 4 && !g.IsGameOver(); ++turn) {
    char32_t key = g.DemoMove();
    switch (key) {
      case U'h': g.MovePlayer(-1, 0); break;
      case U'l': g.MovePlayer(1, 0); break;
      case U'k': g.MovePlayer(0, -1); break;
      case U'j': g.MovePlayer(0, 1); break;
      case U'y': g.MovePlayer(-1, -1); break;
      case U'u': g.MovePlayer(1, -1); break;
      case U'b': g.MovePlayer(-1, 1); break;
      case U'n': g.MovePlayer(1, 1); break;
      case U'>': g.Descend(); break;
      default: g.Wait(); break;
    }
  }
  return 0;
}
