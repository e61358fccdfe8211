#pragma once
// MD5 checksums of downloadable files, cached by path, modification time and size, so that
// a page listing large build artifacts hashes each one once until it changes.
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

namespace tirn::web {

// The MD5 of a whole file as 32 lower-case hex digits, read in chunks; "" when the file
// cannot be opened or read. Symbolic links are not followed.
std::string hashFileMD5(const std::string& path);

// Thread-safe. The lock is held only to look a digest up and to store one, never while a
// file is hashed; two callers may hash the same new file at once and store the same value.
class ChecksumCache {
 public:
  // The digest of the file at `path` whose lstat/stat information is `info`. A file with a
  // new modification time or size is hashed again; a file that cannot be read gives "" and
  // nothing is stored.
  std::string Digest(const std::string& path, const struct stat& info);

  // Entries stored so far (none is ever removed).
  std::size_t Size();

  // The cache key: "path|mtime in ns since 1970|size in bytes".
  static std::string Key(const std::string& path, const struct stat& info);

 private:
  std::mutex mu_;
  std::map<std::string, std::string> digests_;
};

// The digest through the process-wide cache shared by every request.
std::string fileMD5(const std::string& path, const struct stat& info);

}  // namespace tirn::web
