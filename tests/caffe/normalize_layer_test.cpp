/*
 * Checks a layer that divides values by sqrt(sum of squares + eps) and multiplies the quotient by
 * a scale. The sum covers a whole item, or the channels at one position, and the scale is one
 * shared number or one per channel. Tests fill a record with NormalizeRecord, run setup and a
 * forward pass, then compare the top, the kept norms and the log lines with hand-worked numbers.
 * Several go on to call Forward with a bottom of another shape, since norms and checks must follow
 * the current bottom while the scale stays as setup made it.
 */
#include "caffe/layers/normalize_layer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "misc_layer_fixtures.hpp"
#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::misc_layers::BlobPtr;
using vyzel::test::misc_layers::ExpectInPlaceEqualsSeparate;
using vyzel::test::misc_layers::ExpectValuesNear;
using vyzel::test::misc_layers::LayerRecord;
using vyzel::test::LogCapture;
using vyzel::test::misc_layers::MakeBlob;
using vyzel::test::misc_layers::SetUpAndForward;
using vyzel::test::MakeBlobProto;
using vyzel::test::misc_layers::Values;

// Tests pass eps explicitly because the record's default of 4 would spoil round norms: 3 and 4
// would give sqrt(29) instead of 5.
LayerParameter NormalizeRecord(bool whole_sample, bool shared_scale, float eps) {
  LayerParameter p = LayerRecord("Normalize");
  p.normalize_param_.whole_sample_ = whole_sample;
  p.normalize_param_.shared_scale_ = shared_scale;
  p.normalize_param_.eps_ = eps;
  return p;
}

TEST(NormalizeLayer, RecordDefaultsAreWholeSampleSharedScaleEpsFour) {
  const NormalizeParameter defaults;
  EXPECT_TRUE(defaults.whole_sample_);
  EXPECT_TRUE(defaults.shared_scale_);
  EXPECT_EQ(defaults.eps_, 4.0f);
  std::shared_ptr<Layer<float>> layer = LayerRegistry<float>::CreateLayer(LayerRecord("Normalize"));
  ASSERT_NE(dynamic_cast<NormalizeLayer<float>*>(layer.get()), nullptr);
  EXPECT_STREQ(layer->type(), "Normalize");
}

TEST(NormalizeLayer, WholeSampleDividesByTheItemsNorm) {
  // Item 0 holds 3 and 4; item 1 holds 0, 5, 0, 12 (norm 13).
  BlobPtr bottom = MakeBlob({2, 2, 1, 2}, {3, 0, 0, 4, 0, 5, 0, 12});
  Blob<float> top;
  NormalizeLayer<float> layer(NormalizeRecord(true, true, 0.f));
  SetUpAndForward(layer, {bottom.get()}, {&top});
  // Item 0 has the norm sqrt(9 + 16) = 5, so 3 becomes 0.6 and 4 becomes 0.8. The 13 of item 1
  // must not mix with it, hence one norm per item in the shape below.
  ExpectValuesNear(Values(top), {0.6f, 0, 0, 0.8f, 0, 5.f / 13, 0, 12.f / 13}, "whole sample");
  EXPECT_EQ(layer.norm().shape(), (std::vector<int>{2, 1, 1, 1}));
  ExpectValuesNear(Values(layer.norm()), {5.f, 13.f}, "norms");
}

TEST(NormalizeLayer, PerPositionNormalisesEachChannelVectorAlone) {
  // Two channels, three positions: (3, 4), (1, 0), (-6, 8).
  BlobPtr bottom = MakeBlob({1, 2, 1, 3}, {3, 1, -6, 4, 0, 8});
  Blob<float> top;
  NormalizeLayer<float> layer(NormalizeRecord(false, true, 0.f));
  SetUpAndForward(layer, {bottom.get()}, {&top});
  ExpectValuesNear(Values(top), {0.6f, 1, -0.6f, 0.8f, 0, 0.8f}, "per position");
  EXPECT_EQ(layer.norm().shape(), (std::vector<int>{1, 1, 1, 3}));
  ExpectValuesNear(Values(layer.norm()), {5, 1, 10}, "norms");
}

