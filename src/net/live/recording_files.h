#pragma once
// Where the servers keep the recordings of played games, and how their files are named:
// <saveDir>/recordings/<name>/<name>-YYYYMMDD-HHMMSS[-K].ttyrec.gz (telnet) or .webrec.gz
// (web), where <name> is always the sanitised file-name form of the player's name and the
// stamp is the UTC start of the session (-2, -3, ... when that file existed already).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tirn {

enum class RecordingKind { Telnet, Web };

// ".ttyrec.gz" or ".webrec.gz".
const char* RecordingExtension(RecordingKind kind);

// <saveDir>/recordings
std::string RecordingsDir(const std::string& saveDir);
// <saveDir>/recordings/<sanitised name>
std::string PlayerRecordingsDir(const std::string& saveDir, const std::string& name);

// One recording file of a player, as its name tells it.
struct RecordingFile {
  std::string fileName;  // without folder
  std::string path;      // folder and file name
  RecordingKind kind = RecordingKind::Telnet;
  std::string stamp;     // "YYYYMMDD-HHMMSS", UTC
  int copy = 1;          // 1 for the plain name, K for a "-K" suffix
  std::uint64_t bytes = 0;
};

// The file name of a session of `fileStem` (a sanitised name) started at `start`; copy 1
// has no suffix.
std::string RecordingFileName(const std::string& fileStem, RecordingKind kind, std::time_t start, int copy = 1);

// Reads a file name of the player whose sanitised name is `fileStem`; nothing for a name
// that is not one of that player's recordings.
std::optional<RecordingFile> ParseRecordingFileName(const std::string& fileStem, const std::string& fileName);

// The recordings of a player (any spelling of the name that sanitises alike), oldest first
// (by start stamp, then copy number). Regular files only; empty when there is no folder.
std::vector<RecordingFile> ListRecordings(const std::string& saveDir, const std::string& name);

// Removes the oldest recordings of a player until at most `keep` are left; returns how many
// were removed.
std::size_t PruneRecordings(const std::string& saveDir, const std::string& name, std::size_t keep);

}  // namespace tirn
