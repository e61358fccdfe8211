/*
 * Checks the seeded random generator and the helpers around it: equal seeds repeat, draws stay
 * below their bound, and a shuffle can be replayed draw by draw. Further tests cover fresh run
 * seeds requested from several threads at once and the functions that derive a seed from several
 * numbers.
 */
#include "game/world/rand_gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace tirn {
namespace {

TEST(RandGen, SameSeedSameSequence) {
  RandGen a(12345), b(12345), c(12346);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    const Int x = a.Intn(1000);
    EXPECT_EQ(x, b.Intn(1000));
    if (x != c.Intn(1000)) differs = true;
  }
  EXPECT_TRUE(differs);
}

// Known values pin the generator: a change here reshuffles every level of every run.
TEST(RandGen, PinnedFirstDraws) {
  RandGen r(42);
  EXPECT_EQ(r.Uint64(), 0x15780b2e0c2ec716ULL);
  // The order of the two calls matters: Uint64 has already advanced the stream when Intn draws.
  EXPECT_EQ(r.Intn(1000), 102);
}

TEST(RandGen, IntnStaysInRangeAndCoversIt) {
  RandGen r(7);
  for (Int n : {1, 2, 3, 7, 100, 1000003}) {
    std::set<Int> seen;
    for (int i = 0; i < 5000; ++i) {
      const Int v = r.Intn(n);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, n);
      seen.insert(v);
    }
    // 5000 draws can cover 100 values but not 1000003, so for the largest bound only the range is
    // checked.
    if (n <= 100) {
      EXPECT_EQ(static_cast<Int>(seen.size()), n) << "n=" << n;
    }
  }
}

TEST(RandGen, PermIsInsideOutShuffle) {
  // Replaying the draws by hand must give the same ordering.
  RandGen a(99), b(99);
  const auto perm = a.Perm(10);
  std::vector<Int> m(10);
  for (Int i = 0; i < 10; ++i) {
    const Int j = b.Intn(i + 1);
    m[i] = m[j];
    m[j] = i;
  }
  EXPECT_EQ(perm, m);
  auto sorted = perm;
  std::sort(sorted.begin(), sorted.end());
  for (Int i = 0; i < 10; ++i) EXPECT_EQ(sorted[i], i);
  EXPECT_TRUE(RandGen(1).Perm(0).empty());
}

TEST(RandGen, NewRunSeedFromManyThreads) {
  std::vector<std::uint64_t> seeds(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes eight slots of its own, thread 2 filling 16 to 23, so the vector needs
      // no lock.
      for (int i = 0; i < 8; ++i) seeds[t * 8 + i] = newRunSeed();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_GT(std::set<std::uint64_t>(seeds.begin(), seeds.end()).size(), 60u);
}

TEST(RandGen, StreamSeeds) {
  EXPECT_EQ(SeedForDepth(0xff00, 7), 0xff07u);
  // Products wrap modulo 2^64 and t + 1 enters the teleport seed.
  EXPECT_EQ(TeleportSeed(0, 0, 0, 0, 0), 0x9e3779b1ULL);
  EXPECT_EQ(TeleportSeed(0, 0, 1, 0, 0), 73856093ULL ^ 0x9e3779b1ULL);
  EXPECT_EQ(EscapeRestockSeed(1, 2, 4), 1ULL ^ 2ULL ^ 4ULL ^ stream::kEscapeRestock);
}

}  // namespace
}  // namespace tirn
