// The host's entry to the guided action-liveness capture. A run: startInitial
// (the tracker forgets its faces), reset, livenesswithList (the actions), then
// every camera frame through livenessStratrgyWithImage, whose block receives
// a LivenessRemindCode for each prompt or event and, once every action is
// done, the result images (FaceLiveness/Logic/ZQFaceLivenessLogic.hpp).
#ifndef VYZEL_IOS_FACELIVENESS_MANAGER_OXAFACELIVENESSMANAGER_HPP_
#define VYZEL_IOS_FACELIVENESS_MANAGER_OXAFACELIVENESSMANAGER_HPP_

#include <cstdint>
#include <optional>
#include <vector>

#include "FaceLiveness/Logic/ZQFaceLivenessLogic.hpp"
#include "Public/Common/ZQFaceCaptureEntry.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

// enableSound, setEnableSound and startInitial come from ZQFaceCaptureEntry.
class OXAFaceLivenessManager : public ZQFaceCaptureEntry {
 public:
  static OXAFaceLivenessManager& sharedInstance();

  // One frame: the sound switch goes to the logic first.
  void livenessStratrgyWithImage(const platform::Image& image, const platform::Rect& previewRect,
                                 const platform::Rect& detectRect,
                                 const LivenessRemindCompletion& completionHandler);
  // The run's actions (see ZQFaceLivenessLogic::livenesswithList).
  void livenesswithList(const std::optional<std::vector<int64_t>>& list, bool order,
                        int64_t numberOfLiveness);
  void reset();

 private:
  OXAFaceLivenessManager() = default;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACELIVENESS_MANAGER_OXAFACELIVENESSMANAGER_HPP_
