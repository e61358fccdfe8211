/*
 * Turns a path and its stat data into an MD5 string, going to the disk only when the cache has no
 * entry for that path, time and size. fileMD5 passes each request to one shared cache, which
 * builds a key, looks it up under the lock, hashes unlocked on a miss and locks again to store.
 */
#include "net/web/files/file_checksums.h"

#include "net/web/files/md5_hex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace tirn::web {
namespace {

// Owns one descriptor and closes it on every return path; copying is barred because two owners
// would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string hashFileMD5(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return "";
  Md5Hex digest;
  static constexpr std::size_t kChunk = 256 * 1024;
  auto buf = std::make_unique<unsigned char[]>(kChunk);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.get(), kChunk);
    if (n < 0) {
      // A signal interrupted the read before any bytes arrived, so the digest is still in step and
      // the read can be repeated.
      if (errno == EINTR) continue;
      return "";
    }
    if (n == 0) break;
    digest.Update(buf.get(), static_cast<std::size_t>(n));
  }
  return digest.Finish();
}

std::string ChecksumCache::Key(const std::string& path, const struct stat& info) {
  // Widened to 64 bits before multiplying: 5 s and 7 ns give 5000000007, and with 42 bytes "a.zip"
  // gets the key "a.zip|5000000007|42".
  const std::int64_t mtimeNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return path + "|" + std::to_string(mtimeNs) + "|" + std::to_string(static_cast<std::int64_t>(info.st_size));
}

std::string ChecksumCache::Digest(const std::string& path, const struct stat& info) {
  const std::string key = Key(path, info);
  {
    std::lock_guard lock(mu_);
    if (auto it = digests_.find(key); it != digests_.end()) return it->second;
  }
  std::string digest = hashFileMD5(path);
  // Even an empty file has a 32-digit digest, so "" can only mean failure; leaving it unstored
  // lets the next call try again.
  if (digest.empty()) return digest;
  std::lock_guard lock(mu_);
  digests_[key] = digest;
  return digest;
}

std::size_t ChecksumCache::Size() {
  std::lock_guard lock(mu_);
  return digests_.size();
}

std::string fileMD5(const std::string& path, const struct stat& info) {
  static ChecksumCache cache;
  return cache.Digest(path, info);
}

}  // namespace tirn::web
