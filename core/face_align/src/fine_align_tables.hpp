// Built-in regression tables of the eye and mouth refiners: per part four
// stages of 2N rows, each of 201 (index, weight) pairs in row-major order
// (stage i uses rows 2N i .. 2N (i + 1) - 1), the last column the bias,
// and the part's mean shape in its 128 x 128 frame (N x values, then N y
// values).
//
// PLACEHOLDER TABLES. The trained weights are not part of this source
// tree. The mean shapes are the real ones; of the regression data only the
// first three weights, the bias and the first eight indices of stage 0,
// row 0 of each part are real. Everything else is a documented filler:
// indices k x step in column k < 200 (step 5 for the eye, 8 for the mouth,
// so every row ascends below 128 N), 128 N in column 200, and zero weights.
// See the component README for what a refiner does with them. Replace the
// definitions in fine_align_tables.cpp with the trained tables (same
// sizes, order and bounds) and set kTrained, or load trained tables from a
// file with FineAlignModel::load(path, true, part).
#ifndef VYZEL_FACE_ALIGN_FINE_ALIGN_TABLES_HPP_
#define VYZEL_FACE_ALIGN_FINE_ALIGN_TABLES_HPP_

#include <array>
#include <cstdint>

namespace fine_align_tables {
constexpr int kStages = 4;
constexpr int kPairs = 201;
// False while the tables below are placeholders.
extern const bool kTrained;
}  // namespace fine_align_tables

namespace eye {
constexpr int kPoints = 8;
constexpr int kRows = 2 * kPoints;
constexpr int kTableSize = fine_align_tables::kStages * kRows * fine_align_tables::kPairs;
extern const std::array<float, kTableSize> Beta;
extern const std::array<uint16_t, kTableSize> mask;
extern const std::array<float, kRows> mean_shape;
}  // namespace eye

namespace mouth {
constexpr int kPoints = 14;
constexpr int kRows = 2 * kPoints;
constexpr int kTableSize = fine_align_tables::kStages * kRows * fine_align_tables::kPairs;
extern const std::array<float, kTableSize> Beta;
extern const std::array<uint16_t, kTableSize> mask;
extern const std::array<float, kRows> mean_shape;
}  // namespace mouth

#endif  // VYZEL_FACE_ALIGN_FINE_ALIGN_TABLES_HPP_
