#pragma once
// The Hall of Fame: the best 15 finished runs, kept as a JSON list best first.
#include <string>
#include <vector>

#include "game/world/types.h"

namespace tirn {

struct ScoreEntry {
  std::string name;
  Int score = 0;
  Int depth = 0;
  bool won = false;
  std::string cause;
  // Later keys, written only when set so that readers that do not know them see the same
  // row: the run was played on a seed the player chose; the file name of its run dump.
  bool seeded = false;
  std::string dump;
  bool operator==(const ScoreEntry&) const = default;
};

struct ScoreParams {
  Int Depth = 0;
  Int Kills = 0;
  Int XP = 0;
  Int Gold = 0;
  bool Won = false;
};

inline constexpr std::size_t kScoreboardRows = 15;

// Gold + 1000 x depth + 10 x XP + 50 x kills, + 10000 for a win.
Int Score(const ScoreParams& p);

// Stable sort, highest score first: rows of equal score keep their order.
void sortBoard(std::vector<ScoreEntry>& board);

// Every row of the board at path, best first; empty when the file is missing or unreadable.
std::vector<ScoreEntry> LoadScoreboard(const std::string& path);

// Adds a finished run and rewrites the board (best 15 rows). Returns the 1-based place of
// the new row, 0 when it did not make the cut or the board could not be written. Safe to
// call from several threads and several processes sharing one board file.
Int RecordScore(const std::string& path, const std::string& name, Int score, Int depth, bool won,
                const std::string& cause);

// The same for a whole row (with its later keys).
Int RecordScore(const std::string& path, const ScoreEntry& row);

// The board as written to its file: two-space indented JSON, no final line break.
std::string EncodeScoreboard(const std::vector<ScoreEntry>& board);

// ".tirn-scores.json" in the home directory (the bare name when there is no home directory).
std::string DefaultScoreboardPath();

}  // namespace tirn
