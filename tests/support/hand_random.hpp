// The engine's random generator computed by hand, the oracle of the fill
// tests: x' = 48271 x mod (2^31 - 1), starting at 1 for every fill, and
// the polar method on its uniform draws for Gaussian values. Every
// arithmetic step goes through a volatile so that it is rounded on its own,
// as the formulas state, whatever the compiler would contract.
#ifndef VYZEL_TESTS_SUPPORT_HAND_RANDOM_HPP_
#define VYZEL_TESTS_SUPPORT_HAND_RANDOM_HPP_

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace vyzel {
namespace test {

class HandGenerator {
 public:
  uint32_t Next() {
    state_ = state_ * 48271u % 2147483647u;
    return static_cast<uint32_t>(state_);
  }
  // (x - 1) 2^-31 in single precision.
  float UniformFloat() {
    volatile float difference = static_cast<float>(static_cast<int64_t>(Next()) - 1);
    volatile float u = difference * 0x1p-31f;
    return u;
  }
  // ((x1 - 1) + (x2 - 1) 2147483646) / 4611686009837453312 of two draws.
  double UniformDouble() {
    const double x1 = static_cast<double>(Next()) - 1.0;
    const double x2 = static_cast<double>(Next()) - 1.0;
    volatile double high = x2 * 2147483646.0;
    volatile double sum = x1 + high;
    volatile double u = sum / 4611686009837453312.0;
    return u;
  }

 private:
  uint64_t state_ = 1;
};

// n Gaussian values: each pair (g1, g2) = 2 u - 1 of two uniform draws of
// the Dtype, redrawn while s = g1^2 + g2^2 is above 1 or 0, gives g1 f and
// then g2 f with f = sqrt(-2 log(s) / s); each value is z sigma + mu.
template <typename Dtype>
std::vector<Dtype> HandGaussian(int n, Dtype mu, Dtype sigma) {
  HandGenerator g;
  auto uniform = [&g]() -> Dtype {
    if constexpr (std::is_same<Dtype, float>::value) {
      return g.UniformFloat();
    } else {
      return g.UniformDouble();
    }
  };
  std::vector<Dtype> out;
  bool have_saved = false;
  Dtype saved = 0;
  for (int i = 0; i < n; ++i) {
    Dtype z;
    if (have_saved) {
      z = saved;
      have_saved = false;
    } else {
      volatile Dtype g1, g2, s;
      do {
        volatile Dtype t1 = Dtype(2) * uniform();
        g1 = t1 - Dtype(1);
        volatile Dtype t2 = Dtype(2) * uniform();
        g2 = t2 - Dtype(1);
        volatile Dtype s1 = g1 * g1;
        volatile Dtype s2 = g2 * g2;
        s = s1 + s2;
      } while (s > Dtype(1) || s == Dtype(0));
      volatile Dtype minus_two_log = Dtype(-2) * std::log(static_cast<Dtype>(s));
      volatile Dtype quotient = minus_two_log / s;
      const Dtype f = std::sqrt(static_cast<Dtype>(quotient));
      volatile Dtype first = g1 * f;
      volatile Dtype second = g2 * f;
      z = first;
      saved = second;
      have_saved = true;
    }
    volatile Dtype scaled = z * sigma;
    volatile Dtype value = scaled + mu;
    out.push_back(static_cast<Dtype>(value));
  }
  return out;
}

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_HAND_RANDOM_HPP_
