// libFuzzer target for the messages a browser sends on the play and watch socket. Parsing
// never throws; a parsed message's keys are cut to the per-message limit as a prefix of what
// was sent (an arrow sequence counted once), and any name becomes a printable name of at most
// the allowed length with no surrounding blanks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "net/web/ws/ws_protocol.h"

namespace {

void checkName(std::string_view requested) {
  std::string name = tirn::web::PlayerNameFrom(requested);
  if (name.empty() || name.size() > tirn::web::kMaxPlayerNameBytes) __builtin_trap();
  for (char c : name) {
    if (c < 0x20 || c > 0x7e) __builtin_trap();
  }
  if (name.front() == ' ' || name.back() == ' ') __builtin_trap();
}

void checkKeys(std::string_view keys) {
  std::string first = tirn::web::FirstKeys(keys);
  if (!keys.starts_with(first)) __builtin_trap();
  // No more than the limit, each key at most three bytes (ESC [ letter).
  if (first.size() > 3 * tirn::web::kMaxKeysPerMessage) __builtin_trap();
  if (keys.size() <= tirn::web::kMaxKeysPerMessage && first != keys) __builtin_trap();
  if (keys.size() > first.size() && first.size() < tirn::web::kMaxKeysPerMessage) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<tirn::web::wsClientMsg> msg;
  try {
    msg = tirn::web::ParseClientMessage(text);
  } catch (...) {
    __builtin_trap();
  }
  checkName(text);
  checkKeys(text);
  if (msg) {
    checkName(msg->name);
    checkKeys(msg->keys);
  }
  return 0;
}
