// Face-score nets (FaceScore): the whole-face net with a 64 x 64 input and
// the patch net with one 16 x 16 item per landmark. Both are quantised, as
// the runner reads them; the facade reads "score.binary" enciphered, the
// multi-sensor checkers read "assets/score.binary" plain.
#include "face_score_models.hpp"

#include <string>

#include "caffe/util/net_writer.hpp"
#include "model_kit.hpp"

namespace vyzel {
namespace kit {

caffe::NetParameter ConstantScoreNet(int num, int height, int width, float value,
                                     int channels) {
  caffe::LayerParameter pool = caffe::MakeLayer("pool", "Pooling", {"data"}, {"pool"});
  pool.pooling_param_.pool_ = 1;  // average
  pool.pooling_param_.whole_plane_ = true;
  pool.pooling_param_.stride_h_ = pool.pooling_param_.stride_w_ = 1;
  caffe::LayerParameter ip = caffe::MakeLayer("score", "InnerProduct", {"pool"}, {"score"});
  ip.inner_product_param_.num_output_ = 2;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  ip.blobs_ = {caffe::MakeBlobProto({2, channels},
                                    std::vector<float>(static_cast<size_t>(2 * channels), 0.f)),
               caffe::MakeBlobProto({2}, {1.f - value, value})};
  return caffe::MakeNet(
      "constant_score",
      {caffe::MakeInputLayer("data", "data", {num, channels, height, width}), pool, ip});
}

}  // namespace kit
}  // namespace vyzel

VYZEL_KIT_FAMILY(face_score_models) {
  using vyzel::kit::KitModel;
  const auto whole = [] {
    return vyzel::kit::NetModelBytes(
        vyzel::kit::ConstantScoreNet(1, 64, 64, vyzel::kit::kFaceScoreValue), true);
  };
  const auto patches = [] {
    return vyzel::kit::NetModelBytes(
        vyzel::kit::ConstantScoreNet(72, 16, 16, vyzel::kit::kFaceScorePatchValue), true);
  };
  const std::string whole_text = "face score, whole-face 64 x 64 input: always 0.875";
  const std::string patch_text =
      "face score, patch net (72 items of 3 x 16 x 16): always 0.6875";
  kit.Add(KitModel{"score.binary", "face score", whole_text, true, whole});
  kit.Add(KitModel{"assets/score.binary", "face score", whole_text, false, whole});
  kit.Add(KitModel{"score_patch.binary", "face score", patch_text, true, patches});
  kit.Add(KitModel{"assets/score_patch.binary", "face score", patch_text, false, patches});
}
