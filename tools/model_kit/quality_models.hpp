// The quality and parsing nets of the kit: a blur net whose value is a
// closed-form sharpness measure of the crop, and band nets that label each
// pixel by the band its blue value falls in, so that a test frame painted
// with band codes says which class every pixel must get.
#ifndef VYZEL_TOOLS_MODEL_KIT_QUALITY_MODELS_HPP_
#define VYZEL_TOOLS_MODEL_KIT_QUALITY_MODELS_HPP_

#include "caffe/parameter.hpp"

namespace vyzel {
namespace kit {

// Input sizes of the kit's files.
constexpr int kBlurInputSide = 96;       // "blur.binary"
constexpr int kOcclusionInputSide = 192;  // "occlu.binary"
constexpr int kParsingInputSide = 128;   // "parsing_3class.model", "parsing_7class.model"
constexpr int kOcclusionClasses = 3;

// The blur net: input 1 x 3 x height x width (normalised values u of the
// crop); the 3 x 3 Laplacian of plane 0 (u(y-1,x) + u(y+1,x) + u(y,x-1) +
// u(y,x+1) - 4 u(y,x)) over the (height - 2) x (width - 2) pixels it is
// defined at, squared and averaged into E; output (1, 1 / (1 + kBlurGain x
// E)). A flat crop gives 1, sharper crops less.
constexpr float kBlurGain = 32.f;
caffe::NetParameter BlurNet(int height, int width);

// A band net: input 1 x 3 x height x width, one 1 x 1 convolution from
// plane 0 to `classes` score planes, score_c = 4c u + 2c - c^2 / 4 with u =
// b / 256 - 0.5 for a blue value b. The class of strictly highest score is
// BandClass(b, classes): c for b = BandCode(c), ties to the lower class
// where b = 32c - 16.
caffe::NetParameter BandNet(int classes, int height, int width);
constexpr int BandCode(int c) { return 32 * c; }
inline int BandClass(int blue, int classes) {
  int c = 0;
  while (c + 1 < classes && blue > 32 * (c + 1) - 16) ++c;
  return c;
}

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_QUALITY_MODELS_HPP_
