// The seed records of the net-reader fuzz target, made with the net writer.
// The test checks that the committed seeds in
// tests/fuzz/corpus/fuzz_net_reader/ are what the writer makes today; run
//   VYZEL_WRITE_FUZZ_SEEDS=1 build/tests/caffe/vyzel_caffe_tests --gtest_filter='FuzzSeeds.*'
// to write them again after a change.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "caffe/util/io.hpp"
#include "support/fuzz_seeds.hpp"
#include "caffe/util/net_writer.hpp"
#include "support/net_records.hpp"

namespace vyzel {
namespace test {
namespace {

using caffe::LayerParameter;
using caffe::NetParameter;

// Sixteenths: exact in float whatever the compiler contracts, so the seed
// bytes are the same in every build.
std::vector<float> Ramp(size_t n, int offset) {
  // The index is cast to int before the subtraction, since size_t arithmetic would wrap below
  // zero. Ramp(6, 3) runs from -3/16 = -0.1875 up to 2/16 = 0.125.
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(static_cast<int>(i) - offset) / 16.f;
  return v;
}

// The smallest of the nets: one input and one layer, with no blobs set. It is the one net here
// that sets a phase.
NetParameter ReluNet() {
  LayerParameter relu = MakeLayer("relu", "ReLU", {"data"}, {"out"});
  relu.relu_param_.leak_slope_ = 0.1f;
  NetParameter net = MakeNet("relu", {MakeInput("input", {"data"}, {1, 2, 3, 3}), relu});
  net.state_.phase_ = 1;
  return net;
}

// The 3x3 kernel with pad 1 and stride 1 keeps the 5x5 plane, and pooling over the whole plane
// leaves one value for each of the 2 channels. That is why the fc weights are 3x2. This is the
// only net here that sets blobs_, so it is also the one written a second time with quantised
// blobs.
NetParameter ClassifierNet() {
  LayerParameter conv = MakeLayer("conv", "Convolution", {"data"}, {"conv"});
  conv.convolution_param_.num_output_ = 2;
  conv.convolution_param_.bias_term_ = true;
  conv.convolution_param_.kernel_size_ = {3};
  conv.convolution_param_.pad_ = {1};
  conv.convolution_param_.stride_ = {1};
  conv.convolution_param_.group_ = 1;
  conv.convolution_param_.axis_ = 1;
  // Value counts follow the shapes: 2*1*3*3 = 18 weights and one bias per output. Changing
  // num_output_ or kernel_size_ means changing these too.
  conv.blobs_ = {MakeBlobProto({2, 1, 3, 3}, Ramp(18, 9)), MakeBlobProto({2}, {0.1f, -0.1f})};
  LayerParameter pool = MakeLayer("pool", "Pooling", {"conv"}, {"pool"});
  pool.pooling_param_.pool_ = caffe::PoolingParameter_PoolMethod_MAX;
  pool.pooling_param_.whole_plane_ = true;
  LayerParameter fc = MakeLayer("fc", "InnerProduct", {"pool"}, {"fc"});
  fc.inner_product_param_.num_output_ = 3;
  fc.inner_product_param_.bias_term_ = true;
  fc.inner_product_param_.axis_ = 1;
  fc.blobs_ = {MakeBlobProto({3, 2}, Ramp(6, 3)), MakeBlobProto({3}, {0.f, 0.5f, -0.5f})};
  LayerParameter prob = MakeLayer("prob", "Softmax", {"fc"}, {"prob"});
  prob.softmax_param_.axis_ = 1;
  return MakeNet("classifier",
                 {MakeInput("input", {"data"}, {1, 1, 5, 5}), conv, pool, fc, prob});
}

// The blob "a" has two readers, sum and cat, so the net is a graph and not a plain chain. The
// slice at 2 cuts the 4 input channels into 2 and 2, sum forms a - b through its coefficients, and
// cat joins 2 + 2 channels back to 4.
NetParameter BranchNet() {
  LayerParameter slice = MakeLayer("slice", "Slice", {"data"}, {"a", "b"});
  slice.slice_param_.slice_point_ = {2};
  slice.slice_param_.axis_ = 1;
  slice.slice_param_.slice_dim_ = -1;
  LayerParameter sum = MakeLayer("sum", "Eltwise", {"a", "b"}, {"sum"});
  sum.eltwise_param_.operation_ = caffe::EltwiseParameter_EltwiseOp_SUM;
  sum.eltwise_param_.coeff_ = {1.f, -1.f};
  LayerParameter cat = MakeLayer("cat", "Concat", {"sum", "a"}, {"cat"});
  cat.concat_param_.axis_ = 1;
  LayerParameter flat = MakeLayer("flat", "Flatten", {"cat"}, {"flat"});
  flat.flatten_param_.axis_ = 1;
  flat.flatten_param_.end_axis_ = -1;
  LayerParameter sig = MakeLayer("sig", "Sigmoid", {"flat"}, {"sig"});
  return MakeNet("branches",
                 {MakeInput("input", {"data"}, {1, 4, 2, 2}), slice, sum, cat, flat, sig});
}

// One layer of every type that has settings in the file, wired in a chain.
NetParameter EveryTypeNet() {
  // The order of this list decides the layer and blob names and so the bytes of the seed. Moving
  // or adding an entry makes the committed seed differ until it is written again.
  const char* types[] = {"ArgMax",  "BatchNorm", "Concat",    "Convolution", "Deconvolution",
                         "Dropout", "Eltwise",   "Embed",     "Exp",         "Flatten",
                         "InnerProduct", "Log",  "LRN",       "MVN",         "Normalize",
                         "Pooling", "Power",     "Reduction", "ReLU",        "Reshape",
                         "Resize",  "Sigmoid",   "Slice",     "Softmax",     "TanH",
                         "Tile",    "Threshold", "PReLU"};
  NetParameter net = MakeNet("every", {MakeInput("input", {"x0"}, {1, 2, 4, 4})});
  int i = 0;
  for (const char* type : types) {
    // Layer i reads x<i> and writes x<i+1>, so l0 starts from x0, the top of the input layer, and
    // every later layer reads its predecessor's top.
    LayerParameter l = MakeLayer(std::string("l") + std::to_string(i), type,
                                 {"x" + std::to_string(i)}, {"x" + std::to_string(i + 1)});
    // Each layer gets all of these settings whatever its type, which spares a branch per type. The
    // tests here load the record but never run the net, so shapes need not fit along the chain.
    l.convolution_param_.num_output_ = 2;
    l.convolution_param_.kernel_size_ = {1};
    l.inner_product_param_.num_output_ = 2;
    l.pooling_param_.kernel_size_ = 2;
    l.pooling_param_.stride_ = 1;
    l.lrn_param_.local_size_ = 3;
    l.reshape_param_.shape_ = MakeShape({0, -1});
    l.resize_param_.out_height_ = 3;
    l.resize_param_.out_width_ = 3;
    l.power_param_.power_ = 1.f;
    l.power_param_.scale_ = 1.f;
    net.layer_.push_back(l);
    ++i;
  }
  return net;
}

// First byte of a seed: bit 0 set for quantised blobs.
using Seed = FuzzSeed;

// Builds the records first and puts the flag byte in front of each afterwards. The result has to
// be the same on every call and in every build, because it is compared with committed files.
std::vector<Seed> Seeds() {
  BlobEncoding quantised;
  quantised.quantized = true;
  std::vector<Seed> seeds = {
      {"relu_plain", WriteNetRecord(ReluNet())},
      {"classifier_plain", WriteNetRecord(ClassifierNet())},
      {"classifier_quantised", WriteNetRecord(ClassifierNet(), quantised)},
      {"branches_plain", WriteNetRecord(BranchNet())},
      {"every_type_plain", WriteNetRecord(EveryTypeNet())},
  };
  // The flag is taken from the seed's name, not from the encoding used above. A record written
  // with quantised blobs must therefore have "quantised" in its name, or it would be read back as
  // plain.
  for (Seed& s : seeds) {
    const bool q = s.name.find("quantised") != std::string::npos;
    s.bytes.insert(s.bytes.begin(), static_cast<char>(q ? 1 : 0));
  }
  return seeds;
}

// Reads each seed the way it is laid out: byte 0 tells whether the blobs are quantised, and the
// record starts at byte 1.
TEST(FuzzSeeds, SeedsAreValidRecords) {
  for (const Seed& s : Seeds()) {
    SCOPED_TRACE(s.name);
    caffe::NetParameter read;
    size_t consumed = 0;
    ASSERT_TRUE(caffe::LoadNetParameterFromMemory(s.bytes.data() + 1, s.bytes.size() - 1, read,
                                                  s.bytes[0] != 0, &consumed));
    // The reader must use up the whole record. A smaller count would mean that the writer left
    // bytes at the end which the reader does not understand.
    EXPECT_EQ(consumed, s.bytes.size() - 1);
  }
}

TEST(FuzzSeeds, CommittedSeedsMatchTheWriter) {
  ExpectCommittedSeeds(FuzzCorpusDir("fuzz_net_reader"), Seeds());
}

}  // namespace
}  // namespace test
}  // namespace vyzel
