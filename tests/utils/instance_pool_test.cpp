// InstancePool: the creation rule (once, n > 0), the destruction codes and
// index access after entries are destroyed.
#include "utils/instance_pool.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts instances alive through a counter owned by the test, which must outlive the pool because
// the destructor writes to it.
struct Counted {
  explicit Counted(int i, int* live) : index(i), live_count(live) { ++*live_count; }
  ~Counted() { --*live_count; }
  int index;
  int* live_count;
};

using Pool = vyzel::pool::InstancePool<Counted>;

TEST(InstancePool, CreatesOnceWithAPositiveCount) {
  int live = 0;
  Pool pool;
  auto make = [&live](int i) { return std::make_unique<Counted>(i, &live); };
  // A refused count leaves the pool empty, so the create(2) below still succeeds; after that
  // success a further create changes neither the size nor the live count.
  EXPECT_EQ(pool.create(0, make), -1);
  EXPECT_EQ(pool.create(-3, make), -1);
  EXPECT_TRUE(pool.empty());
  ASSERT_EQ(pool.create(2, make), 0);
  EXPECT_EQ(pool.create(5, make), -1);
  EXPECT_EQ(pool.size(), 2);
  EXPECT_EQ(live, 2);
  ASSERT_NE(pool.at(0), nullptr);
  ASSERT_NE(pool.at(1), nullptr);
  EXPECT_EQ(pool.at(0)->index, 0);
  EXPECT_EQ(pool.at(1)->index, 1);
  EXPECT_EQ(pool.at(2), nullptr);
  EXPECT_EQ(pool.at(-1), nullptr);
}

TEST(InstancePool, DestructionCodesAndWhatStaysBehind) {
  int live = 0;
  {
    Pool pool;
    // Entry 1 is made without an instance.
    ASSERT_EQ(pool.create(3, [&live](int i) {
      return i == 1 ? nullptr : std::make_unique<Counted>(i, &live);
    }), 0);
    EXPECT_EQ(live, 2);
    // The codes tell the cases apart: -1 for an index outside 0 to 2, -3 for entry 1, which was
    // made without an instance, and -2 for an entry destroyed before.
    EXPECT_EQ(pool.destory(3), -1);
    EXPECT_EQ(pool.destory(-1), -1);
    EXPECT_EQ(pool.destory(1), -3);
    EXPECT_EQ(pool.destory(0), 0);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(pool.destory(0), -2);
    pool.destory_all();
    EXPECT_EQ(live, 0);
    // The pool keeps its length: it counts as filled, with no instance.
    EXPECT_EQ(pool.size(), 3);
    EXPECT_FALSE(pool.empty());
    // Refused because the pool still has its length of 3, even though its instances are gone.
    EXPECT_EQ(pool.create(1, [&live](int i) { return std::make_unique<Counted>(i, &live); }), -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.at(i), nullptr);
  }
  EXPECT_EQ(live, 0);
}

TEST(InstancePool, DestructorReleasesEveryInstance) {
  // Declared outside the block so that it can be read after the pool's destructor has run.
  int live = 0;
  {
    Pool pool;
    pool.create(4, [&live](int i) { return std::make_unique<Counted>(i, &live); });
    EXPECT_EQ(live, 4);
  }
  EXPECT_EQ(live, 0);
}

}  // namespace