TEST(NormalizeLayer, EpsIsAddedBeforeTheRoot) {
  for (bool whole : {true, false}) {
    BlobPtr bottom = MakeBlob({1, 2, 1, 1}, {3, 4});
    Blob<float> top;
    // Adding eps after the root would give 5 + 11 = 16, far from the 6 expected here, so the two
    // orders cannot be confused.
    NormalizeLayer<float> layer(NormalizeRecord(whole, true, 11.f));  // sqrt(25 + 11) = 6
    SetUpAndForward(layer, {bottom.get()}, {&top});
    ExpectValuesNear(Values(top), {0.5f, 4.f / 6}, whole ? "whole" : "per position");
    // An all-zero item stays zero.
    BlobPtr zeros = MakeBlob({1, 2, 1, 1}, {0, 0});
    // The pass is repeated on the same layer without a new setup. The norm is then sqrt(0 + 11),
    // so the division is 0 / 3.3 and not 0 / 0.
    layer.Forward({zeros.get()}, {&top});
    EXPECT_EQ(Values(top), (std::vector<float>{0, 0}));
    ExpectValuesNear(Values(layer.norm()), {std::sqrt(11.f)}, "zero item's norm");
  }
}

TEST(NormalizeLayer, ScaleFromStoredBlobOrFiller) {
  const std::vector<float> input = {3, 0, 0, 4};  // two channels, two positions
  struct Case {
    const char* what;
    bool shared;
    std::vector<BlobProto> stored;
    std::string filler_type;
    float filler_value;
    std::vector<float> top;
    std::string info;
  };
  const std::string kSkip = "[INFO]\tSkipping parameter initialization";
  // The input has norm 5, so the unscaled top is 0.6 and 0.8. A stored 20 turns these into 12 and
  // 16; stored [1, 2] changes just channel 1, to 1.6; filler 3 gives 1.8 and 2.4. An INFO line is
  // expected for stored blobs alone, as no filler then runs.
  const Case cases[] = {
      {"default scale 1", true, {}, "", 0, {0.6f, 0, 0, 0.8f}, ""},
      {"default per-channel scale 1", false, {}, "", 0, {0.6f, 0, 0, 0.8f}, ""},
      {"stored shared 20", true, {MakeBlobProto({}, {20})}, "", 0, {12, 0, 0, 16}, kSkip},
      {"stored per channel [1, 2]", false, {MakeBlobProto({2}, {1, 2})}, "", 0, {0.6f, 0, 0, 1.6f},
       kSkip},
      {"constant filler 3", false, {}, "constant", 3, {1.8f, 0, 0, 2.4f}, ""},
  };
  for (const Case& c : cases) {
    LayerParameter record = NormalizeRecord(true, c.shared, 0.f);
    record.blobs_ = c.stored;
    record.normalize_param_.scale_filler_.type_ = c.filler_type;
    record.normalize_param_.scale_filler_.value_ = c.filler_value;
    record.normalize_param_.scale_filler_.sparse_ = -1;
    BlobPtr bottom = MakeBlob({1, 2, 1, 2}, input);
    Blob<float> top;
    NormalizeLayer<float> layer(record);
    LogCapture capture;
    SetUpAndForward(layer, {bottom.get()}, {&top});
    EXPECT_EQ(capture.lines_of("ERROR"), std::vector<std::string>()) << c.what;
    // An empty info string stands for no INFO lines at all, not for one empty line.
    EXPECT_EQ(capture.lines_of("INFO"),
              c.info.empty() ? std::vector<std::string>() : std::vector<std::string>{c.info})
        << c.what;
    ExpectValuesNear(Values(top), c.top, c.what);
    ASSERT_EQ(layer.blobs().size(), 1u);
    // The shape is checked only where the layer made the blob itself: no axes for a shared scale,
    // one axis of length 2 for two channels. A stored blob brings its own shape.
    if (c.stored.empty()) {
      EXPECT_EQ(layer.blobs()[0]->shape(), c.shared ? std::vector<int>{} : std::vector<int>{2})
          << c.what;
    }
  }
}

TEST(NormalizeLayer, UnknownFillerLeavesTheScaleZero) {
  LayerParameter record = NormalizeRecord(true, false, 0.f);
  // Filler names are case-sensitive: "constant" is known, the capitalised form is not. The scale
  // blob exists but stays zero, and the pass still runs, so the top is 0.6 * 0 and 0.8 * 0.
  record.normalize_param_.scale_filler_.type_ = "Constant";
  BlobPtr bottom = MakeBlob({1, 2, 1, 1}, {3, 4});
  Blob<float> top;
  NormalizeLayer<float> layer(record);
  LogCapture capture;
  SetUpAndForward(layer, {bottom.get()}, {&top});
  EXPECT_EQ(capture.lines_of("ERROR"),
            std::vector<std::string>{"[ERROR]\tfalseUnknown filler name: Constant"});
  EXPECT_EQ(Values(*layer.blobs()[0]), (std::vector<float>{0, 0}));
  EXPECT_EQ(Values(top), (std::vector<float>{0, 0}));
}

