// FaceTracker::prepare_data per 640 x 480 frame with the fixture kit's
// networks (bright-square detector, fixed-shape landmark network, face
// score), one and three faces, on tracking frames (no
// detection due) and on detection frames (detection every frame) apart;
// the clock is scripted so that no case waits. The memory case reads the
// allocator's bytes in use after 100 and after 10,000 tracking frames of
// prepare_data: the faces and their registration crops have fixed limits,
// so the two must be equal.
//
// The "Realistic" cases run the same frames on networks of the size trained
// ones have (detector, landmarks, face score, blur, occlusion), on one
// thread. Each is the kit's network with a branch of random weights beside
// it, from the input through convolutions of 16 to 128 channels to a blob
// shaped like the kit's output, summed into that output with weight 0: the
// frame costs what a trained network costs, and the tracker still sees the
// kit's closed-form outputs, so it finds and follows the bright squares.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <malloc.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "caffe/util/net_writer.hpp"
#include "detector_models.hpp"
#include "face_models.hpp"
#include "face_pools.hpp"
#include "face_score_models.hpp"
#include "kit_frames.hpp"
#include "landmark_models.hpp"
#include "model_kit.hpp"
#include "quality_models.hpp"
#include "random_net.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"

namespace {

const vyzel::test::TempFolder& Kit() {
  static vyzel::test::TempFolder* folder = [] {
    auto* f = new vyzel::test::TempFolder();
    std::string error;
    vyzel::kit::WriteKit(f->path(), "", &error);
    return f;
  }();
  return *folder;
}

cv::Mat Frame(int faces) {
  const std::vector<cv::Point> centres = {{160, 160}, {460, 160}, {320, 360}};
  return vyzel::kit::SquareFrame(
      std::vector<cv::Point>(centres.begin(), centres.begin() + faces));
}

// Heap bytes in use: the allocator's arena chunks plus its mmap'd blocks.
double AllocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Resident set size, from the kernel's page count.
double ResidentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096.0;
}

// A tracker on the kit's detector, landmark and face-score nets, on a
// scripted clock; null (with the benchmark marked skipped) when this build
// cannot encipher the kit.
FaceTracker* KitTracker(benchmark::State& state, vyzel::test::ScriptedClock& clock) {
  if (vyzel::kit::DefaultEncryptTables().empty()) {
    state.SkipWithError("no encrypt tables in this build");
    return nullptr;
  }
  FaceTracker* tracker = create_instance();
  tracker->set_clock(clock.fn());
  trackerDetectModelInit(tracker, Kit().At("facedetect.binary").c_str(), 1);
  trackerAlignModelInit(tracker, Kit().At("align.binary_64").c_str(), nullptr, 1);
  trackerScoreModelInit(tracker, Kit().At("score.binary").c_str(), nullptr, 0);
  tracker->trackerConf.min_face_size = 30;
  return tracker;
}

void Run(benchmark::State& state, bool detectEveryFrame) {
  const int faces = static_cast<int>(state.range(0));
  vyzel::test::ScriptedClock clock;
  FaceTracker* tracker = KitTracker(state, clock);
  if (tracker == nullptr) return;
  TrackerConf& conf = tracker->trackerConf;
  conf.detect_in_video_interval = 0;
  conf.track_by_detection_interval = detectEveryFrame ? 0 : 1 << 30;
  cv::Mat frame = Frame(faces);
  clock.advance_ms(1);
  tracker->track(&frame, faces);
  for (auto _ : state) {
    clock.advance_ms(40);
    tracker->track(&frame, faces);
    benchmark::DoNotOptimize(tracker->trackedFaces.data());
  }
  state.counters["faces"] = static_cast<double>(tracker->trackedFaces.size());
  destroy_instance(tracker);
}

void BM_TrackingFrame(benchmark::State& state) { Run(state, false); }
void BM_DetectionFrame(benchmark::State& state) { Run(state, true); }

void BM_PrepareDataTrackingFrame(benchmark::State& state) {
  vyzel::test::ScriptedClock clock;
  FaceTracker* tracker = KitTracker(state, clock);
  if (tracker == nullptr) return;
  tracker->trackerConf.track_by_detection_interval = 1 << 30;
  cv::Mat frame = Frame(1);
  clock.advance_ms(1000);
  tracker->prepare_data(&frame, 0);
  for (auto _ : state) {
    clock.advance_ms(40);
    benchmark::DoNotOptimize(tracker->prepare_data(&frame, 0));
  }
  destroy_instance(tracker);
}

