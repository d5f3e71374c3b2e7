// A guided action-liveness capture run through the whole stack: each
// rendered camera frame goes to OXAFaceLivenessManager, whose logic runs it
// through VyzelManager, ZQVyzelLogic, the tracking bridge FaceVerifier and
// the FaceTracker with the fixture kit as the app's model bundle. Prints
// every remind code the host's block receives with its meaning, writes the
// best images and the per-action images as JPEG files, and shows the
// statistics record that a statistics service started by the demo (on the
// loopback address) receives.
//
//   capture_demo [OUTPUT_DIR]     (default: capture_demo_out)
//
// The run asks for a blink and a turn to the left, in that order. The scene:
// an empty room, then a face (the kit's detector fires on a bright square).
// The kit's nets are fixtures: its faces cannot blink or turn, so the
// demo plays the user's part by adding the announced movement to the
// tracker's liveness state, three frames after each announcement. Time is
// scripted (200 ms a frame, on the platform clock and the tracker's clock),
// so the run takes no real time; the prompts are real mp3 tones, "playing"
// for their decoded length on that clock.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Face/Manager/VyzelManager.hpp"
#include "FaceLiveness/Logic/ZQFaceLivenessLogic.hpp"
#include "FaceLiveness/Manager/OXAFaceLivenessManager.hpp"
#include "Public/Utils/ZQFaceNetwork.hpp"
#include "Utils/PathUtils.hpp"
#include "Vyzel/FaceVerifier.hpp"
#include "face_tracker.hpp"
#include "kit_frames.hpp"
#include "model_kit.hpp"
#include "platform/base64.hpp"
#include "platform/clock.hpp"
#include "platform/http.hpp"
#include "platform/image.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "support/loopback_server.hpp"
#include "support/mp3_writer.hpp"
#include "support/scripted_clock.hpp"

namespace {

namespace fs = std::filesystem;
using vyzel::ios::LivenessImages;
using vyzel::ios::LivenessState;
using vyzel::ios::OXAFaceLivenessManager;
using vyzel::ios::VyzelManager;
using vyzel::ios::ZQFaceLivenessLogic;
using vyzel::platform::Image;

constexpr double kFrameSeconds = 0.2;
constexpr int kEmptyFrames = 10;
constexpr int kMaxFrames = 120;
constexpr double kToneSeconds = 0.6;
// The user reacts to an announcement after this many frames.
constexpr int kReactionFrames = 3;

const char* const kSounds[] = {"moveface", "blink",     "open_mouth", "turn_right", "turn_left",
                               "head_up",  "head_down", "head_yaw",   "ding"};

// A BGR frame as the host's image: opaque RGBA pixels.
Image ImageOf(const cv::Mat& bgr) {
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return Image::WithBitmap(vyzel::platform::Bitmap::Copy(
      rgba.data, rgba.cols, rgba.rows, rgba.step, vyzel::platform::AlphaInfo::kPremultipliedLast));
}

// Sets in the state the flag a user performing the action would raise.
void Perform(int64_t action, LivenessState* state) {
  switch (action) {
    case vyzel::ios::LivenessActionBlink: state->setIsLiveEye(true); break;
    case vyzel::ios::LivenessActionOpenMouth: state->setIsLiveMouth(true); break;
    case vyzel::ios::LivenessActionTurnRight: state->setIsLiveYawRight(true); break;
    case vyzel::ios::LivenessActionTurnLeft: state->setIsLiveYawLeft(true); break;
    case vyzel::ios::LivenessActionHeadUp: state->setIsLivePitchUp(true); break;
    case vyzel::ios::LivenessActionHeadDown: state->setIsLivePitchDown(true); break;
    case vyzel::ios::LivenessActionHeadYaw: state->setIsLiveYawLeft(true); break;
    default: break;
  }
}

bool WriteJpeg(const fs::path& path, const std::string& base64) {
  std::optional<std::vector<uint8_t>> bytes = vyzel::platform::Base64Decode(base64);
  if (!bytes) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()),
            static_cast<std::streamsize>(bytes->size()));
  return static_cast<bool>(out);
}

// A fresh folder below the system's temporary folder, removed on exit.
struct TempApp {
  TempApp() {
    std::string pattern = (fs::temp_directory_path() / "capture_demo_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempApp() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path("capture_demo_out");
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "cannot make the output folder %s\n", out.string().c_str());
    return 1;
  }

  // The app's main bundle: the kit as the model bundle, one tone per sound
  // in the sound bundle.
  TempApp app;
  if (app.path.empty()) {
    std::fprintf(stderr, "cannot make a temporary app folder\n");
    return 1;
  }
  std::string error;
  if (vyzel::kit::DefaultEncryptTables().empty() ||
      !vyzel::kit::WriteKit(app.path + "/" + vyzel::ios::PathUtils::kModelBundleName, "",
                            &error)) {
    std::fprintf(stderr, "cannot write the model kit: %s\n", error.c_str());
    return 1;
  }
  const std::string sounds = app.path + "/" + ZQFaceLivenessLogic::kSoundBundleName;
  fs::create_directories(sounds, ec);
  for (const char* name : kSounds) {
    if (!vyzel::test::WriteMp3Tone(sounds + "/" + name + ".mp3", kToneSeconds)) {
      std::fprintf(stderr, "cannot write the sound %s\n", name);
      return 1;
    }
  }
  vyzel::platform::settings::SetMainBundleFolder(app.path);
  vyzel::platform::settings::SetBundleIdentifier(std::string("com.example.capture-demo"));

  // The statistics service, on the loopback address for the demo's life.
  auto service = std::make_unique<vyzel::test::LoopbackServer>();
  vyzel::ios::ZQFaceNetwork::setStatisticsHost(service->HostPort());

