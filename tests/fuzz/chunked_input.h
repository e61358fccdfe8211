#pragma once
// Shared by the fuzz targets: splits a fuzz input into reads of varying size, so that a
// reader sees the same bytes arrive whole or in pieces cut anywhere.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tirn::fuzz {

class Chunker {
 public:
  // The sizes of the reads follow from `seed`; seed 0 hands out everything at once.
  Chunker(std::string_view bytes, std::uint8_t seed) : bytes_(bytes), state_(seed) {}

  // Up to `cap` next bytes into buf; 0 at the end.
  std::size_t Next(char* buf, std::size_t cap) {
    std::size_t want = bytes_.size() - pos_;
    if (state_ != 0) {
      state_ = state_ * 1103515245u + 12345u;
      want = std::min<std::size_t>(want, 1 + (state_ >> 16) % 5);
    }
    std::size_t n = std::min(want, cap);
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::uint32_t state_;
};

}  // namespace tirn::fuzz
