// Nets built from records with extreme values, as the net-reader fuzz target
// builds them: every case must write its lines and return without a fault
// (the sanitizer trees show it).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "caffe/net.hpp"
#include "caffe/util/io.hpp"
#include "support/log_capture.hpp"
#include "caffe/util/net_writer.hpp"
#include "support/net_records.hpp"

namespace vyzel {
namespace test {
namespace {

// Reads the record back from its bytes and builds it as a runner does.
std::vector<std::string> BuildFromBytes(const caffe::NetParameter& net) {
  const std::string bytes = WriteNetRecord(net);
  caffe::NetParameter record;
  EXPECT_TRUE(caffe::LoadNetParameterFromMemory(bytes.data(), bytes.size(), record, false));
  LogCapture capture;
  caffe::NetParameter structure = record;
  structure.state_.phase_ = 1;
  caffe::Net<float> built(structure, nullptr);
  built.CopyTrainedLayersFrom(record);
  return capture.lines_of("FATAL");
}

// A convolution whose expected weight shape holds more elements than 64 bits
// can count, next to a stored blob of another shape.
TEST(NetFromRecord, ConvolutionWithAHugeExpectedWeightShape) {
  caffe::LayerParameter conv = MakeLayer("conv", "Convolution", {"data"}, {"conv"});
  conv.convolution_param_.num_output_ = 1 << 30;
  conv.convolution_param_.kernel_size_ = {1 << 30};
  conv.convolution_param_.group_ = 1;
  conv.convolution_param_.axis_ = 1;
  conv.blobs_ = {MakeBlobProto({1}, {0.f})};
  const std::vector<std::string> fatal =
      BuildFromBytes(MakeNet("huge", {MakeInput("input", {"data"}, {1, 1, 4, 4}), conv}));
  const std::string expected =
      "[FATAL]\tIncorrect weight shape: expected shape 1073741824 1 1073741824 1073741824 "
      "(overflow); instead, shape was 1 (1)";
  EXPECT_NE(std::find(fatal.begin(), fatal.end(), expected), fatal.end());
}

}  // namespace
}  // namespace test
}  // namespace vyzel
