/*
 * Supplies the game's repeatable random numbers. A seed is spread over four state words, each raw
 * draw advances them, and the bounded draws, shuffles and byte fills are built on those raw draws.
 * Changing how many draws a call uses shifts every later result of that generator.
 */
#include "game/world/rand_gen.h"

#include <random>

namespace tirn {
namespace {

std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// k must stay within 1 to 63, as a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

void RandGen::Seed(std::uint64_t seed) {
  std::uint64_t x = seed;
  for (auto& word : s_) word = splitmix64(x);
}

std::uint64_t RandGen::Uint64() {
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

Int RandGen::Int63n(Int n) {
  if (n <= 1) return 0;
  // Rejection sampling: accept only draws below the largest multiple of n, so every
  // residue is equally likely. Pure integer arithmetic keeps it identical everywhere.
  const std::uint64_t un = static_cast<std::uint64_t>(n);
  // For n = 20, 2^64 leaves remainder 16, so the top 16 values are rejected.
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % un + 1) % un;
  std::uint64_t v = Uint64();
  while (v > limit) v = Uint64();
  return static_cast<Int>(v % un);
}

Int RandGen::Intn(Int n) { return Int63n(n); }

std::vector<Int> RandGen::Perm(Int n) {
  std::vector<Int> m(n > 0 ? static_cast<std::size_t>(n) : 0, 0);
  for (Int i = 0; i < n; ++i) {
    // The first pass draws nothing, because Int63n returns 0 for a bound of 1.
    const Int j = Intn(i + 1);
    m[i] = m[j];
    m[j] = i;
  }
  return m;
}

void RandGen::Read(std::uint8_t* out, std::size_t len) {
  for (std::size_t i = 0; i < len; i += 8) {
    std::uint64_t v = Uint64();
    // Low byte first; a short tail discards the rest of its word.
    for (std::size_t k = 0; k < 8 && i + k < len; ++k) out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
}

RandGen NewRand(std::uint64_t seed) { return RandGen(seed); }

std::uint64_t newRunSeed() {
  // Each call has its own device, so concurrent callers share no state.
  std::random_device dev;
  const std::uint64_t hi = static_cast<std::uint32_t>(dev());
  const std::uint64_t lo = static_cast<std::uint32_t>(dev());
  return (hi << 32) | lo;
}

std::uint64_t TeleportSeed(std::uint64_t runSeed, Int depth, Int x, Int y, std::uint64_t tick) {
  // Unsigned arithmetic lets large or negative coordinates wrap harmlessly; tick + 1 keeps the
  // last term nonzero at tick 0.
  return runSeed ^ static_cast<std::uint64_t>(depth) ^ (static_cast<std::uint64_t>(x) * 73856093ULL) ^
         (static_cast<std::uint64_t>(y) * 19349663ULL) ^ ((tick + 1) * 0x9e3779b1ULL);
}

std::uint64_t EscapeRestockSeed(std::uint64_t runSeed, Int depth, std::uint64_t tick) {
  return static_cast<std::uint64_t>(depth) ^ runSeed ^ tick ^ stream::kEscapeRestock;
}

}  // namespace tirn
