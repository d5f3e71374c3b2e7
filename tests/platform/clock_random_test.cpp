/*
 * Checks that scoped objects swap the current clock and random source for scripted ones, and that
 * the real sources give plausible values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "platform/clock.hpp"
#include "platform/random.hpp"

namespace vyzel {
namespace platform {
namespace {

TEST(Clock, ScopedManualClockReplacesTheSystemClock) {
  const double before = CurrentClock().Now();
  const double real = std::chrono::duration<double>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(before, real, 5.0);
  ManualClock manual(1609459200.25);
  {
    ScopedClock scoped(manual);
    EXPECT_EQ(CurrentClock().Now(), 1609459200.25);
    // The clock counts seconds, so 1609459200.25 becomes 1609459200250 ms; a fraction of .25 is
    // exact in binary, which allows plain equality.
    EXPECT_EQ(NowMs(), 1609459200250.0);
    manual.Advance(2.5);
    EXPECT_EQ(CurrentClock().Now(), 1609459202.75);
    manual.Set(10);
    EXPECT_EQ(CurrentClock().Now(), 10);
  }
  EXPECT_NE(&CurrentClock(), &manual);
}

TEST(Random, SequenceRepeatsItsValues) {
  SequenceRandom seq({7, 3, 9});
  ScopedRandom scoped(seq);
  RandomSource& r = CurrentRandom();
  EXPECT_EQ(r.Next32(), 7u);
  EXPECT_EQ(r.Next32(), 3u);
  EXPECT_EQ(r.Next32(), 9u);
  // Only three values are listed, so the fourth draw starts again at 7.
  EXPECT_EQ(r.Next32(), 7u);
  EXPECT_EQ(seq.draws(), 4u);
  // An empty list yields 0 rather than indexing into nothing.
  SequenceRandom none({});
  EXPECT_EQ(none.Next32(), 0u);
}

TEST(Random, SystemSourceIsNotStuck) {
  // 32 draws of 32 bits from a working source repeat with a chance far
  // below 2^-20.
  SystemRandom r;
  std::set<uint32_t> seen;
  for (int i = 0; i < 32; ++i) seen.insert(r.Next32());
  // Leaves room for one repeated value in 32.
  EXPECT_GT(seen.size(), 30u);
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
