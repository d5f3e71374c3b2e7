/*
 * Checks how SyncedMemory allocates, owns and reports its host block in a CPU-only build. The head
 * state starts unset and moves to the host on the first successful CPU access, while adopting a
 * caller's block changes who must free it. Refused or failed operations are checked twice over: by
 * the exact log text and by the state left behind. Allocation failure is provoked by swapping the
 * process's host allocator for the length of a scope.
 */
#include "caffe/syncedmem.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/log_capture.hpp"

namespace caffe {
namespace {

const char kNoGpu[] = "[FATAL]\tCannot use GPU in CPU-only Caffe: check mode.\n";

void* FailingAllocator(size_t) { return nullptr; }

// Makes every host allocation fail while it lives.
class FailingHostAllocation {
 public:
  // SetHostAllocator returns the allocator it replaces. Keeping that one lets the destructor put
  // it back, even when an ASSERT leaves the test early.
  FailingHostAllocation() : previous_(internal::SetHostAllocator(&FailingAllocator)) {}
  ~FailingHostAllocation() { internal::SetHostAllocator(previous_); }

 private:
  internal::HostAllocator previous_;
};

TEST(SyncedMemory, NewMemoryHoldsNothing) {
  SyncedMemory mem(40);
  EXPECT_EQ(mem.size(), 40u);
  EXPECT_EQ(mem.head(), SyncedMemory::HEAD_UNSET);
  EXPECT_FALSE(mem.owns_host());
  EXPECT_FALSE(mem.host_pinned());
  EXPECT_FALSE(mem.owns_device());
  EXPECT_EQ(mem.device_id(), -1);
  // The older names denote the same states.
  EXPECT_EQ(SyncedMemory::UNINITIALIZED, SyncedMemory::HEAD_UNSET);
  EXPECT_EQ(SyncedMemory::HEAD_AT_CPU, SyncedMemory::HEAD_HOST);
  // Fixes the numeric values as well, for code that treats the states as integers.
  EXPECT_EQ(static_cast<int>(SyncedMemory::HEAD_DEVICE), 2);
  EXPECT_EQ(static_cast<int>(SyncedMemory::HEAD_BOTH), 3);
}

TEST(SyncedMemory, FirstAccessAllocatesZeroedOwnedBlock) {
  SyncedMemory mem(64);
  const void* p = mem.cpu_data();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(mem.head(), SyncedMemory::HEAD_HOST);
  EXPECT_TRUE(mem.owns_host());
  const std::vector<unsigned char> zeros(64, 0);
  EXPECT_EQ(std::memcmp(p, zeros.data(), 64), 0);

  // Write access must return the block already allocated; a fresh one would lose the contents.
  auto* w = static_cast<unsigned char*>(mem.mutable_cpu_data());
  EXPECT_EQ(w, p);
  w[63] = 7;
  EXPECT_EQ(static_cast<const unsigned char*>(mem.cpu_data())[63], 7);
  EXPECT_EQ(mem.head(), SyncedMemory::HEAD_HOST);
}

TEST(SyncedMemory, ZeroSizedMemoryStillGivesAPointer) {
  SyncedMemory mem(0);
  EXPECT_NE(mem.cpu_data(), nullptr);
  EXPECT_EQ(mem.head(), SyncedMemory::HEAD_HOST);
}

TEST(SyncedMemory, AdoptedBlockStaysTheCallers) {
  std::vector<float> block(4, 1.5f);
  {
    SyncedMemory mem(block.size() * sizeof(float));
    mem.cpu_data();  // an owned block first: adopting must free it
    mem.set_cpu_data(block.data());
    EXPECT_EQ(mem.cpu_data(), block.data());
    EXPECT_EQ(mem.head(), SyncedMemory::HEAD_HOST);
    EXPECT_FALSE(mem.owns_host());
    // Writes through the memory land in the caller's vector, which is checked after the inner
    // scope has run the destructor.
    static_cast<float*>(mem.mutable_cpu_data())[2] = 9.f;
  }
  // The memory is gone and the block untouched by it (freeing a vector's
  // storage would fail under the sanitizers).
  EXPECT_EQ(block[2], 9.f);
  EXPECT_EQ(block[3], 1.5f);
}

TEST(SyncedMemory, NullBlockIsRefused) {
  SyncedMemory mem(8);
  // Starts from an owned block, so the test can show that a refused null neither replaces nor
  // releases it.
  void* before = mem.mutable_cpu_data();
  vyzel::test::LogCapture capture;
  mem.set_cpu_data(nullptr);
  EXPECT_EQ(capture.text(), "[ERROR]\tdata\n");
  EXPECT_EQ(mem.cpu_data(), before);
  EXPECT_TRUE(mem.owns_host());
}

TEST(SyncedMemory, DeviceOperationsOnlyReport) {
  SyncedMemory mem(16);
  vyzel::test::LogCapture capture;
  EXPECT_EQ(mem.gpu_data(), nullptr);
  EXPECT_EQ(mem.mutable_gpu_data(), nullptr);
  int block = 0;
  mem.set_gpu_data(&block);
  // One line for each of the three calls. The std::string is needed because two char arrays cannot
  // be joined with +.
  EXPECT_EQ(capture.text(), std::string(kNoGpu) + kNoGpu + kNoGpu);
  EXPECT_EQ(mem.head(), SyncedMemory::HEAD_UNSET);
}

TEST(SyncedMemory, FailedHostAllocationLeavesTheMemoryUnset) {
  SyncedMemory mem(1024);
  {
    FailingHostAllocation failing;
    vyzel::test::LogCapture capture;
    EXPECT_EQ(mem.cpu_data(), nullptr);
    // The failure is not remembered: the second access tries again and logs its own line, so two
    // are expected.
    EXPECT_EQ(mem.mutable_cpu_data(), nullptr);
    EXPECT_EQ(capture.text(),
              "[ERROR]\t*ptrhost allocation of size 1024 failed\n"
              "[ERROR]\t*ptrhost allocation of size 1024 failed\n");
    EXPECT_EQ(mem.head(), SyncedMemory::HEAD_UNSET);
    EXPECT_FALSE(mem.owns_host());
  }
  // A later access, with memory available again, allocates as usual.
  EXPECT_NE(mem.cpu_data(), nullptr);
  EXPECT_EQ(mem.head(), SyncedMemory::HEAD_HOST);
}

TEST(SyncedMemory, HostAllocatorReportsNoPinning) {
  void* p = nullptr;
  // Starts as true so that false afterwards proves the allocator wrote the flag.
  bool pinned = true;
  CaffeMallocHost(&p, 32, &pinned);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(pinned);
  // The block goes back with the flag its allocation reported, keeping the two calls paired.
  CaffeFreeHost(p, pinned);
}

}  // namespace
}  // namespace caffe
