// The cascaded-CNN landmark nets of the kit: networks whose coordinate
// output is a fixed 72-point face shape in crop pixels, whatever the crop
// shows, so that where the points land in the image tests the crop
// geometry alone.
#ifndef VYZEL_TOOLS_MODEL_KIT_LANDMARK_MODELS_HPP_
#define VYZEL_TOOLS_MODEL_KIT_LANDMARK_MODELS_HPP_

#include <string>
#include <vector>

#include "caffe/parameter.hpp"

namespace vyzel {
namespace kit {

// The landmark file's input side and its constant point score.
constexpr int kLandmarkSide = 64;
constexpr float kLandmarkPointScore = 0.875f;

// The fixed shape of a width x height crop: the 72-point reference face of
// the shape score, its contour (70 reference pixels across) scaled to
// width / 1.75, the crop's face width for the aligner's enlarge factor,
// and centred on the crop centre (width / 2, height / 2). `values`
// coordinates, x and y interleaved; values past the 72 points are 0.
std::vector<float> FixedLandmarkShape(int width, int height, int values = 144);

// The layout of a fixed-landmark net.
struct LandmarkNetLayout {
  int width = kLandmarkSide, height = kLandmarkSide;
  int coordValues = 144;
  // A second output of point confidences (two per point).
  bool scoreOutput = true;
  std::string coordName = "landmark_predict";
  std::string scoreName = "landmark_score";
  int scoreValues = 144;
  // Scores: scoreWeight x (mean of the crop's normalised values) +
  // scoreBias, each of the scoreValues.
  float scoreWeight = 0.f;
  float scoreBias = kLandmarkPointScore;
  // Coordinates as N x (coordValues / 2) x 2 instead of N x coordValues.
  bool perPointRows = false;
  // A third output, which no aligner reads.
  bool thirdOutput = false;

  LandmarkNetLayout& size(int w, int h) { width = w; height = h; return *this; }
  LandmarkNetLayout& withoutScores() { scoreOutput = false; return *this; }
  LandmarkNetLayout& named(const std::string& coords, const std::string& scores) {
    coordName = coords;
    scoreName = scores;
    return *this;
  }
  LandmarkNetLayout& values(int coords, int scores) {
    coordValues = coords;
    scoreValues = scores;
    return *this;
  }
  // Point scores that follow the crop's mean brightness, so that each batch
  // item can be told apart: (mean pixel) / 256 - 0.5.
  LandmarkNetLayout& scoresFromBrightness() { scoreWeight = 1.f; scoreBias = 0.f; return *this; }
  LandmarkNetLayout& asPointRows() { perPointRows = true; return *this; }
  LandmarkNetLayout& withThirdOutput() { thirdOutput = true; return *this; }
};

// Input 1 x 3 x height x width, an average over each plane, then inner
// products from the three averages: zero weights and the fixed shape as
// bias for the coordinates, and the layout's scores.
caffe::NetParameter FixedLandmarkNet(const LandmarkNetLayout& layout = {});

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_LANDMARK_MODELS_HPP_
