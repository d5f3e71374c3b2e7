// The runners' loading seam: files, buffers, single records and enciphered
// files; what a fault leaves (no network, one line); the phase; twins that
// share weights.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "runner_fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using runner_test::ModelBytes;
using runner_test::RecordBytes;
using runner_test::SumNet;
using runner_test::TestPhaseNet;
using vyzel::runner::CnnRunner;
using vyzel::runner::LoadOptions;
using vyzel::runner::LoadStatus;
using vyzel::runner::NetPtr;

std::string TempPath(const std::string& name) {
  return testing::TempDir() + "cnn_runner_test_" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fills the 12 inputs with 1 .. 12 and returns the two outputs.
std::vector<float> Outputs(caffe::Net<float>& net) {
  float* in = net.input_blobs()[0]->mutable_cpu_data();
  for (int i = 0; i < 12; ++i) in[i] = static_cast<float>(i + 1);
  const std::vector<caffe::Blob<float>*>& out = net.Forward(nullptr);
  return {out.back()->cpu_data()[0], out.back()->cpu_data()[1]};
}

TEST(RunnerLoad, FileAndBufferGiveTheSameWorkingNet) {
  const std::string bytes = ModelBytes(SumNet());
  const std::string path = TempPath("sum.model");
  WriteFile(path, bytes);
  LoadStatus from_file = LoadStatus::kBadRecord, from_buffer = LoadStatus::kBadRecord;
  NetPtr a = vyzel::runner::LoadRunnerNetFromFile(path, vyzel::runner::Quantized(), &from_file);
  NetPtr b = vyzel::runner::LoadRunnerNetFromBuffer(bytes.data(), static_cast<long>(bytes.size()),
                                                    vyzel::runner::Quantized(), &from_buffer);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(from_file, LoadStatus::kLoaded);
  EXPECT_EQ(from_buffer, LoadStatus::kLoaded);
  EXPECT_EQ(Outputs(*a), (std::vector<float>{78.f, 1.5f}));
  EXPECT_EQ(Outputs(*b), (std::vector<float>{78.f, 1.5f}));
  std::remove(path.c_str());
}

TEST(RunnerLoad, FloatWeightsReadWithTheFloatFlag) {
  const std::string bytes = ModelBytes(SumNet(), false);
  NetPtr net = vyzel::runner::LoadRunnerNetFromBuffer(
      bytes.data(), static_cast<long>(bytes.size()), vyzel::runner::FloatWeights());
  ASSERT_TRUE(net);
  EXPECT_EQ(Outputs(*net), (std::vector<float>{78.f, 1.5f}));
}

TEST(RunnerLoad, MissingFileWritesTheLineAndGivesNoNet) {
  const std::string path = TempPath("does_not_exist.model");
  vyzel::test::LogCapture capture(false);  // the line is written whatever the switch
  LoadStatus status = LoadStatus::kLoaded;
  NetPtr net = vyzel::runner::LoadRunnerNetFromFile(path, vyzel::runner::Quantized(), &status);
  EXPECT_FALSE(net);
  EXPECT_EQ(status, LoadStatus::kCannotOpen);
  EXPECT_EQ(capture.text(), "can not open file: " + path + "\n");
}

// The enciphered form leaves the report of a missing file to its caller.
TEST(RunnerLoad, MissingEncipheredFileGivesNoNetAndNoLine) {
  vyzel::test::LogCapture capture(false);
  LoadStatus status = LoadStatus::kLoaded;
  EXPECT_FALSE(vyzel::runner::LoadRunnerNetFromEncipheredFile(TempPath("missing.enc"),
                                                              vyzel::runner::Quantized(), &status));
  EXPECT_EQ(status, LoadStatus::kCannotDecipher);
  EXPECT_EQ(capture.text(), "");
}

// Every cut of a two-record buffer that does not hold both records gives no
// network and an ERROR line; bytes after the second record are ignored.
TEST(RunnerLoad, BufferMustHoldTwoWholeRecords) {
  const std::string first = RecordBytes(caffe::StructureOf(SumNet()), true);
  const std::string bytes = ModelBytes(SumNet());
  const long n = static_cast<long>(bytes.size()), f = static_cast<long>(first.size());
  struct Cut {
    long length;
    LoadStatus status;
  };
  const Cut cuts[] = {{-5, LoadStatus::kBadLength},   {0, LoadStatus::kBadLength},
                      {1, LoadStatus::kBadRecord},    {f - 1, LoadStatus::kBadRecord},
                      {f, LoadStatus::kBadRecord},    {f + 3, LoadStatus::kBadRecord},
                      {n - 1, LoadStatus::kBadRecord}};
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(testing::Message() << "length " << cut.length);
    // A copy of exactly the bytes the length allows, so that a read past
    // them is caught by the sanitizers.
    const std::string held = bytes.substr(0, static_cast<size_t>(std::max(cut.length, 0L)));
    vyzel::test::LogCapture capture;
    LoadStatus status = LoadStatus::kLoaded;
    NetPtr net = vyzel::runner::LoadRunnerNetFromBuffer(held.data(), cut.length,
                                                        vyzel::runner::Quantized(), &status);
    EXPECT_FALSE(net);
    EXPECT_EQ(status, cut.status);
    EXPECT_FALSE(capture.lines_of("ERROR").empty());
  }
  const std::string padded = bytes + std::string(13, '\0');
  EXPECT_TRUE(vyzel::runner::LoadRunnerNetFromBuffer(padded.data(), static_cast<long>(padded.size()),
                                                     vyzel::runner::Quantized()));
  vyzel::test::LogCapture capture;
  EXPECT_FALSE(vyzel::runner::LoadRunnerNetFromBuffer(nullptr, 100, vyzel::runner::Quantized()));
}

