// PLACEHOLDER TABLES (see fine_align_tables.hpp): the mean shapes and the
// first entries of stage 0, row 0 are real; the rest is the filler
// described there. Built at compile time, so they are constant data from
// the first instruction on, whatever the order of static initialisation.
#include "fine_align_tables.hpp"

#include <cstddef>
#include <initializer_list>

namespace {

using fine_align_tables::kPairs;

// Indices: k x step in column k of every row, except that the first
// entries of stage 0, row 0 are the known ones and the rest of that row
// goes on from the last of them at the same step; 128 N in the bias column.
template <size_t Size>
constexpr std::array<uint16_t, Size> PlaceholderIndices(int points, int step,
                                                        std::initializer_list<int> row0) {
  std::array<uint16_t, Size> table{};
  const size_t rows = Size / kPairs;
  for (size_t r = 0; r < rows; ++r) {
    for (int k = 0; k < kPairs - 1; ++k) table[r * kPairs + k] = static_cast<uint16_t>(k * step);
    table[r * kPairs + kPairs - 1] = static_cast<uint16_t>(128 * points);
  }
  int k = 0;
  int last = 0;
  for (int v : row0) {
    table[static_cast<size_t>(k++)] = static_cast<uint16_t>(v);
    last = v;
  }
  for (int c = k; c < kPairs - 1; ++c) {
    table[static_cast<size_t>(c)] = static_cast<uint16_t>(last + (c - k + 1) * step);
  }
  return table;
}

// Weights: zero, except the known first weights and bias of stage 0, row 0.
template <size_t Size>
constexpr std::array<float, Size> PlaceholderWeights(std::initializer_list<float> row0,
                                                     float bias) {
  std::array<float, Size> table{};
  size_t k = 0;
  for (float v : row0) table[k++] = v;
  table[kPairs - 1] = bias;
  return table;
}

}  // namespace

namespace fine_align_tables {
const bool kTrained = false;
}  // namespace fine_align_tables

namespace eye {
const std::array<uint16_t, kTableSize> mask =
    PlaceholderIndices<kTableSize>(kPoints, 5, {2, 4, 6, 10, 12, 15, 19, 20});
const std::array<float, kTableSize> Beta =
    PlaceholderWeights<kTableSize>({-3.04254f, 1.35525f, -0.605152f}, 0.00724323f);
const std::array<float, kRows> mean_shape = {
    // x
    32.0679f, 47.5776f, 64.8109f, 81.7482f, 95.9118f, 81.0600f, 64.3647f, 46.6408f,
    // y
    65.8439f, 55.1534f, 52.1071f, 56.4653f, 71.3341f, 73.6661f, 75.0669f, 72.2402f};
}  // namespace eye

namespace mouth {
const std::array<uint16_t, kTableSize> mask =
    PlaceholderIndices<kTableSize>(kPoints, 8, {0, 2, 4, 5, 6, 8, 10, 11});
const std::array<float, kTableSize> Beta =
    PlaceholderWeights<kTableSize>({0.472267f, -2.62161f, 2.89822f}, 0.00876155f);
const std::array<float, kRows> mean_shape = {
    // x
    32.0571f, 47.5151f, 64.1959f, 80.8074f, 95.9282f, 82.4691f, 64.2655f, 46.2330f, 48.2250f,
    64.2275f, 80.1982f, 80.1142f, 64.3059f, 48.5540f,
    // y
    60.1546f, 53.6796f, 52.8664f, 53.3453f, 58.9638f, 71.9264f, 77.0445f, 72.5986f, 59.4475f,
    59.9782f, 58.9419f, 64.1061f, 66.2125f, 64.6739f};
}  // namespace mouth
