#include "net/web/files/gzip.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "util/metrics.h"

namespace tirn::web {

namespace {

// One compressor per thread, reset between members. Setting one up allocates and clears
// about 256 KB, which for every frame of every player was the server's largest cost per key
// (the allocation, its page faults, and handing the memory back to the system).
class Deflater {
 public:
  ~Deflater() {
    if (ready_) deflateEnd(&zs_);
  }

  // A stream ready for a new member at `level`, or null when zlib cannot make one.
  z_stream* Start(int level) {
    if (ready_ && level_ == level) {
      if (deflateReset(&zs_) == Z_OK) return &zs_;
      deflateEnd(&zs_);
      ready_ = false;
    }
    if (ready_) {
      deflateEnd(&zs_);
      ready_ = false;
    }
    zs_ = z_stream{};
    // 15 window bits plus 16: a gzip wrapper with a default header instead of zlib's.
    if (deflateInit2(&zs_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
    ready_ = true;
    level_ = level;
    return &zs_;
  }

 private:
  z_stream zs_{};
  bool ready_ = false;
  int level_ = 0;
};

}  // namespace

std::optional<std::string> Gzip(std::string_view data, int level) {
  thread_local Deflater deflater;
  z_stream* zs = deflater.Start(level);
  if (zs == nullptr) return std::nullopt;
  std::string out(deflateBound(zs, static_cast<uLong>(data.size())), '\0');
  zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs->avail_in = static_cast<uInt>(data.size());
  zs->next_out = reinterpret_cast<Bytef*>(out.data());
  zs->avail_out = static_cast<uInt>(out.size());
  int rc = deflate(zs, Z_FINISH);
  std::size_t produced = zs->total_out;
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

namespace {

// The gzip header zlib writes at its fastest level: no name, no time, XFL 4 (fastest
// algorithm), made on Unix.
constexpr unsigned char kFastHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 4, 3};

// ISA-L's level 0, which codes with fixed tables instead of building them for every frame:
// on the frames of a game (about 9 KB of JSON) it takes 6 us against level 1's 14 us, for
// output about a fifth larger (1.7 KB against 1.4 KB), and a frame is made on every key.
constexpr int kFrameLevel = 0;

}  // namespace

std::optional<std::string> gzipFrame(std::string_view frame) {
  metrics::CountFrameCompressed();
  // Deflate never grows data by more than a few bytes per 64 KB stored block; the slack
  // covers the header, the trailer and small inputs.
  std::string out(sizeof kFastHeader + frame.size() + frame.size() / 16 + 1024, '\0');
  std::copy(std::begin(kFastHeader), std::end(kFastHeader), out.begin());
  isal_zstream zs;
  isal_deflate_stateless_init(&zs);
  zs.level = kFrameLevel;  // needs no level buffer
  zs.gzip_flag = IGZIP_GZIP_NO_HDR;  // the body and the CRC-32 and size trailer
  zs.end_of_stream = 1;
  zs.flush = NO_FLUSH;
  zs.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(frame.data()));
  zs.avail_in = static_cast<std::uint32_t>(frame.size());
  zs.next_out = reinterpret_cast<std::uint8_t*>(out.data()) + sizeof kFastHeader;
  zs.avail_out = static_cast<std::uint32_t>(out.size() - sizeof kFastHeader);
  if (isal_deflate_stateless(&zs) != COMP_OK) return Gzip(frame, 1);
  out.resize(sizeof kFastHeader + zs.total_out);
  return out;
}

}  // namespace tirn::web
