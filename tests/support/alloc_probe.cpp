/*
 * Routes the replaced operator new forms through one function that, while the count of live probes
 * is above zero, keeps the largest requested size in a shared atomic.
 */
#include "support/alloc_probe.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> g_probes{0};
std::atomic<size_t> g_largest{0};

void* Allocate(size_t size) {
  if (g_probes.load(std::memory_order_relaxed) > 0) {
    size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once this size is stored or another
    // thread has recorded one at least as large.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which would wrongly be reported as bad_alloc.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace vyzel {
namespace test {

AllocationProbe::AllocationProbe() {
  g_largest = 0;
  ++g_probes;
}

AllocationProbe::~AllocationProbe() { --g_probes; }

size_t AllocationProbe::largest() const { return g_largest.load(); }

}  // namespace test
}  // namespace vyzel
