// Weight and label tables of the action-liveness state models: for each of
// the left eye, the right eye and the mouth, 1155 = 3 x (384 + 1) weights
// in liblinear's feature-major layout (the weight of feature j for class c
// at j x 3 + c, the three bias weights last) and the three class labels in
// the order the probabilities come out.
//
// PLACEHOLDER TABLES. The trained weights are not part of this source tree:
// every weight is 0 and kTrained is false. Only the sizes, the layout and
// the labels are real. With zero weights every probability is 1/3, so
// every state is 0 ("no class sure") and the blink and open-mouth
// decisions are never made; the head-movement decisions do not use the
// tables. Supply trained tables either by replacing the definitions in
// liveness_tables.cpp (same sizes and layout) and setting kTrained, or,
// without rebuilding, with liveness::loadStateModel from a file of the
// 1155 weights as little-endian float32 (4620 bytes).
#ifndef VYZEL_FACE_ALIGN_LIVENESS_TABLES_HPP_
#define VYZEL_FACE_ALIGN_LIVENESS_TABLES_HPP_

#include <array>

namespace liveeye {
constexpr int kWeights = 1155;
extern const std::array<float, kWeights> lefteye_w;
extern const std::array<float, kWeights> righteye_w;
// Class 1 is state +1, class 2 state -1, class 3 state 0.
extern const std::array<int, 3> label_eye;
extern const bool kTrained;
}  // namespace liveeye

namespace livemouth {
constexpr int kWeights = 1155;
extern const std::array<float, kWeights> w_mouth;
// The mouth model's classes come out in the order 2, 1, 3: its second
// probability is state +1.
extern const std::array<int, 3> label_mouth;
extern const bool kTrained;
}  // namespace livemouth

#endif  // VYZEL_FACE_ALIGN_LIVENESS_TABLES_HPP_
