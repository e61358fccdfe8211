#pragma once
// The end of a run: its row on the Hall of Fame and its dump, a plain-text account of the
// run (who, how it ended, what was carried, the last messages, the kills and the map) kept
// in a folder of dumps for players to read and share.
#include <chrono>
#include <string>
#include <vector>

#include "game/files/scoreboard.h"
#include "game/world/game_state.h"

namespace tirn {

// Where a front end keeps dumps: the folder, and the player's name as a file name (already
// sanitised by the caller). An empty folder writes no dumps.
struct DumpPlace {
  std::string dir;
  std::string stem;
};

// The dump of a finished run. rank is its place on the Hall of Fame, 0 when it made none.
std::string RunDumpText(const GameState& gs, const std::string& name, Int score, Int rank,
                        std::chrono::system_clock::time_point ended);

// The ASCII map of the current level as the player knew it: the cells seen, the items lying
// on them, the monsters in sight, and '@'. Rows are trimmed of trailing blanks.
std::string KnownMapText(const GameState& gs);

// Creates a new empty file <dir>/<stem>-<YYYYMMDD-HHMMSS>.txt (a "-2", "-3" ... before ".txt"
// when that name is taken) and returns its file name; "" when none could be made.
std::string ReserveDumpFile(const std::string& dir, const std::string& stem,
                            std::chrono::system_clock::time_point when);

struct RunEnd {
  Int score = 0;
  Int rank = 0;
  std::vector<ScoreEntry> board;
  std::string dumpFile;  // the dump's file name in the dump folder; "" when none was written
};

// Records a finished run: the dump's name is reserved first so the Hall of Fame row can
// name it, then the row is added (when scorePath is set), then the dump is written with the
// row's place. A dump that cannot be written is logged and the run is still scored.
RunEnd RecordRunEnd(const GameState& gs, const std::string& name, const std::string& scorePath,
                    const DumpPlace& dumps);

}  // namespace tirn
