// Blob memory for one fuzz input is capped, so that an input asking for
// huge blobs meets a failed allocation (which the engine must survive)
// instead of exhausting the fuzzer's memory. Freed blocks are not given
// back to the budget: it bounds what one input may ever ask for.
#ifndef VYZEL_TESTS_FUZZ_CAPPED_ALLOCATOR_HPP_
#define VYZEL_TESTS_FUZZ_CAPPED_ALLOCATOR_HPP_

#include <cstddef>
#include <cstdlib>

#include "caffe/syncedmem.hpp"

namespace vyzel {
namespace fuzz {

constexpr size_t kMaxBlock = size_t{16} << 20;
constexpr size_t kMaxTotal = size_t{256} << 20;

inline size_t& allocated_bytes() {
  static size_t bytes = 0;
  return bytes;
}

inline void* CappedAllocator(size_t size) {
  if (size > kMaxBlock || allocated_bytes() + size > kMaxTotal) return nullptr;
  allocated_bytes() += size;
  return std::malloc(size);
}

// Call at the start of every input.
inline void StartCappedInput() {
  caffe::internal::SetHostAllocator(&CappedAllocator);
  allocated_bytes() = 0;
}

}  // namespace fuzz
}  // namespace vyzel

#endif  // VYZEL_TESTS_FUZZ_CAPPED_ALLOCATOR_HPP_
