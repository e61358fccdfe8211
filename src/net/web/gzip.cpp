#include "net/web/gzip.h"

#include <zlib.h>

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

}  // namespace tirn::web
