/*
 * Closes a finished run by giving it a score, a row on the scoreboard and a text dump.
 * RecordRunEnd drives the rest: ReserveDumpFile claims a file name, the scoreboard row carrying
 * that name is recorded, and RunDumpText then builds the text with the resulting rank.
 * KnownMapText supplies the map at the end of that text. The text builders only read the game
 * state, and file trouble with the dump is logged instead of stopping the scoring.
 */
#include "play/run_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "term/ansi.h"
#include "term/screens.h"
#include "util/logger.h"

namespace tirn {
namespace {

constexpr Int kDumpMessages = 30;

// Pads the name with dots to 19 characters and adds a space, so values start after 20: "Name "
// gets 14 dots. A name of 18 characters or more gets no dots and pushes its value to the right.
std::string label(const std::string& name, const std::string& value) {
  std::string out = name + " ";
  if (out.size() < 19) out.append(19 - out.size(), '.');
  return out + " " + value + "\n";
}

std::string heading(const std::string& title) { return "\n-- " + title + " --\n"; }

// Always UTC, whatever the server's time zone. A result that does not fit the 64-byte buffer comes
// back empty, since strftime then returns 0.
std::string utcText(std::chrono::system_clock::time_point t, const char* format) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  ::gmtime_r(&secs, &parts);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &parts);
  return std::string(buf, n);
}

std::string glyphText(Glyph g) {
  std::string out;
  ansi::AppendUtf8(out, g);
  return out;
}

// Victory is tested first, so a won run never shows a cause of death.
std::string outcome(const GameState& gs) {
  if (gs.IsVictory()) return "Victory: returned with " + gs.Quest.ItemName;
  const std::string cause = gs.DeathCause().empty() ? "the dungeon" : gs.DeathCause();
  return "Killed by " + cause + " on dungeon level " + std::to_string(gs.CurrentDepth());
}

