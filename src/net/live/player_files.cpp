/*
 * Maps a typed player name to paths in the save directory. Both per-player paths go through
 * sanitizeName, so a player's save and preferences share one stem. The functions only build
 * strings and do not touch the disk.
 */
#include "net/live/player_files.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string_view>

namespace tirn {
namespace {

namespace fs = std::filesystem;

// Stems of the files the server keeps in the save directory beside the players' saves.
constexpr std::array<std::string_view, 1> kServerFileStems = {"scores"};

bool isServerFileStem(std::string_view stem) {
  for (std::string_view reserved : kServerFileStems) {
    if (stem == reserved) return true;
  }
  return false;
}

}  // namespace

std::string plainNameForm(const std::string& name) {
  std::string out;
  for (char ch : name) {
    // The limit counts characters kept, not characters typed: "Al ice!" becomes "alice", and
    // dropped ones use up no room.
    if (out.size() == kMaxNameLength) break;
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') out.push_back(static_cast<char>(c));
  }
  return out;
}

// Expects the output of plainNameForm; a raw "Scores" would not match.
bool isServerFileName(const std::string& plainForm) { return isServerFileStem(plainForm); }

std::string sanitizeName(const std::string& name) {
  std::string out = plainNameForm(name);
  if (out.empty()) out = "player-" + std::to_string(::getpid());
  // "Scores" ends up as "scores.player", so its save is scores.player.json and not the
  // scoreboard's scores.json.
  if (isServerFileStem(out)) out += ".player";
  return out;
}

std::string PlayerSavePath(const std::string& saveDir, const std::string& name) {
  return (fs::path(saveDir) / (sanitizeName(name) + ".json")).string();
}

std::string MorgueDir(const std::string& saveDir) { return (fs::path(saveDir) / "morgue").string(); }

// A plain form has no dot, so the ".prefs" part cannot make this path equal another player's save.
std::string PlayerPrefsPath(const std::string& saveDir, const std::string& name) {
  return (fs::path(saveDir) / (sanitizeName(name) + ".prefs.json")).string();
}

std::string ScoreboardPath(const std::string& saveDir) { return (fs::path(saveDir) / "scores.json").string(); }

}  // namespace tirn
