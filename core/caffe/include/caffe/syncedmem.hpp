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

class SyncedMemory {
 public:
  enum SyncedHead { UNINITIALIZED = 0, HEAD_AT_CPU = 1, HEAD_AT_GPU = 2, SYNCED = 3 };

  SyncedMemory();
  explicit SyncedMemory(size_t size);
  ~SyncedMemory();
  DISABLE_COPY_AND_ASSIGN(SyncedMemory);

  // Null when the host allocation failed.
  const void* cpu_data();
  void* mutable_cpu_data();
  void set_cpu_data(void* data);
  const void* gpu_data();
  void* mutable_gpu_data();
  void set_gpu_data(void* data);

  SyncedHead head() const { return head_; }
  size_t size() const { return size_; }
  bool own_cpu_data() const { return own_cpu_data_; }

 private:
  void to_cpu();

  void* cpu_ptr_ = nullptr;
  void* gpu_ptr_ = nullptr;
  size_t size_ = 0;
  SyncedHead head_ = UNINITIALIZED;
  bool own_cpu_data_ = false;
  bool cpu_malloc_use_cuda_ = false;
  bool own_gpu_data_ = false;
  int gpu_device_ = -1;
};

}  // namespace caffe

#endif  // CAFFE_SYNCEDMEM_HPP_
