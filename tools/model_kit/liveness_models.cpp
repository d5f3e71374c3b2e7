// Liveness nets (FaceLiveness): a visible-light net (three channels) and
// near-infrared and depth nets (one channel). The runner deciphers its model file
// itself, so every copy is enciphered: in the bundle and below "assets/"
// (the multi-sensor checkers' classifiers are enciphered too).
#include "liveness_models.hpp"

#include <string>

#include "face_score_models.hpp"
#include "model_kit.hpp"

namespace vyzel {
namespace kit {

caffe::NetParameter ConstantLivenessNet(int channels, int side, float first) {
  // ConstantScoreNet gives (1 - value, value).
  caffe::NetParameter net = ConstantScoreNet(1, side, side, 1.f - first, channels);
  net.name_ = "constant_liveness";
  return net;
}

}  // namespace kit
}  // namespace vyzel

VYZEL_KIT_FAMILY(liveness_models) {
  using vyzel::kit::KitModel;
  const auto vis = [] {
    return vyzel::kit::NetModelBytes(
        vyzel::kit::ConstantLivenessNet(3, vyzel::kit::kLivenessSide), false);
  };
  const auto nir = [] {
    return vyzel::kit::NetModelBytes(
        vyzel::kit::ConstantLivenessNet(1, vyzel::kit::kLivenessSide), false);
  };
  const std::string vis_text = "liveness, visible light, 3 x 96 x 96 input: scores (0.75, 0.25)";
  const std::string nir_text = "liveness, near-infrared, 1 x 96 x 96 input: scores (0.75, 0.25)";
  kit.Add(KitModel{"liveness_vis_101.model", "liveness", vis_text, true, vis});
  kit.Add(KitModel{"assets/liveness_vis_101.model", "liveness", vis_text, true, vis});
  kit.Add(KitModel{"assets/liveness_nir_82-11.model", "liveness", nir_text, true, nir});
  // The three-sensor checker's near-infrared and depth classifiers (it
  // shares the visible-light file).
  const std::string depth_text = "liveness, depth, 1 x 96 x 96 input: scores (0.75, 0.25)";
  kit.Add(KitModel{"assets/liveness_nir_106.model", "liveness", nir_text, true, nir});
  kit.Add(KitModel{"assets/liveness_nir_rgb_96-5.model", "liveness", depth_text, true, nir});
}
