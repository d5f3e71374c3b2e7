// The liveness nets of the kit (FaceLiveness): networks whose class scores
// are a chosen constant, whatever the crop shows. Float weights, as the
// liveness runner reads them.
#ifndef VYZEL_TOOLS_MODEL_KIT_LIVENESS_MODELS_HPP_
#define VYZEL_TOOLS_MODEL_KIT_LIVENESS_MODELS_HPP_

#include "caffe/parameter.hpp"

namespace vyzel {
namespace kit {

// The scores of every liveness net of the kit: (kLivenessScore,
// 1 - kLivenessScore); silent liveness reads the first.
constexpr float kLivenessScore = 0.75f;
// Input sizes: visible light 3 x 96 x 96, near-infrared and depth
// 1 x 96 x 96.
constexpr int kLivenessSide = 96;

// A constant liveness net over a channels x side x side input whose scores
// are (first, 1 - first), to float precision (the weights are floats). A
// test chooses `first` to drive a checker's thresholds.
caffe::NetParameter ConstantLivenessNet(int channels, int side, float first = kLivenessScore);

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_LIVENESS_MODELS_HPP_
