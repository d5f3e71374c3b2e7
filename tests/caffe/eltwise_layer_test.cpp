#include "caffe/layers/eltwise_layer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "misc_layer_fixtures.hpp"
#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::misc_layers::BlobPtr;
using vyzel::test::misc_layers::LayerRecord;
using vyzel::test::LogCapture;
using vyzel::test::misc_layers::MakeBlob;
using vyzel::test::misc_layers::SetUpAndForward;
using vyzel::test::misc_layers::Values;

LayerParameter EltwiseRecord(EltwiseParameter_EltwiseOp op, std::vector<float> coeffs = {}) {
  LayerParameter p = LayerRecord("Eltwise");
  p.eltwise_param_.operation_ = op;
  p.eltwise_param_.coeff_ = std::move(coeffs);
  return p;
}

std::vector<Blob<float>*> Pointers(const std::vector<BlobPtr>& blobs) {
  std::vector<Blob<float>*> out;
  for (const BlobPtr& b : blobs) out.push_back(b.get());
  return out;
}

std::vector<BlobPtr> Bottoms(const std::vector<std::vector<float>>& values) {
  std::vector<BlobPtr> out;
  for (const auto& v : values) out.push_back(MakeBlob({static_cast<int>(v.size())}, v));
  return out;
}

TEST(EltwiseLayer, RegistryBuildsIt) {
  std::shared_ptr<Layer<float>> layer = LayerRegistry<float>::CreateLayer(LayerRecord("Eltwise"));
  ASSERT_NE(dynamic_cast<EltwiseLayer<float>*>(layer.get()), nullptr);
  EXPECT_STREQ(layer->type(), "Eltwise");
  EXPECT_EQ(layer->MinBottomBlobs(), 2);
  EXPECT_EQ(layer->ExactNumTopBlobs(), 1);
}

TEST(EltwiseLayer, ComputesEachOperation) {
  struct Case {
    const char* what;
    EltwiseParameter_EltwiseOp op;
    std::vector<float> coeffs;
    std::vector<std::vector<float>> bottoms;
    std::vector<float> top;
  };
  const Case cases[] = {
      {"sum, no coefficients", EltwiseParameter_EltwiseOp_SUM, {}, {{1, 2, -3}, {4, 5, 6}}, {5, 7, 3}},
      {"sum, [1, -1]", EltwiseParameter_EltwiseOp_SUM, {1, -1}, {{1, 2, -3}, {4, 5, 6}}, {-3, -3, -9}},
      {"sum of three, weighted", EltwiseParameter_EltwiseOp_SUM, {0.5f, 2, -1},
       {{2, 4, 6}, {1, 1, 1}, {3, 0, -1}}, {0, 4, 6}},
      {"product of three", EltwiseParameter_EltwiseOp_PROD, {}, {{1, 2, -3}, {4, 5, 6}, {2, 0.5f, -1}},
       {8, 5, 18}},
      {"maximum", EltwiseParameter_EltwiseOp_MAX, {}, {{1, 5}, {3, 5}}, {3, 5}},
      {"maximum, third without strict gain", EltwiseParameter_EltwiseOp_MAX, {},
       {{1, 5}, {3, 5}, {3, 4}}, {3, 5}},
      {"maximum, lowest float", EltwiseParameter_EltwiseOp_MAX, {},
       {{-std::numeric_limits<float>::max()}, {-std::numeric_limits<float>::infinity()}},
       {-std::numeric_limits<float>::max()}},
  };
  for (const Case& c : cases) {
    std::vector<BlobPtr> bottoms = Bottoms(c.bottoms);
    Blob<float> top;
    EltwiseLayer<float> layer(EltwiseRecord(c.op, c.coeffs));
    LogCapture capture;
    SetUpAndForward(layer, Pointers(bottoms), {&top});
    EXPECT_EQ(capture.text(), "") << c.what;
    EXPECT_EQ(Values(top), c.top) << c.what;
  }
}

