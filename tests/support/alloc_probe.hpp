// Records the largest single heap request made through operator new while a
// probe is alive, to show that a parser sizes nothing by an unchecked count.
// Linking this file replaces the global operator new/delete of the test
// program with forwarding versions over malloc/free.
#ifndef VYZEL_TESTS_SUPPORT_ALLOC_PROBE_HPP_
#define VYZEL_TESTS_SUPPORT_ALLOC_PROBE_HPP_

#include <cstddef>

namespace vyzel {
namespace test {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  // The largest request, in bytes, since the probe was created.
  size_t largest() const;
};

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_ALLOC_PROBE_HPP_