using MakeTracker = FaceTracker* (*)(benchmark::State&, vyzel::test::ScriptedClock&);

// One iteration is a run of 10,000 frames of prepare_data at 25 frames a
// second, one face; the counters hold the bytes after frame 100 and after
// frame 10,000, and their difference.
void RunMemory(benchmark::State& state, MakeTracker make, void (*configure)(FaceTracker*)) {
  constexpr int kEarly = 100;
  constexpr int kLate = 10000;
  double early = 0, late = 0, earlyRss = 0, lateRss = 0;
  size_t faces = 0, crops = 0;
  for (auto _ : state) {
    vyzel::test::ScriptedClock clock;
    FaceTracker* tracker = make(state, clock);
    if (tracker == nullptr) return;
    configure(tracker);
    cv::Mat frame = Frame(1);
    clock.advance_ms(1000);  // the first frame detects
    for (int k = 1; k <= kLate; ++k) {
      benchmark::DoNotOptimize(tracker->prepare_data(&frame, 0));
      clock.advance_ms(40);
      if (k == kEarly) {
        early = AllocatedBytes();
        earlyRss = ResidentBytes();
      }
    }
    late = AllocatedBytes();
    lateRss = ResidentBytes();
    faces = tracker->trackedFaces.size();
    crops = faces ? tracker->trackedFaces[0].reg_imgs.size() : 0;
    destroy_instance(tracker);
  }
  state.counters["alloc_100"] = early;
  state.counters["alloc_10000"] = late;
  state.counters["alloc_growth"] = late - early;
  state.counters["rss_100"] = earlyRss;
  state.counters["rss_10000"] = lateRss;
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["crops"] = static_cast<double>(crops);
}

// Tracking frames only: the detector runs on the first frame.
void BM_PrepareDataMemory(benchmark::State& state) {
  RunMemory(state, KitTracker, [](FaceTracker* tracker) {
    tracker->trackerConf.track_by_detection_interval = 1 << 30;
  });
}

// ---- Networks of a realistic size ----

using vyzel::bench::Conv;
using vyzel::bench::IP;
using vyzel::bench::Op;
using vyzel::bench::Pool;
using vyzel::bench::ReLU;

// The branches, each from the network's input to a blob shaped like the
// output it joins. Detector: a 4-pixel cell grid with two stride-2 steps,
// 16 to 64 channels, then the five output channels (score, four offsets).
const std::vector<Op> kDetectorBranch = {
    Conv(16, 3, 2, 1), ReLU(), Conv(32, 3, 1, 1), ReLU(),  //
    Conv(32, 3, 2, 1), ReLU(), Conv(64, 3, 1, 1), ReLU(),  //
    Conv(64, 3, 1, 1), ReLU(), Conv(5, 1, 1, 0),
};
// Landmarks on the 64 x 64 crop: four blocks of 3x3 convolution and 2x2
// pooling (32 to 128 channels), then 256 and the 144 coordinates.
const std::vector<Op> kLandmarkBranch = {
    Conv(32, 3, 1, 1),  ReLU(), Pool(), Conv(64, 3, 1, 1),  ReLU(), Pool(),  //
    Conv(128, 3, 1, 1), ReLU(), Pool(), Conv(128, 3, 1, 1), ReLU(), Pool(),  //
    IP(256), ReLU(), IP(144),
};
// Face score on the 64 x 64 crop: three blocks (16 to 64 channels), then
// 128 and the two classes.
const std::vector<Op> kScoreBranch = {
    Conv(16, 3, 1, 1), ReLU(), Pool(), Conv(32, 3, 1, 1), ReLU(), Pool(),  //
    Conv(64, 3, 1, 1), ReLU(), Pool(), IP(128), ReLU(), IP(2),
};
// Blur on the 96 x 96 crop: a stride-2 step and three blocks (16 to 64
// channels), then 128 and the two outputs.
const std::vector<Op> kBlurBranch = {
    Conv(16, 3, 2, 1), ReLU(), Conv(32, 3, 1, 1), ReLU(), Pool(),  //
    Conv(64, 3, 1, 1), ReLU(), Pool(), Conv(64, 3, 1, 1), ReLU(), Pool(),  //
    IP(128), ReLU(), IP(2),
};
// Occlusion on the 192 x 192 crop: an encoder down to 24 x 24 x 64 (three
// stride-2 steps), then an 8 x 8 deconvolution with stride 8 back to the
// per-pixel class maps.
const std::vector<Op> kOcclusionEncoder = {
    Conv(16, 3, 2, 1), ReLU(), Conv(32, 3, 2, 1), ReLU(),  //
    Conv(64, 3, 2, 1), ReLU(), Conv(64, 3, 1, 1), ReLU(),
};
constexpr int kOcclusionUpsampling = 8;

