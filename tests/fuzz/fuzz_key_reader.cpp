// libFuzzer target for the key reader. The first byte picks how the rest is cut into reads.
// Every key is a byte value (0..255) with the arrows folded into h/j/k/l, the keys do not
// depend on how the bytes were split, a complete arrow sequence always gives its letter,
// input without ESC comes out unchanged, and the end of input is reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/chunked_input.h"
#include "term/keys.h"

namespace {

class ChunkSource final : public tirn::ByteSource {
 public:
  ChunkSource(std::string_view bytes, std::uint8_t seed) : chunks_(bytes, seed) {}
  long Read(char* buf, std::size_t cap) override { return static_cast<long>(chunks_.Next(buf, cap)); }

 private:
  tirn::fuzz::Chunker chunks_;
};

std::u32string readAll(std::string_view in, std::uint8_t seed) {
  ChunkSource src(in, seed);
  tirn::KeyReader reader(src);
  std::u32string keys;
  for (std::size_t i = 0; i <= in.size(); ++i) {
    char32_t k = tirn::ReadKey(reader);
    if (k == 0 && reader.Ended()) return keys;
    if (k > 255) __builtin_trap();
    keys.push_back(k);
  }
  __builtin_trap();  // more keys than bytes, or the end never came
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::u32string whole = readAll(in, 0);
  if (readAll(in, data[0] | 1) != whole) __builtin_trap();

  if (in.find('\x1b') == std::string_view::npos) {
    if (whole.size() != in.size()) __builtin_trap();
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (whole[i] != static_cast<unsigned char>(in[i])) __builtin_trap();
    }
  }
  // The same bytes behind a complete arrow sequence: the arrow is read as its letter first.
  static const char32_t kLetters[] = {U'k', U'j', U'l', U'h'};
  std::string arrow = std::string("\x1b[") + char('A' + data[0] % 4) + std::string(in);
  std::u32string withArrow = readAll(arrow, 0);
  if (withArrow.empty() || withArrow[0] != kLetters[data[0] % 4]) __builtin_trap();
  if (withArrow.substr(1) != whole) __builtin_trap();
  return 0;
}
