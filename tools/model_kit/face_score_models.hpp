// The face-score nets of the kit: networks that return a chosen constant
// as their score (value 1 of the first output), whatever the crop shows.
#ifndef VYZEL_TOOLS_MODEL_KIT_FACE_SCORE_MODELS_HPP_
#define VYZEL_TOOLS_MODEL_KIT_FACE_SCORE_MODELS_HPP_

#include "caffe/parameter.hpp"

namespace vyzel {
namespace kit {

// The scores of the kit's files (multiples of 1/1024: stored exactly).
constexpr float kFaceScoreValue = 0.875f;       // "score.binary", whole-face
constexpr float kFaceScorePatchValue = 0.6875f;  // "score_patch.binary", patches

// A constant-score network: input num x channels x height x width, an
// average over each plane, an inner product with zero weights and the bias
// (1 - value, value). Every batch item gives (1 - value, value).
caffe::NetParameter ConstantScoreNet(int num, int height, int width, float value,
                                     int channels = 3);

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_FACE_SCORE_MODELS_HPP_
