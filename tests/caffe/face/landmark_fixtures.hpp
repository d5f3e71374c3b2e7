// Landmark networks with outputs known in closed form: the coordinates are
// a fixed shape in crop pixels (the bias of an inner product whose weights
// are zero), the point scores the mean normalised brightness of the crop.
#ifndef VYZEL_TESTS_CAFFE_FACE_LANDMARK_FIXTURES_HPP_
#define VYZEL_TESTS_CAFFE_FACE_LANDMARK_FIXTURES_HPP_

#include <string>
#include <vector>

#include "caffe/parameter.hpp"
#include "face_score.hpp"
#include "support/net_writer.hpp"

namespace landmark_test {

using vyzel::test::MakeBlob;
using vyzel::test::MakeInputLayer;
using vyzel::test::MakeLayer;

// The fixed shape: the 72-point reference face of the shape score, scaled
// so that its contour (points 0 to 12, 70 reference pixels) spans a 40 x 32
// crop's width divided by 1.75 and centred in the crop, x and y interleaved;
// values past the 72 points are 0.
inline std::vector<float> FixedShape(int values) {
  const float scale = 40.f / 1.75f / 70.f;
  std::vector<float> s(values, 0.f);
  for (int v = 0; v < values && v < 144; ++v) {
    const int i = v / 2;
    s[v] = (v % 2 == 0) ? (ref_shape_data[i] - 64.f) * scale + 20.f
                        : (ref_shape_data[72 + i] - 64.f) * scale + 16.f;
  }
  return s;
}

inline caffe::LayerParameter FromMean(const std::string& name, const std::string& top, int outputs,
                                      float weight, const std::vector<float>& bias) {
  caffe::LayerParameter p = MakeLayer(name, "InnerProduct", {"mean"}, {top});
  p.inner_product_param_.num_output_ = outputs;
  p.inner_product_param_.bias_term_ = true;
  p.inner_product_param_.axis_ = 1;
  p.blobs_ = {MakeBlob({outputs, 3}, std::vector<float>(static_cast<size_t>(outputs) * 3, weight)),
              MakeBlob({outputs}, bias)};
  return p;
}

struct LandmarkNetSpec {
  int width = 40, height = 32;
  int coordValues = 144;
  bool scoreOutput = true;  // a second output of point confidences
  std::string coordName = "landmark_predict";
  std::string scoreName = "landmark_score";
  int scoreValues = 144;
  bool perPointRows = false;  // coordinates as N x (values / 2) x 2
  bool thirdOutput = false;

  LandmarkNetSpec& withoutScores() { scoreOutput = false; return *this; }
  LandmarkNetSpec& named(const std::string& coords, const std::string& scores) {
    coordName = coords;
    scoreName = scores;
    return *this;
  }
  LandmarkNetSpec& values(int coords, int scores) {
    coordValues = coords;
    scoreValues = scores;
    return *this;
  }
  LandmarkNetSpec& asPointRows() { perPointRows = true; return *this; }
  LandmarkNetSpec& withThirdOutput() { thirdOutput = true; return *this; }
};

inline caffe::NetParameter LandmarkNet(const LandmarkNetSpec& spec = {}) {
  std::vector<caffe::LayerParameter> layers;
  layers.push_back(MakeInputLayer("data", "data", {1, 3, spec.height, spec.width}));
  caffe::LayerParameter mean = MakeLayer("mean", "Pooling", {"data"}, {"mean"});
  mean.pooling_param_.pool_ = 1;  // average
  mean.pooling_param_.whole_plane_ = true;
  mean.pooling_param_.stride_ = 1;
  layers.push_back(mean);
  const std::string coordTop = spec.perPointRows ? "flat_coords" : spec.coordName;
  layers.push_back(FromMean("coords", coordTop, spec.coordValues, 0.f, FixedShape(spec.coordValues)));
  if (spec.perPointRows) {
    caffe::LayerParameter rows = MakeLayer("rows", "Reshape", {coordTop}, {spec.coordName});
    rows.reshape_param_.shape_.dim_ = {0, spec.coordValues / 2, 2};
    rows.reshape_param_.num_axes_ = -1;
    layers.push_back(rows);
  }
  if (spec.scoreOutput) {
    layers.push_back(FromMean("scores", spec.scoreName, spec.scoreValues, 1.f / 3,
                              std::vector<float>(spec.scoreValues, 0.f)));
  }
  if (spec.thirdOutput) {
    layers.push_back(FromMean("extra", "extra", 2, 0.f, {0.f, 0.f}));
  }
  return vyzel::test::MakeNet("fixed_landmarks", layers);
}

inline std::string LandmarkModelBytes(const caffe::NetParameter& net) {
  vyzel::test::BlobEncoding e;
  e.quantized = true;
  return vyzel::test::WriteModel(net, e);
}

}  // namespace landmark_test

#endif  // VYZEL_TESTS_CAFFE_FACE_LANDMARK_FIXTURES_HPP_
