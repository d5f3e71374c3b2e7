// The multi-sensor liveness checkers, whole frames: what a host's call costs
// (HostCall: validation and the deep copies of the frame, on the host's
// thread), how many frames a checker accepts and judges per second
// (Judged: one frame offered, then the worker drained; items_per_second),
// and the frame check alone on the calling thread (CheckOnly: the worker's
// CPU share of a judged frame).
//
// 640 x 480 frames with the kit's reference face, 200 pixels wide and
// frontal. The liveness classifiers are of a realistic size
// (liveness_bench_nets.hpp) with constant scores chosen so that the check
// never decides and every judged frame runs the most work it can:
//   - two sensors: near-infrared 0.95 (passes), visible light 0.5 (fails
//     by a little, so the counter restarts and every third frame runs the
//     visible-light classifier), with the kit's landmark and face-score
//     networks for the two tracking passes;
//   - three sensors: near-infrared 0.5 (passes the gate), depth 0.95
//     (passes), visible light 0.94 (fails by a little: every frame runs all
//     three classifiers).
// The person id changes before a checker would give up, so no frame is
// skipped as decided. The log root is a missing folder, so no file is
// written; the lines the checkers always print go to /dev/null while a case
// runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "LivenessChecker.hpp"
#include "LivenessChecker3.hpp"
#include "face_live/liveness_bench_nets.hpp"
#include "landmark_models.hpp"
#include "liveness_debug_log.hpp"
#include "model_kit.hpp"

namespace {

namespace fs = std::filesystem;

// One thread for the image library, as in every benchmark here.
const bool kOneThread = (cv::setNumThreads(1), true);

// A model directory, removed at exit.
class ModelDir {
 public:
  ModelDir() {
    char pattern[] = "/tmp/vyzel_checker_bench_XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
    fs::create_directories(path_ + "/assets");
  }
  ~ModelDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  // False when the file cannot be written or enciphered.
  bool Write(const std::string& name, const std::string& plain, bool seal) {
    std::string bytes = plain, error;
    if (seal && !vyzel::kit::Encipher(plain, "", &bytes, &error)) return false;
    std::ofstream out(path_ + "/assets/" + name, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
  }
  std::string dir() const { return path_ + "/"; }

 private:
  std::string path_;
};

bool WriteShared(ModelDir& dir) {
  const vyzel::kit::Kit& kit = vyzel::kit::TheKit();
  return dir.Write("align.binary_72", kit.Find("assets/align.binary_72")->plain(), false) &&
         dir.Write("score.binary", kit.Find("assets/score.binary")->plain(), false);
}

bool LoadTwoSensorModels() {
  static ModelDir dir;
  static const bool ok = [] {
    const bool written =
        dir.Write("liveness_nir_82-11.model", vyzel::bench::LivenessNetBytes(1, 0.95f), true) &&
        dir.Write("liveness_vis_101.model", vyzel::bench::LivenessNetBytes(3, 0.5f), true) &&
        WriteShared(dir);
    return written && liveness_model_init(dir.dir().c_str()) == 0;
  }();
  return ok;
}

bool LoadThreeSensorModels() {
  static ModelDir dir;
  static const bool ok = [] {
    const bool written =
        dir.Write("liveness_nir_106.model", vyzel::bench::LivenessNetBytes(1, 0.5f), true) &&
        dir.Write("liveness_nir_rgb_96-5.model", vyzel::bench::LivenessNetBytes(1, 0.95f), true) &&
        dir.Write("liveness_vis_101.model", vyzel::bench::LivenessNetBytes(3, 0.94f), true) &&
        WriteShared(dir);
    return written && liveness_model_init_3(dir.dir().c_str()) == 0;
  }();
  return ok;
}

// Standard output to /dev/null for the life of the object.
class QuietStdout {
 public:
  QuietStdout() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::close(null);
    }
  }
  ~QuietStdout() {
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, 1);
      ::close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

// The kit's reference face, 200 pixels across, centred in the frame.
std::vector<int> Face() {
  const int side = 350;
  const std::vector<float> shape = vyzel::kit::FixedLandmarkShape(side, side);
  std::vector<int> out;
  for (size_t i = 0; i + 1 < shape.size(); i += 2) {
    out.push_back(static_cast<int>(shape[i] - side / 2.0 + 320));
    out.push_back(static_cast<int>(shape[i + 1] - side / 2.0 + 240));
  }
  return out;
}

struct Frames {
  cv::Mat vis = cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 120, 150));
  cv::Mat nir3 = cv::Mat(480, 640, CV_8UC3, cv::Scalar(100, 100, 100));
  cv::Mat nir1 = cv::Mat(480, 640, CV_8UC1, cv::Scalar(100));
  cv::Mat depth = cv::Mat(480, 640, CV_16UC1, cv::Scalar(600));
  std::vector<int> face = Face();
};