  // One scripted time for the flow (platform clock) and the tracker.
  vyzel::platform::ManualClock clock(1767225600.0);
  vyzel::platform::ScopedClock scopedClock(clock);
  vyzel::test::ScriptedClock trackerClock;
  FaceTracker* tracker = vyzel::ios::FaceVerifier::sharedInstance().faceTracker();
  if (tracker == nullptr) {
    std::fprintf(stderr, "the tracking bridge has no tracker\n");
    return 1;
  }
  tracker->set_clock(trackerClock.fn());
  tracker->lastDetectTime = trackerClock.now();
  tracker->lastRegImgTime = trackerClock.now();

  VyzelManager& vyzel = VyzelManager::sharedInstance();
  vyzel.setMinFaceSize(vyzel::kit::kFaceSquareSide);
  vyzel.setMaxCropImageNum(2);
  vyzel.setConditionTimeout(10);

  // The frame seam: the real liveness path, with the user's movement added
  // to the tracker's state (the kit's faces cannot move).
  ZQFaceLivenessLogic& logic = ZQFaceLivenessLogic::sharedInstance();
  int frame = 0;
  int64_t announced = vyzel::ios::LivenessActionNone;
  int announcedAt = 0;
  logic.setFrameSource([&](const Image& image, const vyzel::ios::LivenessCompletion& completion) {
    vyzel.livenessWithImage(image, [&](std::shared_ptr<vyzel::ios::FaceInfo> info,
                                       std::shared_ptr<LivenessState> state, int64_t code) {
      if (state && announced != vyzel::ios::LivenessActionNone &&
          frame - announcedAt >= kReactionFrames) {
        Perform(announced, state.get());
      }
      completion(std::move(info), std::move(state), code);
    });
  });

  OXAFaceLivenessManager& manager = OXAFaceLivenessManager::sharedInstance();
  manager.startInitial();
  manager.reset();
  manager.livenesswithList(std::vector<int64_t>{vyzel::ios::LivenessActionBlink,
                                                vyzel::ios::LivenessActionTurnLeft},
                           true, 0);
  std::printf("capture run: blink, then turn left (in order)\n");
  std::printf("the kit's faces cannot move: the demo adds each announced movement to the\n"
              "tracker's liveness state %d frames after the announcement\n",
              kReactionFrames);

  const Image empty = ImageOf(vyzel::kit::SizedSquareFrame({}));
  const Image face = ImageOf(vyzel::kit::SizedSquareFrame({{320, 240, 120}}));
  // The frame is shown 1:1; the preview column is narrow enough for the
  // kit's face to pass the size check.
  const vyzel::platform::Rect detect = vyzel::platform::MakeRect(0, 0, 640, 480);
  const vyzel::platform::Rect preview = vyzel::platform::MakeRect(0, 0, 320, 480);

  std::optional<LivenessImages> result;
  bool timedOut = false;
  vyzel::platform::ScopedLogCapture quiet;  // the per-frame "resultCode" lines
  for (frame = 0; frame < kMaxFrames && !result && !timedOut; ++frame) {
    manager.livenessStratrgyWithImage(
        frame < kEmptyFrames ? empty : face, preview, detect,
        [&](const LivenessImages* images, int64_t code) {
          std::printf("t = %4.1f s  frame %3d  remind %2lld  %s\n", frame * kFrameSeconds, frame,
                      static_cast<long long>(code), vyzel::ios::LivenessRemindCodeMeaning(code));
          if (code >= vyzel::ios::LivenessRemindActionBlink &&
              code <= vyzel::ios::LivenessRemindActionHeadYaw) {
            announced = code - vyzel::ios::LivenessRemindActionBlink;
            announcedAt = frame;
          } else if (code == vyzel::ios::LivenessRemindActionDone) {
            announced = vyzel::ios::LivenessActionNone;
          } else if (code == vyzel::ios::LivenessRemindSuccess && images != nullptr) {
            result = *images;
          } else if (code == vyzel::ios::LivenessRemindTimeout) {
            timedOut = true;
          }
        });
    clock.Advance(kFrameSeconds);
    trackerClock.advance_ms(kFrameSeconds * 1000);
  }
  logic.setFrameSource(nullptr);

  int status = 0;
  if (!result) {
    std::printf("the run ended without success\n");
    status = 1;
  } else {
    int n = 0;
    for (const std::string& text : result->bestImage.value_or(std::vector<std::string>())) {
      const fs::path path = out / ("best_" + std::to_string(n++) + ".jpg");
      if (!WriteJpeg(path, text)) status = 1;
      std::printf("best image     %s\n", path.string().c_str());
    }
    for (const auto& entry : result->actionImages) {
      const fs::path path = out / (entry.first + ".jpg");
      if (!WriteJpeg(path, entry.second)) status = 1;
      std::printf("action image   %s\n", path.string().c_str());
    }
  }

  // The record is sent on the poster's worker; wait for it, then stop the
  // service.
  vyzel::platform::HttpPoster::Shared().WaitIdle(30);
  const auto seen = service->seen();
  service.reset();
  vyzel::ios::ZQFaceNetwork::setStatisticsHost(std::nullopt);
  if (seen.size() != 1) {
    std::printf("the statistics service received %zu records\n", seen.size());
    return 1;
  }
  std::optional<vyzel::platform::Json> record = vyzel::platform::ParseJson(seen[0].body);
  std::printf("statistics record received (%s %s):\n%s\n", seen[0].method.c_str(),
              seen[0].path.c_str(), record ? record->dump(2).c_str() : seen[0].body.c_str());
  return status;
}
