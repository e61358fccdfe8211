#pragma once
// The record layout inside a recording once inflated (the layout of ttyrec files): records
// one after another, each a 12-byte header of three unsigned 32-bit little-endian numbers
// (seconds, microseconds, payload length) followed by the payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tirn {

inline constexpr std::size_t kRecordHeaderBytes = 12;
// A reader refuses a record longer than this: the file is damaged there.
inline constexpr std::uint32_t kMaxRecordPayload = 16u << 20;

struct RecordHeader {
  std::uint32_t seconds = 0;
  std::uint32_t micros = 0;
  std::uint32_t length = 0;
};

inline void AppendRecord(std::string& out, std::uint32_t seconds, std::uint32_t micros, std::string_view payload) {
  auto put = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(seconds);
  put(micros);
  put(static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
}

// The header at the start of `bytes` (which must hold kRecordHeaderBytes).
inline RecordHeader ReadRecordHeader(std::string_view bytes) {
  auto get = [&bytes](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  return {get(0), get(4), get(8)};
}

}  // namespace tirn
