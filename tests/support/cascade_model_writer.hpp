// Writes cascade detector model files (little-endian, the layout read by
// fdModelTableParse) for tests, benchmarks and fuzz seeds, and builds the
// small models whose decisions the tests know.
//
// The writer serialises exactly what it is given, so a test can write a
// consistent file or any malformed one.
#ifndef VYZEL_TESTS_SUPPORT_CASCADE_MODEL_WRITER_HPP_
#define VYZEL_TESTS_SUPPORT_CASCADE_MODEL_WRITER_HPP_

#include <cstdint>
#include <vector>

namespace vyzel {
namespace test {

struct CascadeLayerOne {
  uint8_t plane = 0;  // 0 or 1
  uint8_t x = 0;
  uint8_t y = 0;
  int8_t scores[59] = {};
  uint8_t shift = 0;
  int16_t threshold = 0;
};

struct CascadePoint {
  uint8_t plane;  // relative: feature plane - 2
  uint8_t x;
  uint8_t y;
};

struct CascadeLayerTwo {
  CascadePoint points[6] = {};
  int8_t scores[8] = {};
  uint8_t shift = 0;
  int16_t threshold = 0;
};

struct CascadeModel {
  int32_t view = 1;
  int32_t angle = 0;
  int32_t priority = 9;
  int32_t bias = 0;
  std::vector<CascadeLayerOne> one;
  std::vector<CascadeLayerTwo> two;
};

// "VZCD", version, model count, then each model's header and entries.
std::vector<uint8_t> WriteCascadeModels(const std::vector<CascadeModel>& models,
                                        uint32_t version = 1);
// One entry as its packed bytes (66 and 30).
std::vector<uint8_t> PackLayerOne(const CascadeLayerOne& entry);
std::vector<uint8_t> PackLayerTwo(const CascadeLayerTwo& entry);

// Relative plane of the unsmoothed luminance.
constexpr uint8_t kLumaPlane = 24;

// A first layer that every window passes with score 0: two untested entries.
std::vector<CascadeLayerOne> PassingLayerOne();

// A frontal model (view 1, angle 0, priority 9, bias 0) that accepts a
// window exactly when its face box column f and row y = 2r see, on a dark
// background, a bright rectangle covering columns f .. f + 19 and rows
// y .. y + 18 but none of column f - 2, column f + 21, row y - 4 and row
// y + 22 (each looked at in the middle of the box). A bright 21 x 22 block
// at (X, Y), Y even, is accepted at f in {X, X + 1} and y in {Y, Y + 2}:
// four hits, grouped into the face (X, Y + 1, 20, 20) with score 20.
CascadeModel BrightSquareModel();

// A model with `one` LayerOne and `two` LayerTwo entries of deterministic
// pseudo-random contents inside the stock bounds. The thresholds let a
// share of the windows through each layer, as trained models do: the
// first-layer margin (in score units per unit of spread) sets how many
// pass the first layer, the drift how fast the second layer's thresholds
// climb, and so how deep windows get.
CascadeModel SyntheticModel(int32_t view, int32_t angle, int32_t priority, int one, int two,
                            uint32_t seed, int32_t layerOneMargin = 3, int32_t layerTwoDrift = 6);

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_CASCADE_MODEL_WRITER_HPP_
