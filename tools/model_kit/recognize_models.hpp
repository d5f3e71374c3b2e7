// The recognition nets of the kit: on the 1 x 3 x 108 x 108 input (the
// crop's B, G, R planes as pixel / 256), the mean of each plane followed by
// an inner product, so the feature of a crop is a known affine function of
// its three plane means.
#ifndef VYZEL_TOOLS_MODEL_KIT_RECOGNIZE_MODELS_HPP_
#define VYZEL_TOOLS_MODEL_KIT_RECOGNIZE_MODELS_HPP_

#include <array>
#include <vector>

#include "caffe/parameter.hpp"

namespace vyzel {
namespace kit {

constexpr int kRecognizeSide = 108;
// Feature value j is sum_c kRecognizeWeights[j][c] x mean_c + kRecognizeBias[j],
// with mean_c the mean of input plane c (B, G, R).
constexpr int kRecognizeFeatureLength = 8;
constexpr std::array<std::array<float, 3>, kRecognizeFeatureLength> kRecognizeWeights = {{
    {{1.f, 0.f, 0.f}},
    {{0.f, 1.f, 0.f}},
    {{0.f, 0.f, 1.f}},
    {{1.f, -1.f, 0.f}},
    {{0.f, 1.f, -1.f}},
    {{0.5f, 0.25f, 0.25f}},
    {{-2.f, 0.f, 1.f}},
    {{0.f, 0.f, 0.f}},
}};
constexpr std::array<float, kRecognizeFeatureLength> kRecognizeBias = {
    {0.f, 0.f, 0.f, 0.125f, -0.25f, 0.f, 0.5f, 1.f}};

// The kit's feature of a crop whose plane means are (b, g, r) (already
// divided by 256), in single precision as the net computes it.
std::vector<float> RecognizeFeatureOf(float b, float g, float r);

// The plane-mean net with `outputs` values (the first
// kRecognizeFeatureLength as above, further ones 0 weights and bias 0.5)
// on an input of 1 x channels x height x width.
caffe::NetParameter PlaneMeanFeatureNet(int outputs = kRecognizeFeatureLength, int channels = 3,
                                        int height = kRecognizeSide, int width = kRecognizeSide);

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_RECOGNIZE_MODELS_HPP_