TEST(RunnerLoad, StructureStoredWithPhaseZeroBuildsATestPhaseNet) {
  const std::string bytes = ModelBytes(TestPhaseNet());
  NetPtr net = vyzel::runner::LoadRunnerNetFromBuffer(bytes.data(), static_cast<long>(bytes.size()),
                                                      vyzel::runner::Quantized());
  ASSERT_TRUE(net);
  EXPECT_EQ(net->phase(), 1);
  EXPECT_TRUE(net->has_layer("twice"));
  EXPECT_EQ(Outputs(*net), (std::vector<float>{156.f, 3.f}));
}

TEST(RunnerLoad, SingleRecordServesAsStructureAndWeights) {
  const std::string record = RecordBytes(SumNet(), false);
  NetPtr net = vyzel::runner::LoadRunnerNetFromSingleRecord(
      record.data(), static_cast<long>(record.size()), vyzel::runner::FloatWeights());
  ASSERT_TRUE(net);
  EXPECT_EQ(Outputs(*net), (std::vector<float>{78.f, 1.5f}));
  // The net keeps only the structure for its twins.
  for (const caffe::LayerParameter& l : net->record_copy().layer_) EXPECT_TRUE(l.blobs_.empty());

  vyzel::test::LogCapture capture;
  for (long length : {-1L, 0L, 7L, static_cast<long>(record.size()) - 1}) {
    const std::string held = record.substr(0, static_cast<size_t>(std::max(length, 0L)));
    EXPECT_FALSE(vyzel::runner::LoadRunnerNetFromSingleRecord(held.data(), length,
                                                              vyzel::runner::FloatWeights()))
        << length;
  }
}

TEST(RunnerLoad, ProgressReportsEveryStep) {
  const std::string bytes = ModelBytes(SumNet());
  std::vector<int> steps;
  LoadOptions options;
  options.progress = [&steps](int s) { steps.push_back(s); };
  EXPECT_TRUE(vyzel::runner::LoadRunnerNetFromBuffer(bytes.data(), static_cast<long>(bytes.size()),
                                                     options));
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(RunnerLoad, NetsThatCannotServeARunnerAreRefused) {
  // Weights of the wrong size, an unknown layer type, no input blob.
  caffe::NetParameter wrong_weights = SumNet();
  wrong_weights.layer_[1].blobs_[0].data_.resize(5);
  caffe::NetParameter unknown = SumNet();
  unknown.layer_[1].type_ = "NoSuchLayer";
  caffe::NetParameter no_input = SumNet();
  no_input.layer_.erase(no_input.layer_.begin());
  for (const caffe::NetParameter& net : {wrong_weights, unknown, no_input}) {
    const std::string bytes = ModelBytes(net);
    vyzel::test::LogCapture capture;
    LoadStatus status = LoadStatus::kLoaded;
    EXPECT_FALSE(vyzel::runner::LoadRunnerNetFromBuffer(
        bytes.data(), static_cast<long>(bytes.size()), vyzel::runner::Quantized(), &status));
    EXPECT_EQ(status, LoadStatus::kUnusable);
    EXPECT_FALSE(capture.lines_of("ERROR").empty());
  }
}

// A runner as the face runners are written on the base.
class ProbeRunner : public CnnRunner {
 public:
  explicit ProbeRunner(const std::string& bytes) {
    set_net(vyzel::runner::LoadRunnerNetFromBuffer(bytes.data(), static_cast<long>(bytes.size()),
                                                   vyzel::runner::Quantized()));
  }
  ProbeRunner() = default;
};

TEST(RunnerCopy, CopiesShareWeightsAndKeepTheirOwnBlobs) {
  ProbeRunner source(ModelBytes(SumNet()));
  ASSERT_TRUE(source.has_net());
  ProbeRunner copy(source);
  ASSERT_TRUE(copy.has_net());
  ASSERT_NE(copy.net(), source.net());
  const auto& a = source.net()->layer_by_name("ip")->blobs();
  const auto& b = copy.net()->layer_by_name("ip")->blobs();
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i]->cpu_data(), b[i]->cpu_data()) << i;
  EXPECT_NE(source.net()->input_blobs()[0], copy.net()->input_blobs()[0]);
  EXPECT_EQ(Outputs(*copy.net()), (std::vector<float>{78.f, 1.5f}));
  // The copy lives on after its source.
  ProbeRunner* moved = new ProbeRunner(source);
  { ProbeRunner dropped(std::move(source)); }
  EXPECT_EQ(Outputs(*moved->net()), (std::vector<float>{78.f, 1.5f}));
  delete moved;
}

TEST(RunnerCopy, CopyOfARunnerWithoutANetHasNone) {
  ProbeRunner empty;
  ProbeRunner copy(empty);
  EXPECT_FALSE(copy.has_net());
  ProbeRunner assigned(ModelBytes(SumNet()));
  assigned = empty;
  EXPECT_FALSE(assigned.has_net());
}

}  // namespace
