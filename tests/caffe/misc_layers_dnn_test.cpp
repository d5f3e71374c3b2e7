// Cross-check of the element-wise, normalisation and eltwise layers against
// OpenCV's dnn module running the same layer with the same weights on the
// same random inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "misc_layer_fixtures.hpp"
#include "support/dnn_peer.hpp"

namespace caffe {
namespace {

using vyzel::test::BlobToMat;
using vyzel::test::misc_layers::LayerRecord;
using vyzel::test::MaxRelativeError;
using vyzel::test::MakeBlobProto;

// One bound on the relative error serves every layer type and shape in these tests, so widening it
// for one layer widens it for all of them.
constexpr double kTolerance = 1e-5;

// Odd and even sizes, one item and several, a single position and many.
const std::vector<std::vector<int>> kShapes = {
    {1, 1, 13, 17}, {2, 3, 5, 7}, {1, 16, 9, 11}, {3, 4, 1, 1}, {2, 8, 6, 6}, {1, 32, 15, 20}};

// Everything the dnn side needs for one layer. Weights travel inside `params.blobs`, so tests with
// stored weights fill that list as well as the named settings.
struct Peer {
  std::string type;
  cv::dnn::LayerParams params;
};

// Runs our layer and the peer on `inputs` (random values from `seed`) and
// compares the outputs.
void ExpectSameAsPeer(const LayerParameter& record, const Peer& peer,
                      const std::vector<int>& shape, int num_inputs, unsigned seed, float lo = -3.f,
                      float hi = 3.f) {
  // `inputs` owns the blobs while `bottom` holds plain pointers to them. Each blob is allocated on
  // its own, so the pointers stay valid when `inputs` grows.
  std::vector<std::unique_ptr<Blob<float>>> inputs;
  std::vector<Blob<float>*> bottom;
  std::vector<cv::Mat> mats;
  for (int i = 0; i < num_inputs; ++i) {
    inputs.push_back(std::make_unique<Blob<float>>(shape));
    // Inputs of one case get different values: seed 100 with three inputs uses 100, 107 and 114.
    // With equal inputs a mixed-up input order or a wrong maximum could go unnoticed.
    vyzel::test::FillRandom(inputs.back().get(), seed + 7u * i, lo, hi);
    bottom.push_back(inputs.back().get());
    mats.push_back(BlobToMat(*inputs.back()));
  }
  Blob<float> top;
  std::shared_ptr<Layer<float>> layer = LayerRegistry<float>::CreateLayer(record);
  // A failed ASSERT returns from this helper only; the calling test goes on with its next shape.
  ASSERT_TRUE(layer);
  // SetUp has to come before Forward, because it checks the blob counts and gives `top` its shape.
  layer->SetUp(bottom, {&top});
  layer->Forward(bottom, {&top});
  const std::vector<cv::Mat> outs = vyzel::test::RunDnnLayer(peer.type, peer.params, mats);
  // Guards the `outs[0]` below against an empty result.
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_LE(MaxRelativeError(top, outs[0]), kTolerance);
}

// Text for SCOPED_TRACE, with a space after each size: {2, 3, 5, 7} gives "2 3 5 7 ".
std::string ShapeText(const std::vector<int>& shape) {
  std::string s;
  for (int d : shape) s += std::to_string(d) + " ";
  return s;
}

// Builds an N x 1 float matrix that owns its values. The inner Mat is only a view of the vector's
// memory, so `clone()` is needed: calls such as `Column({1.f})` pass a temporary that is gone
// after the statement. The `const_cast` is there for the Mat constructor; nothing is written
// through it.
cv::Mat Column(const std::vector<float>& values) {
  return cv::Mat(static_cast<int>(values.size()), 1, CV_32F, const_cast<float*>(values.data())).clone();
}

// Collects pairs of our record and the peer's settings first, then runs each pair on each shape.
// The 14 cases and 6 shapes use seeds 1 to 84, so no two runs get the same input.
TEST(MiscLayersVersusDnn, Neurons) {
  struct Case {
    LayerParameter record;
    Peer peer;
  };
  std::vector<Case> cases;
  // The three slopes cover plain ReLU, a leaky one and a negative one that folds negative inputs
  // upwards: -2 with slope -1.5 becomes 3.
  for (float slope : {0.f, 0.2f, -1.5f}) {
    LayerParameter r = LayerRecord("ReLU");
    r.relu_param_.leak_slope_ = slope;
    cv::dnn::LayerParams p;
    p.set("negative_slope", slope);
    cases.push_back({r, {"ReLU", p}});
  }
  cases.push_back({LayerRecord("Sigmoid"), {"Sigmoid", {}}});
  cases.push_back({LayerRecord("TanH"), {"TanH", {}}});
  struct PowerCase {
    float power, scale, shift;
  };
  // Inputs lie in [-3, 3]: the base stays positive for fractional powers.
  for (const PowerCase& pc : {PowerCase{2.f, 0.5f, 2.f}, PowerCase{0.5f, 0.25f, 1.f},
                              PowerCase{1.f, -2.f, 0.5f}, PowerCase{3.f, 1.f, 0.f},
                              PowerCase{-1.f, 0.1f, 1.f}, PowerCase{1.f, 1.f, 0.f},
                              PowerCase{0.f, 3.f, 1.f}, PowerCase{1.7f, 0.f, 2.f}}) {
    LayerParameter r = LayerRecord("Power");
    // Filled by position, so the order must stay power, scale, shift. The layer computes (shift +
    // scale * x) ^ power: {0.5, 0.25, 1} keeps the base within 0.25 to 1.75, and {-1, 0.1, 1}
    // within 0.7 to 1.3, away from a division by zero.
    r.power_param_ = {pc.power, pc.scale, pc.shift};
    cv::dnn::LayerParams p;
    p.set("power", pc.power);
    p.set("scale", pc.scale);
    p.set("shift", pc.shift);
    cases.push_back({r, {"Power", p}});
  }
  // Dropout in the test phase is the peer's identity.
  LayerParameter dropout = LayerRecord("Dropout");
  // A ratio above zero gives the case its meaning: if values were dropped in this phase, the zeros
  // would break the comparison.
  dropout.dropout_param_.drop_ratio_ = 0.5f;
  dropout.phase_ = 1;
  cases.push_back({dropout, {"Dropout", {}}});
  unsigned seed = 1;
  for (const Case& c : cases) {
    for (const auto& shape : kShapes) {
      SCOPED_TRACE(c.record.type() + " " + ShapeText(shape));
      ExpectSameAsPeer(c.record, c.peer, shape, 1, seed++);
    }
  }
}

TEST(MiscLayersVersusDnn, Eltwise) {
  struct Case {
    EltwiseParameter_EltwiseOp op;
    const char* peer_op;
    // Used by the sum cases only. An empty list weighs each input with 1; {0.5, 2, -0.75} turns
    // three inputs of 1 into 1.75.
    std::vector<float> coeffs;
    int num_inputs;
  };
  const Case cases[] = {
      {EltwiseParameter_EltwiseOp_SUM, "sum", {}, 2},
      {EltwiseParameter_EltwiseOp_SUM, "sum", {1.f, -1.f}, 2},
      {EltwiseParameter_EltwiseOp_SUM, "sum", {0.5f, 2.f, -0.75f}, 3},
      {EltwiseParameter_EltwiseOp_PROD, "prod", {}, 2},
      {EltwiseParameter_EltwiseOp_PROD, "prod", {}, 3},
      {EltwiseParameter_EltwiseOp_MAX, "max", {}, 2},
      {EltwiseParameter_EltwiseOp_MAX, "max", {}, 4},
  };
  unsigned seed = 100;
  for (const Case& c : cases) {
    LayerParameter r = LayerRecord("Eltwise");
    r.eltwise_param_.operation_ = c.op;
    r.eltwise_param_.coeff_ = c.coeffs;
    cv::dnn::LayerParams p;
    p.set("operation", cv::String(c.peer_op));
    // Without coefficients the setting is left out, so the peer uses its own default instead of an
    // array of length zero.
    if (!c.coeffs.empty()) {
      p.set("coeff", cv::dnn::DictValue::arrayReal(c.coeffs.data(), static_cast<int>(c.coeffs.size())));
    }
    for (const auto& shape : kShapes) {
      SCOPED_TRACE(std::string(c.peer_op) + " x" + std::to_string(c.num_inputs) + " " + ShapeText(shape));
      ExpectSameAsPeer(r, {"Eltwise", p}, shape, c.num_inputs, seed++);
    }
  }
}

// Compares normalisation by stored statistics in both blob layouts: three blobs (mean sum,
// variance sum, normaliser), or five with scale and bias after them.
TEST(MiscLayersVersusDnn, BatchNormWithStoredStatistics) {
  unsigned seed = 200;
  for (bool scale_bias : {false, true}) {
    // The larger eps is of the same order as the variances, the smallest being 0.5 / 2.5 = 0.2, so
    // an eps added in the wrong place shows up in the result.
    for (float eps : {1e-5f, 0.1f}) {
      for (const auto& shape : kShapes) {
        SCOPED_TRACE(std::string(scale_bias ? "scale_bias " : "") + std::to_string(eps) + " " +
                     ShapeText(shape));
        const int channels = shape[1];
        std::vector<float> mean_sum(channels), variance_sum(channels), scale(channels),
            bias(channels);
        // The patterns repeat after 5, 7, 4 and 3 channels. Mean and variance together repeat only
        // after 35, so even with 32 channels no two share the same statistics and a wrong channel
        // index is noticed.
        for (int c = 0; c < channels; ++c) {
          mean_sum[c] = 0.3f * static_cast<float>(c % 5) - 0.6f;
          variance_sum[c] = 0.5f + 0.25f * static_cast<float>(c % 7);
          scale[c] = 1.5f - 0.1f * static_cast<float>(c % 4);
          bias[c] = 0.2f * static_cast<float>(c % 3) - 0.1f;
        }
        // Differs from 1 so that the division matters: channel 4 has sums 0.6 and 1.5, hence mean
        // 0.24 and variance 0.6.
        const float normaliser = 2.5f;
        LayerParameter r = LayerRecord("BatchNorm");
        r.phase_ = 1;
        r.batch_norm_param_ = {true, scale_bias, 0.999f, eps};
        r.blobs_ = {MakeBlobProto({channels}, mean_sum), MakeBlobProto({channels}, variance_sum),
                    MakeBlobProto({1}, {normaliser})};
        cv::dnn::LayerParams p;
        p.set("eps", eps);
        p.set("use_global_stats", true);
        if (scale_bias) {
          r.blobs_.push_back(MakeBlobProto({channels}, scale));
          r.blobs_.push_back(MakeBlobProto({channels}, bias));
          // The peer applies the normaliser only without scale and bias, so
          // it gets the divided statistics then.
          std::vector<float> mean(channels), variance(channels);
          for (int c = 0; c < channels; ++c) {
            mean[c] = mean_sum[c] / normaliser;
            variance[c] = variance_sum[c] / normaliser;
          }
          p.set("has_weight", true);
          p.set("has_bias", true);
          // The statistics are already divided here, so the normaliser slot holds 1. It still has
          // to be present to keep scale and bias in the fourth and fifth places.
          p.blobs = {Column(mean), Column(variance), Column({1.f}), Column(scale), Column(bias)};
        } else {
          p.blobs = {Column(mean_sum), Column(variance_sum), Column({normaliser})};
        }
        ExpectSameAsPeer(r, {"BatchNorm", p}, shape, 1, seed++);
      }
    }
  }
}

// Covers both norm regions, whole sample and single position, with one shared scale and with one
// per channel. The exponent `p` of 2 selects the Euclidean norm.
TEST(MiscLayersVersusDnn, Normalize) {
  unsigned seed = 300;
  for (bool whole : {true, false}) {
    for (bool shared : {true, false}) {
      for (const auto& shape : kShapes) {
        SCOPED_TRACE(std::string(whole ? "whole " : "per position ") + (shared ? "shared " : "") +
                     ShapeText(shape));
        const int channels = shape[1];
        const int positions = shape[2] * shape[3];
        std::vector<float> scale(shared ? 1 : channels);
        for (size_t c = 0; c < scale.size(); ++c) scale[c] = 0.5f + 0.75f * static_cast<float>(c % 6);
        LayerParameter r = LayerRecord("Normalize");
        r.normalize_param_.whole_sample_ = whole;
        r.normalize_param_.shared_scale_ = shared;
        r.normalize_param_.eps_ = 0.01f;
        // A shared scale is stored with an empty shape: a blob without axes still counts one
        // value, which matches the one-element `scale`.
        r.blobs_ = {shared ? MakeBlobProto({}, scale) : MakeBlobProto({channels}, scale)};
        cv::dnn::LayerParams p;
        p.set("across_spatial", whole);
        p.set("channel_shared", shared);
        p.set("eps", 0.01f);
        p.set("p", 2.f);
        // The peer's whole-sample norm takes one scale value per element,
        // so a per-channel scale is spread over the positions.
        std::vector<float> peer_scale = scale;
        if (whole && !shared) {
          peer_scale.clear();
          // The values follow the memory order of one item, channel by channel. Shape {2, 3, 5, 7}
          // has 35 positions, so the list holds 35 times 0.5, then 35 times 1.25, then 35 times 2,
          // or 105 values.
          for (int c = 0; c < channels; ++c) peer_scale.insert(peer_scale.end(), positions, scale[c]);
        }
        p.blobs = {Column(peer_scale)};
        ExpectSameAsPeer(r, {"Normalize", p}, shape, 1, seed++);
      }
    }
  }
}

}  // namespace
}  // namespace caffe
