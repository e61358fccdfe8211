/*
 * Builds the names of recording files, reads them back and uses them to list or prune a player's
 * recordings. The name alone carries the start time, copy number and kind, so ordering the files
 * needs no look at their contents or modification times. RecordingFileName and
 * ParseRecordingFileName must agree on the format: a file the parser refuses is neither listed nor
 * ever pruned.
 */
#include "net/live/recording_files.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "net/live/player_files.h"

namespace tirn {
namespace {

namespace fs = std::filesystem;

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

const char* RecordingExtension(RecordingKind kind) {
  return kind == RecordingKind::Web ? ".webrec.gz" : ".ttyrec.gz";
}

std::string RecordingsDir(const std::string& saveDir) { return (fs::path(saveDir) / "recordings").string(); }

std::string PlayerRecordingsDir(const std::string& saveDir, const std::string& name) {
  return (fs::path(RecordingsDir(saveDir)) / sanitizeName(name)).string();
}

std::string RecordingFileName(const std::string& fileStem, RecordingKind kind, std::time_t start, int copy) {
  std::tm utc{};
  // UTC and fixed-width fields make stamps sort by time when compared as plain text.
  gmtime_r(&start, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string out = fileStem + "-" + stamp;
  if (copy > 1) out += "-" + std::to_string(copy);
  return out + RecordingExtension(kind);
}

std::optional<RecordingFile> ParseRecordingFileName(const std::string& fileStem, const std::string& fileName) {
  RecordingFile f;
  std::string_view rest = fileName;
  // A matching prefix is not yet proof: for the stem "ab", the file of a player "ab-c" passes here
  // too, but its rest starts with "c-" and fails the digit check below.
  if (rest.size() <= fileStem.size() + 1 || rest.substr(0, fileStem.size()) != fileStem || rest[fileStem.size()] != '-') {
    return std::nullopt;
  }
  rest.remove_prefix(fileStem.size() + 1);
  if (endsWith(rest, RecordingExtension(RecordingKind::Telnet))) {
    f.kind = RecordingKind::Telnet;
  } else if (endsWith(rest, RecordingExtension(RecordingKind::Web))) {
    f.kind = RecordingKind::Web;
  } else {
    return std::nullopt;
  }
  rest.remove_suffix(std::string_view(RecordingExtension(f.kind)).size());
  // "YYYYMMDD-HHMMSS" and perhaps "-K".
  if (rest.size() < 15 || !allDigits(rest.substr(0, 8)) || rest[8] != '-' || !allDigits(rest.substr(9, 6))) {
    return std::nullopt;
  }
  f.stamp = std::string(rest.substr(0, 15));
  rest.remove_prefix(15);
  if (!rest.empty()) {
    // The tests run in this order so that a bare "-" stops at allDigits before rest[1] is read. At
    // most five digits pass, so stoi can't overflow, and a leading zero is refused to leave one
    // spelling per number.
    if (rest[0] != '-' || !allDigits(rest.substr(1)) || rest.size() > 6 || rest[1] == '0') return std::nullopt;
    f.copy = std::stoi(std::string(rest.substr(1)));
    // Copy 1 is written without a suffix, so "-1" is not a name this code makes.
    if (f.copy < 2) return std::nullopt;
  }
  f.fileName = fileName;
  return f;
}

namespace {

// The recordings of a name, oldest first; their sizes only when asked (a stat per file).
std::vector<RecordingFile> ScanRecordings(const std::string& saveDir, const std::string& name, bool withSizes) {
  std::vector<RecordingFile> out;
  const std::string stem = sanitizeName(name);
  const fs::path dir = PlayerRecordingsDir(saveDir, name);
  std::error_code ec;
  // A missing folder sets ec, the loop never runs and the list comes back empty; an error midway
  // ends the scan with what was found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    // Symbolic links are not followed: only regular files of the folder count.
    if (!it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
    std::optional<RecordingFile> f = ParseRecordingFileName(stem, it->path().filename().string());
    if (!f) continue;
    f->path = it->path().string();
    if (withSizes) {
      std::error_code sizeEc;
      std::uintmax_t size = it->file_size(sizeEc);
      f->bytes = sizeEc ? 0 : static_cast<std::uint64_t>(size);
    }
    out.push_back(std::move(*f));
  }
  // Copy numbers compare as numbers, so "-10" comes after "-2", which plain text order would
  // reverse. The file name settles a telnet and a web file of the same second.
  std::sort(out.begin(), out.end(), [](const RecordingFile& a, const RecordingFile& b) {
    if (a.stamp != b.stamp) return a.stamp < b.stamp;
    if (a.copy != b.copy) return a.copy < b.copy;
    return a.fileName < b.fileName;
  });
  return out;
}

}  // namespace

std::vector<RecordingFile> ListRecordings(const std::string& saveDir, const std::string& name) {
  return ScanRecordings(saveDir, name, /*withSizes=*/true);
}

std::size_t PruneRecordings(const std::string& saveDir, const std::string& name, std::size_t keep) {
  // Every new recording prunes: names are all it needs.
  std::vector<RecordingFile> files = ScanRecordings(saveDir, name, /*withSizes=*/false);
  std::size_t removed = 0;
  // Adding keep to i avoids an unsigned subtraction that would wrap when there are fewer files
  // than keep. With 23 files and keep 20, the files at 0, 1 and 2 go.
  for (std::size_t i = 0; i + keep < files.size(); ++i) {
    std::error_code ec;
    // A file that can't be removed is not counted, and the loop carries on with the next.
    if (fs::remove(files[i].path, ec)) ++removed;
  }
  return removed;
}

}  // namespace tirn
