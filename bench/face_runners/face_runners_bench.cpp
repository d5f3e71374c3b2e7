// The dense-box detector and the cascaded landmark aligner, each as the
// whole runner call (pyramid or crops, input filling, the network, reading
// the outputs), against OpenCV's dnn module doing the same work with the
// same network and weights: the same pyramid levels on the same canvases
// (resize, border, 0.01 x (pixel - mean)) for the detector; the same
// upright crops (one warp each, (pixel - 128) / 256) in one batch for the
// aligner. One thread and all cores; random weights.
//
// The detector network is of a realistic size for a 4-pixel cell grid:
// 3x3 convolutions of 16 to 64 channels with two stride-2 steps, then a
// 1x1 convolution to the five output channels (score, four offsets). Its
// score channel is biased far below the threshold, so that no box is found
// and the figures measure the search itself. The landmark network takes a
// 112 x 112 crop: four 3x3 convolutions with 2x2 max pooling, then two
// inner products to 144 coordinates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_util.hpp"
#include "caffe/face/face_align_cascaded_cnn.hpp"
#include "caffe/face/face_detect_cnn.hpp"
#include "caffe/util/net_writer.hpp"
#include "caffe/util/pyramid_dense_box.hpp"
#include "support/conv_reference.hpp"
#include "support/dnn_peer.hpp"

