// The host's entry to the guided face capture: hand it every camera frame
// with the preview rectangle (where the face must be) and the detect
// rectangle (where the frame is shown, aspect fill), and read the remind
// codes and, at the end, the best face images from the block. The flow
// itself is ZQFaceDetectionLogic.
//
// A run: startInitial and reset, then frames until the host stops or resets.
// Success and time-out do not end a run.
#ifndef VYZEL_IOS_FACEDETECTION_MANAGER_OXAFACEDETECTIONMANAGER_HPP_
#define VYZEL_IOS_FACEDETECTION_MANAGER_OXAFACEDETECTIONMANAGER_HPP_

#include <cstdint>

#include "FaceDetection/Logic/ZQFaceDetectionLogic.hpp"
#include "Public/Common/ZQFaceCaptureEntry.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

// enableSound, setEnableSound and startInitial come from ZQFaceCaptureEntry.
class OXAFaceDetectionManager : public ZQFaceCaptureEntry {
 public:
  static OXAFaceDetectionManager& sharedInstance();

  // The best images are the tracker's registration crops.
  void detectStratrgyWithQualityControlImage(
      const platform::Image& image, const platform::Rect& previewRect,
      const platform::Rect& detectRect,
      const ZQFaceDetectionLogic::DetectionCompletion& completionHandler);
  // The best images are square crops of the frames themselves.
  void detectStratrgyWithNormalImage(
      const platform::Image& image, const platform::Rect& previewRect,
      const platform::Rect& detectRect,
      const ZQFaceDetectionLogic::DetectionCompletion& completionHandler);
  // Tracking with the quality grades of VyzelManager's tracking path. This
  // entry does not pass enableSound on: the flow plays at the setting the
  // last detection frame gave it (silent before any).
  void detectMultiFacesImage(const platform::Image& image, int64_t withMaxFaceCount,
                             const ZQFaceDetectionLogic::TrackDetectCompletion& handler);

  void reset();

 private:
  OXAFaceDetectionManager() = default;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACEDETECTION_MANAGER_OXAFACEDETECTIONMANAGER_HPP_