// write may take only part of the text, so the loop goes on from done. An interrupted call is
// retried; any other error, or a write of zero bytes, gives false.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string KnownMapText(const GameState& gs) {
  const Level& lv = gs.CurrentLevel;
  // One string per cell, not one per row, because a glyph can take several bytes in UTF-8 and
  // columns must still be addressed by x.
  std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(lv.Height()));
  auto seen = [&](Int x, Int y) {
    // A Seen grid smaller than the map is allowed: cells beyond it count as unseen.
    return y < static_cast<Int>(lv.Seen.size()) && x < static_cast<Int>(lv.Seen[y].size()) && lv.Seen[y][x];
  };
  for (Int y = 0; y < lv.Height(); ++y) {
    auto& row = cells[static_cast<std::size_t>(y)];
    row.assign(lv.Tiles[y].size(), " ");
    for (Int x = 0; x < static_cast<Int>(lv.Tiles[y].size()); ++x) {
      if (seen(x, y)) row[static_cast<std::size_t>(x)] = glyphText(glyphFor(lv.At(x, y), lv.Depth).Glyph);
    }
  }
  auto put = [&](Position p, const std::string& text) {
    if (lv.InBounds(p.X, p.Y)) cells[static_cast<std::size_t>(p.Y)][static_cast<std::size_t>(p.X)] = text;
  };
  // Drawing order decides what shows in a shared cell: terrain, then items, then monsters, then
  // the player on top.
  for (const PlacedItem& it : lv.Items) {
    if (seen(it.Position.X, it.Position.Y)) put(it.Position, glyphText(it.Item.Glyph));
  }
  for (const Monster& m : lv.Monsters) {
    // Monsters need their cell visible now, whereas an item needs only a cell that was seen at
    // some time.
    if (gs.tileVisible(m.X, m.Y)) put(m.Pos(), glyphText(m.Glyph));
  }
  put(gs.Player.Pos(), "@");
  std::string out;
  for (const auto& row : cells) {
    std::string line;
    for (const std::string& c : row) line += c;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string RunDumpText(const GameState& gs, const std::string& name, Int score, Int rank,
                        std::chrono::system_clock::time_point ended) {
  std::string out;
  out += "Tirn run dump\n=============\n\n";
  out += label("Name", name);
  out += label("Occupation", gs.Occupation.Name);
  // Twenty spaces line this up with the values that label writes.
  if (!gs.OccupationLine.empty()) out += std::string(20, ' ') + gs.OccupationLine + "\n";
  out += label("Quest", gs.Quest.Title + " (recover " + gs.Quest.ItemName + ")");
  out += label("Seed", std::to_string(gs.runSeed) + (gs.seeded ? " (chosen with -seed)" : ""));
  out += label("Turns", std::to_string(gs.Turns()));
  out += label("Depth reached", std::to_string(gs.DeepestDepth()));
  out += label("Outcome", outcome(gs));
  // Ranks start at 1, so the 0 left when no scoreboard is kept reads "(not ranked)".
  out += label("Score", std::to_string(score) +
                            (rank >= 1 ? " (#" + std::to_string(rank) + " in the Hall of Fame)" : " (not ranked)"));
  out += label("Ended", utcText(ended, "%Y-%m-%d %H:%M:%S UTC"));

  out += heading("Final stats");
  const Player& p = gs.Player;
  out += label("Level", std::to_string(p.Level) + " (" + std::to_string(p.Experience) + " XP)");
  out += label("Hit points", std::to_string(p.HitPoints) + "/" + std::to_string(p.MaxHitPoints));
  out += label("Armour class", std::to_string(gs.EffectiveAC()));
  out += label("To-hit bonus", std::to_string(p.BaseToHit));
  out += label("Hunger", gs.HungerStatus());
  out += label("Gold", std::to_string(gs.Gold()));
  out += label("Monsters slain", std::to_string(gs.Kills()));

  out += heading("Equipment");
  // The inventory may be null. Both equipment lines then say "nothing" and the pack reads
  // "(empty)".
  const auto& inv = p.Inventory;
  out += label("Wielding", inv && inv->Weapon ? inv->Weapon->DisplayName() : "nothing");
  out += label("Wearing", inv && inv->Armor ? inv->Armor->DisplayName() : "nothing");

  out += heading("Pack");
  bool any = false;
  if (inv) {
    for (const OrderedSlot& s : inv->OrderedSlots()) {
      const ItemRef& item = inv->Slots[static_cast<std::size_t>(s.Slot)];
      if (!item) continue;
      // Slot 0 is a, slot 2 is c, so the letter follows the slot number and not the place in this
      // list.
      out += std::string(1, static_cast<char>('a' + s.Slot)) + ") " + item->DisplayName() +
             (item->IsEquipped ? " (in use)" : "") + "\n";
      any = true;
    }
  }
  if (!any) out += "(empty)\n";

  out += heading("Last messages");
  const std::vector<std::string> recent = gs.RecentMessages(kDumpMessages);
  for (const std::string& m : recent) out += m + "\n";
  if (recent.empty()) out += "(none)\n";

  out += heading("Kills by monster");
  std::vector<std::pair<std::string, Int>> kills(gs.killsByMonster.begin(), gs.killsByMonster.end());
  // Most kills first. The stable sort leaves monsters with equal counts in the order
  // killsByMonster gave them.
  std::stable_sort(kills.begin(), kills.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [monster, count] : kills) out += label(monster, std::to_string(count));
  if (kills.empty()) out += "(none)\n";

  out += heading("Map of dungeon level " + std::to_string(gs.CurrentDepth()) + ", as known");
  out += KnownMapText(gs);
  return out;
}

std::string ReserveDumpFile(const std::string& dir, const std::string& stem,
                            std::chrono::system_clock::time_point when) {
  // The stem must stay a plain visible file name inside dir: empty, holding a slash or starting
  // with a dot is refused.
  if (stem.empty() || stem.find('/') != std::string::npos || stem[0] == '.') return "";
  const std::string base = stem + "-" + utcText(when, "%Y%m%d-%H%M%S");
  // Tries the bare name, then "-2" up to "-100", and gives up after that.
  for (int n = 1; n <= 100; ++n) {
    const std::string file = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt";
    const std::string path = (std::filesystem::path(dir) / file).string();
    // O_EXCL makes the check and the creation one step, so two runs ending in the same second
    // cannot claim the same file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return file;
    }
    // Only a taken name is worth another number; other errors, such as a missing folder, end the
    // search.
    if (errno != EEXIST) return "";
  }
  return "";
}

RunEnd RecordRunEnd(const GameState& gs, const std::string& name, const std::string& scorePath,
                    const DumpPlace& dumps) {
  RunEnd r;
  r.score = gs.ScoreFor();
  // Taken once, so the time in the file name and the "Ended" line agree.
  const auto ended = std::chrono::system_clock::now();
  if (!dumps.dir.empty()) {
    std::error_code ignored;  // a folder that cannot be made leaves no file to reserve below
    std::filesystem::create_directories(dumps.dir, ignored);
    r.dumpFile = ReserveDumpFile(dumps.dir, dumps.stem, ended);
    if (r.dumpFile.empty()) LogF("run dump for %s not written: no file in %s", name.c_str(), dumps.dir.c_str());
  }
  if (!scorePath.empty()) {
    ScoreEntry row;
    row.name = name;
    row.score = r.score;
    row.depth = gs.DeepestDepth();
    row.won = gs.IsVictory();
    row.cause = gs.DeathCause();
    row.seeded = gs.seeded;
    row.dump = r.dumpFile;
    r.rank = RecordScore(scorePath, row);
    // Loaded after the row is recorded, so the board returned reflects this run.
    r.board = LoadScoreboard(scorePath);
  }
  if (!r.dumpFile.empty()) {
    const std::string path = (std::filesystem::path(dumps.dir) / r.dumpFile).string();
    // Opened without O_CREAT, since the file was already made when its name was reserved.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool ok = fd >= 0 && writeAll(fd, RunDumpText(gs, name, r.score, r.rank, ended));
    if (fd >= 0) ::close(fd);
    if (!ok) LogF("run dump %s not written: %s", path.c_str(), std::strerror(errno));
  }
  return r;
}

}  // namespace tirn
