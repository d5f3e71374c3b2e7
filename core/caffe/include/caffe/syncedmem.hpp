// A block of host memory, allocated lazily and zero-filled on first access,
// owned or borrowed. The engine is CPU-only: the device half exists only as
// entry points that write the FATAL line.
#ifndef CAFFE_SYNCEDMEM_HPP_
#define CAFFE_SYNCEDMEM_HPP_

#include <cstddef>
#include <cstdint>

#include "caffe/common.hpp"

namespace caffe {

// Allocates `size` bytes from the C library; on failure writes the check
// line and leaves *ptr null. Blocks are released with std::free.
void CaffeMallocHost(void** ptr, size_t size, bool* use_cuda);
void CaffeFreeHost(void* ptr, bool use_cuda);

namespace internal {
// The allocator behind CaffeMallocHost: std::malloc unless replaced. A
// replacement must return a block that std::free releases, or null; tests
// use it to make an allocation fail. Returns the previous allocator; null
// restores std::malloc.
using HostAllocator = void* (*)(size_t size);
HostAllocator SetHostAllocator(HostAllocator allocator);
}  // namespace internal

class SyncedMemory {
 public:
  // Where the current contents live. Only HEAD_UNSET and HEAD_HOST are ever
  // entered by the engine.
  enum SyncedHead : int32_t {
    HEAD_UNSET = 0,
    HEAD_HOST = 1,
    HEAD_DEVICE = 2,
    HEAD_BOTH = 3,
    // Older names of the same states.
    UNINITIALIZED = HEAD_UNSET,
    HEAD_AT_CPU = HEAD_HOST,
    HEAD_AT_GPU = HEAD_DEVICE,
    SYNCED = HEAD_BOTH,
  };

  SyncedMemory();
  explicit SyncedMemory(size_t size);
  ~SyncedMemory();
  DISABLE_COPY_AND_ASSIGN(SyncedMemory);

  // Null when the host allocation failed (the memory then stays HEAD_UNSET).
  const void* cpu_data();
  void* mutable_cpu_data();
  // Adopts a caller's block (not freed here); a null pointer is refused
  // after the "data" line.
  void set_cpu_data(void* data);
  const void* gpu_data();
  void* mutable_gpu_data();
  void set_gpu_data(void* data);

  SyncedHead head() const { return head_; }
  size_t size() const { return size_; }
  bool owns_host() const { return owns_host_; }
  bool own_cpu_data() const { return owns_host_; }
  bool host_pinned() const { return host_pinned_; }
  bool owns_device() const { return owns_device_; }
  int device_id() const { return device_id_; }

 private:
  void to_cpu();

  void* host_ptr_ = nullptr;
  [[maybe_unused]] void* device_ptr_ = nullptr;  // a CPU-only engine never sets it
  uint64_t size_ = 0;
  SyncedHead head_ = HEAD_UNSET;
  bool owns_host_ = false;
  bool host_pinned_ = false;
  bool owns_device_ = false;
  int32_t device_id_ = -1;
};

}  // namespace caffe

#endif  // CAFFE_SYNCEDMEM_HPP_
