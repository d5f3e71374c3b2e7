// A small network written by the net-record writer, read back the two ways
// runners read models (a stream holding structure and weights, and one
// record in memory read twice), run forward, and compared with outputs
// worked out by hand.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "caffe/net.hpp"
#include "caffe/util/io.hpp"
#include "caffe/util/net_writer.hpp"
#include "support/net_records.hpp"

namespace caffe {
namespace {

using vyzel::test::BlobEncoding;
using vyzel::test::MakeBlob;
using vyzel::test::MakeInputLayer;
using vyzel::test::MakeLayer;

// data (1, 1, 2, 2) = 1 2 / 3 4, read by two layers (so a Split is inserted):
//   conv: 2 x 2 kernel (1, 0.5, -0.5, 0.25), bias 0.5
//         -> 1 + 1 - 1.5 + 1 + 0.5 = 2
//   fc:   rows (0.5, -0.25, 1, 0) and (-1, 0.75, 0.25, 0.5), biases 0.25, -2
//         -> 3.25 and 1.25
//   scaled = 2 fc - 3 -> 3.5 and -0.5; relu in place -> 3.5 and 0.
// Every weight is a multiple of 1/4, so a 16-bit scale of 4 stores it
// exactly and both blob forms give the same answer.
NetParameter HandNet() {
  std::vector<LayerParameter> layers;
  layers.push_back(MakeInputLayer("input", "data", {1, 1, 2, 2}));

  LayerParameter conv = MakeLayer("conv", "Convolution", {"data"}, {"conv"});
  ConvolutionParameter& cp = conv.convolution_param_;
  cp.num_output_ = 1;
  cp.bias_term_ = true;
  cp.kernel_size_ = {2};
  cp.stride_ = {1};
  cp.dilation_ = {1};
  cp.group_ = 1;
  cp.axis_ = 1;
  conv.blobs_.push_back(MakeBlob({1, 1, 2, 2}, {1.f, 0.5f, -0.5f, 0.25f}));
  conv.blobs_.push_back(MakeBlob({1}, {0.5f}));
  layers.push_back(conv);

  LayerParameter fc = MakeLayer("fc", "InnerProduct", {"data"}, {"fc"});
  fc.inner_product_param_.num_output_ = 2;
  fc.inner_product_param_.bias_term_ = true;
  fc.inner_product_param_.axis_ = 1;
  fc.blobs_.push_back(MakeBlob({2, 4}, {0.5f, -0.25f, 1.f, 0.f, -1.f, 0.75f, 0.25f, 0.5f}));
  fc.blobs_.push_back(MakeBlob({2}, {0.25f, -2.f}));
  layers.push_back(fc);

  LayerParameter scale = MakeLayer("scale", "Power", {"fc"}, {"scaled"});
  scale.power_param_.power_ = 1.f;
  scale.power_param_.scale_ = 2.f;
  scale.power_param_.shift_ = -3.f;
  layers.push_back(scale);

  LayerParameter relu = MakeLayer("relu", "ReLU", {"scaled"}, {"scaled"});
  layers.push_back(relu);

  return vyzel::test::MakeNet("hand", layers);
}

void ExpectHandOutputs(Net<float>& net, float tolerance) {
  ASSERT_TRUE(net.is_usable());
  ASSERT_EQ(net.input_blobs().size(), 1u);
  float* x = net.input_blobs()[0]->mutable_cpu_data();
  for (int i = 0; i < 4; ++i) x[i] = static_cast<float>(i + 1);
  const std::vector<Blob<float>*>& out = net.Forward();
  ASSERT_TRUE(net.last_forward_complete());
  // Outputs come in byte order of their names: "conv", then "scaled".
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0]->count(), 1);
  EXPECT_NEAR(out[0]->cpu_data()[0], 2.f, tolerance);
  ASSERT_EQ(out[1]->shape(), (std::vector<int>{1, 2}));
  EXPECT_NEAR(out[1]->cpu_data()[0], 3.5f, tolerance);
  EXPECT_NEAR(out[1]->cpu_data()[1], 0.f, tolerance);
}

struct Form {
  const char* name;
  BlobEncoding encoding;
  float tolerance;
};

class ModelRoundTrip : public ::testing::TestWithParam<Form> {};

TEST_P(ModelRoundTrip, StreamOfStructureAndWeights) {
  const Form& form = GetParam();
  std::istringstream in(vyzel::test::WriteModel(HandNet(), form.encoding));
  NetParameter structure, weights;
  ASSERT_TRUE(LoadNetParameterFromFile(in, structure, form.encoding.quantized));
  ASSERT_TRUE(LoadNetParameterFromFile(in, weights, form.encoding.quantized));
  for (const LayerParameter& l : structure.layer_) EXPECT_TRUE(l.blobs_.empty()) << l.name_;
  structure.state_.phase_ = 1;
  Net<float> net(structure);
  net.CopyTrainedLayersFrom(weights);
  ExpectHandOutputs(net, form.tolerance);
}

TEST_P(ModelRoundTrip, OneRecordInMemoryReadTwice) {
  const Form& form = GetParam();
  const std::string buffer = vyzel::test::WriteNetRecord(HandNet(), form.encoding);
  NetParameter record, weights;
  size_t consumed = 0;
  ASSERT_TRUE(LoadNetParameterFromMemory(buffer.data(), buffer.size(), record,
                                         form.encoding.quantized, &consumed));
  EXPECT_EQ(consumed, buffer.size());
  ASSERT_TRUE(LoadNetParameterFromMemory(buffer.data(), buffer.size(), weights,
                                         form.encoding.quantized));
  record.state_.phase_ = 1;
  Net<float> net(record);
  net.CopyTrainedLayersFrom(weights);
  ExpectHandOutputs(net, form.tolerance);

  // A twin sharing the weights gives the same outputs.
  Net<float> twin(net.record_copy());
  twin.ShareTrainedLayersWith(&net);
  ExpectHandOutputs(twin, form.tolerance);
}

BlobEncoding Quantized(float scale) {
  BlobEncoding e;
  e.quantized = true;
  e.scale = scale;
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    BlobForms, ModelRoundTrip,
    ::testing::Values(Form{"plain", BlobEncoding{}, 0.f},
                      // A scale of 4 stores every weight exactly.
                      Form{"quantized_exact", Quantized(4.f), 0.f},
                      // The writer's own scale (32767 / max|x|) is close.
                      Form{"quantized_auto", Quantized(0.f), 1e-3f}),
    [](const ::testing::TestParamInfo<Form>& form_info) { return form_info.param.name; });

}  // namespace
}  // namespace caffe
