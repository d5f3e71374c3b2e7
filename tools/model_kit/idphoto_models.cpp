// ID-photo nets (RemoveTexture, SuperResolution): float weights, enciphered
// under the file names of the model bundle.
#include "idphoto_models.hpp"

#include <string>
#include <vector>

#include "caffe/util/net_writer.hpp"
#include "model_kit.hpp"

namespace vyzel {
namespace kit {
namespace {

caffe::LayerParameter PhotoInput() {
  return caffe::MakeInputLayer("data", "data", {1, 3, 207, 175});
}

caffe::LayerParameter PlaneToPlane(const char* name, const char* type, int planes, int kernel,
                                   int stride, float gain) {
  caffe::LayerParameter conv = caffe::MakeLayer(name, type, {"data"}, {"out"});
  caffe::ConvolutionParameter& c = conv.convolution_param_;
  c.num_output_ = planes;
  c.bias_term_ = false;
  c.kernel_size_ = {kernel};
  c.stride_ = {stride};
  c.pad_ = {0};
  c.dilation_ = {1};
  c.group_ = 1;
  c.axis_ = 1;
  const int taps = kernel * kernel;
  // Convolution weights are out x in x k x k, deconvolution weights in x out
  // x k x k: the same for a diagonal.
  std::vector<float> w(static_cast<size_t>(planes) * 3 * taps, 0.f);
  for (int k = 0; k < 3 && k < planes; ++k) {
    for (int t = 0; t < taps; ++t) w[(static_cast<size_t>(k) * 3 + k) * taps + t] = gain;
  }
  const bool deconv = std::string(type) == "Deconvolution";
  conv.blobs_ = {caffe::MakeBlobProto(
      deconv ? std::vector<int>{3, planes, kernel, kernel} : std::vector<int>{planes, 3, kernel, kernel},
      w)};
  return conv;
}

}  // namespace

caffe::NetParameter IdentityPhotoNet(float gain, int planes) {
  return caffe::MakeNet("identity_photo",
                        {PhotoInput(), PlaneToPlane("conv", "Convolution", planes, 1, 1, gain)});
}

caffe::NetParameter DoublingPhotoNet() {
  return caffe::MakeNet("doubling_photo",
                        {PhotoInput(), PlaneToPlane("up", "Deconvolution", 3, 2, 2, 1.f)});
}

}  // namespace kit
}  // namespace vyzel

VYZEL_KIT_FAMILY(idphoto_models) {
  kit.Add(vyzel::kit::KitModel{
      "remove_texture.model_fix", "ID photo",
      "texture removal, 207 x 175 view: the identity (a 1 x 1 convolution with weight 1)", true,
      [] { return vyzel::kit::NetModelBytes(vyzel::kit::IdentityPhotoNet(), false); }});
  kit.Add(vyzel::kit::KitModel{
      "super_resolution.model_fix", "ID photo",
      "super resolution, 207 x 175 view: each pixel as a 2 x 2 block (414 x 350 out)", true,
      [] { return vyzel::kit::NetModelBytes(vyzel::kit::DoublingPhotoNet(), false); }});
}