namespace {

using vyzel::bench::Conv;
using vyzel::bench::IP;
using vyzel::bench::Op;
using vyzel::bench::Pool;
using vyzel::bench::ReLU;

const std::vector<Op> kDetector = {
    Conv(16, 3, 2, 1), ReLU(), Conv(32, 3, 1, 1), ReLU(),  //
    Conv(32, 3, 2, 1), ReLU(), Conv(64, 3, 1, 1), ReLU(),  //
    Conv(64, 3, 1, 1), ReLU(), Conv(5, 1, 1, 0),
};
const std::vector<Op> kLandmark = {
    Conv(16, 3, 1, 1), ReLU(), Pool(), Conv(32, 3, 1, 1), ReLU(), Pool(),  //
    Conv(64, 3, 1, 1), ReLU(), Pool(), Conv(64, 3, 1, 1), ReLU(), Pool(),  //
    IP(256), ReLU(), IP(144),
};

// The network record with random weights, the score channel of a detector
// biased to -20.
caffe::NetParameter RandomNet(const std::vector<Op>& ops, int height, int width, bool detector) {
  std::mt19937 rng(7);
  std::vector<caffe::LayerParameter> layers = {
      caffe::MakeInputLayer("data", "data", {1, 3, height, width})};
  vyzel::bench::ChainShape shape{3, height, width};
  vyzel::bench::AppendRandomLayers(layers, ops, "data", "l", shape, rng);
  if (detector) layers.back().blobs_[1].data_[0] = -20.f;
  return caffe::MakeNet(detector ? "bench_detector" : "bench_landmarks", layers);
}

std::string QuantisedModel(const caffe::NetParameter& net) {
  caffe::BlobEncoding e;
  e.quantized = true;
  return caffe::WriteModel(net, e);
}

// The same network in OpenCV's dnn module, with the weights our runner
// loaded (after quantisation), so both compute the same function.
cv::dnn::Net PeerNet(const std::vector<Op>& ops, const caffe::Net<float>& ours) {
  cv::dnn::Net net;
  net.setInputsNames({"data"});
  for (size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const std::string name = "l" + std::to_string(i);
    // A ReLU carries no weights; every other step has our layer of its name.
    cv::dnn::LayerParams p;
    if (op.kind == Op::kReLU) {
      p.type = "ReLU";
    } else {
      p = vyzel::bench::PeerParams(op, *ours.layer_by_name(name));
    }
    p.name = name;
    net.addLayerToPrev(name, p.type, p);
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

// A frame with some structure (a smooth pattern and noise), so that the
// resizes and warps do real work.
cv::Mat Frame(int cols, int rows) {
  cv::Mat img(rows, cols, CV_8UC3);
  cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(img, img, cv::Size(7, 7), 2.0);
  return img;
}

constexpr int kMinFace = 30;
constexpr float kMinRatio = 0.02f;

void BM_Detector(benchmark::State& state, int cols, int rows) {
  const std::string bytes = QuantisedModel(RandomNet(kDetector, 64, 64, true));
  FaceDetectCNN detector(bytes.data(), static_cast<long>(bytes.size()));
  if (!detector.has_net()) {
    state.SkipWithError("the detector network did not load");
    return;
  }
  cv::dnn::Net peer = PeerNet(kDetector, *detector.net());
  cv::Mat img = Frame(cols, rows);

  // The peer's pyramid: the same scales and canvases, smallest level first.
  caffe::PyramidDenseBox search = FaceDetectCNN::searchFor(kMinFace, -1, kMinRatio, 0);
  float minScale = 0, maxScale = 0;
  search.setDetSize(cols, rows, search.template_size, kMinFace, -1, search.minPyramidShortSide,
                    search.maxPyramidLongSide, kMinRatio, search.maxScaleFaceToImg, minScale,
                    maxScale);
  std::vector<cv::Size> sizes;
  for (float s = maxScale; s >= minScale; s /= search.scaleStep) {
    const cv::Size size(static_cast<int>(cols * s), static_cast<int>(rows * s));
    if (size.width == 0 || size.height == 0) break;
    sizes.push_back(size);
  }
  const cv::Scalar mean(search.channelMean[2], search.channelMean[1], search.channelMean[0]);
  cv::Mat peer_out;
  auto run_peer = [&] {
    for (size_t n = sizes.size(); n-- > 0;) {
      cv::Mat level;
      cv::resize(img, level, sizes[n], 0, 0, cv::INTER_LINEAR);
      cv::Mat canvas = cv::Mat::zeros((level.rows + 2 * search.padY + 7) / 8 * 8,
                                      (level.cols + 2 * search.padX + 7) / 8 * 8, CV_8UC3);
      level.copyTo(canvas(cv::Rect(search.padX, search.padY, level.cols, level.rows)));
      peer.setInput(cv::dnn::blobFromImage(canvas, search.inputScale, cv::Size(), mean, false,
                                           false));
      peer_out = peer.forward();
    }
  };
  std::vector<cv::RotatedRect> rects;
  auto run_ours = [&] {
    rects.clear();
    detector.detect(img, rects, kMinFace, -1, kMinRatio, 0);
  };
  // Both end on the largest level: their score maps must agree.
  run_ours();
  run_peer();
  const double err =
      vyzel::test::MaxRelativeError(*detector.net()->output_blobs().back(), peer_out);
  if (!(err < 1e-3)) {
    state.SkipWithError(("score maps differ from the peer's: " + std::to_string(err)).c_str());
    return;
  }
  double flops = 0;
  for (const cv::Size& s : sizes) {
    // Multiply-adds of the network over this level's canvas.
    int h = (s.height + 2 * search.padY + 7) / 8 * 8, w = (s.width + 2 * search.padX + 7) / 8 * 8;
    int c = 3;
    for (const Op& op : kDetector) {
      if (op.kind != Op::kConv) continue;
      h = (h + 2 * op.pad - op.kernel) / op.stride + 1;
      w = (w + 2 * op.pad - op.kernel) / op.stride + 1;
      flops += 2.0 * h * w * op.num_output * c * op.kernel * op.kernel;
      c = op.num_output;
    }
  }
  state.counters["levels"] = static_cast<double>(sizes.size());
  vyzel::bench::RunPaired(state, flops, run_ours, run_peer, static_cast<int>(state.range(0)));
}

void BM_Landmarks(benchmark::State& state, int faces) {
  constexpr int kSide = 112;
  const std::string bytes = QuantisedModel(RandomNet(kLandmark, kSide, kSide, false));
  FaceAlignCascadedCNN aligner(bytes.data(), static_cast<long>(bytes.size()));
  if (!aligner.has_net()) {
    state.SkipWithError("the landmark network did not load");
    return;
  }
  cv::dnn::Net peer = PeerNet(kLandmark, *aligner.net());
  cv::Mat img = Frame(1280, 720);
  std::vector<cv::RotatedRect> rects;
  for (int i = 0; i < faces; ++i) {
    rects.emplace_back(cv::Point2f(160.f + 130.f * static_cast<float>(i), 360.f),
                       cv::Size2f(110.f, 110.f), -15.f + 5.f * static_cast<float>(i));
  }
  std::vector<std::vector<cv::Point2f>> ptsList;
  std::vector<std::vector<float>> scoresList;
  std::vector<float> faceScores;
  auto run_ours = [&] {
    ptsList.assign(rects.size(), {});
    aligner.detect(img, rects, ptsList, scoresList, faceScores);
  };
  cv::Mat peer_out;
  std::vector<cv::Mat> crops(rects.size());
  auto run_peer = [&] {
    for (size_t i = 0; i < rects.size(); ++i) {
      // Crop pixel p shows centre + s R(a) (p - q): the forward map, handed
      // to the warp as the inverse map.
      const cv::RotatedRect& r = rects[i];
      const double a = r.angle * CV_PI / 180, s = 1.75 * r.size.width / kSide;
      const double q = kSide / 2;
      const double c = s * std::cos(a), sn = s * std::sin(a);
      const cv::Matx23d m(c, -sn, r.center.x - c * q + sn * q, sn, c, r.center.y - sn * q - c * q);
      cv::warpAffine(img, crops[i], m, cv::Size(kSide, kSide),
                     cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar());
    }
    peer.setInput(cv::dnn::blobFromImages(crops, 1.0 / 256, cv::Size(), cv::Scalar::all(128),
                                          false, false));
    peer_out = peer.forward();
  };
  run_ours();
  run_peer();
  // The batch's last face: its points in crop pixels must be the peer's.
  const float* ours_out = aligner.net()->output_blobs()[0]->cpu_data();
  double worst = 0;
  for (int v = 0; v < 144; ++v) {
    const double want = peer_out.ptr<float>(faces - 1)[v];
    const double got = ours_out[(faces - 1) * 144 + v];
    worst = std::max(worst, std::fabs(got - want) / std::max(1.0, std::fabs(want)));
  }
  if (!(worst < 2e-2)) {
    state.SkipWithError(("landmarks differ from the peer's: " + std::to_string(worst)).c_str());
    return;
  }
  double flops = 0;
  {
    int h = kSide, w = kSide, c = 3;
    for (const Op& op : kLandmark) {
      if (op.kind == Op::kConv) {
        flops += 2.0 * h * w * op.num_output * c * op.kernel * op.kernel;
        c = op.num_output;
      } else if (op.kind == Op::kPool) {
        h /= 2, w /= 2;
      } else if (op.kind == Op::kInnerProduct) {
        flops += 2.0 * h * w * c * op.num_output;
        c = op.num_output, h = w = 1;
      }
    }
    flops *= faces;
  }
  vyzel::bench::RunPaired(state, flops, run_ours, run_peer, static_cast<int>(state.range(0)));
}

const bool registered = [] {
  benchmark::RegisterBenchmark("Detector/640x480", BM_Detector, 640, 480)
      ->Apply(vyzel::bench::OneAndAllThreads)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  benchmark::RegisterBenchmark("Detector/1280x720", BM_Detector, 1280, 720)
      ->Apply(vyzel::bench::OneAndAllThreads)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  for (int faces : {1, 4, 8}) {
    benchmark::RegisterBenchmark(("Landmarks/112x112_batch" + std::to_string(faces)).c_str(),
                                 BM_Landmarks, faces)
        ->Apply(vyzel::bench::OneAndAllThreads)
      ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
