#pragma once
// Whole files on disk: reads with a size cap, replacement by rename (durable when asked), the
// save's replacement that keeps the previous version as a spare, a lock shared between
// processes, the home folder, and error texts in one form. All paths are plain strings; every
// function reports failure as text ("" for success) rather than throwing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tirn {

struct FileRead {
  std::optional<std::string> bytes;
  std::string error;   // set when bytes is empty
  bool missing = false;  // the file does not exist
};

// Reads a whole regular file of at most maxBytes bytes.
FileRead readWholeFile(const std::string& path, std::size_t maxBytes);

// Writes bytes to `tmpPath` (created with `mode`, truncated) and renames it over `path`.
// With `durable` the file is flushed to the disk before the rename and the directory after.
// Returns "" or the error; on error the old file at path is untouched.
std::string replaceFile(const std::string& path, const std::string& tmpPath, std::string_view bytes,
                        unsigned mode, bool durable);
// The same, for a file whose bytes are the pieces one after another (written without joining).
std::string replaceFile(const std::string& path, const std::string& tmpPath,
                        std::span<const std::string_view> pieces, unsigned mode, bool durable);

// Replaces path's bytes while keeping its previous version as a spare at `sparePath`: the
// bytes go to a fresh file (path + ".new"), which is flushed to the disk and then swapped
// with the file under path's name in one step; the file that held the save is then renamed
// to the spare (dropping the spare before it). So the file under path's name is always a
// whole file that is never written again: a reader holding it open keeps reading one
// version, and after a power cut it holds either the old bytes or the new ones, and the
// spare the version before. With `syncFolder` the renames are flushed too, so that the new
// version is the one found after a power cut. Returns "" or the error; on error path and
// the spare are untouched and no fresh file is left behind.
std::string replaceFileKeepingSpare(const std::string& path, const std::string& sparePath,
                                    std::span<const std::string_view> pieces, unsigned mode, bool syncFolder);
std::string replaceFileKeepingSpare(const std::string& path, const std::string& sparePath, std::string_view bytes,
                                    unsigned mode, bool syncFolder);

// replaceFileKeepingSpare in steps, for a writer that waits for the disk once for many
// files (write them all, sync them all, then install them all):
// The fresh file beside path: path + ".new".
std::string FreshFilePath(const std::string& path);
// Writes a new file at `fresh` (one left there is replaced, not written over); with `sync`
// flushed to the disk, without it its write-back only started. On error nothing is left.
std::string writeFreshFile(const std::string& fresh, std::span<const std::string_view> pieces, unsigned mode,
                           bool sync);
// Flushes a file's bytes to the disk. Returns "" or the error.
std::string syncFile(const std::string& path);
// Puts the (synced) fresh file under path's name and the file that was there at sparePath,
// as replaceFileKeepingSpare does. Returns "" or the error; on error nothing is left at fresh.
std::string installFreshFile(const std::string& fresh, const std::string& path, const std::string& sparePath,
                             bool syncFolder);

// Removes path (a missing file is no error) and flushes its folder, so that the removal
// survives a power cut. Returns "" or the error.
std::string removeFileDurably(const std::string& path);

// How many durable replacements and removals have completed in this process (statistics;
// tests use it to see which saves reach the disk).
std::uint64_t SyncedFileWrites();

// Like replaceFile, through a temporary file of its own beside path (unique, so that no
// other writer can interleave into it), flushed to disk before the rename.
std::string replaceFileViaTemp(const std::string& path, std::string_view bytes, unsigned mode);

// An exclusive advisory lock on a file beside `path` (path + ".lock", created with `mode`),
// shared by every process that uses the same path; a file that is replaced by rename cannot
// hold a lock of its own. Held until the object goes away.
class SidecarLock {
 public:
  SidecarLock(const std::string& path, unsigned mode);
  ~SidecarLock();
  SidecarLock(const SidecarLock&) = delete;
  SidecarLock& operator=(const SidecarLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes bytes straight to path (created with `mode`, truncated). Returns "" or the error.
std::string writeFileInPlace(const std::string& path, std::string_view bytes, unsigned mode);

// Renames a file that failed to load to path + ".bad." + a local time stamp (with a counter
// when that name is taken). Returns the new name, or "" when the rename failed.
std::string moveAside(const std::string& path);

// The user's home directory, or "" when it cannot be determined.
std::string homeDirectory();

// name inside the home directory, or the bare name when there is no home directory.
std::string inHomeDirectory(const std::string& name);

// errno as text, in the form "open /x: No such file or directory".
std::string errnoText(const char* op, const std::string& path, int err);

}  // namespace tirn
