// FaceTracker::prepare_data per 640 x 480 frame with the fixture kit's
// networks (bright-square detector, fixed-shape landmark network, face
// score), one and three faces, on tracking frames (no
// detection due) and on detection frames (detection every frame) apart;
// the clock is scripted so that no case waits.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "face_models.hpp"
#include "face_pools.hpp"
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
  cv::Mat img(480, 640, CV_8UC3, cv::Scalar::all(0));
  const cv::Point centres[] = {{160, 160}, {460, 160}, {320, 360}};
  for (int i = 0; i < faces; ++i) {
    cv::rectangle(img, cv::Rect(centres[i].x - 15, centres[i].y - 15, 30, 30),
                  cv::Scalar::all(255), cv::FILLED);
  }
  return img;
}

void Run(benchmark::State& state, bool detectEveryFrame) {
  const int faces = static_cast<int>(state.range(0));
  if (vyzel::kit::DefaultEncryptTables().empty()) {
    state.SkipWithError("no encrypt tables in this build");
    return;
  }
  vyzel::test::ScriptedClock clock;
  FaceTracker* tracker = create_instance();
  tracker->set_clock(clock.fn());
  trackerDetectModelInit(tracker, Kit().At("facedetect.binary").c_str(), 1);
  trackerAlignModelInit(tracker, Kit().At("align.binary_64").c_str(), nullptr, 1);
  trackerScoreModelInit(tracker, Kit().At("score.binary").c_str(), nullptr, 0);
  TrackerConf& conf = tracker->trackerConf;
  conf.min_face_size = 30;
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
  if (vyzel::kit::DefaultEncryptTables().empty()) {
    state.SkipWithError("no encrypt tables in this build");
    return;
  }
  vyzel::test::ScriptedClock clock;
  FaceTracker* tracker = create_instance();
  tracker->set_clock(clock.fn());
  trackerDetectModelInit(tracker, Kit().At("facedetect.binary").c_str(), 1);
  trackerAlignModelInit(tracker, Kit().At("align.binary_64").c_str(), nullptr, 1);
  trackerScoreModelInit(tracker, Kit().At("score.binary").c_str(), nullptr, 0);
  tracker->trackerConf.min_face_size = 30;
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

}  // namespace

BENCHMARK(BM_TrackingFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectionFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareDataTrackingFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
