/*
 * Passes the host's frames on to the one shared capture flow, choosing by entry which kind of crop
 * becomes the result; the only setting it adds is the sound switch.
 */
#include "FaceDetection/Manager/OXAFaceDetectionManager.hpp"

namespace vyzel {
namespace ios {

OXAFaceDetectionManager& OXAFaceDetectionManager::sharedInstance() {
  static OXAFaceDetectionManager* instance = new OXAFaceDetectionManager();  // lives for the process
  return *instance;
}

void OXAFaceDetectionManager::detectStratrgyWithQualityControlImage(
    const platform::Image& image, const platform::Rect& previewRect,
    const platform::Rect& detectRect,
    const ZQFaceDetectionLogic::DetectionCompletion& completionHandler) {
  ZQFaceDetectionLogic& logic = ZQFaceDetectionLogic::sharedInstance();
  // The flow has a sound flag of its own, so it is set before the frame runs: the run's first
  // frame already plays a sound.
  logic.setEnableSound(enableSound());
  logic.detectStratrgyWithImage(image, previewRect, detectRect, false, completionHandler);
}

void OXAFaceDetectionManager::detectStratrgyWithNormalImage(
    const platform::Image& image, const platform::Rect& previewRect,
    const platform::Rect& detectRect,
    const ZQFaceDetectionLogic::DetectionCompletion& completionHandler) {
  ZQFaceDetectionLogic& logic = ZQFaceDetectionLogic::sharedInstance();
  logic.setEnableSound(enableSound());
  // True asks for the square crops. Changing between the two entries within a run has no effect
  // once the flow has stored its images.
  logic.detectStratrgyWithImage(image, previewRect, detectRect, true, completionHandler);
}

void OXAFaceDetectionManager::detectMultiFacesImage(
    const platform::Image& image, int64_t withMaxFaceCount,
    const ZQFaceDetectionLogic::TrackDetectCompletion& handler) {
  ZQFaceDetectionLogic::sharedInstance().trackDetectStratrgyWithImage(image, withMaxFaceCount,
                                                                      handler);
}

void OXAFaceDetectionManager::reset() { ZQFaceDetectionLogic::sharedInstance().reset(); }

}  // namespace ios
}  // namespace vyzel
