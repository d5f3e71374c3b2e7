/*
 * Checks that the net record writer and the caffe loader agree on one binary layout. Byte tables
 * assembled by hand pin that layout in both directions for a small net, so a mistake made alike in
 * writer and loader still shows. A larger net with many layer types then goes through write and
 * read, with plain and with 16-bit blob data, and FirstDifference reports where two nets part. The
 * byte tables and expected messages depend on the exact values set in TinyNet and EveryTypeNet, so
 * they have to be edited together.
 */
#include "caffe/util/net_writer.hpp"
#include "support/net_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "caffe/util/io.hpp"

namespace vyzel {
namespace test {
namespace {

// One labelled stretch of a record. The label is for the reader of the table; FromHex parses the
// hex text alone, so a wrong label does not fail a test.
struct ByteRow {
  const char* field;
  const char* hex;
};

// Splits on whitespace, so the wider gaps between words in the tables are free formatting. Every
// byte needs its own token: two bytes run together would be parsed as one number and cut down to a
// single char. A token that does not start with a hex digit makes std::stoi throw.
std::string FromHex(const std::vector<ByteRow>& rows) {
  std::string out;
  for (const ByteRow& row : rows) {
    std::istringstream in(row.hex);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  }
  return out;
}

// A record spelled out byte by byte: the writer must produce exactly these
// bytes and the reader must read exactly this record from them.
const std::vector<ByteRow> kHeadRows = {
    {"net name \"tiny\"", "04 00 00 00  74 69 6e 79"},
    {"inputs [\"data\"]", "01 00 00 00  04 00 00 00  64 61 74 61"},
    {"input shapes [[1, 3]]", "01 00 00 00  02 00 00 00  01 00 00 00  03 00 00 00"},
    {"input dims [8]", "01 00 00 00  08 00 00 00"},
    {"level 2", "02 00 00 00"},
    {"phase 1", "01 00 00 00"},
    {"stages [\"s\"]", "01 00 00 00  01 00 00 00  73"},
    {"option 1 true", "01 00 00 00"},
    {"option 2 false", "00 00 00 00"},
    {"layer count 1", "01 00 00 00"},
    {"layer name \"ip\"", "02 00 00 00  69 70"},
    {"type \"InnerProduct\"", "0c 00 00 00  49 6e 6e 65 72 50 72 6f 64 75 63 74"},
    {"layer phase 0", "00 00 00 00"},
    {"bottoms [\"data\"]", "01 00 00 00  04 00 00 00  64 61 74 61"},
    {"tops [\"out\"]", "01 00 00 00  03 00 00 00  6f 75 74"},
    {"loss weights [1.0]", "01 00 00 00  00 00 80 3f"},
    {"propagate down [true]", "01 00 00 00  01 00 00 00"},
    {"include: count 1", "01 00 00 00"},
    {"  rule phase 1, min level -1, max level 3", "01 00 00 00  ff ff ff ff  03 00 00 00"},
    {"  stages [\"a\"], not-stages []", "01 00 00 00  01 00 00 00  61  00 00 00 00"},
    {"exclude []", "00 00 00 00"},
    {"blob count 1", "01 00 00 00"},
    {"  num 5, channels 6, height 7, width 8", "05 00 00 00  06 00 00 00  07 00 00 00  08 00 00 00"},
    {"  shape [2]", "01 00 00 00  02 00 00 00"},
};
const std::vector<ByteRow> kPlainDataRows = {
    {"  data [1.5, -2.0]", "02 00 00 00  00 00 c0 3f  00 00 00 c0"},
};
// Takes the place of kPlainDataRows between the same head and tail. For two values both forms are
// 12 bytes long (4 + 2*4 against 4 + 4 + 2*2), so the length does not tell them apart and the
// loader has to be given the matching flag.
const std::vector<ByteRow> kQuantisedDataRows = {
    // s = 32767 / 2 = 16383.5; q = round(24575.25), round(-32767).
    {"  data count 2, scale 16383.5", "02 00 00 00  00 fe 7f 46"},
    {"  q 24575, -32767", "ff 5f  01 80"},
};
// Shared by both encodings, which works because an empty double array is a bare zero count with no
// scale after it. Of the per-type settings, the InnerProduct ones alone follow the blobs, as the
// type name in the head selects them.
const std::vector<ByteRow> kTailRows = {
    {"  double data []", "00 00 00 00"},
    {"num_output 2, bias_term true", "02 00 00 00  01 00 00 00"},
    {"axis 1, transpose false", "01 00 00 00  00 00 00 00"},
    {"weight filler type \"xavier\"", "06 00 00 00  78 61 76 69 65 72"},
    {"  value 0.5, min -1, max 1", "00 00 00 3f  00 00 80 bf  00 00 80 3f"},
    {"  mean 0, std 2, sparse 3, fan mode 1", "00 00 00 00  00 00 00 40  03 00 00 00  01 00 00 00"},
    {"bias filler type \"\"", "00 00 00 00"},
    {"  seven zero words", "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  "
                           "00 00 00 00  00 00 00 00"},
};

// Order matters: the parts are laid end to end as they would appear in the record, so callers pass
// head, data, tail.
std::vector<ByteRow> Join(std::initializer_list<std::vector<ByteRow>> parts) {
  std::vector<ByteRow> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The record that the byte tables spell out. Members not set here, such as the layer phase, the
// filler mean, transpose and the bias filler, must keep zero, false or empty defaults, because the
// tables list them as zero words.
caffe::NetParameter TinyNet() {
  caffe::LayerParameter ip = MakeLayer("ip", "InnerProduct", {"data"}, {"out"});
  ip.loss_weight_ = {1.f};
  ip.propagate_down_ = {true};
  caffe::NetStateRule rule;
  rule.phase_ = 1;
  rule.min_level_ = -1;
  rule.max_level_ = 3;
  rule.stage_ = {"a"};
  ip.include_ = {rule};
  caffe::BlobProto blob = MakeBlobProto({2}, {1.5f, -2.f});
  // The four old-style sizes deliberately disagree with shape [2] and with the two data values.
  // They are expected in the record as given, next to the shape, and not derived from it or
  // checked against it.
  blob.num_ = 5;
  blob.channels_ = 6;
  blob.height_ = 7;
  blob.width_ = 8;
  ip.blobs_ = {blob};
  ip.inner_product_param_.num_output_ = 2;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  caffe::FillerParameter& f = ip.inner_product_param_.weight_filler_;
  f.type_ = "xavier";
  f.value_ = 0.5f;
  f.min_ = -1.f;
  f.max_ = 1.f;
  f.std_ = 2.f;
  f.sparse_ = 3;
  f.fan_mode_ = 1;

  caffe::NetParameter net = MakeNet("tiny", {ip});
  net.input_ = {"data"};
  net.input_shape_ = {MakeShape({1, 3})};
  net.input_sizes_ = {8};
  net.state_.level_ = 2;
  net.state_.phase_ = 1;
  net.state_.stage_ = {"s"};
  net.net_option_1_ = true;
  return net;
}

// Comparing whole strings also catches missing or surplus bytes at the end. A default BlobEncoding
// has to mean plain floats, since the first call passes none.
TEST(NetWriter, WritesTheHandAssembledBytes) {
  EXPECT_EQ(WriteNetRecord(TinyNet()), FromHex(Join({kHeadRows, kPlainDataRows, kTailRows})));
  BlobEncoding quantised;
  quantised.quantized = true;
  EXPECT_EQ(WriteNetRecord(TinyNet(), quantised),
            FromHex(Join({kHeadRows, kQuantisedDataRows, kTailRows})));
}

TEST(NetWriter, HandAssembledBytesReadBackAsTheRecord) {
  const std::string plain = FromHex(Join({kHeadRows, kPlainDataRows, kTailRows}));
  caffe::NetParameter read;
  size_t consumed = 0;
  ASSERT_TRUE(caffe::LoadNetParameterFromMemory(plain.data(), plain.size(), read, false, &consumed));
  // Without this check, a loader that stopped early but had filled the members correctly would
  // pass.
  EXPECT_EQ(consumed, plain.size());
  EXPECT_EQ(FirstDifference(read, TinyNet()), "");

  const std::string quantised = FromHex(Join({kHeadRows, kQuantisedDataRows, kTailRows}));
  // Loads into the object that already holds the plain record, so the loader must replace the old
  // contents; appending would break the size check that follows.
  ASSERT_TRUE(caffe::LoadNetParameterFromMemory(quantised.data(), quantised.size(), read, true));
  ASSERT_EQ(read.layer_.at(0).blobs_.at(0).data_.size(), 2u);
  // 24575 / 16383.5 is about 1.499985, off by a quarter of a step and inside the half-step
  // tolerance. The second value, -32767 / 16383.5, is exactly -2 and can be compared for equality.
  EXPECT_NEAR(read.layer_[0].blobs_[0].data_[0], 1.5f, 0.5f / 16383.5f);
  EXPECT_EQ(read.layer_[0].blobs_[0].data_[1], -2.f);
}

TEST(NetWriter, ByteWriterPrimitivesAreLittleEndian) {
  ByteWriter w;
  // A flag takes a full four-byte word, and a string is a four-byte length followed by its
  // characters with no terminator. Int16 takes two bytes with no padding, so later fields need not
  // be aligned.
  w.Int(-2).Real(1.f).Int16(-3).Flag(true).String("ab");
  EXPECT_EQ(w.bytes(), FromHex({{"", "fe ff ff ff  00 00 80 3f  fd ff  01 00 00 00  02 00 00 00 61 62"}}));
}

TEST(NetWriter, ScaleAndQuantisation) {
  // The scale maps the largest magnitude to 32767: here |-4| wins and gives 8191.75. Dividing by a
  // power of two is exact in float, so equality is a fair test.
  EXPECT_EQ(ChooseScale(std::vector<float>{0.5f, -4.f, 2.f}), 32767.f / 4.f);
  EXPECT_EQ(ChooseScale(std::vector<double>{0.0, -0.25}), 32767.f * 4.f);
  // Nothing to scale: every q is 0 whatever the scale, so 1 keeps it finite.
  EXPECT_EQ(ChooseScale(std::vector<float>{0.f, 0.f}), 1.f);
  EXPECT_EQ(ChooseScale(std::vector<float>{}), 1.f);
  // Non-finite values do not set the scale.
  const float inf = std::numeric_limits<float>::infinity();
  // The infinity and the NaN are passed over, which leaves 1 as the largest magnitude.
  EXPECT_EQ(ChooseScale(std::vector<float>{inf, 1.f, std::nanf("")}), 32767.f);

  struct Case {
    double x;
    float s;
    int16_t q;
  };
  // -0.5 * 32767 = -16383.5 must give -16384, where floor(x + 0.5) would give -16383; 2.5 must
  // give 3, where rounding halves to even would give 2. Clamping uses the full int16 range, so
  // -60000 becomes -32768, one below the lowest value a chosen scale produces. NaN has no integer
  // form and is stored as 0.
  const Case cases[] = {
      {1.0, 32767.f, 32767},   {-0.5, 32767.f, -16384},  // halves round away from zero
      {0.25, 32767.f, 8192},   {3.0, 20000.f, 32767},    // saturates
      {-3.0, 20000.f, -32768}, {std::nan(""), 5.f, 0},
      {-1e-9, 1.f, 0},         {2.5, 1.f, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Quantize(c.x, c.s), c.q) << c.x << " * " << c.s;
}

TEST(NetWriter, GivenScaleIsUsedForFloatAndDoubleData) {
  caffe::BlobProto blob = MakeBlobProto({2}, {1.f, -0.5f});
  blob.double_data_ = {0.25};
  caffe::LayerParameter layer = MakeLayer("s", "Sigmoid", {}, {});
  layer.blobs_ = {blob};
  BlobEncoding enc;
  enc.quantized = true;
  // An explicit scale overrides the one ChooseScale would pick, which for a largest magnitude of 1
  // would be 32767.
  enc.scale = 100.f;
  const std::string bytes = WriteNetRecord(MakeNet("", {layer}), enc);

  ByteWriter expected;
  // Nine words: the name length, the counts of inputs, input shapes and input dims, level, phase,
  // the stage count and the two options.
  for (int i = 0; i < 9; ++i) expected.Int(0);  // empty net head
  expected.Int(1).String("s").String("Sigmoid").Int(0);
  for (int i = 0; i < 6; ++i) expected.Int(0);  // bottoms .. exclude
  expected.Int(1);
  for (int i = 0; i < 4; ++i) expected.Int(0);  // legacy sizes
  expected.Int(1).Int(2);                        // shape [2]
  // 1 * 100 = 100 and -0.5 * 100 = -50. The double array on the next line carries its own count
  // and repeats the scale, and 0.25 * 100 = 25. Sigmoid adds no settings, so the record ends
  // there.
  expected.Int(2).Real(100.f).Int16(100).Int16(-50);
  expected.Int(1).Real(100.f).Int16(25);
  EXPECT_EQ(bytes, expected.bytes());
}

// A net using every sub-record, with distinct values in every member.
caffe::NetParameter EveryTypeNet() {
  // Other tests address layers by position: 0 is the input, 1 the convolution with its two blobs,
  // and 5 the concat, which has no blobs. Add new layers at the end, or update those indices and
  // messages.
  caffe::NetParameter net = MakeNet("every", {});
  net.input_ = {"data", "aux"};
  // The second shape has no dimensions and one stage below is an empty string, so zero-length
  // items inside non-empty lists are covered too.
  net.input_shape_ = {MakeShape({1, 3, 8, 8}), MakeShape({})};
  net.input_sizes_ = {1, 3, 8, 8};
  net.state_.level_ = -4;
  net.state_.phase_ = 1;
  net.state_.stage_ = {"deploy", ""};
  net.net_option_2_ = true;

  // The returned pointer is good until the next call, because push_back may move the layers to new
  // storage. That is why l is reassigned at each add.
  auto add = [&net](caffe::LayerParameter l) {
    net.layer_.push_back(l);
    return &net.layer_.back();
  };
  caffe::LayerParameter* l = add(MakeInput("input", {"data"}, {1, 3, 8, 8}));
  l->input_param_.shape_.push_back(MakeShape({2}));

  l = add(MakeLayer("conv", "Convolution", {"data"}, {"conv"}));
  caffe::ConvolutionParameter& c = l->convolution_param_;
  c.num_output_ = 4;
  c.bias_term_ = true;
  c.pad_ = {1};
  c.pad_h_ = 2;
  c.pad_w_ = 3;
  c.kernel_size_ = {3, 5};
  c.kernel_h_ = 7;
  c.kernel_w_ = 9;
  c.stride_ = {11};
  c.stride_h_ = 13;
  c.stride_w_ = 15;
  c.dilation_ = {17, 19};
  c.group_ = 21;
  c.axis_ = 23;
  c.weight_filler_ = MakeFiller("gaussian", 10);
  c.bias_filler_ = MakeFiller("constant", 20);
  // The value count must match the shape: 4*3*3*3 = 108. The second blob is described by the four
  // old-style sizes instead.
  l->blobs_ = {MakeBlobProto({4, 3, 3, 3}, std::vector<float>(108, 0.125f)),
               MakeLegacyBlob(1, 1, 1, 4, {1.f, -2.f, 3.f, -4.f})};
  // The largest magnitude is 1, so the scale is 32767. 0.5 becomes 16383.5 and is stored as 16384,
  // a full half step off, while 1.0 comes back from 32767 unchanged.
  l->blobs_[1].double_data_ = {0.5, -0.25, 1.0};

  const caffe::ConvolutionParameter conv_settings = c;  // `c` dies with the next add
  l = add(MakeLayer("deconv", "Deconvolution", {"conv"}, {"deconv"}));
  l->convolution_param_ = conv_settings;
  l->convolution_param_.force_general_im2col_ = true;
  l->convolution_param_.bias_term_ = false;

  l = add(MakeLayer("argmax", "ArgMax", {"deconv"}, {"am"}));
  l->argmax_param_.output_values_ = true;
  l->argmax_param_.best_count_ = 3;
  l = add(MakeLayer("bn", "BatchNorm", {"am"}, {"bn"}));
  l->batch_norm_param_.scale_bias_ = true;
  l->batch_norm_param_.average_decay_ = 0.999f;
  l->batch_norm_param_.eps_ = 1e-5f;
  l = add(MakeLayer("concat", "Concat", {"bn", "data"}, {"cat"}));
  l->concat_param_.axis_ = 1;
  l->concat_param_.legacy_axis_ = -2;
  l = add(MakeLayer("drop", "Dropout", {"cat"}, {"cat"}));
  l->dropout_param_.drop_ratio_ = 0.3f;
  l = add(MakeLayer("elt", "Eltwise", {"cat", "cat"}, {"elt"}));
  l->eltwise_param_.operation_ = caffe::EltwiseParameter_EltwiseOp_MAX;
  l->eltwise_param_.coeff_ = {1.f, -1.f};
  l = add(MakeLayer("embed", "Embed", {"elt"}, {"emb"}));
  l->embed_param_.num_output_ = 6;
  l->embed_param_.input_sizes_ = 7;
  l->embed_param_.bias_term_ = true;
  l->embed_param_.weight_filler_ = MakeFiller("xavier", 30);
  l->embed_param_.bias_filler_ = MakeFiller("msra", 40);
  l = add(MakeLayer("exp", "Exp", {"emb"}, {"exp"}));
  // Brace lists like this one, also used for several layers below, are positional. Reordering the
  // members of such a struct would silently put these values in different members.
  l->exp_param_ = {2.f, 3.f, 4.f};
  l = add(MakeLayer("flat", "Flatten", {"exp"}, {"flat"}));
  l->flatten_param_.axis_ = 2;
  l->flatten_param_.end_axis_ = -1;
  l = add(MakeLayer("fc", "InnerProduct", {"flat"}, {"fc"}));
  l->inner_product_param_.num_output_ = 10;
  l->inner_product_param_.bias_term_ = true;
  l->inner_product_param_.axis_ = 1;
  l->inner_product_param_.transpose_ = true;
  l->inner_product_param_.weight_filler_ = MakeFiller("uniform", 50);
  l->inner_product_param_.bias_filler_ = MakeFiller("", 60);
  l = add(MakeLayer("log", "Log", {"fc"}, {"log"}));
  l->log_param_ = {5.f, 6.f, 7.f};
  l = add(MakeLayer("lrn", "LRN", {"log"}, {"lrn"}));
  l->lrn_param_ = {5, 1e-4f, 0.75f, 1, 2.f};
  l = add(MakeLayer("mvn", "MVN", {"lrn"}, {"mvn"}));
  l->mvn_param_ = {false, true, 1e-9f};
  l = add(MakeLayer("norm", "Normalize", {"mvn"}, {"norm"}));
  l->normalize_param_.whole_sample_ = false;
  l->normalize_param_.eps_ = 1e-10f;
  l->normalize_param_.scale_filler_ = MakeFiller("constant", 70);
  l = add(MakeLayer("pool", "Pooling", {"norm"}, {"pool"}));
  l->pooling_param_ = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, true};
  l = add(MakeLayer("power", "Power", {"pool"}, {"pow"}));
  l->power_param_ = {2.f, 0.5f, -1.f};
  l = add(MakeLayer("red", "Reduction", {"pow"}, {"red"}));
  l->reduction_param_ = {4, -1, 0x3f800000};
  l = add(MakeLayer("relu", "ReLU", {"red"}, {"red"}));
  l->relu_param_.leak_slope_ = 0.1f;
  l = add(MakeLayer("reshape", "Reshape", {"red"}, {"rs"}));
  // 0 and -1 are markers in a Caffe reshape (copy the dimension, infer the dimension), so dims
  // must survive as signed values.
  l->reshape_param_.shape_ = MakeShape({0, -1, 4});
  l->reshape_param_.axis_ = 1;
  l->reshape_param_.num_axes_ = -1;
  l = add(MakeLayer("resize", "Resize", {"rs"}, {"rz"}));
  l->resize_param_ = {10, 20, true, 0.5f, 2.f};
  l = add(MakeLayer("sig", "Sigmoid", {"rz"}, {"sig"}));
  l = add(MakeLayer("slice", "Slice", {"sig"}, {"s0", "s1", "s2"}));
  l->slice_param_.slice_point_ = {1, 3};
  l->slice_param_.axis_ = 1;
  l->slice_param_.slice_dim_ = 2;
  l = add(MakeLayer("soft", "Softmax", {"s0"}, {"prob"}));
  l->softmax_param_.axis_ = 1;
  l->loss_weight_ = {0.5f};
  l->propagate_down_ = {false};
  l = add(MakeLayer("tanh", "TanH", {"s1"}, {"tanh"}));
  l->phase_ = 1;
  l = add(MakeLayer("tile", "Tile", {"tanh"}, {"tile"}));
  l->tile_param_ = {1, 3};
  l = add(MakeLayer("thr", "Threshold", {"tile"}, {"thr"}));
  l->threshold_param_.threshold_ = 0.5f;
  l = add(MakeLayer("prelu", "PReLU", {"thr"}, {"prelu"}));
  l->prelu_param_.shared_scale_ = true;
  l->prelu_param_.filler_ = MakeFiller("constant", 80);
  l->blobs_ = {MakeBlobProto({1}, {0.25f})};
  l = add(MakeLayer("silence", "Silence", {"s2", "prelu"}, {}));
  caffe::NetStateRule rule;
  rule.phase_ = 0;
  rule.min_level_ = 1;
  rule.max_level_ = 2;
  rule.stage_ = {"x", "y"};
  rule.not_stage_ = {"z"};
  // Two equal rules make the reader step over a complete rule to reach the next one, and the
  // default rule in include covers a rule with nothing set.
  l->exclude_ = {rule, rule};
  l->include_ = {caffe::NetStateRule()};
  return net;
}

TEST(NetWriter, RoundTripKeepsEveryMember) {
  const caffe::NetParameter net = EveryTypeNet();
  const std::string bytes = WriteNetRecord(net);
  caffe::NetParameter read;
  size_t consumed = 0;
  ASSERT_TRUE(caffe::LoadNetParameterFromMemory(bytes.data(), bytes.size(), read, false, &consumed));
  EXPECT_EQ(consumed, bytes.size());
  // Double data always goes through the 16-bit form, so it comes back
  // within half a step of its scale (32767 for max|x| = 1).
  caffe::NetParameter expected = net;
  const std::vector<double> doubles = read.layer_[1].blobs_[1].double_data_;
  ASSERT_EQ(doubles.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(doubles[i], net.layer_[1].blobs_[1].double_data_[i], 0.5 / 32767.0);
  }
  // The 16-bit loss has been checked above, so the values read are adopted here and the comparison
  // below can be exact for the rest, plain float blobs included.
  expected.layer_[1].blobs_[1].double_data_ = doubles;
  EXPECT_EQ(FirstDifference(read, expected), "");

  std::istringstream stream(bytes);
  // The stream loader must give the same result as the memory loader, again into an object that is
  // already filled.
  ASSERT_TRUE(caffe::LoadNetParameterFromFile(stream, read, false));
  EXPECT_EQ(FirstDifference(read, expected), "");
}

TEST(NetWriter, QuantisedRoundTripIsWithinHalfAStep) {
  const caffe::NetParameter net = EveryTypeNet();
  BlobEncoding enc;
  enc.quantized = true;
  const std::string bytes = WriteNetRecord(net, enc);
  caffe::NetParameter read;
  ASSERT_TRUE(caffe::LoadNetParameterFromMemory(bytes.data(), bytes.size(), read, true));
  ASSERT_EQ(read.layer_size(), net.layer_size());
  for (int i = 0; i < net.layer_size(); ++i) {
    ASSERT_EQ(read.layer(i).blobs_size(), net.layer(i).blobs_size());
    for (int b = 0; b < net.layer(i).blobs_size(); ++b) {
      const std::vector<float>& want = net.layer(i).blobs(b).data_;
      const std::vector<float>& got = read.layer(i).blobs(b).data_;
      ASSERT_EQ(got.size(), want.size());
      // One step is the gap between neighbouring stored values. For the blob {1, -2, 3, -4} the
      // scale is 8191.75, so 1 is stored as 8192, a quarter step off. Empty data gets scale 1, and
      // the loop then has nothing to compare.
      const float step = 1.f / ChooseScale(want);
      for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 0.5f * step);
    }
  }
  // Apart from the blob data, the records are the same.
  caffe::NetParameter a = StructureOf(net), b = StructureOf(read);
  EXPECT_EQ(FirstDifference(a, b), "");
}

TEST(NetWriter, ModelIsStructureThenWeights) {
  const caffe::NetParameter net = EveryTypeNet();
  std::istringstream stream(WriteModel(net));
  caffe::NetParameter structure, weights;
  // Both loads share one stream, so the first must stop exactly at the end of its record or the
  // second starts at the wrong byte. The eof check then shows that nothing follows the second
  // record.
  ASSERT_TRUE(caffe::LoadNetParameterFromFile(stream, structure, false));
  ASSERT_TRUE(caffe::LoadNetParameterFromFile(stream, weights, false));
  EXPECT_EQ(stream.peek(), std::char_traits<char>::eof());
  for (const caffe::LayerParameter& l : structure.layer_) EXPECT_TRUE(l.blobs_.empty()) << l.name_;
  EXPECT_EQ(FirstDifference(structure, StructureOf(net)), "");
  // The weight record is the whole record, blobs included.
  const std::string single = WriteNetRecord(net);
  // The weights are compared with a record that was itself read back, not with net, because the
  // double data changes slightly on its way through the 16-bit form.
  caffe::NetParameter whole;
  ASSERT_TRUE(caffe::LoadNetParameterFromMemory(single.data(), single.size(), whole, false));
  EXPECT_EQ(weights.layer(1).blobs_size(), 2);
  EXPECT_EQ(FirstDifference(weights, whole), "");
}

TEST(NetWriter, ModelFileHoldsTheModelBytes) {
  const caffe::NetParameter net = TinyNet();
  const std::string path = testing::TempDir() + "net_writer_model.bin";
  ASSERT_TRUE(WriteModelFile(path, net));
  // Binary mode keeps newline translation from altering the bytes on platforms that do it.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, WriteModel(net));
  std::remove(path.c_str());
  // The parent directory does not exist, and the failure must come back as false.
  EXPECT_FALSE(WriteModelFile(testing::TempDir() + "no/such/dir/model.bin", net));
}

TEST(NetWriter, FirstDifferenceNamesTheMember) {
  caffe::NetParameter a = EveryTypeNet(), b = a;
  EXPECT_EQ(FirstDifference(a, b), "");
  b.layer_[1].convolution_param_.bias_filler_.std_ = 0.f;
  // The message is the member path, then the left and the right value. The 24 comes from
  // MakeFiller("constant", 20) in EveryTypeNet, so changing that seed or the helper changes this
  // text.
  EXPECT_EQ(FirstDifference(a, b), "layer_[1].convolution_param_.bias_filler_.std_: 24 != 0");
  // Resetting b leaves one difference at a time; otherwise the earlier change in layer 1 would be
  // reported first.
  b = a;
  b.layer_[5].blobs_.push_back(caffe::BlobProto());
  // Lists of unequal length are reported by their sizes, not by the first extra element.
  EXPECT_EQ(FirstDifference(a, b), "layer_[5].blobs_.size: 0 != 1");
  b = a;
  b.layer_[0].name_ = "other";
  EXPECT_EQ(FirstDifference(a, b), "layer_[0].name_: \"input\" != \"other\"");
}

}  // namespace
}  // namespace test
}  // namespace vyzel
