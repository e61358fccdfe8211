#include "game/files/scoreboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "game/world/game_state.h"
#include "game/files/json_file.h"
#include "util/files.h"
#include "util/logger.h"

namespace tirn {

namespace {

// Boards are tiny (15 rows); anything near this size is not a board.
constexpr std::size_t kMaxBoardBytes = 1u << 20;

struct BoardRead {
  std::vector<ScoreEntry> rows;
  bool exists = false;   // a file was there
  bool decoded = false;  // and it held a list of rows
};

Int intField(const nlohmann::json* v, bool& ok) {
  if (v == nullptr || v->is_null()) return 0;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<Int>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<Int>(v->get<std::uint64_t>());
  }
  ok = false;
  return 0;
}

std::string stringField(const nlohmann::json* v, bool& ok) {
  if (v == nullptr || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  ok = false;
  return "";
}

bool boolField(const nlohmann::json* v, bool& ok) {
  if (v == nullptr || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  ok = false;
  return false;
}

BoardRead readBoard(const std::string& path) {
  BoardRead b;
  FileRead f = readWholeFile(path, kMaxBoardBytes);
  b.exists = !f.missing;
  if (!f.bytes) return b;
  nlohmann::json doc = nlohmann::json::parse(*f.bytes, nullptr, false);
  if (doc.is_discarded()) return b;
  if (doc.is_null()) {  // "null" is how an empty board may be written
    b.decoded = true;
    return b;
  }
  if (!doc.is_array()) return b;
  bool ok = true;
  for (const auto& row : doc) {
    if (row.is_null()) {
      b.rows.emplace_back();
      continue;
    }
    if (!row.is_object()) return b;
    ScoreEntry e;
    e.name = stringField(findKey(row, "name"), ok);
    e.score = intField(findKey(row, "score"), ok);
    e.depth = intField(findKey(row, "depth"), ok);
    e.won = boolField(findKey(row, "won"), ok);
    e.cause = stringField(findKey(row, "cause"), ok);
    e.seeded = boolField(findKey(row, "seeded"), ok);
    e.dump = stringField(findKey(row, "dump"), ok);
    if (!ok) return BoardRead{{}, true, false};
    b.rows.push_back(std::move(e));
  }
  b.decoded = true;
  sortBoard(b.rows);
  return b;
}

// One mutex per board path, so that threads of this process take turns on a board; the
// file lock then does the same between processes.
std::mutex& boardMutex(const std::string& path) {
  static std::mutex tableMutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::error_code ec;
  std::string key = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) key = path;
  std::lock_guard<std::mutex> lock(tableMutex);
  auto& slot = table[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// Writes the board through a temporary file of its own (unique, so that no other writer can
// interleave into it), flushed to disk before it replaces the board.
bool writeBoard(const std::string& path, const std::string& bytes) {
  std::string err = replaceFileViaTemp(path, bytes, 0644);
  if (!err.empty()) {
    LogF("scoreboard %s not written: %s", path.c_str(), err.c_str());
    return false;
  }
  return true;
}

}  // namespace

Int Score(const ScoreParams& p) {
  return p.Gold + 1000 * p.Depth + 10 * p.XP + 50 * p.Kills + (p.Won ? 10000 : 0);
}

Int GameState::ScoreFor() const {
  ScoreParams p;
  p.Depth = std::max(deepestDepth, CurrentLevel.Depth);
  p.Kills = kills;
  p.XP = Player.Experience;
  p.Gold = Player.Inventory ? Player.Inventory->Gold : 0;
  p.Won = won;
  return Score(p);
}

void sortBoard(std::vector<ScoreEntry>& board) {
  std::stable_sort(board.begin(), board.end(),
                   [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; });
}

std::vector<ScoreEntry> LoadScoreboard(const std::string& path) { return readBoard(path).rows; }

std::string EncodeScoreboard(const std::vector<ScoreEntry>& board) {
  OrderedJSON list = OrderedJSON::array();
  for (const ScoreEntry& e : board) {
    OrderedJSON o;
    o["name"] = e.name;
    o["score"] = e.score;
    o["depth"] = e.depth;
    o["won"] = e.won;
    o["cause"] = e.cause;
    if (e.seeded) o["seeded"] = true;
    if (!e.dump.empty()) o["dump"] = e.dump;
    list.push_back(std::move(o));
  }
  return dumpJSON(list, 2);
}

Int RecordScore(const std::string& path, const std::string& name, Int score, Int depth, bool won,
                const std::string& cause) {
  ScoreEntry row;
  row.name = name;
  row.score = score;
  row.depth = depth;
  row.won = won;
  row.cause = cause;
  return RecordScore(path, row);
}

Int RecordScore(const std::string& path, const ScoreEntry& row) {
  const Int score = row.score;
  std::lock_guard<std::mutex> threadLock(boardMutex(path));

  // A folder that cannot be made shows up as the lock or the write failing below.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  SidecarLock fileLock(path, 0644);

  BoardRead board = readBoard(path);
  if (board.exists && !board.decoded) {
    // Keep a board we cannot read for a person to look at rather than writing over it.
    std::string aside = moveAside(path);
    LogF("scoreboard %s does not load; moved it to %s", path.c_str(),
         aside.empty() ? "(could not move it)" : aside.c_str());
    if (aside.empty()) return 0;
  }

  std::vector<ScoreEntry> rows = std::move(board.rows);
  const std::size_t rowsBefore = rows.size();
  rows.push_back(row);
  // Everything already on the board stays above the new row when scores tie, so the new row
  // lands below every older row of its score: its place is the count of rows scoring at
  // least as much.
  std::size_t place = 0;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].score >= score) ++place;
  }
  // A run that misses the cut of a board already holding no more than its rows leaves the
  // board as it is: nothing to write, and no flush to the disk. On a busy server that is most
  // runs once the board has filled.
  if (place >= kScoreboardRows && board.decoded && rowsBefore <= kScoreboardRows) return 0;
  sortBoard(rows);
  if (rows.size() > kScoreboardRows) rows.resize(kScoreboardRows);

  if (!writeBoard(path, EncodeScoreboard(rows))) return 0;
  return place < kScoreboardRows ? static_cast<Int>(place) + 1 : 0;
}

std::string DefaultScoreboardPath() { return inHomeDirectory(".tirn-scores.json"); }

}  // namespace tirn
