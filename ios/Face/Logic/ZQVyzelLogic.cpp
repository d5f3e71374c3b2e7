#include "Face/Logic/ZQVyzelLogic.hpp"

#include <utility>

#include "Vyzel/FaceVerifier.hpp"

namespace vyzel {
namespace ios {

namespace {

// The tracker's codes that name a quality or pose problem the host can act
// on; both paths pass them on as they are.
bool IsPromptCode(int c) { return (c >= 1 && c <= 6) || (c >= 10 && c <= 17); }

// The first tracked face of the bridge, packed with its registration crops;
// null when no face is tracked.
std::shared_ptr<FaceInfo> FirstFaceWithCrops(const FaceVerifier& verifier) {
  const std::vector<TrackedFaceInfoModel> faces = verifier.getTrackedFace();
  if (faces.empty()) return nullptr;
  std::shared_ptr<FaceInfo> info = ZQVyzelLogic::faceInfoWithTrackedFace(faces.front());
  info->setCropImages(verifier.regImages());
  return info;
}

}  // namespace

ZQVyzelLogic::FrameReply ZQVyzelLogic::detectReply(int c) {
  if (c == 0) return FrameReply::kFaceOrFailure;
  if (c == 8 || c == 9) return FrameReply::kFace;
  // Waiting for the crop interval is something the detection flow shows.
  if (IsPromptCode(c) || c == 7) return FrameReply::kCode;
  if (c == 18 || c == 19) return FrameReply::kFailure;
  return FrameReply::kSilent;
}

ZQVyzelLogic::FrameReply ZQVyzelLogic::livenessReply(int c) {
  if (c == 0 || c == 8 || c == 9) return FrameReply::kFace;
  if (IsPromptCode(c)) return FrameReply::kCode;
  if (c == 7 || c == 18 || c == 19) return FrameReply::kFailure;
  return FrameReply::kSilent;
}

std::shared_ptr<FaceInfo> ZQVyzelLogic::faceInfoWithTrackedFace(const TrackedFaceInfoModel& face) {
  auto info = std::make_shared<FaceInfo>();
  info->setFaceRect(face.faceRect());
  info->setFaceId(face.faceId());
  info->setLandMarks(face.landMarks());
  info->setScore(face.score());
  info->setHeadPose(face.headPose());
  return info;
}

void ZQVyzelLogic::detectWithImage(const platform::Image& image,
                                   const DetectCompletion& completion) {
  FaceVerifier& verifier = FaceVerifier::sharedInstance();
  verifier.setIsVerifyLive(false);
  const int c = verifier.prepareDataWithImage(image, kActionType);
  const FrameReply reply = detectReply(c);
  if (reply == FrameReply::kSilent || !completion) return;
  switch (reply) {
    case FrameReply::kCode:
      completion(nullptr, c);
      return;
    case FrameReply::kFailure:
      completion(nullptr, kFrameResultFailure);
      return;
    case FrameReply::kFace:
    case FrameReply::kFaceOrFailure: {
      std::shared_ptr<FaceInfo> info = FirstFaceWithCrops(verifier);
      if (info) {
        completion(std::move(info), c);
      } else if (reply == FrameReply::kFaceOrFailure) {
        completion(nullptr, kFrameResultFailure);
      }
      return;
    }
    case FrameReply::kSilent:
      return;
  }
}

void ZQVyzelLogic::livenessWithImage(const platform::Image& image,
                                     const LivenessCompletion& completion) {
  FaceVerifier& verifier = FaceVerifier::sharedInstance();
  verifier.setIsVerifyLive(true);
  const int c = verifier.prepareDataWithImage(image, kActionType);
  const FrameReply reply = livenessReply(c);
  if (reply == FrameReply::kSilent || !completion) return;
  switch (reply) {
    case FrameReply::kCode:
      completion(nullptr, nullptr, c);
      return;
    case FrameReply::kFailure:
      completion(nullptr, nullptr, kFrameResultFailure);
      return;
    case FrameReply::kFace:
    case FrameReply::kFaceOrFailure: {
      std::shared_ptr<FaceInfo> info = FirstFaceWithCrops(verifier);
      if (!info) {
        if (reply == FrameReply::kFaceOrFailure) {
          completion(nullptr, nullptr, kFrameResultFailure);
        }
        return;
      }
      // Only a finished registration series reports the liveness flags.
      std::shared_ptr<LivenessState> state;
      if (c == 0) state = std::make_shared<LivenessState>(verifier.livenessState());
      completion(std::move(info), std::move(state), c);
      return;
    }
    case FrameReply::kSilent:
      return;
  }
}

int64_t ZQVyzelLogic::trackResultCode(double bluriness, int64_t illum,
                                      const std::vector<float>& occlusion) {
  constexpr size_t kRegions = 7;
  for (size_t i = 0; i < kRegions && i < occlusion.size(); ++i) {
    if (occlusion[i] > kOccludedRatio) {
      return TrackResultLeftEyeOccluded + static_cast<int64_t>(i);
    }
  }
  if (bluriness > kBlurredValue) return TrackResultBlurred;
  if (illum <= kDarkIllumination) return TrackResultTooDark;
  return TrackResultAccepted;
}

void ZQVyzelLogic::trackMutiDetectWithImage(const platform::Image& image,
                                            int64_t /*withMaxFaceCount*/,
                                            const TrackCompletion& completion) {
  FaceVerifier& verifier = FaceVerifier::sharedInstance();
  verifier.setIsVerifyLive(false);
  // A frame the bridge cannot read leaves the previous frame's faces in the
  // tracker; grading those would report a face that is not in this frame.
  if (image.empty()) {
    if (completion) completion(nullptr, TrackResultNoFace);
    return;
  }
  // Only the first face is ever reported, so only one is tracked.
  verifier.trackWithImage(image, 1);
  const std::vector<TrackedFaceInfoModel> faces = verifier.getTrackedFace();
  if (faces.empty() || !faces.front().landMarks() || faces.front().landMarks()->empty()) {
    if (completion) completion(nullptr, TrackResultNoFace);
    return;
  }
  const TrackedFaceInfoModel& face = faces.front();
  const std::vector<platform::Point>& shape = *face.landMarks();
  double bluriness = 0;
  int64_t illum = 0;
  std::vector<float> occlusion;
  int64_t occludedParts = 0;
  verifier.imageQualityWith(image, &shape, static_cast<int64_t>(shape.size()), &bluriness, &illum,
                            &occlusion, &occludedParts);
  const int64_t code = trackResultCode(bluriness, illum, occlusion);
  if (!completion) return;
  if (code != TrackResultAccepted) {
    completion(nullptr, code);
    return;
  }
  completion(faceInfoWithTrackedFace(face), TrackResultAccepted);
}

}  // namespace ios
}  // namespace vyzel
