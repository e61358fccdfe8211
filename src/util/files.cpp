#include "util/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace tirn {

std::string errnoText(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

FileRead readWholeFile(const std::string& path, std::size_t maxBytes) {
  FileRead r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.missing = errno == ENOENT;
    r.error = errnoText("open", path, errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = errnoText("stat", path, errno);
    ::close(fd);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.error = "read " + path + ": not a regular file";
    ::close(fd);
    return r;
  }
  if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    r.error = "read " + path + ": file too large (" + std::to_string(st.st_size) + " bytes)";
    ::close(fd);
    return r;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = errnoText("read", path, errno);
      ::close(fd);
      return r;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    // The file may grow after fstat; the cap still holds.
    if (bytes.size() > maxBytes) {
      r.error = "read " + path + ": file too large";
      ::close(fd);
      return r;
    }
  }
  ::close(fd);
  r.bytes = std::move(bytes);
  return r;
}

namespace {

// Writes the pieces one after another, a few system calls for all of them; a short write
// carries on where it stopped.
std::string writeAll(int fd, const std::string& path, std::span<const std::string_view> pieces) {
  constexpr std::size_t kBatch = 64;  // well under IOV_MAX
  std::array<iovec, kBatch> iov{};
  std::size_t next = 0;    // first piece not yet wholly written
  std::size_t offset = 0;  // bytes of pieces[next] already written
  while (next < pieces.size()) {
    std::size_t n = 0;
    for (std::size_t i = next; i < pieces.size() && n < kBatch; ++i) {
      std::string_view piece = i == next ? pieces[i].substr(offset) : pieces[i];
      if (piece.empty()) continue;
      iov[n++] = {const_cast<char*>(piece.data()), piece.size()};
    }
    if (n == 0) break;
    ssize_t written = ::writev(fd, iov.data(), static_cast<int>(n));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errnoText("write", path, errno);
    }
    auto left = static_cast<std::size_t>(written);
    while (next < pieces.size() && left >= pieces[next].size() - offset) {
      left -= pieces[next].size() - offset;
      offset = 0;
      ++next;
    }
    offset += left;
  }
  return "";
}

std::atomic<std::uint64_t> syncedWrites{0};

std::string parentDirectory(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes the folder holding path, so that a rename or removal in it survives a power cut.
void syncParentDirectory(const std::string& path) {
  std::string dir = parentDirectory(path);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  syncedWrites.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::uint64_t SyncedFileWrites() { return syncedWrites.load(std::memory_order_relaxed); }

std::string replaceFile(const std::string& path, const std::string& tmpPath, std::string_view bytes,
                        unsigned mode, bool durable) {
  return replaceFile(path, tmpPath, std::span<const std::string_view>(&bytes, 1), mode, durable);
}

std::string replaceFile(const std::string& path, const std::string& tmpPath,
                        std::span<const std::string_view> pieces, unsigned mode, bool durable) {
  int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errnoText("open", tmpPath, errno);
  // An older temporary file keeps its permissions through O_CREAT; set them again.
  if (::fchmod(fd, mode) != 0) {
    std::string err = errnoText("chmod", tmpPath, errno);
    ::close(fd);
    return err;
  }
  std::string err = writeAll(fd, tmpPath, pieces);
  // The data (and the size) must be on the disk before the rename can point the name at it;
  // the file's times may follow later.
  if (err.empty() && durable && ::fdatasync(fd) != 0) err = errnoText("sync", tmpPath, errno);
  if (::close(fd) != 0 && err.empty()) err = errnoText("close", tmpPath, errno);
  if (!err.empty()) return err;
  if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
    return "rename " + tmpPath + " " + path + ": " + std::strerror(errno);
  }
  // The rename itself is only on disk once the directory is.
  if (durable) syncParentDirectory(path);
  return "";
}

std::string removeFileDurably(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? "" : errnoText("remove", path, errno);
  syncParentDirectory(path);
  return "";
}

std::string replaceFileKeepingSpare(const std::string& path, const std::string& sparePath, std::string_view bytes,
                                    unsigned mode, bool syncFolder) {
  return replaceFileKeepingSpare(path, sparePath, std::span<const std::string_view>(&bytes, 1), mode, syncFolder);
}

std::string replaceFileKeepingSpare(const std::string& path, const std::string& sparePath,
                                    std::span<const std::string_view> pieces, unsigned mode, bool syncFolder) {
  const std::string fresh = FreshFilePath(path);
  std::string err = writeFreshFile(fresh, pieces, mode, /*sync=*/true);
  if (err.empty()) err = installFreshFile(fresh, path, sparePath, syncFolder);
  return err;
}

std::string FreshFilePath(const std::string& path) { return path + ".new"; }

std::string writeFreshFile(const std::string& fresh, std::span<const std::string_view> pieces, unsigned mode,
                           bool sync) {
  // A file left under the fresh name (by a crash between the swap and the rename in
  // installFreshFile) may be an old save someone still reads: it is replaced by a new
  // file, never written over.
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0 && errno == EEXIST && ::unlink(fresh.c_str()) == 0) {
    fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  }
  if (fd < 0) return errnoText("create", fresh, errno);
  std::string err = writeAll(fd, fresh, pieces);
  // The bytes must be on the disk before a name that loads is pointed at them: a file whose
  // blocks were never written reads back empty after a power cut. Unsynced, the write-back
  // is at least started, so that a sync soon after finds less to wait for.
  if (err.empty()) {
    if (sync) {
      if (::fdatasync(fd) != 0) err = errnoText("sync", fresh, errno);
    } else {
      ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }
  if (::close(fd) != 0 && err.empty()) err = errnoText("close", fresh, errno);
  if (!err.empty()) ::unlink(fresh.c_str());  // a full disk gets its space back
  return err;
}

std::string syncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoText("open", path, errno);
  std::string err;
  if (::fdatasync(fd) != 0) err = errnoText("sync", path, errno);
  ::close(fd);
  return err;
}

