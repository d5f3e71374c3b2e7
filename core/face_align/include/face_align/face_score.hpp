// Landmark-shape quality score: a logistic model over the patch descriptors
// taken at the landmarks gives the probability (0 .. 1) that the alignment
// is good. Prediction runs through liblinear on a model record built in
// memory (L2-regularised logistic regression, two classes, bias 1.0).
#ifndef VYZEL_FACE_ALIGN_FACE_SCORE_HPP_
#define VYZEL_FACE_ALIGN_FACE_SCORE_HPP_

#include <vector>

#include "mcv.hpp"

// A score model: features + 1 weights (the bias weight last) and two labels,
// the first being the label whose probability the score is.
struct ScoreModelTable {
  const double* weights;
  const int* labels;
  int features;
};

class FaceScoreModel {
 public:
  // The model of point count N (7, 15, 24, 72 or 76) applied to a
  // single-precision row of at least 128 N values. 0 (reported) for any
  // other N or a shorter row.
  static float scoring(const mcv::Mat& features, int pointCount);
  // The image-form 72-point model applied to a row of 9216 values.
  static float scoring(const mcv::Mat& features);
  // The image form: an 8-bit BGR image and its 72 landmarks, warped onto
  // the built-in reference shape and described there. 0 (reported) for
  // another image type, an image below 3 x 3 or another point count.
  static float scoring(const mcv::Mat& image, const std::vector<mcv::Point_<float>>& points);

  // The same with an explicit model, for retrained tables.
  static float scoring(const mcv::Mat& features, const ScoreModelTable& model);
  static float scoring(const mcv::Mat& image, const std::vector<mcv::Point_<float>>& points,
                       const ScoreModelTable& model);

  // The built-in table of each form; a zero table when none exists.
  static ScoreModelTable table(int pointCount);
  static ScoreModelTable imageTable();
};

// The score's own grey conversion with a 14-bit table:
// grey = (1868 c0 + 9617 c1 + 4899 c2 + 8192) >> 14 for bytes c0 (blue),
// c1 (green), c2 (red) in memory order.
struct RGB2Gray {
  explicit RGB2Gray(int srccn = 3);
  // Converts n pixels of srccn bytes each; nothing for fewer than 3.
  void operator()(const uchar* src, uchar* dst, int n) const;

  int srccn;
  int tab[768];
};

// The 72-point reference shape in the 128 x 128 score frame: 72 x values,
// then 72 y values.
extern const float ref_shape_data[144];

#endif  // VYZEL_FACE_ALIGN_FACE_SCORE_HPP_
