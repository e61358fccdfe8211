#pragma once
// Small hand-drawn games and scripted key input for the play-loop tests.
//   '#' wall  '.' floor  '~' lava  '_' altar  '>' '<' stairs  '@' the player on floor
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/world/game_state.h"
#include "play/session.h"
#include "term/keys.h"
#include "util/writer.h"

namespace tirn::play_test {

inline GameState gameOn(const std::vector<std::string>& rows, std::uint64_t seed = 7) {
  GameState g;
  Level& lv = g.CurrentLevel;
  lv.Depth = 1;
  lv.Name = "Test Hall";
  for (Int y = 0; y < static_cast<Int>(rows.size()); ++y) {
    std::vector<Tile> row;
    for (Int x = 0; x < static_cast<Int>(rows[y].size()); ++x) {
      char c = rows[y][x];
      std::uint8_t t = c == '#' ? WALL : c == '~' ? LAVA : c == '_' ? ALTAR : c == '>' ? STAIR_DOWN
                     : c == '<' ? STAIR_UP : FLOOR;
      row.push_back(Tile{t});
      if (c == '@') {
        g.Player.X = x;
        g.Player.Y = y;
        lv.Start = {x, y};
      }
      if (c == '<') lv.StairUp = {x, y};
      if (c == '>') lv.StairDown = {x, y};
    }
    lv.Tiles.push_back(row);
  }
  lv.Seen.assign(lv.Tiles.size(), std::vector<bool>(lv.Tiles[0].size(), false));
  g.Player.HitPoints = 10;
  g.Player.MaxHitPoints = 10;
  g.Player.Hunger = 650;
  g.Player.BaseAC = 6;
  g.Player.Inventory = NewInventory();
  g.rng = NewRand(seed);
  g.runSeed = seed;
  g.deepestDepth = 1;
  g.Quest.Title = "The Test Relic";
  g.Quest.ItemName = "the Test Relic";
  g.Quest.Victory = "You escape.";
  g.updateFOV();
  return g;
}

inline ItemRef itemNamed(const std::string& name, ItemKind kind, Glyph glyph = U'!') {
  auto it = std::make_shared<Item>();
  it->Kind = kind;
  it->Name = name;
  it->Glyph = glyph;
  return it;
}

// Hands out one chunk per read, like keys arriving one by one from a terminal. Chunks
// marked as typed ahead are what DiscardArrived throws away.
class ScriptSource final : public ByteSource {
 public:
  ScriptSource(std::vector<std::string> chunks, std::size_t typedAhead = 0)
      : chunks_(std::move(chunks)), typedAhead_(typedAhead) {}
  long Read(char* buf, std::size_t cap) override {
    if (onRead) onRead(next_);
    if (next_ >= chunks_.size()) return 0;
    const std::string& c = chunks_[next_++];
    std::size_t n = std::min(cap, c.size());
    std::copy(c.begin(), c.begin() + static_cast<long>(n), buf);
    return static_cast<long>(n);
  }
  // Called before every read with the index of the chunk about to be handed out.
  std::function<void(std::size_t)> onRead;

  void DiscardArrived() override {
    while (typedAhead_ > 0 && next_ < chunks_.size()) {
      ++next_;
      --typedAhead_;
    }
  }

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
  std::size_t typedAhead_ = 0;
};

// Keys from a script, every screen collected, no real sleeps.
struct Harness {
  explicit Harness(std::vector<std::string> chunks, std::size_t typedAhead = 0)
      : src(std::move(chunks), typedAhead), in(src), session(in, out) {
    session.WithPause([this](std::chrono::milliseconds d) { pauses.push_back(d); });
  }
  // Every key of `keys` as its own chunk.
  static std::vector<std::string> keysOf(const std::string& keys) {
    std::vector<std::string> v;
    for (char c : keys) v.emplace_back(1, c);
    return v;
  }
  ScriptSource src;
  KeyReader in;
  StringWriter out;
  Session session;
  std::vector<std::chrono::milliseconds> pauses;
};

// A private HOME (preferences, default paths) and TIRN_DEBUG / NO_COLOR cleared.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tirn-play-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", dir.c_str(), 1);
    ::unsetenv("TIRN_DEBUG");
  }
  void TearDown() override {
    ::setenv("HOME", oldHome.c_str(), 1);
    std::filesystem::remove_all(dir);
    SetSoundEnabled(false);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  std::filesystem::path dir;
  std::string oldHome;
};

inline std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace tirn::play_test