std::string installFreshFile(const std::string& fresh, const std::string& path, const std::string& sparePath,
                             bool syncFolder) {
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    // The old save now goes by the fresh name; it becomes the spare. Should this rename fail,
    // the save is in place all the same and the next save replaces the leftover.
    ::rename(fresh.c_str(), sparePath.c_str());
  } else {
    const int swapErr = errno;
    // No save yet (ENOENT), or a file system that cannot swap names: the old save, if any,
    // is linked as the spare first, so that path names a whole file at every moment.
    if (swapErr != ENOENT) {
      ::unlink(sparePath.c_str());
      ::link(path.c_str(), sparePath.c_str());
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
      std::string err = "rename " + fresh + " " + path + ": " + std::strerror(errno);
      ::unlink(fresh.c_str());
      return err;
    }
  }
  if (syncFolder) syncParentDirectory(path);
  return "";
}

std::string replaceFileViaTemp(const std::string& path, std::string_view bytes, unsigned mode) {
  std::string tmpl = path + ".tmp.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return errnoText("create", tmpl, errno);
  ::close(fd);
  std::string tmpPath(name.data());
  std::string err = replaceFile(path, tmpPath, bytes, mode, true);
  if (!err.empty()) ::unlink(tmpPath.c_str());
  return err;
}

SidecarLock::SidecarLock(const std::string& path, unsigned mode) {
  fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

SidecarLock::~SidecarLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::string writeFileInPlace(const std::string& path, std::string_view bytes, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errnoText("open", path, errno);
  std::string err = writeAll(fd, path, std::span<const std::string_view>(&bytes, 1));
  if (::close(fd) != 0 && err.empty()) err = errnoText("close", path, errno);
  return err;
}

std::string moveAside(const std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = path + ".bad." + stamp;
  for (int i = 0; i < 1000; ++i) {
    std::string target = i == 0 ? base : base + "-" + std::to_string(i);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) continue;  // never replace an earlier bad copy
    if (::rename(path.c_str(), target.c_str()) == 0) return target;
    return "";
  }
  return "";
}

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  return "";
}

std::string inHomeDirectory(const std::string& name) {
  std::string home = homeDirectory();
  if (home.empty()) return name;
  if (home.back() == '/') return home + name;
  return home + "/" + name;
}

}  // namespace tirn
