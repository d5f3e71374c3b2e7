#include "Face/Manager/VyzelManager.hpp"

#include <utility>

#include "Face/Logic/ZQVyzelLogic.hpp"
#include "Public/Utils/ZQImageUtil.hpp"
#include "Vyzel/FaceVerifier.hpp"

namespace vyzel {
namespace ios {

namespace {

constexpr double kDefaultConditionTimeout = 10.0;

}  // namespace

VyzelManager& VyzelManager::sharedInstance() {
  static VyzelManager* instance = new VyzelManager();  // lives for the process
  return *instance;
}

VyzelManager::VyzelManager() { init(); }

void VyzelManager::init() {
  conditionTimeout_ = kDefaultConditionTimeout;
  // A new list: results of the earlier run keep the list they were given.
  cropFases_ = std::make_shared<std::vector<platform::Image>>();
}

void VyzelManager::setMinFaceSize(int64_t size) { FaceVerifier::sharedInstance().setMinFaceSize(size); }

void VyzelManager::setCropFaceSizeWidth(double width) {
  FaceVerifier::sharedInstance().setCropFaceSizeWithWidth(width);
}

void VyzelManager::setNotFaceThreshold(double thr) { FaceVerifier::sharedInstance().setNotFaceThr(thr); }

void VyzelManager::setOccluThreshold(double thr) { FaceVerifier::sharedInstance().setOccluThr(thr); }

void VyzelManager::setIllumThreshold(int64_t thr) { FaceVerifier::sharedInstance().setIllumThr(thr); }

void VyzelManager::setBlurThreshold(double thr) { FaceVerifier::sharedInstance().setBlurThr(thr); }

void VyzelManager::setEulurAngleThrPitch(int64_t pitch, int64_t yaw, int64_t roll) {
  FaceVerifier::sharedInstance().setEulurAngleThrPitch(pitch, yaw, roll);
}

void VyzelManager::setIsCheckQuality(bool check) {
  FaceVerifier::sharedInstance().setIsCheckQuality(check);
}

void VyzelManager::setMaxCropImageNum(int64_t num) {
  FaceVerifier::sharedInstance().setMaxRegImgNum(num);
}

void VyzelManager::clearTrackedFaces() { FaceVerifier::sharedInstance().clearTrackedFaces(); }

std::string VyzelManager::getVersion() { return "3.3.0.0"; }

void VyzelManager::addSquareCrop(const platform::Image& image, FaceInfo& info) {
  // One registration crop means the tracker has begun a new series.
  if (info.cropImages() && info.cropImages()->size() == 1) cropFases_->clear();
  if (info.landMarks()) {
    platform::Image crop = ZQImageUtil::cropSquareImage(image, *info.landMarks());
    // A face box with no pixel inside the frame has nothing to show.
    if (!crop.empty()) cropFases_->push_back(std::move(crop));
  }
  info.setCropFaces(cropFases_);
}

void VyzelManager::detectWithImage(const platform::Image& image,
                                   const DetectCompletion& completion) {
  ZQVyzelLogic::detectWithImage(image, [&](std::shared_ptr<FaceInfo> info, int64_t code) {
    if (info && (code == 8 || code == 9 || code == 0)) addSquareCrop(image, *info);
    if (completion) completion(std::move(info), code);
  });
}

void VyzelManager::livenessWithImage(const platform::Image& image,
                                     const LivenessCompletion& completion) {
  ZQVyzelLogic::livenessWithImage(
      image, [&](std::shared_ptr<FaceInfo> info, std::shared_ptr<LivenessState> state,
                 int64_t code) {
        if (info && (code == 8 || code == 9)) {
          addSquareCrop(image, *info);
        } else if (info && code == 0) {
          // The series is complete: the host gets the crops collected so far.
          info->setCropFaces(cropFases_);
        }
        if (completion) completion(std::move(info), std::move(state), code);
      });
}

void VyzelManager::trackDetectWithImage(const platform::Image& image, int64_t withMaxFaceCount,
                                        const TrackCompletion& completion) {
  ZQVyzelLogic::trackMutiDetectWithImage(image, withMaxFaceCount, completion);
}

}  // namespace ios
}  // namespace vyzel