TEST(NormalizeLayer, BottomWithOneAxisWritesTheAxesLine) {
  // The single axis counts items, so there are two items of one value each. Their norms are 3 and
  // 4, which leaves -3 / 3 = -1 and 4 / 4 = 1.
  BlobPtr bottom = MakeBlob({2}, {-3, 4});
  Blob<float> top;
  NormalizeLayer<float> layer(NormalizeRecord(true, true, 0.f));
  LogCapture capture;
  SetUpAndForward(layer, {bottom.get()}, {&top});
  const std::string line =
      "[ERROR]\t(bottom[0]->num_axes()) >= (2)Number of axes of bottom blob must be >=2.";
  // At setup, at its reshape and at the pass's reshape.
  EXPECT_EQ(capture.lines_of("ERROR"), std::vector<std::string>(3, line));
  EXPECT_EQ(Values(top), (std::vector<float>{-1, 1}));  // each item is one value
}

TEST(NormalizeLayer, ShortStoredScaleDisablesTheLayer) {
  struct Case {
    const char* what;
    bool shared;
    BlobProto stored;
    std::string line;
    bool runs;
  };
  const std::string kMessage = "Scale size is inconsistent with prototxt config";
  // A wrong count writes the same line whether there are too few or too many values; what follows
  // differs. Too few disables the layer, while a surplus is ignored and the leading values apply.
  // With norm 7 and scale 2 the inputs 2, 3 and 6 become 4/7, 6/7 and 12/7.
  const Case cases[] = {
      {"per channel, 2 for 3 channels", false, MakeBlobProto({2}, {1, 2}),
       "[ERROR]\t(this->blobs_[0]->count()) == (channels)" + kMessage, false},
      {"shared, empty", true, MakeBlobProto({0}, {}),
       "[ERROR]\t(this->blobs_[0]->count()) == (1)" + kMessage, false},
      {"shared, three values: the first is used", true, MakeBlobProto({3}, {2, 7, 7}),
       "[ERROR]\t(this->blobs_[0]->count()) == (1)" + kMessage, true},
      {"per channel, four for three", false, MakeBlobProto({4}, {2, 2, 2, 9}),
       "[ERROR]\t(this->blobs_[0]->count()) == (channels)" + kMessage, true},
  };
  for (const Case& c : cases) {
    LayerParameter record = NormalizeRecord(true, c.shared, 0.f);
    record.blobs_ = {c.stored};
    BlobPtr bottom = MakeBlob({1, 3, 1, 1}, {2, 3, 6});  // norm 7
    // The value -1 is a marker. It must survive when the layer is disabled and be replaced when
    // the layer runs.
    BlobPtr top = MakeBlob({1}, {-1});
    NormalizeLayer<float> layer(record);
    LogCapture capture;
    SetUpAndForward(layer, {bottom.get()}, {top.get()});
    EXPECT_EQ(capture.lines_of("ERROR"), std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(layer.disabled(), !c.runs) << c.what;
    if (c.runs) {
      ExpectValuesNear(Values(*top), {4.f / 7, 6.f / 7, 12.f / 7}, c.what);
    } else {
      EXPECT_EQ(Values(*top), std::vector<float>{-1}) << c.what;
    }
  }
}

TEST(NormalizeLayer, MoreChannelsThanThePerChannelScaleBlockThePass) {
  NormalizeLayer<float> layer(NormalizeRecord(false, false, 0.f));
  BlobPtr bottom = MakeBlob({1, 2, 1, 1}, {3, 4});
  Blob<float> top;
  // Setup fixes the scale at two values, one for each channel of this bottom. Later passes reuse
  // that blob whatever their channel count.
  SetUpAndForward(layer, {bottom.get()}, {&top});
  BlobPtr wider = MakeBlob({1, 3, 2, 2});
  vyzel::test::FillRandom(wider.get(), 4);
  LogCapture capture;
  // Three channels would need a third scale value, so the pass stops before it changes the top.
  layer.Forward({wider.get()}, {&top});
  EXPECT_EQ(capture.lines_of("ERROR"),
            std::vector<std::string>{"[ERROR]\t(this->blobs_[0]->count()) >= (channels)Scale has "
                                     "fewer values than the bottom has channels"});
  EXPECT_EQ(Values(top), (std::vector<float>{0.6f, 0.8f}));  // the first pass's top
  // Fewer channels are fine: the first scale values apply.
  BlobPtr narrower = MakeBlob({1, 1, 1, 2}, {-2, 5});
  // The refusal holds for that one pass: the same layer accepts the next bottom. With one channel
  // the position norms are 2 and 5, which gives -1 and 1.
  layer.Forward({narrower.get()}, {&top});
  EXPECT_EQ(Values(top), (std::vector<float>{-1, 1}));
}

TEST(NormalizeLayer, LaterPassWithMoreItemsResizesTheNorms) {
  for (bool whole : {true, false}) {
    NormalizeLayer<float> layer(NormalizeRecord(whole, true, 0.f));
    BlobPtr small = MakeBlob({1, 2, 1, 1}, {3, 4});
    Blob<float> top;
    SetUpAndForward(layer, {small.get()}, {&top});
    // Item 0 holds 3, 0 in channel 0 and 4, 1 in channel 1. Its whole norm is sqrt(9 + 16 + 1) =
    // sqrt(26), and its position norms are 5 and 1. Items 1 and 2 each have one position of zeros,
    // so their position norms are 0, 13 and 10, 0.
    BlobPtr big = MakeBlob({3, 2, 2, 1}, {3, 0, 4, 1, 0, 5, 0, 12, 6, 0, 8, 0});
    layer.Forward({big.get()}, {&top});
    // Setup saw a single item, so the norm blob has to grow during the pass: to one value per
    // item, or to one per item and position.
    const std::vector<int> norm_shape =
        whole ? std::vector<int>{3, 1, 1, 1} : std::vector<int>{3, 1, 2, 1};
    EXPECT_EQ(layer.norm().shape(), norm_shape);
    if (whole) {
      ExpectValuesNear(Values(layer.norm()), {std::sqrt(26.f), 13, 10}, "whole");
    } else {
      ExpectValuesNear(Values(layer.norm()), {5, 1, 0, 13, 10, 0}, "per position");
    }
  }
}

TEST(NormalizeLayer, InPlaceEqualsSeparate) {
  for (bool whole : {true, false}) {
    for (bool shared : {true, false}) {
      LayerParameter record = NormalizeRecord(whole, shared, 0.5f);
      // Scales other than 1, one of them negative, make a missed or doubled multiplication
      // visible, which a default scale of 1 would hide.
      record.blobs_ = {shared ? MakeBlobProto({}, {1.5f}) : MakeBlobProto({3}, {0.5f, 2, -1})};
      ExpectInPlaceEqualsSeparate<NormalizeLayer<float>>(
          record, 21, std::to_string(whole) + std::to_string(shared));
    }
  }
}

TEST(NormalizeLayer, MoreThanFourAxesStayInsideTheBuffers) {
  // Positions are all axes after the channels.
  BlobPtr bottom = MakeBlob({1, 2, 1, 2, 2}, {3, 1, 0, -5, 4, 0, 2, 0});
  Blob<float> top;
  NormalizeLayer<float> layer(NormalizeRecord(false, true, 0.f));
  SetUpAndForward(layer, {bottom.get()}, {&top});
  ExpectValuesNear(Values(top), {0.6f, 1, 0, -1, 0.8f, 0, 1, 0}, "five axes");
}

TEST(NormalizeLayer, BackwardMatchesFiniteDifferences) {
  for (bool whole : {true, false}) {
    for (bool shared : {true, false}) {
      SCOPED_TRACE(std::string(whole ? "whole" : "per position") + (shared ? " shared" : ""));
      // With eps 0.5 the norm is at least sqrt(0.5), about 0.7, so small changes to the input
      // cannot bring the division near zero and upset the finite differences.
      LayerParameter record = NormalizeRecord(whole, shared, 0.5f);
      record.blobs_ = {shared ? MakeBlobProto({}, {1.5f}) : MakeBlobProto({3}, {0.5f, 2, -1})};
      BlobPtr bottom = MakeBlob({2, 3, 2, 2});
      vyzel::test::FillRandom(bottom.get(), 8);
      vyzel::test::misc_layers::ExpectGradientsMatch(
          [&] { return std::make_shared<NormalizeLayer<float>>(record); }, {bottom.get()}, {0});
    }
  }
}

}  // namespace
}  // namespace caffe