// Blobs large enough to be computed in pieces: every element against a
// plain loop over the same values (the pieces' edges included).
TEST(EltwiseLayer, LargeBlobsMatchAnElementLoop) {
  const int count = 3 * 40000 + 77;
  std::vector<std::vector<float>> values(3, std::vector<float>(count));
  for (int i = 0; i < count; ++i) {
    values[0][i] = static_cast<float>((i * 37) % 101) / 25.f - 2.f;
    values[1][i] = static_cast<float>((i * 53) % 97) / 24.f - 2.f;
    values[2][i] = static_cast<float>((i * 29) % 89) / 22.f - 2.f;
  }
  const std::vector<float> coeffs = {0.5f, -1.25f, 3.f};
  for (auto op : {EltwiseParameter_EltwiseOp_SUM, EltwiseParameter_EltwiseOp_PROD,
                  EltwiseParameter_EltwiseOp_MAX}) {
    std::vector<BlobPtr> bottoms = Bottoms(values);
    Blob<float> top;
    EltwiseLayer<float> layer(
        EltwiseRecord(op, op == EltwiseParameter_EltwiseOp_SUM ? coeffs : std::vector<float>{}));
    SetUpAndForward(layer, Pointers(bottoms), {&top});
    const std::vector<float> got = Values(top);
    ASSERT_EQ(got.size(), static_cast<size_t>(count));
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
      double want;
      if (op == EltwiseParameter_EltwiseOp_SUM) {
        want = 0;
        for (int b = 0; b < 3; ++b) want += double(coeffs[b]) * values[b][i];
      } else if (op == EltwiseParameter_EltwiseOp_PROD) {
        want = double(values[0][i]) * values[1][i] * values[2][i];
      } else {
        want = std::max({values[0][i], values[1][i], values[2][i]});
      }
      if (std::fabs(got[i] - want) > 1e-5 * std::max(1.0, std::fabs(want))) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "operation " << op;
  }
}

TEST(EltwiseLayer, ProductMultipliesInBottomOrder) {
  // (a * b) * c differs from a * (b * c) in the last bit for these values.
  const float a = 1.1f, b = 3.3f, c = 0.7f;
  std::vector<BlobPtr> bottoms = Bottoms({{a}, {b}, {c}});
  Blob<float> top;
  EltwiseLayer<float> layer(EltwiseRecord(EltwiseParameter_EltwiseOp_PROD));
  SetUpAndForward(layer, Pointers(bottoms), {&top});
  volatile float ab = a * b;
  EXPECT_EQ(top.cpu_data()[0], ab * c);
}

TEST(EltwiseLayer, MaximumKeepsTheWinningBottom) {
  struct Case {
    std::vector<std::vector<float>> bottoms;
    std::vector<int> index;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{{1, 5}, {3, 5}}, {1, 1}},                 // a tie goes to bottom 1
      {{{1, 5}, {3, 5}, {3, 4}}, {1, 1}},         // later bottoms need a strict gain
      {{{4, 0, 2}, {1, 0, 9}, {5, 1, 9}}, {2, 2, 1}},
      {{{nan, 2}, {1, nan}}, {1, 1}},             // a NaN on either side: bottom 1
  };
  for (const Case& c : cases) {
    std::vector<BlobPtr> bottoms = Bottoms(c.bottoms);
    Blob<float> top;
    EltwiseLayer<float> layer(EltwiseRecord(EltwiseParameter_EltwiseOp_MAX));
    SetUpAndForward(layer, Pointers(bottoms), {&top});
    ASSERT_EQ(layer.max_index().count(), static_cast<int>(c.index.size()));
    const int* index = layer.max_index().cpu_data();
    EXPECT_EQ(std::vector<int>(index, index + c.index.size()), c.index);
  }
}

