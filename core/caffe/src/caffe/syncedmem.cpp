#include "caffe/syncedmem.hpp"

#include <cstdlib>
#include <cstring>

namespace caffe {

void CaffeMallocHost(void** ptr, size_t size, bool* use_cuda) {
  // malloc(0) may legally return null; a zero-sized blob still needs a
  // valid, distinct pointer.
  *ptr = std::malloc(size == 0 ? 1 : size);
  *use_cuda = false;
  CHECK(*ptr) << "host allocation of size " << size << " failed";
}

void CaffeFreeHost(void* ptr, bool) { std::free(ptr); }

SyncedMemory::SyncedMemory() = default;
SyncedMemory::SyncedMemory(size_t size) : size_(size) {}

SyncedMemory::~SyncedMemory() {
  if (cpu_ptr_ && own_cpu_data_) CaffeFreeHost(cpu_ptr_, cpu_malloc_use_cuda_);
}

void SyncedMemory::to_cpu() {
  switch (head_) {
    case UNINITIALIZED: {
      void* p = nullptr;
      CaffeMallocHost(&p, size_, &cpu_malloc_use_cuda_);
      if (!p) return;  // stays unallocated; accessors return null
      std::memset(p, 0, size_);
      cpu_ptr_ = p;
      head_ = HEAD_AT_CPU;
      own_cpu_data_ = true;
      break;
    }
    case HEAD_AT_GPU:
      NO_GPU;
      break;
    case HEAD_AT_CPU:
    case SYNCED:
      break;
  }
}

const void* SyncedMemory::cpu_data() {
  to_cpu();
  return cpu_ptr_;
}

void* SyncedMemory::mutable_cpu_data() {
  to_cpu();
  if (cpu_ptr_) head_ = HEAD_AT_CPU;
  return cpu_ptr_;
}

void SyncedMemory::set_cpu_data(void* data) {
  if (!ENSURE(data, "")) return;
  if (own_cpu_data_ && cpu_ptr_) CaffeFreeHost(cpu_ptr_, cpu_malloc_use_cuda_);
  cpu_ptr_ = data;
  head_ = HEAD_AT_CPU;
  own_cpu_data_ = false;
}

const void* SyncedMemory::gpu_data() {
  NO_GPU;
  return nullptr;
}
void* SyncedMemory::mutable_gpu_data() {
  NO_GPU;
  return nullptr;
}
void SyncedMemory::set_gpu_data(void*) { NO_GPU; }

}  // namespace caffe
