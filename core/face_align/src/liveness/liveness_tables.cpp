// PLACEHOLDER TABLES: see liveness_tables.hpp. The weights are zeros until
// the trained tables replace them.
#include "liveness_tables.hpp"

namespace liveeye {
const std::array<float, kWeights> lefteye_w{};
const std::array<float, kWeights> righteye_w{};
const std::array<int, 3> label_eye = {1, 2, 3};
const bool kTrained = false;
}  // namespace liveeye

namespace livemouth {
const std::array<float, kWeights> w_mouth{};
const std::array<int, 3> label_mouth = {2, 1, 3};
const bool kTrained = false;
}  // namespace livemouth
