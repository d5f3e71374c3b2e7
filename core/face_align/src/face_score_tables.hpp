// Weight and label tables of the landmark-shape quality score, one pair per
// point count N: F = 128 N feature weights followed by the bias weight, and
// the labels {1, -1}.
//
// PLACEHOLDER TABLES. The trained weights are not part of this source tree
// yet: every table holds zeros apart from the values known from training
// (each table's bias weight and the first four 7-point weights), and
// kTrained is false. Replace the definitions in face_score_tables.cpp with
// the trained tables (same sizes, order and bias position) and set
// kTrained to true. Until then only the bias-driven part of each score is
// meaningful.
#ifndef VYZEL_FACE_ALIGN_FACE_SCORE_TABLES_HPP_
#define VYZEL_FACE_ALIGN_FACE_SCORE_TABLES_HPP_

#include <array>

namespace score_7pts {
constexpr int kFeatures = 896;
extern const std::array<double, kFeatures + 1> W;
extern const std::array<int, 2> LABEL;
extern const bool kTrained;
}  // namespace score_7pts

namespace score_15pts {
constexpr int kFeatures = 1920;
extern const std::array<double, kFeatures + 1> W;
extern const std::array<int, 2> LABEL;
extern const bool kTrained;
}  // namespace score_15pts

namespace score_24pts {
constexpr int kFeatures = 3072;
extern const std::array<double, kFeatures + 1> W;
extern const std::array<int, 2> LABEL;
extern const bool kTrained;
}  // namespace score_24pts

namespace score_72pts {
constexpr int kFeatures = 9216;
extern const std::array<double, kFeatures + 1> W;
extern const std::array<int, 2> LABEL;
extern const bool kTrained;
}  // namespace score_72pts

namespace score_76pts {
constexpr int kFeatures = 9728;
extern const std::array<double, kFeatures + 1> W;
extern const std::array<int, 2> LABEL;
extern const bool kTrained;
}  // namespace score_76pts

// The model of the image form (72 points warped to the reference shape):
// 9217 values used, the table holds one more, 0.
namespace score_image72 {
constexpr int kFeatures = 9216;
extern const std::array<double, kFeatures + 2> W;
extern const std::array<int, 2> LABEL;
extern const bool kTrained;
}  // namespace score_image72

#endif  // VYZEL_FACE_ALIGN_FACE_SCORE_TABLES_HPP_