enum Sensors { kTwo, kThree };
enum Measure { kJudged, kHostCall, kCheckOnly };

template <class Handle>
void Offer(Handle* h, Frames& f, int person);

template <>
void Offer(LIVENESS::LivenessCheck* h, Frames& f, int person) {
  h->livenessCheck(f.vis.data, f.nir3.data, 480, 640, CV_8UC3, f.face.data(), 72, person);
}

template <>
void Offer(LIVENESS3::LivenessCheck* h, Frames& f, int person) {
  h->livenessCheck(f.vis.data, f.depth.data, f.nir1.data, 480, 640, CV_8UC3, CV_16UC1, CV_8UC1,
                   f.face.data(), 72, person);
}

void Check(LIVENESS::LivenessChecker& c, Frames& f, int person) {
  c.vivo_check(f.vis, f.nir3, f.face, person);
}

void Check(LIVENESS3::LivenessChecker& c, Frames& f, int person) {
  c.vivo_check(f.vis, f.depth, f.nir1, f.face, person);
}

template <class Handle>
void Run(benchmark::State& state, Handle* h, int framesPerPerson, Measure measure) {
  if (h == nullptr) {
    state.SkipWithError("no checker");
    return;
  }
  Frames f;
  int frame = 0, person = 0;
  for (auto _ : state) {
    if (++frame > framesPerPerson) {
      frame = 1;
      ++person;
    }
    if (measure == kCheckOnly) {
      // The frame check alone, on this thread: the worker's share of a
      // judged frame, without the hand-over.
      Check(*h->checker(), f, person);
    } else if (measure == kHostCall) {
      // The call that is taken: the worker is idle, so the frame is copied
      // and queued.
      state.PauseTiming();
      h->checker()->wait_idle(std::chrono::seconds(60));
      state.ResumeTiming();
      Offer(h, f, person);
    } else {
      Offer(h, f, person);
      if (!h->checker()->wait_idle(std::chrono::seconds(60))) {
        state.SkipWithError("the worker did not drain");
        break;
      }
    }
  }
  h->checker()->wait_idle(std::chrono::seconds(60));
  if (h->checker()->tested_time() == 0) state.SkipWithError("no frame was judged");
  state.SetItemsProcessed(state.iterations());
}

// What a benchmark needs of one checker kind.
struct TwoSensor {
  using Handle = LIVENESS::LivenessCheck;
  static constexpr int kFramesPerPerson = 500;
  static bool Load() { return LoadTwoSensorModels(); }
  static vyzel::live::DebugLog& Log() { return LIVENESS::debug_log(); }
  static Handle* Create() { return create_liveness(); }
  static void Destroy(Handle* h) { destory_liveness(h); }
};

struct ThreeSensor {
  using Handle = LIVENESS3::LivenessCheck;
  static constexpr int kFramesPerPerson = 50;
  static bool Load() { return LoadThreeSensorModels(); }
  static vyzel::live::DebugLog& Log() { return LIVENESS3::debug_log(); }
  static Handle* Create() { return create_liveness_3(); }
  static void Destroy(Handle* h) { destory_liveness_3(h); }
};

template <class Kind>
void RunKind(benchmark::State& state, Measure measure) {
  if (!Kind::Load()) {
    state.SkipWithError("the models could not be written (no encrypt tables?)");
    return;
  }
  Kind::Log().set_root("/nonexistent/vyzel_checker_bench/");
  QuietStdout quiet;  // the workers' start and exit lines too
  typename Kind::Handle* h = Kind::Create();
  Run(state, h, Kind::kFramesPerPerson, measure);
  Kind::Destroy(h);
}

void BM_TwoSensor(benchmark::State& state, Measure measure) { RunKind<TwoSensor>(state, measure); }

void BM_ThreeSensor(benchmark::State& state, Measure measure) {
  RunKind<ThreeSensor>(state, measure);
}

BENCHMARK_CAPTURE(BM_TwoSensor, Judged, kJudged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TwoSensor, HostCall, kHostCall)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TwoSensor, CheckOnly, kCheckOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThreeSensor, Judged, kJudged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ThreeSensor, HostCall, kHostCall)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(BM_ThreeSensor, CheckOnly, kCheckOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
