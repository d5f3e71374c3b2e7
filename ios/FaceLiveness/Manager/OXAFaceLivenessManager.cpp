/*
 * Passes the host's calls straight to the shared ZQFaceLivenessLogic and holds no run state of its
 * own, so a run's progress lives in that logic.
 */
#include "FaceLiveness/Manager/OXAFaceLivenessManager.hpp"

namespace vyzel {
namespace ios {

OXAFaceLivenessManager& OXAFaceLivenessManager::sharedInstance() {
  static OXAFaceLivenessManager* instance = new OXAFaceLivenessManager();  // lives for the process
  return *instance;
}

void OXAFaceLivenessManager::livenessStratrgyWithImage(
    const platform::Image& image, const platform::Rect& previewRect,
    const platform::Rect& detectRect, const LivenessRemindCompletion& completionHandler) {
  ZQFaceLivenessLogic& logic = ZQFaceLivenessLogic::sharedInstance();
  // Copied on every frame, so a change of the switch by the host takes effect with the next frame,
  // and a value set directly on the logic lasts only until then.
  logic.setEnableSound(enableSound());
  logic.livenessStratrgyWithImage(image, previewRect, detectRect, completionHandler);
}

void OXAFaceLivenessManager::livenesswithList(const std::optional<std::vector<int64_t>>& list,
                                              bool order, int64_t numberOfLiveness) {
  ZQFaceLivenessLogic::sharedInstance().livenesswithList(list, order, numberOfLiveness);
}

void OXAFaceLivenessManager::reset() { ZQFaceLivenessLogic::sharedInstance().reset(); }

}  // namespace ios
}  // namespace vyzel
