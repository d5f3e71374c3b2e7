/*
 * Keeps one host buffer per object and tracks where its data lives through head_. Nothing is
 * allocated until the first CPU access: to_cpu then obtains a zeroed buffer that the object owns,
 * and later calls reuse it. A buffer handed in by set_cpu_data is borrowed, so it is never freed
 * here. The GPU entry points only run NO_GPU.
 */
#include "caffe/syncedmem.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace caffe {

namespace {
void* c_library_malloc(size_t size) { return std::malloc(size); }
std::atomic<internal::HostAllocator> host_allocator{&c_library_malloc};
}  // namespace

namespace internal {
// Returns the previous allocator so a caller can put it back later; null selects malloc again.
// Whatever the allocator returns must be releasable with std::free, because CaffeFreeHost uses
// nothing else.
HostAllocator SetHostAllocator(HostAllocator allocator) {
  return host_allocator.exchange(allocator ? allocator : &c_library_malloc);
}
}  // namespace internal

void CaffeMallocHost(void** ptr, size_t size, bool* use_cuda) {
  // malloc(0) may legally return null; a zero-sized memory still needs a
  // valid, distinct pointer.
  *ptr = host_allocator.load()(size == 0 ? 1 : size);
  *use_cuda = false;
  CHECK(*ptr) << "host allocation of size " << size << " failed";
}

void CaffeFreeHost(void* ptr, bool) { std::free(ptr); }

SyncedMemory::SyncedMemory() = default;
SyncedMemory::SyncedMemory(size_t size) : size_(size) {}

SyncedMemory::~SyncedMemory() {
  if (host_ptr_ && owns_host_) CaffeFreeHost(host_ptr_, host_pinned_);
}

void SyncedMemory::to_cpu() {
  switch (head_) {
    case HEAD_UNSET: {
      void* p = nullptr;
      CaffeMallocHost(&p, static_cast<size_t>(size_), &host_pinned_);
      if (!p) return;  // stays unallocated; the accessors return null
      std::memset(p, 0, static_cast<size_t>(size_));
      host_ptr_ = p;
      head_ = HEAD_HOST;
      owns_host_ = true;
      break;
    }
    case HEAD_DEVICE:
      NO_GPU;
      break;
    case HEAD_HOST:
    case HEAD_BOTH:
      break;
  }
}

const void* SyncedMemory::cpu_data() {
  to_cpu();
  return host_ptr_;
}

void* SyncedMemory::mutable_cpu_data() {
  to_cpu();
  if (host_ptr_) head_ = HEAD_HOST;
  return host_ptr_;
}

void SyncedMemory::set_cpu_data(void* data) {
  if (!ENSURE(data, "")) return;
  // Only a buffer this object allocated is released; a previously borrowed one is simply
  // forgotten.
  if (owns_host_ && host_ptr_) CaffeFreeHost(host_ptr_, host_pinned_);
  host_ptr_ = data;
  head_ = HEAD_HOST;
  owns_host_ = false;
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
