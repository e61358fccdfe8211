// libFuzzer target for the save loader: any bytes may arrive as a save file. Decoding must
// never crash, and a game that does load must save into bytes that load back into the very
// same save.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/save_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tirn::LoadResult first = tirn::DecodeSave(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first.ok()) return 0;
  first.Game->DemoMove();  // the autopilot reads every grid of the loaded level
  std::string once = tirn::EncodeSave(*first.Game);
  tirn::LoadResult second = tirn::DecodeSave(once);
  if (!second.ok()) __builtin_trap();
  if (tirn::EncodeSave(*second.Game) != once) __builtin_trap();
  return 0;
}
