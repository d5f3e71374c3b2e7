// Runs the registration road of a camera app over a rendered sequence: the
// models are loaded into one tracker through its initialisers from a model
// bundle (the fixture kit, written here unless a folder is given), and each
// frame goes to FaceTracker::prepare_data on a scripted clock of 40 ms a
// frame. Prints one line per frame: the frame code and what it means, then
// every tracked face with its identifier and box.
//
//   tracker_demo [--kit DIR]
//
// The scene: an empty room, one square that walks across, a second square
// that comes into view, meets the first and leaves, then the first leaves
// too and a third comes in. prepare_data holds one face at a time, so the
// other squares are detected but not taken while a face is tracked; the
// codes walk from "no face" through three registration crops (with "too
// soon" between them) to "registration complete". The kit's nets are
// fixtures: the detector fires on bright squares of about 30 pixels, but
// the landmark and face-score nets give the same answer for any crop, so
// the tracked face drifts off its square on its own truncated landmarks and
// is never dropped. A real landmark net follows the face.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "face_models.hpp"
#include "face_pools.hpp"
#include "face_tracker.hpp"
#include "kit_frames.hpp"
#include "model_kit.hpp"

namespace {

constexpr double kFrameMs = 40;
constexpr int kFrames = 120;

// A scripted clock: the tracker reads it, the loop moves it.
struct DemoClock {
  FaceTracker::TimePoint now{std::chrono::hours(1)};
};

const char* Meaning(int code) {
  switch (code) {
    case FaceTracker::kRegistrationComplete: return "registration complete";
    case FaceTracker::kPitchTooLarge: return "pitch too large";
    case FaceTracker::kPitchTooSmall: return "pitch too small";
    case FaceTracker::kYawTooLarge: return "yaw too large";
    case FaceTracker::kYawTooSmall: return "yaw too small";
    case FaceTracker::kTooDark: return "too dark";
    case FaceTracker::kNoFace: return "no face";
    case FaceTracker::kTooSoon: return "too soon after the last attempt";
    case FaceTracker::kCropTaken: return "registration crop taken";
    case FaceTracker::kLastCropTaken: return "last registration crop taken";
    case FaceTracker::kBlurred: return "blurred";
    case FaceTracker::kFirstOccludedRegion: return "a face region occluded";
    case FaceTracker::kOutsideImage: return "face outside the image";
    case FaceTracker::kFrameInvalid: return "frame refused";
    default:
      return code > FaceTracker::kFirstOccludedRegion && code < FaceTracker::kOutsideImage
                 ? "a face region occluded"
                 : "unknown code";
  }
}

// The squares in view on frame k (see the scene above).
std::vector<cv::Point> Scene(int k) {
  std::vector<cv::Point> squares;
  if (k >= 10 && k < 80) squares.push_back({100 + 4 * (k - 10), 200});  // walks right
  if (k >= 35 && k < 70) squares.push_back({560 - 6 * (k - 35), 230});  // walks left, meets it
  if (k >= 95) squares.push_back({320, 360});                           // comes in late
  return squares;
}

bool LoadModels(FaceTracker* tracker, const std::string& dir) {
  const std::string detector = dir + "/facedetect.binary";
  const std::string landmarks = dir + "/align.binary_64";
  const std::string score = dir + "/score.binary";
  if (trackerDetectModelInit(tracker, detector.c_str(), 1) != 0) {
    std::fprintf(stderr, "tracker_demo: no detector from %s\n", detector.c_str());
    return false;
  }
  if (trackerAlignModelInit(tracker, landmarks.c_str(), nullptr, 1) != 0) {
    std::fprintf(stderr, "tracker_demo: no landmark network from %s\n", landmarks.c_str());
    return false;
  }
  if (trackerScoreModelInit(tracker, score.c_str(), nullptr, 0) != 0) {
    std::fprintf(stderr, "tracker_demo: no face-score network from %s\n", score.c_str());
    return false;
  }
  return true;
}

int Run(FaceTracker* tracker, DemoClock* clock) {
  TrackerConf& conf = tracker->trackerConf;
  conf.min_face_size = vyzel::kit::kFaceSquareSide;
  // Shorter than the defaults, so that a few seconds of frames show several
  // detections.
  conf.detect_in_video_interval = 200;
  conf.track_by_detection_interval = 200;
  for (int k = 0; k < kFrames; ++k) {
    clock->now += std::chrono::microseconds(static_cast<int64_t>(kFrameMs * 1000));
    cv::Mat frame = vyzel::kit::SquareFrame(Scene(k));
    const int code = tracker->prepare_data(&frame, 0);
    std::printf("frame %3d  t=%5.0f ms  code %2d (%s)", k, kFrameMs * (k + 1), code,
                Meaning(code));
    for (const TrackedFaceInfo& face : tracker->trackedFaces) {
      std::printf("  face id %lu box centre (%d, %d) width %d crops %zu", face.face_id,
                  face.face_box.center_x, face.face_box.center_y, face.face_box.width,
                  face.reg_imgs.size());
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string kitDir;
  if (args.size() == 2 && args[0] == "--kit") {
    kitDir = args[1];
  } else if (!args.empty()) {
    std::fprintf(stderr, "usage: tracker_demo [--kit DIR]\n");
    return 2;
  }

  std::string written;  // a kit folder of our own, removed once loaded
  if (kitDir.empty()) {
    char folder[] = "/tmp/tracker_demo_kit_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      std::perror("tracker_demo: mkdtemp");
      return 1;
    }
    kitDir = folder;
    std::string error;
    if (!vyzel::kit::WriteKit(kitDir, "", &error)) {
      std::fprintf(stderr, "tracker_demo: cannot write the kit: %s\n", error.c_str());
      std::error_code ignored;
      std::filesystem::remove_all(kitDir, ignored);
      return 1;
    }
    written = kitDir;
  }

  DemoClock clock;
  FaceTracker* tracker = create_instance();
  if (tracker == nullptr) {
    std::fprintf(stderr, "tracker_demo: no tracker instance\n");
    return 1;
  }
  tracker->set_clock([&clock] { return clock.now; });
  tracker->lastDetectTime = clock.now;
  tracker->lastRegImgTime = clock.now;
  const bool loaded = LoadModels(tracker, kitDir);
  if (!written.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(written, ignored);
  }
  const int rc = loaded ? Run(tracker, &clock) : 1;
  destroy_instance(tracker);
  return rc;
}
