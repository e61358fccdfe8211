#pragma once
// Seeded random streams. A run has one 64-bit seed; every level step and the gameplay
// stream get a generator of their own, seeded from it with a fixed constant, so that a level
// is a pure function of the run seed and its depth. The generator is xoshiro256** seeded
// through splitmix64: integer-only, so a seed gives the same draws on every build.
//
// Draw order is part of the rules: never put two draws in one expression.
#include <cstdint>
#include <vector>

#include "game/world/types.h"

namespace tirn {

class RandGen {
 public:
  explicit RandGen(std::uint64_t seed = 0) { Seed(seed); }

  void Seed(std::uint64_t seed);
  std::uint64_t Uint64();
  Int Int63n(Int n);           // uniform in [0, n); n must be >= 1
  Int Intn(Int n);             // uniform in [0, n); n must be >= 1 (the game's uniform integer)
  std::vector<Int> Perm(Int n);  // inside-out shuffle of 0 .. n-1
  void Read(std::uint8_t* out, std::size_t len);

 private:
  std::uint64_t s_[4];
};

RandGen NewRand(std::uint64_t seed);

// A fresh non-reproducible run seed; safe to call from many threads at once.
std::uint64_t newRunSeed();

// The level seed S of a depth: run seed XOR depth.
inline std::uint64_t SeedForDepth(std::uint64_t runSeed, Int depth) {
  return runSeed ^ static_cast<std::uint64_t>(depth);
}

// Fixed constants of the random streams. Level streams use S ^ constant, run streams use
// runSeed ^ constant; see the callers for which is which.
namespace stream {
inline constexpr std::uint64_t kRoomLayout = 0x94d049bb133111ebULL;
inline constexpr std::uint64_t kRoomStairs = 0xd6e8feb86659fd93ULL;
inline constexpr std::uint64_t kRoomStart = 0xbf58476d1ce4e5b9ULL;  // XORed with depth only
inline constexpr std::uint64_t kDoors = 0xd004eedULL;
inline constexpr std::uint64_t kRubble = 0x12b9b0a1ULL;
inline constexpr std::uint64_t kTorches = 0x7f4a7c15ULL;
inline constexpr std::uint64_t kItems = 0xa0761d6478bd642fULL;
inline constexpr std::uint64_t kMonsters = 0xdeadbeef2ac2e1f7ULL;
inline constexpr std::uint64_t kShop = 0x5cee15a9ULL;
inline constexpr std::uint64_t kCaveStairs = 0x9e3779b97f4a7c15ULL;
inline constexpr std::uint64_t kQuestItem = 0x27d4eb2f165667c5ULL;
inline constexpr std::uint64_t kOccupation = 0x1a2b3c4dULL;
inline constexpr std::uint64_t kQuest = 0x9e6c63d0ULL;
inline constexpr std::uint64_t kGameplay = 0x5bd1e995ULL;
inline constexpr std::uint64_t kEscapeRestock = 0x1a2b3c4d5e6f7081ULL;
}  // namespace stream

// Seed of the teleport stream for one jump from (x, y) with rngTick t (before it grows).
std::uint64_t TeleportSeed(std::uint64_t runSeed, Int depth, Int x, Int y, std::uint64_t tick);
// Seed of the escape restock stream of a level.
std::uint64_t EscapeRestockSeed(std::uint64_t runSeed, Int depth, std::uint64_t tick);

}  // namespace tirn
