#include "support/dnn_peer.hpp"

#include <gtest/gtest.h>

namespace vyzel {
namespace test {
namespace {

// The peer itself, on a case with a hand-computed answer.
TEST(DnnPeer, RunsOneLayer) {
  caffe::Blob<float> in(1, 2, 2, 2);
  float* d = in.mutable_cpu_data();
  for (int i = 0; i < 8; ++i) d[i] = static_cast<float>(i) - 4.f;
  cv::dnn::LayerParams params;
  std::vector<cv::Mat> outs = RunDnnLayer("ReLU", params, {BlobToMat(in)});
  ASSERT_EQ(outs.size(), 1u);
  caffe::Blob<float> out;
  MatToBlob(outs[0], &out);
  EXPECT_EQ(out.shape(), in.shape());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.cpu_data()[i], std::max(0.f, d[i]));
}

}  // namespace
}  // namespace test
}  // namespace vyzel
