// Small helpers for tests that drive a single layer directly: build it from
// a record through the registry, feed it blobs, read values back.
#ifndef VYZEL_TESTS_CAFFE_ONE_LAYER_HPP_
#define VYZEL_TESTS_CAFFE_ONE_LAYER_HPP_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"
#include "caffe/layer_factory.hpp"
#include "support/log_capture.hpp"
#include "support/net_records.hpp"
#include "support/layer_harness.hpp"  // Values, FillRandom

namespace vyzel {
namespace test {

inline caffe::LayerParameter RecordOf(const std::string& type) {
  caffe::LayerParameter p;
  p.name_ = "layer";
  p.type_ = type;
  return p;
}

inline std::shared_ptr<caffe::Layer<float>> Make(const caffe::LayerParameter& p) {
  return caffe::LayerRegistry<float>::CreateLayer(p);
}

inline void SetBlob(caffe::Blob<float>* blob, const std::vector<int>& shape,
                    const std::vector<float>& values) {
  blob->Reshape(shape);
  float* d = blob->mutable_cpu_data();
  for (int i = 0; i < blob->count() && i < static_cast<int>(values.size()); ++i) d[i] = values[i];
}

// Fills every element with `value` (to see whether a pass wrote the top).
inline void Poison(caffe::Blob<float>* blob, float value = 12345.f) {
  float* d = blob->mutable_cpu_data();
  for (int i = 0; i < blob->count(); ++i) d[i] = value;
}

inline bool AllEqual(const caffe::Blob<float>& blob, float value) {
  for (float v : Values(blob)) {
    if (!(v == value)) return false;
  }
  return true;
}

// One layer with one bottom and one or two tops, set up on construction.
struct OneLayer {
  explicit OneLayer(const caffe::LayerParameter& p, int tops = 1) : layer(Make(p)) {
    bottoms = {&bottom};
    this->tops = {&top};
    if (tops > 1) this->tops.push_back(&top2);
  }
  void SetUp() { layer->SetUp(bottoms, tops); }
  float Forward() { return layer->Forward(bottoms, tops); }

  std::shared_ptr<caffe::Layer<float>> layer;
  caffe::Blob<float> bottom;
  caffe::Blob<float> top;
  caffe::Blob<float> top2;
  std::vector<caffe::Blob<float>*> bottoms;
  std::vector<caffe::Blob<float>*> tops;
};

// Each type comes out of the registry as a layer of that type.
inline void ExpectRegistryMakes(const std::vector<const char*>& types) {
  for (const char* type : types) {
    LogCapture capture;
    std::shared_ptr<caffe::Layer<float>> layer = Make(MakeLayer("l", type, {}, {}));
    ASSERT_NE(layer, nullptr) << type;
    EXPECT_STREQ(layer->type(), type);
  }
}

// Exposes a layer's device forms, which only report that the engine is
// CPU-only.
template <typename L>
class DevicePeer : public L {
 public:
  using L::Backward_gpu;
  using L::Forward_gpu;
  using L::L;
};

// Runs both device forms of a set-up layer: each must write the CPU-only
// line, and nothing else may be written.
template <typename L>
void ExpectCpuOnlyLines(DevicePeer<L>& layer, const std::vector<caffe::Blob<float>*>& bottom,
                        const std::vector<caffe::Blob<float>*>& top,
                        const std::vector<bool>& propagate_down) {
  LogCapture capture;
  layer.Forward_gpu(bottom, top);
  layer.Backward_gpu(top, propagate_down, bottom);
  const std::string fatal = "[FATAL]\tCannot use GPU in CPU-only Caffe: check mode.";
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{fatal, fatal}));
}

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_CAFFE_ONE_LAYER_HPP_
