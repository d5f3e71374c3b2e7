// FaceTracker::prepare_data per 640 x 480 frame with the fixture kit's
// networks (bright-square detector, fixed-shape landmark network, face
// score), one and three faces, on tracking frames (no
// detection due) and on detection frames (detection every frame) apart;
// the clock is scripted so that no case waits. The memory case reads the
// allocator's bytes in use after 100 and after 10,000 tracking frames of
// prepare_data: the faces and their registration crops have fixed limits,
// so the two must be equal.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "face_models.hpp"
#include "face_pools.hpp"
#include "kit_frames.hpp"
#include "model_kit.hpp"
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

// One iteration is a run of 10,000 tracking frames; the counters hold the
// bytes after frame 100 and after frame 10,000, and their difference.
void BM_PrepareDataMemory(benchmark::State& state) {
  constexpr int kEarly = 100;
  constexpr int kLate = 10000;
  double early = 0, late = 0, earlyRss = 0, lateRss = 0;
  size_t faces = 0, crops = 0;
  for (auto _ : state) {
    vyzel::test::ScriptedClock clock;
    FaceTracker* tracker = KitTracker(state, clock);
    if (tracker == nullptr) return;
    tracker->trackerConf.track_by_detection_interval = 1 << 30;
    cv::Mat frame = Frame(1);
    clock.advance_ms(1000);  // the first frame detects; the rest track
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

}  // namespace

BENCHMARK(BM_TrackingFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectionFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareDataTrackingFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareDataMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
