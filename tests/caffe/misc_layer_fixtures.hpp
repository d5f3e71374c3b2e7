// Small helpers shared by the tests of the element-wise, normalisation and
// eltwise layers: blobs from value lists, one-call set-up and forward, and
// a finite-difference check of a layer's backward pass.
#ifndef VYZEL_TESTS_CAFFE_MISC_LAYER_FIXTURES_HPP_
#define VYZEL_TESTS_CAFFE_MISC_LAYER_FIXTURES_HPP_

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"
#include "caffe/parameter.hpp"
#include "support/layer_harness.hpp"
#include "support/net_records.hpp"

namespace vyzel {
namespace test {
// A namespace of their own: other fixtures of the suite use some of the
// same short names.
namespace misc_layers {

using BlobPtr = std::unique_ptr<caffe::Blob<float>>;

inline BlobPtr MakeBlob(const std::vector<int>& shape, const std::vector<float>& values = {}) {
  auto blob = std::make_unique<caffe::Blob<float>>(shape);
  if (!values.empty()) {
    EXPECT_EQ(static_cast<size_t>(blob->count()), values.size());
    std::memcpy(blob->mutable_cpu_data(), values.data(),
                sizeof(float) * std::min(values.size(), static_cast<size_t>(blob->count())));
  }
  return blob;
}

using test::FillRandom;
using test::MakeBlobProto;
using test::Values;

inline caffe::LayerParameter LayerRecord(const std::string& type, const std::string& name = "l") {
  caffe::LayerParameter p;
  p.type_ = type;
  p.name_ = name;
  return p;
}

// Bit-level equality, so that NaN equals NaN and -0 differs from +0.
inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs SetUp and one Forward of `layer` on the given blobs.
inline void SetUpAndForward(caffe::Layer<float>& layer, const std::vector<caffe::Blob<float>*>& bottom,
                            const std::vector<caffe::Blob<float>*>& top) {
  layer.SetUp(bottom, top);
  layer.Forward(bottom, top);
}

// got and want of the same length and equal element by element to within
// a few units in the last place.
inline void ExpectValuesNear(const std::vector<float>& got, const std::vector<float>& want,
                             const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << what << " " << i;
}

// Two fresh layers of the record on the same random 2 x 3 x 4 x 5 data
// (FillRandom with the seed): the one run in place must leave the values
// the other writes into a separate top.
template <typename LayerType>
void ExpectInPlaceEqualsSeparate(const caffe::LayerParameter& record, unsigned seed,
                                 const std::string& what) {
  BlobPtr data = MakeBlob({2, 3, 4, 5});
  FillRandom(data.get(), seed);
  caffe::Blob<float> separate;
  LayerType a(record);
  SetUpAndForward(a, {data.get()}, {&separate});
  LayerType b(record);
  SetUpAndForward(b, {data.get()}, {data.get()});
  EXPECT_EQ(Values(*data), Values(separate)) << what;
}

// Checks the analytic gradient of L = sum(w * top) for random weights w
// against central differences, for every bottom and for the weight blobs
// named in `param_ids`. `make` builds a fresh layer; forward passes must
// not change the layer's output for equal inputs.
inline void ExpectGradientsMatch(const std::function<std::shared_ptr<caffe::Layer<float>>()>& make,
                                 const std::vector<caffe::Blob<float>*>& bottom,
                                 const std::vector<int>& param_ids = {}, float step = 1e-2f,
                                 float tolerance = 2e-2f) {
  caffe::Blob<float> top;
  std::shared_ptr<caffe::Layer<float>> layer = make();
  std::vector<caffe::Blob<float>*> tops{&top};
  layer->SetUp(bottom, tops);
  layer->Forward(bottom, tops);
  caffe::Blob<float> weights(top.shape());
  FillRandom(&weights, 99, -1.f, 1.f);

  auto loss = [&]() {
    layer->Forward(bottom, tops);
    double sum = 0;
    for (int i = 0; i < top.count(); ++i) sum += double(weights.cpu_data()[i]) * top.cpu_data()[i];
    return sum;
  };

  loss();
  std::memcpy(top.mutable_cpu_diff(), weights.cpu_data(), sizeof(float) * top.count());
  for (auto& b : bottom) std::memset(b->mutable_cpu_diff(), 0, sizeof(float) * b->count());
  for (int id : param_ids) {
    std::memset(layer->blobs()[id]->mutable_cpu_diff(), 0, sizeof(float) * layer->blobs()[id]->count());
  }
  layer->Backward(tops, std::vector<bool>(bottom.size(), true), bottom);

  std::vector<caffe::Blob<float>*> targets(bottom.begin(), bottom.end());
  for (int id : param_ids) targets.push_back(layer->blobs()[id].get());
  for (size_t t = 0; t < targets.size(); ++t) {
    caffe::Blob<float>* blob = targets[t];
    const std::vector<float> analytic(blob->cpu_diff(), blob->cpu_diff() + blob->count());
    for (int i = 0; i < blob->count(); ++i) {
      float* v = blob->mutable_cpu_data() + i;
      const float saved = *v;
      *v = saved + step;
      const double up = loss();
      *v = saved - step;
      const double down = loss();
      *v = saved;
      const double numeric = (up - down) / (2.0 * step);
      const double scale = std::max(1.0, std::max(std::fabs(numeric), std::fabs(double(analytic[i]))));
      EXPECT_NEAR(analytic[i] / scale, numeric / scale, tolerance)
          << "target " << t << " element " << i;
    }
  }
}

}  // namespace misc_layers
}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_CAFFE_MISC_LAYER_FIXTURES_HPP_
