// How the bridge classes hand a host integer (NSInteger, 64 bits) to a
// 32-bit field of the core: the low 32 bits, as the platform's integer
// conversion keeps them, so both bridges cut the same value the same way.
#ifndef VYZEL_IOS_VYZEL_INTEGERCUTS_HPP_
#define VYZEL_IOS_VYZEL_INTEGERCUTS_HPP_

#include <cstdint>

namespace vyzel {
namespace ios {

inline int CutTo32(int64_t value) { return static_cast<int>(static_cast<uint32_t>(value)); }

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_VYZEL_INTEGERCUTS_HPP_