// `net` with the branch `ops` (and, when `upsampling` is above 1, a
// deconvolution by that factor to `upsampledChannels` planes) from its
// input, summed with weight 0 into its output `output`.
caffe::NetParameter WithBranch(caffe::NetParameter net, const std::string& output,
                               const std::vector<Op>& ops, unsigned seed, int upsampling = 1,
                               int upsampledChannels = 0) {
  std::vector<caffe::LayerParameter>& layers = net.layer_;
  const std::vector<int>& input = layers.front().input_param_.shape_.front().dim_;
  const std::string own = output + "_kit";
  for (caffe::LayerParameter& layer : layers) {
    for (std::string& top : layer.top_) {
      if (top == output) top = own;
    }
  }
  std::mt19937 rng(seed);
  vyzel::bench::ChainShape shape{input[1], input[2], input[3]};
  std::string branch = vyzel::bench::AppendRandomLayers(layers, ops, layers.front().top_.front(),
                                                        "branch", shape, rng);
  if (upsampling > 1) {
    const int k = upsampling;
    const size_t n = static_cast<size_t>(shape.channels) * upsampledChannels * k * k;
    caffe::LayerParameter up = caffe::MakeConvolutionLayer(
        "branch_up", branch, "branch_up", upsampledChannels, shape.channels, k, k, 0,
        vyzel::bench::RandomValues(n, rng, std::sqrt(6.f / static_cast<float>(shape.channels))),
        vyzel::bench::RandomValues(static_cast<size_t>(upsampledChannels), rng, 0.05f));
    up.type_ = "Deconvolution";
    up.blobs_[0].shape_.dim_ = {shape.channels, upsampledChannels, k, k};
    layers.push_back(up);
    branch = "branch_up";
  }
  caffe::LayerParameter sum = caffe::MakeLayer("with_branch", "Eltwise", {own, branch}, {output});
  sum.eltwise_param_.operation_ = caffe::EltwiseParameter_EltwiseOp_SUM;
  sum.eltwise_param_.coeff_ = {1.f, 0.f};
  layers.push_back(sum);
  return net;
}

// The realistic models, enciphered as the facade reads them, in the kit's
// folder; the paths by model, or empty strings when this build cannot
// encipher.
struct RealisticModels {
  std::string detector, landmarks, score, blur, occlusion;
};

const RealisticModels& Realistic() {
  static const RealisticModels models = [] {
    RealisticModels m;
    auto write = [](const std::string& name, const std::string& plain) {
      std::string sealed, error;
      if (!vyzel::kit::Encipher(plain, "", &sealed, &error)) return std::string();
      return Kit().Write(name, sealed);
    };
    namespace kit = vyzel::kit;
    m.detector = write("realistic_detect.binary",
                       kit::NetModelBytesScaled(WithBranch(kit::BrightSquareNet(), "map",
                                                           kDetectorBranch, 1)));
    m.landmarks = write("realistic_align.binary",
                        kit::NetModelBytesScaled(WithBranch(
                            kit::FixedLandmarkNet(), "landmark_predict", kLandmarkBranch, 2)));
    m.score = write("realistic_score.binary",
                    kit::NetModelBytes(WithBranch(kit::ConstantScoreNet(1, 64, 64,
                                                                        kit::kFaceScoreValue),
                                                  "score", kScoreBranch, 3),
                                       true));
    m.blur = write("realistic_blur.binary",
                   kit::NetModelBytes(WithBranch(kit::BlurNet(kit::kBlurInputSide,
                                                              kit::kBlurInputSide),
                                                 "blur", kBlurBranch, 4),
                                      true));
    m.occlusion = write(
        "realistic_occlu.binary",
        kit::NetModelBytes(WithBranch(kit::BandNet(kit::kOcclusionClasses,
                                                   kit::kOcclusionInputSide,
                                                   kit::kOcclusionInputSide),
                                      "scores", kOcclusionEncoder, 5, kOcclusionUpsampling,
                                      kit::kOcclusionClasses),
                           true));
    return m;
  }();
  return models;
}

