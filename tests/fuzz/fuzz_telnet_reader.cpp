// libFuzzer target for the telnet input reader. The first byte picks how the rest is cut
// into reads. Whatever arrives, the reader must hand out the same keystrokes and window size
// however the bytes are split, never more bytes than came in, a 255 only for an escaped
// IAC IAC, and it must reach the end of the stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/chunked_input.h"
#include "net/telnet/telnet.h"

namespace {

struct Outcome {
  std::string bytes;
  tirn::telnet::WindowSizeResult window;
};

Outcome readAll(std::string_view in, std::uint8_t seed, std::size_t bufferSize) {
  tirn::fuzz::Chunker chunks(in, seed);
  tirn::telnet::Reader reader(
      [&](char* buf, std::size_t cap) -> tirn::telnet::ReadResult {
        std::size_t n = chunks.Next(buf, cap);
        if (n == 0) return {0, tirn::telnet::kEOF};
        return {n, {}};
      },
      bufferSize);
  Outcome out;
  // Every byte handed out uses up at least one byte of input.
  for (std::size_t i = 0; i <= in.size(); ++i) {
    tirn::telnet::ByteResult b = reader.ReadByte();
    if (!b.ok()) {
      if (b.error != tirn::telnet::kEOF) __builtin_trap();
      out.window = reader.WindowSize();
      return out;
    }
    out.bytes.push_back(static_cast<char>(b.byte));
  }
  __builtin_trap();  // more bytes out than came in
}

bool sameWindow(const tirn::telnet::WindowSizeResult& a, const tirn::telnet::WindowSizeResult& b) {
  return a.known == b.known && a.width == b.width && a.height == b.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  Outcome whole = readAll(in, 0, 4096);
  Outcome pieces = readAll(in, data[0] | 1, 3);
  if (whole.bytes != pieces.bytes || !sameWindow(whole.window, pieces.window)) __builtin_trap();

  std::size_t iacPairs = 0;
  for (std::size_t i = 0; i + 1 < in.size(); ++i) {
    if (std::uint8_t(in[i]) == 255 && std::uint8_t(in[i + 1]) == 255) {
      ++iacPairs;
      ++i;
    }
  }
  std::size_t outIac = 0;
  for (char c : whole.bytes) outIac += std::uint8_t(c) == 255;
  if (outIac > iacPairs) __builtin_trap();
  if (whole.window.known && (whole.window.width > 0xffff || whole.window.height > 0xffff)) __builtin_trap();
  return 0;
}
