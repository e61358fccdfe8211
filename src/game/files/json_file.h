#pragma once
// Shared plumbing of the files a run leaves on disk (save, scoreboard, preferences): JSON text
// in the house format, case-blind key look-up, whole-file reads and replace-by-rename writes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tirn {

using OrderedJSON = nlohmann::ordered_json;

// JSON text with "<", ">" and "&" written as \u003c, \u003e and \u0026 so that it can be
// dropped into a web page unchanged. indent < 0 means compact. Invalid UTF-8 in strings is
// replaced, never thrown on.
std::string dumpJSON(const OrderedJSON& value, int indent = -1);

// A compact JSON text written straight into a string, for documents too large to build as a
// tree first (a save holds tens of thousands of cells). Same text as dumpJSON would give:
// control characters as \u00XX, "<", ">" and "&" escaped, invalid UTF-8 replaced by U+FFFD.
class JSONWriter {
 public:
  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(std::string_view k);  // the next value belongs to this key
  void value(std::int64_t v);
  void value(std::uint64_t v);
  void value(bool v);
  void value(std::string_view v);
  void value(const char* v) { value(std::string_view(v)); }
  void value(const std::string& v) { value(std::string_view(v)); }
  void value(double v);  // shortest text that reads back the same; whole numbers without ".0"
  void null();
  // A value that is already JSON text (the caller vouches for it): hot loops pre-encode.
  void raw(std::string_view json);
  // Like raw, without copying: the text is referred to where it stands and must outlive
  // every use of pieces(). For large texts kept from an earlier document.
  void splice(std::string_view json);
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  // The whole text, spliced texts copied in.
  std::string take();
  // The text as pieces in order, views into the writer and the spliced texts (no copy);
  // valid until the writer is changed.
  std::vector<std::string_view> pieces() const;

 private:
  void separate();
  void open(char c);
  void close(char c);
  void quoted(std::string_view s);

  std::string out_;
  std::vector<std::pair<std::size_t, std::string_view>> splices_;  // (place in out_, text)
  std::string first_;  // per open container: 1 while no member is written yet
  bool afterKey_ = false;
};

// Whether a and b are equal once ASCII letters are folded to one case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The member of an object whose key equals `key` ignoring ASCII case (an exact match wins);
// null when obj is not an object or has no such key.
const nlohmann::json* findKey(const nlohmann::json& obj, std::string_view key);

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

// Creates a folder and its missing parents with `mode` (less the umask); existing folders
// are left as they are. Returns "" or the error.
std::string makeDirectories(const std::string& dir, unsigned mode);

// The user's home directory, or "" when it cannot be determined.
std::string homeDirectory();

// name inside the home directory, or the bare name when there is no home directory.
std::string inHomeDirectory(const std::string& name);

// errno as text, in the form "open /x: No such file or directory".
std::string errnoText(const char* op, const std::string& path, int err);

}  // namespace tirn
