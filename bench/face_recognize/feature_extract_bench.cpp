// Feature extraction of one face, the whole call (pool entry, alignment on
// the canvas, resize, crop, input filling, the network, scrambling), with a
// recognition network of a realistic size, against OpenCV's dnn module doing
// the same work with the same network and weights: the same canvas warp,
// resize and crop, pixel / 256 as input. Single thread; random weights.
//
// The network takes the 108 x 108 crop: a 3x3 convolution to 32 planes,
// then four stages (32, 64, 128, 256 planes) that each halve the side with
// a stride-2 3x3 convolution and add one residual block (two 3x3
// convolutions and a sum with the block's input), then an inner product to
// the 512-value feature; or, in the second case, a 3x3 convolution to 512
// planes averaged over the 7 x 7 plane (a head without the inner product's
// 25 MB of weights, which every engine streams from memory once per pass).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "AffineChop.hpp"
#include "bench_util.hpp"
#include "caffe/util/net_writer.hpp"
#include "feature_calc.hpp"
#include "ifeature_extract.hpp"
#include "model_kit.hpp"
#include "support/conv_reference.hpp"
#include "support/dnn_peer.hpp"

namespace {

constexpr int kSide = 108;
constexpr int kFeature = 512;

struct Layer {
  enum Kind { kConv, kSum, kInnerProduct, kGlobalPool } kind;
  std::string name, bottom, other;  // other: the second input of a sum
  int num_output = 0, stride = 1;
  bool relu = true;
};

// The feature head: an inner product over the last 7 x 7 x 256 planes, or
// a 3x3 convolution to 512 planes averaged over the plane.
enum class Head { kInnerProduct, kPooledConv };

std::vector<Layer> Plan(Head head) {
  std::vector<Layer> plan;
  std::string top = "data";
  const auto conv = [&](const std::string& name, int n, int s, bool relu) {
    plan.push_back({Layer::kConv, name, top, "", n, s, relu});
    top = name;
  };
  conv("conv0", 32, 1, true);
  const int planes[] = {32, 64, 128, 256};
  for (int s = 0; s < 4; ++s) {
    const std::string st = "s" + std::to_string(s);
    conv(st + "_down", planes[s], 2, true);
    const std::string in = top;
    conv(st + "_a", planes[s], 1, true);
    conv(st + "_b", planes[s], 1, false);
    plan.push_back({Layer::kSum, st + "_sum", top, in, 0, 1, true});
    top = st + "_sum";
  }
  if (head == Head::kInnerProduct) {
    plan.push_back({Layer::kInnerProduct, "feature", top, "", kFeature, 1, false});
  } else {
    conv("head", kFeature, 1, true);
    plan.push_back({Layer::kGlobalPool, "feature", top, "", 0, 1, false});
  }
  return plan;
}

std::vector<float> Random(size_t n, std::mt19937& rng, float scale) {
  std::uniform_real_distribution<float> u(-scale, scale);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

caffe::NetParameter RandomNet(const std::vector<Layer>& plan) {
  std::mt19937 rng(11);
  std::vector<caffe::LayerParameter> layers = {
      caffe::MakeInputLayer("data", "data", {1, 3, kSide, kSide})};
  int channels = 3, side = kSide;
  for (const Layer& l : plan) {
    caffe::LayerParameter p;
    if (l.kind == Layer::kConv) {
      p = caffe::MakeLayer(l.name, "Convolution", {l.bottom}, {l.name});
      caffe::ConvolutionParameter& c = p.convolution_param_;
      c.num_output_ = l.num_output;
      c.bias_term_ = true;
      c.kernel_size_ = {3};
      c.stride_ = {l.stride};
      c.pad_ = {1};
      c.dilation_ = {1};
      c.group_ = 1;
      c.axis_ = 1;
      const int fan_in = channels * 9;
      p.blobs_ = {caffe::MakeBlobProto({l.num_output, channels, 3, 3},
                                       Random(static_cast<size_t>(l.num_output) * fan_in, rng,
                                              std::sqrt(3.f / fan_in))),
                  caffe::MakeBlobProto({l.num_output}, Random(l.num_output, rng, 0.05f))};
      channels = l.num_output;
      side = (side + 2 - 3) / l.stride + 1;
    } else if (l.kind == Layer::kGlobalPool) {
      p = caffe::MakeLayer(l.name, "Pooling", {l.bottom}, {l.name});
      p.pooling_param_.pool_ = 1;  // average
      p.pooling_param_.whole_plane_ = true;
      p.pooling_param_.stride_h_ = p.pooling_param_.stride_w_ = 1;
    } else if (l.kind == Layer::kSum) {
      p = caffe::MakeLayer(l.name, "Eltwise", {l.bottom, l.other}, {l.name});
      p.eltwise_param_.operation_ = caffe::EltwiseParameter_EltwiseOp_SUM;
    } else {
      p = caffe::MakeLayer(l.name, "InnerProduct", {l.bottom}, {l.name});
      p.inner_product_param_.num_output_ = l.num_output;
      p.inner_product_param_.bias_term_ = true;
      p.inner_product_param_.axis_ = 1;
      const int fan_in = channels * side * side;
      p.blobs_ = {caffe::MakeBlobProto({l.num_output, fan_in},
                                       Random(static_cast<size_t>(l.num_output) * fan_in, rng,
                                              std::sqrt(3.f / fan_in))),
                  caffe::MakeBlobProto({l.num_output}, Random(l.num_output, rng, 0.05f))};
    }
    layers.push_back(p);
    if (l.relu) layers.push_back(caffe::MakeLayer(l.name + "_relu", "ReLU", {l.name}, {l.name}));
  }
  return caffe::MakeNet("bench_recognition", layers);
}

// The same network in OpenCV's dnn module with the weights our net loaded.
cv::dnn::Net PeerNet(const std::vector<Layer>& plan, const caffe::Net<float>& ours) {
  cv::dnn::Net net;
  net.setInputsNames({"data"});
  std::map<std::string, int> ids = {{"data", 0}};
  for (const Layer& l : plan) {
    cv::dnn::LayerParams p;
    if (l.kind == Layer::kConv) {
      const caffe::Layer<float>& layer = *ours.layer_by_name(l.name);
      const vyzel::test::AxisGeometry g{{3, 3}, {l.stride, l.stride}, {1, 1}, {1, 1}};
      p = vyzel::test::DnnConvParams(l.num_output, g, 1, *layer.blobs()[0], layer.blobs()[1].get());
      p.type = "Convolution";
    } else if (l.kind == Layer::kGlobalPool) {
      p.type = "Pooling";
      p.set("pool", "ave");
      p.set("global_pooling", true);
    } else if (l.kind == Layer::kSum) {
      p.type = "Eltwise";
      p.set("operation", "sum");
    } else {
      const caffe::Layer<float>& layer = *ours.layer_by_name(l.name);
      p.type = "InnerProduct";
      p.set("num_output", l.num_output);
      p.set("bias_term", true);
      p.set("axis", 1);
      p.blobs.push_back(vyzel::test::BlobToMat(*layer.blobs()[0]));
      p.blobs.push_back(vyzel::test::BlobToMat(*layer.blobs()[1]).reshape(1, 1));
    }
    p.name = l.name;
    int id = net.addLayer(l.name, p.type, p);
    net.connect(ids.at(l.bottom), 0, id, 0);
    if (l.kind == Layer::kSum) net.connect(ids.at(l.other), 0, id, 1);
    if (l.relu) {
      cv::dnn::LayerParams r;
      r.type = "ReLU";
      r.name = l.name + "_relu";
      const int rid = net.addLayer(r.name, r.type, r);
      net.connect(id, 0, rid, 0);
      id = rid;
    }
    ids[l.name] = id;
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

// Each head loads into a pool of its own (pools are filled once).
void BM_ExtractFeature(benchmark::State& state, Head head) {
  const RecognizeType type = head == Head::kInnerProduct ? kRecognizeLivePhoto : kRecognizeNirPhoto;
  const std::vector<Layer> plan = Plan(head);
  std::string sealed, error;
  if (!vyzel::kit::Encipher(vyzel::kit::NetModelBytes(RandomNet(plan), false), "", &sealed,
                            &error)) {
    state.SkipWithError(("cannot encipher the model: " + error).c_str());
    return;
  }
  const std::string path = "/tmp/vyzel_feature_extract_bench_" + std::to_string(::getpid());
  std::ofstream(path, std::ios::binary)
      .write(sealed.data(), static_cast<std::streamsize>(sealed.size()));
  recognizeModelInit(path.c_str(), type);
  std::remove(path.c_str());
  FeatureExtract* extractor = select_face_recognize_box(type)->at(0);
  if (extractor == nullptr || !extractor->has_net()) {
    state.SkipWithError("the recognition network did not load");
    return;
  }
  cv::dnn::Net peer = PeerNet(plan, *extractor->net());

  // A 640 x 480 photo with a tilted face of about 100 pixels between the eyes.
  cv::Mat img(480, 640, CV_8UC3);
  cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(img, img, cv::Size(7, 7), 2.0);
  std::vector<int> pts(144, 320);
  pts[42] = 270, pts[43] = 220, pts[76] = 368, pts[77] = 200, pts[134] = 325, pts[135] = 315;

  const float* feature = nullptr;
  int n = 0;
  auto run_ours = [&] { n = extractFeature_bymat(&img, feature, pts.data(), 72, 1, type); };
  cv::Mat peer_out;
  auto run_peer = [&] {
    cv::Matx23f m;
    CreateComputeOmbriAffineMat(m, 270, 220, 368, 200, 325, 315);
    cv::Mat canvas, scaled;
    cv::warpAffine(img, canvas, m, cv::Size(affine_chop::kCanvasSide, affine_chop::kCanvasSide),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::resize(canvas, scaled, cv::Size(affine_chop::kScaledSide, affine_chop::kScaledSide), 0, 0,
               cv::INTER_LINEAR);
    peer.setInput(cv::dnn::blobFromImage(scaled(cv::Rect(42, 42, kSide, kSide)), 1.0 / 256));
    peer_out = peer.forward();
  };
  run_ours();
  run_peer();
  if (n != kFeature) {
    state.SkipWithError("no feature");
    return;
  }
  std::vector<float> plain(kFeature);
  ScrambleFeatureBytes(feature, plain.size() * sizeof(float), plain.data());
  double worst = 0;
  for (int i = 0; i < kFeature; ++i) {
    const double want = reinterpret_cast<const float*>(peer_out.data)[i];
    worst = std::max(worst, std::fabs(plain[i] - want) / std::max(1.0, std::fabs(want)));
  }
  if (!(worst < 2e-2)) {
    state.SkipWithError(("features differ from the peer's: " + std::to_string(worst)).c_str());
    return;
  }
  double flops = 0;
  {
    int c = 3, side = kSide;
    for (const Layer& l : plan) {
      if (l.kind == Layer::kConv) {
        side = (side + 2 - 3) / l.stride + 1;
        flops += 2.0 * side * side * l.num_output * c * 9;
        c = l.num_output;
      } else if (l.kind == Layer::kInnerProduct) {
        flops += 2.0 * side * side * c * l.num_output;
      }
    }
  }
  vyzel::bench::RunPaired(state, flops, run_ours, run_peer);
}

BENCHMARK_CAPTURE(BM_ExtractFeature, inner_product_head, Head::kInnerProduct)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractFeature, pooled_conv_head, Head::kPooledConv)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
