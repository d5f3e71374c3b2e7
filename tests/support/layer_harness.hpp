// Owns the bottom and top blobs of one layer under test and hands out the
// pointer lists that a layer's SetUp and Forward take; and the blob helpers
// the layer tests share.
#ifndef VYZEL_TESTS_SUPPORT_LAYER_HARNESS_HPP_
#define VYZEL_TESTS_SUPPORT_LAYER_HARNESS_HPP_

#include <memory>
#include <vector>

#include "caffe/blob.hpp"

namespace vyzel {
namespace test {

// The values of a blob, in order; none for an empty blob.
inline std::vector<float> Values(const caffe::Blob<float>& b) {
  if (b.count() == 0) return {};
  return std::vector<float>(b.cpu_data(), b.cpu_data() + b.count());
}

// Random values in [lo, hi) from a fixed seed.
void FillRandom(caffe::Blob<float>* blob, unsigned seed, float lo = -1.f, float hi = 1.f);

class LayerHarness {
 public:
  // Bottoms get the given shapes and the values 0, 1, 2, ... in order
  // (continuing across bottoms); tops start empty.
  LayerHarness(const std::vector<std::vector<int>>& bottom_shapes, int num_tops) {
    float next = 0.f;
    for (const auto& shape : bottom_shapes) {
      owned_.push_back(std::make_unique<caffe::Blob<float>>(shape));
      caffe::Blob<float>* b = owned_.back().get();
      float* d = b->mutable_cpu_data();
      for (int i = 0; i < b->count(); ++i) d[i] = next++;
      bottom.push_back(b);
    }
    for (int i = 0; i < num_tops; ++i) {
      owned_.push_back(std::make_unique<caffe::Blob<float>>());
      top.push_back(owned_.back().get());
    }
  }

  // The values of a blob, in order.
  static std::vector<float> Values(const caffe::Blob<float>& b) { return test::Values(b); }

  // Sets every element of every top to `v`.
  void FillTops(float v) {
    for (caffe::Blob<float>* t : top) {
      float* d = t->count() > 0 ? t->mutable_cpu_data() : nullptr;
      for (int i = 0; d && i < t->count(); ++i) d[i] = v;
    }
  }

  std::vector<caffe::Blob<float>*> bottom;
  std::vector<caffe::Blob<float>*> top;

 private:
  std::vector<std::unique_ptr<caffe::Blob<float>>> owned_;
};

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_LAYER_HARNESS_HPP_
