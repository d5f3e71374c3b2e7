/*
 * Fills a blob from a generator seeded anew on each call, so equal seeds, counts and bounds repeat
 * the same values.
 */
#include "support/layer_harness.hpp"

#include <random>

namespace vyzel {
namespace test {

void FillRandom(caffe::Blob<float>* blob, unsigned seed, float lo, float hi) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  float* d = blob->mutable_cpu_data();
  for (int i = 0; i < blob->count(); ++i) d[i] = dist(g);
}

}  // namespace test
}  // namespace vyzel
