// The ID-photo nets of the kit: image-to-image networks on the 1 x 3 x 207
// x 175 view of a photo whose outputs are the input itself, scaled, or
// doubled in size, so that a photo's round trip through the enhancers is
// known in closed form.
#ifndef VYZEL_TOOLS_MODEL_KIT_IDPHOTO_MODELS_HPP_
#define VYZEL_TOOLS_MODEL_KIT_IDPHOTO_MODELS_HPP_

#include "caffe/parameter.hpp"

namespace vyzel {
namespace kit {

// A 1 x 1 convolution from the three input planes to `planes` output
// planes: plane k (k < 3) is `gain` times input plane k, further planes are
// 0. With gain 1 and three planes, the identity.
caffe::NetParameter IdentityPhotoNet(float gain = 1.f, int planes = 3);

// A 2 x 2 deconvolution with stride 2 and weight 1 from each input plane to
// the same output plane: every input value fills a 2 x 2 block of the
// output, which is twice as high and twice as wide (nearest-neighbour
// upscaling).
caffe::NetParameter DoublingPhotoNet();

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_IDPHOTO_MODELS_HPP_