TEST(EltwiseLayer, CoefficientChecksWriteTheirLines) {
  const std::string kCount =
      "[ERROR]\tthis->layer_param().eltwise_param().coeff_size() == 0 || "
      "this->layer_param().eltwise_param().coeff_size() == bottom.size()Eltwise Layer takes one "
      "coefficient per bottom blob.\n";
  const std::string kProduct =
      "[ERROR]\t!(this->layer_param().eltwise_param().operation() == "
      "EltwiseParameter_EltwiseOp_PROD && this->layer_param().eltwise_param().coeff_size())"
      "Eltwise layer only takes coefficients for summation.\n";
  struct Case {
    const char* what;
    EltwiseParameter_EltwiseOp op;
    std::vector<float> coeffs;
    std::string lines;
    std::vector<float> top;
  };
  // Bottoms {2, 3} and {4, 5}.
  const Case cases[] = {
      {"product ignores its coefficients", EltwiseParameter_EltwiseOp_PROD, {3, 3}, kProduct, {8, 15}},
      {"one coefficient for two bottoms", EltwiseParameter_EltwiseOp_SUM, {2}, kCount, {8, 11}},
      {"three coefficients for two bottoms", EltwiseParameter_EltwiseOp_SUM, {1, 2, 3}, kCount,
       {10, 13}},
      {"both at once", EltwiseParameter_EltwiseOp_PROD, {1}, kCount + kProduct, {8, 15}},
  };
  for (const Case& c : cases) {
    std::vector<BlobPtr> bottoms = Bottoms({{2, 3}, {4, 5}});
    Blob<float> top;
    EltwiseLayer<float> layer(EltwiseRecord(c.op, c.coeffs));
    LogCapture capture;
    SetUpAndForward(layer, Pointers(bottoms), {&top});
    EXPECT_EQ(capture.text(), c.lines) << c.what;
    EXPECT_EQ(Values(top), c.top) << c.what;
  }
}

TEST(EltwiseLayer, UnknownOperationLeavesTheTop) {
  std::vector<BlobPtr> bottoms = Bottoms({{2, 3}, {4, 5}});
  BlobPtr top = MakeBlob({2}, {-1, -1});
  EltwiseLayer<float> layer(EltwiseRecord(static_cast<EltwiseParameter_EltwiseOp>(5)));
  LogCapture capture;
  SetUpAndForward(layer, Pointers(bottoms), {top.get()});
  EXPECT_EQ(capture.text(), "[FATAL]\tUnknown elementwise operation.\n");
  EXPECT_EQ(Values(*top), (std::vector<float>{-1, -1}));
}

TEST(EltwiseLayer, FewerThanTwoBottomsLeaveTheTop) {
  for (auto op : {EltwiseParameter_EltwiseOp_PROD, EltwiseParameter_EltwiseOp_SUM,
                  EltwiseParameter_EltwiseOp_MAX}) {
    std::vector<BlobPtr> bottoms = Bottoms({{2, 3}});
    BlobPtr top = MakeBlob({2}, {-1, -1});
    EltwiseLayer<float> layer(EltwiseRecord(op));
    LogCapture capture;
    SetUpAndForward(layer, Pointers(bottoms), {top.get()});
    EXPECT_EQ(capture.text(),
              "[ERROR]\t(MinBottomBlobs()) <= (bottom.size())Eltwise Layer takes at least 2 "
              "bottom blob(s) as input.\n");
    EXPECT_EQ(Values(*top), (std::vector<float>{-1, -1}));
  }
}

TEST(EltwiseLayer, SmallerBottomBlocksThePass) {
  for (auto op : {EltwiseParameter_EltwiseOp_PROD, EltwiseParameter_EltwiseOp_SUM,
                  EltwiseParameter_EltwiseOp_MAX}) {
    std::vector<BlobPtr> bottoms;
    bottoms.push_back(MakeBlob({2, 3}, {1, 2, 3, 4, 5, 6}));
    bottoms.push_back(MakeBlob({2, 3}, {1, 2, 3, 4, 5, 6}));
    bottoms.push_back(MakeBlob({2, 2}, {1, 2, 3, 4}));
    BlobPtr top = MakeBlob({1}, {-1});
    EltwiseLayer<float> layer(EltwiseRecord(op));
    LogCapture capture;
    SetUpAndForward(layer, Pointers(bottoms), {top.get()});
    // Bottom 2 differs: its line at setup and at the pass.
    EXPECT_EQ(capture.lines_of("ERROR"),
              std::vector<std::string>(2, "[ERROR]\tbottom[i]->shape() == bottom[0]->shape()"));
    EXPECT_EQ(top->shape(), std::vector<int>{1});
    EXPECT_EQ(Values(*top), std::vector<float>{-1});
  }
}

