// PLACEHOLDER TABLES: zeros except the known values (see the header).
// Replace each W with the trained table of the same size and set kTrained.
#include "face_score_tables.hpp"

#include <cstddef>
#include <initializer_list>

namespace {

template <std::size_t Size>
constexpr std::array<double, Size> Placeholder(std::initializer_list<double> head,
                                               std::size_t biasIndex, double bias) {
  std::array<double, Size> table{};
  std::size_t k = 0;
  for (double v : head) table[k++] = v;
  table[biasIndex] = bias;
  return table;
}

}  // namespace

namespace score_7pts {
const std::array<double, kFeatures + 1> W = Placeholder<kFeatures + 1>(
    {-0.239696, -0.474125, -0.144214, 0.209169}, kFeatures, -4.659634);
const std::array<int, 2> LABEL = {1, -1};
const bool kTrained = false;
}  // namespace score_7pts

namespace score_15pts {
const std::array<double, kFeatures + 1> W = Placeholder<kFeatures + 1>({}, kFeatures, -2.72768);
const std::array<int, 2> LABEL = {1, -1};
const bool kTrained = false;
}  // namespace score_15pts

namespace score_24pts {
const std::array<double, kFeatures + 1> W = Placeholder<kFeatures + 1>({}, kFeatures, -3.519086);
const std::array<int, 2> LABEL = {1, -1};
const bool kTrained = false;
}  // namespace score_24pts

namespace score_72pts {
const std::array<double, kFeatures + 1> W = Placeholder<kFeatures + 1>({}, kFeatures, -6.245989);
const std::array<int, 2> LABEL = {1, -1};
const bool kTrained = false;
}  // namespace score_72pts

namespace score_76pts {
const std::array<double, kFeatures + 1> W = Placeholder<kFeatures + 1>({}, kFeatures, -4.201959);
const std::array<int, 2> LABEL = {1, -1};
const bool kTrained = false;
}  // namespace score_76pts

namespace score_image72 {
const std::array<double, kFeatures + 2> W = Placeholder<kFeatures + 2>({}, kFeatures, -4.696024);
const std::array<int, 2> LABEL = {1, -1};
const bool kTrained = false;
}  // namespace score_image72
