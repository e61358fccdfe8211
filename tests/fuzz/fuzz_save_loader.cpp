// libFuzzer target for the save loader: any bytes may arrive as a save file. Decoding must
// never crash, a game that does load must save into bytes that load back into the very same
// save, and the rules must then be able to play on with it (no crash, no stall).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/files/save_file.h"
#include "play/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tirn::LoadResult first = tirn::DecodeSave(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first.ok()) return 0;
  std::string once = tirn::EncodeSave(*first.Game);
  tirn::LoadResult second = tirn::DecodeSave(once);
  if (!second.ok()) __builtin_trap();
  if (tirn::EncodeSave(*second.Game) != once) __builtin_trap();

  // A few turns steered by the autopilot, played through the real key table.
  tirn::GameState& g = *first.Game;
  // Nothing is saved, and menus find no further keys.
  tirn::KeyReader noKeys(std::make_unique<tirn::StringSource>(""));
  tirn::DiscardWriter sink;
  tirn::Session session(noKeys, sink);
  for (int turn = 0; turn < 4 && !g.IsGameOver(); ++turn) {
    session.handleKey(g, g.DemoMove(), "");
  }
  return 0;
}