TEST(EltwiseLayer, OtherShapeOfEqualCountStillRuns) {
  std::vector<BlobPtr> bottoms;
  bottoms.push_back(MakeBlob({2, 3}, {1, 2, 3, 4, 5, 6}));
  bottoms.push_back(MakeBlob({3, 2}, {1, 1, 1, 1, 1, 1}));
  Blob<float> top;
  EltwiseLayer<float> layer(EltwiseRecord(EltwiseParameter_EltwiseOp_SUM));
  LogCapture capture;
  SetUpAndForward(layer, Pointers(bottoms), {&top});
  // One line at setup and one at the pass: every reshape checks.
  EXPECT_EQ(capture.lines_of("ERROR"),
            std::vector<std::string>(2, "[ERROR]\tbottom[i]->shape() == bottom[0]->shape()"));
  EXPECT_EQ(top.shape(), (std::vector<int>{2, 3}));
  EXPECT_EQ(Values(top), (std::vector<float>{2, 3, 4, 5, 6, 7}));
}

// A top that is also one of the bottoms gets the result of a separate top.
TEST(EltwiseLayer, TopThatIsABottomGetsTheSameResult) {
  const std::vector<std::vector<float>> values = {{1, -2, 3, 0.5f}, {2, 2, -1, 0.25f}, {0, 3, 3, -4}};
  for (auto op : {EltwiseParameter_EltwiseOp_PROD, EltwiseParameter_EltwiseOp_SUM,
                  EltwiseParameter_EltwiseOp_MAX}) {
    std::vector<BlobPtr> reference = Bottoms(values);
    Blob<float> separate;
    EltwiseLayer<float> plain(EltwiseRecord(op));
    SetUpAndForward(plain, Pointers(reference), {&separate});
    for (size_t in_place = 0; in_place < values.size(); ++in_place) {
      std::vector<BlobPtr> bottoms = Bottoms(values);
      EltwiseLayer<float> layer(EltwiseRecord(op));
      SetUpAndForward(layer, Pointers(bottoms), {bottoms[in_place].get()});
      EXPECT_EQ(Values(*bottoms[in_place]), Values(separate)) << op << " top = bottom " << in_place;
    }
  }
}

TEST(EltwiseLayer, BackwardMatchesFiniteDifferences) {
  for (auto op : {EltwiseParameter_EltwiseOp_PROD, EltwiseParameter_EltwiseOp_SUM,
                  EltwiseParameter_EltwiseOp_MAX}) {
    for (bool stable : {false, true}) {
      SCOPED_TRACE(std::to_string(op) + (stable ? " stable" : ""));
      std::vector<BlobPtr> bottoms;
      for (unsigned seed = 1; seed <= 3; ++seed) {
        bottoms.push_back(MakeBlob({2, 3, 2}));
        vyzel::test::FillRandom(bottoms.back().get(), seed, 0.5f, 2.f);
      }
      LayerParameter record =
          EltwiseRecord(op, op == EltwiseParameter_EltwiseOp_SUM ? std::vector<float>{1.5f, -2.f, 0.5f}
                                                                 : std::vector<float>{});
      record.eltwise_param_.stable_product_gradient_ = stable;
      // A small step keeps the maximum's winners in place.
      vyzel::test::misc_layers::ExpectGradientsMatch([&] { return LayerRegistry<float>::CreateLayer(record); },
                                        Pointers(bottoms), {}, 1e-3f);
    }
  }
}

}  // namespace
}  // namespace caffe