// A tracker on the realistic networks (quality checks off), on a scripted
// clock; null, with the benchmark marked skipped, when a model cannot be
// made or loaded.
FaceTracker* RealisticTracker(benchmark::State& state, vyzel::test::ScriptedClock& clock) {
  if (vyzel::kit::DefaultEncryptTables().empty()) {
    state.SkipWithError("no encrypt tables in this build");
    return nullptr;
  }
  const RealisticModels& m = Realistic();
  FaceTracker* tracker = create_instance();
  tracker->set_clock(clock.fn());
  const bool loaded =
      !m.detector.empty() && trackerDetectModelInit(tracker, m.detector.c_str(), 1) == 0 &&
      trackerAlignModelInit(tracker, m.landmarks.c_str(), nullptr, 1) == 0 &&
      trackerScoreModelInit(tracker, m.score.c_str(), nullptr, 0) == 0 &&
      trackerImgQualityModelInit(tracker, m.blur.c_str(), nullptr, 1) == 0 &&
      trackerImgQualityModelInit(tracker, m.occlusion.c_str(), nullptr, 2) == 0;
  if (!loaded) {
    destroy_instance(tracker);
    state.SkipWithError("a realistic model did not load");
    return nullptr;
  }
  tracker->trackerConf.min_face_size = 30;
  return tracker;
}

// The image library's loops and the engine's on the calling thread alone.
struct OneThread {
  OneThread() { setNumberOfThreads(0); }
  ~OneThread() { setNumberOfThreads(-1); }
};

// prepare_data per frame. Argument 0: faces in the frame (prepare_data
// follows one); argument 1: 1 when every frame is a registration attempt
// (quality checks on, no interval between attempts: blur and occlusion run
// on every frame; the square face's crop is mostly the black frame, so the
// illumination check refuses it and no crop is ever taken), 0 when the
// face's three crops are taken and no attempt follows.
void RunRealistic(benchmark::State& state, bool detectEveryFrame) {
  const OneThread oneThread;
  const int faces = static_cast<int>(state.range(0));
  const bool attempts = state.range(1) != 0;
  vyzel::test::ScriptedClock clock;
  FaceTracker* tracker = RealisticTracker(state, clock);
  if (tracker == nullptr) return;
  TrackerConf& conf = tracker->trackerConf;
  if (detectEveryFrame) {
    conf.detect_in_video_interval = 0;
    conf.track_by_detection_interval = 0;
  } else {
    conf.track_by_detection_interval = 1 << 30;
  }
  conf.check_quality = attempts;
  if (attempts) conf.min_reg_img_interval = 0;
  cv::Mat frame = Frame(faces);
  clock.advance_ms(1000);  // the first frame detects
  int code = tracker->prepare_data(&frame, 0);
  // The crops of the run without attempts are taken before timing starts.
  for (int k = 0; k < 20; ++k) {
    clock.advance_ms(400);
    code = tracker->prepare_data(&frame, 0);
  }
  if (tracker->trackedFaces.empty()) {
    destroy_instance(tracker);
    state.SkipWithError("the realistic networks follow no face");
    return;
  }
  for (auto _ : state) {
    clock.advance_ms(40);
    code = tracker->prepare_data(&frame, 0);
    benchmark::DoNotOptimize(code);
  }
  state.counters["faces"] = static_cast<double>(tracker->trackedFaces.size());
  state.counters["code"] = code;
  state.counters["crops"] = static_cast<double>(tracker->trackedFaces.front().reg_imgs.size());
  destroy_instance(tracker);
}

void BM_RealisticTrackingFrame(benchmark::State& state) { RunRealistic(state, false); }
void BM_RealisticDetectionFrame(benchmark::State& state) { RunRealistic(state, true); }

// 10,000 frames of prepare_data at 25 frames a second with the tracker's
// own intervals (a detection every 500 ms, a registration attempt every
// 300 ms, quality checks on), one face; the bytes after frame 100 and after
// frame 10,000.
void BM_RealisticMemory(benchmark::State& state) {
  const OneThread oneThread;
  RunMemory(state, RealisticTracker,
            [](FaceTracker* tracker) { tracker->trackerConf.check_quality = true; });
}

}  // namespace

BENCHMARK(BM_TrackingFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectionFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareDataTrackingFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareDataMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticTrackingFrame)
    ->ArgNames({"faces", "attempt"})
    ->ArgsProduct({{1, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticDetectionFrame)
    ->ArgNames({"faces", "attempt"})
    ->ArgsProduct({{1, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
