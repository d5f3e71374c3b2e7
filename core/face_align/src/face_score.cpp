/*
 * Rates face landmarks with two-class logistic regression models run through liblinear. A ready
 * descriptor row is scored with a weight table chosen by point count or passed in. The image form
 * first builds such a row: it warps the face into a 128 x 128 reference frame, turns it grey and
 * describes 72 landmarks with SIFT_Desc. These routes meet in the overload that takes a row and a
 * table, which checks both and calls Predict. Rejected input scores 0, the same value as a very
 * low probability.
 */
#include "face_score.hpp"

#include <linear.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "descriptor.hpp"
#include "face_score_tables.hpp"
#include "landmark_utils.hpp"
#include "shape_vec.hpp"
#include "utils/logging.hpp"

// Reference landmarks in the 128 x 128 crop, 72 x values and then 72 y values. The order must
// match that of the caller's points, because the fit pairs them by index.
const float ref_shape_data[144] = {
    // x values
    28.9368f, 29.8832f, 31.9499f, 36.002f, 43.7711f, 53.8135f, 64.6814f, 75.8123f, 85.8186f,
    93.1593f, 96.6587f, 98.2814f, 98.9288f, 41.4761f, 44.7653f, 48.4004f, 51.9796f, 54.9705f,
    51.9008f, 48.4056f, 44.6325f, 48.728f, 36.6336f, 41.0638f, 46.4583f, 51.7178f, 56.3922f,
    51.4456f, 46.5136f, 41.4627f, 72.0294f, 74.9822f, 78.5567f, 82.1861f, 85.4776f, 82.619f,
    79.2003f, 75.4203f, 78.4377f, 70.1353f, 74.8499f, 80.0451f, 85.4017f, 90.0411f, 85.2569f,
    80.3845f, 75.3094f, 59.2701f, 58.0858f, 56.9008f, 54.5393f, 59.0008f, 68.4532f, 72.7273f,
    70.3501f, 69.1326f, 67.9156f, 63.6055f, 51.848f, 57.3734f, 63.9871f, 70.6493f, 76.1561f,
    71.2722f, 64.0799f, 57.0382f, 57.7697f, 64.0322f, 70.3468f, 70.3294f, 64.1524f, 58.0161f,
    // y values
    42.9622f, 54.3102f, 65.6144f, 76.8434f, 87.4064f, 95.5988f, 99.1861f, 95.0969f, 86.4942f,
    75.7023f, 64.3937f, 53.0442f, 41.8636f, 43.4211f, 41.1917f, 40.4753f, 41.279f, 44.161f,
    44.8222f, 45.2221f, 44.6991f, 42.6766f, 35.9858f, 31.7751f, 31.0913f, 31.999f, 35.5569f,
    35.1914f, 34.7745f, 34.9907f, 43.9156f, 41.0183f, 40.0694f, 40.6112f, 42.8209f, 44.055f,
    44.7404f, 44.5238f, 42.2484f, 35.1837f, 31.5246f, 30.4538f, 30.9376f, 35.0125f, 34.3019f,
    34.3155f, 34.97f, 44.4358f, 50.4164f, 56.3949f, 63.0413f, 63.8296f, 63.7544f, 62.9468f,
    56.0558f, 50.1958f, 44.339f, 59.7836f, 76.3486f, 73.1038f, 72.3986f, 72.8916f, 75.7728f,
    81.4427f, 83.8338f, 81.7667f, 75.3182f, 75.1859f, 75.0894f, 78.488f, 79.665f, 78.802f,
};

namespace {

// A longer row is accepted, and Predict then reads only its first values.
bool HoldsFeatures(const mcv::Mat& features, int count) {
  return !features.empty() && features.type() == CV_32FC1 &&
         features.total() >= static_cast<size_t>(count);
}

// liblinear's probability of the first label for F consecutive floats.
float Predict(const float* values, const ScoreModelTable& table) {
  // Builds a liblinear model around the table without copying it. With a bias and two classes
  // liblinear reads one weight per feature plus one for the bias, so weights must hold features +
  // 1 values.
  const int f = table.features;
  struct model record;
  std::memset(&record, 0, sizeof record);
  // liblinear gives probabilities for its logistic regression solvers only, so the solver type
  // matters even though nothing is trained here.
  record.param.solver_type = L2R_LR;
  record.nr_class = 2;
  record.nr_feature = f;
  // The casts are needed because the fields of the struct are not const; prediction only reads
  // through them.
  record.w = const_cast<double*>(table.weights);
  record.label = const_cast<int*>(table.labels);
  record.bias = 1.0;

  const int nrClass = get_nr_class(&record);
  const int nrFeature = get_nr_feature(&record);
  // Two extra nodes, for the bias and the end mark: 9216 features need 9218 nodes. Feature indices
  // start at 1 in liblinear.
  std::vector<feature_node> nodes(static_cast<size_t>(nrFeature) + 2);
  for (int k = 0; k < nrFeature; ++k) {
    nodes[static_cast<size_t>(k)].index = k + 1;
    nodes[static_cast<size_t>(k)].value = static_cast<double>(values[k]);
  }
  // The bias node, present because the bias is not negative, then the end.
  nodes[static_cast<size_t>(nrFeature)].index = nrFeature + 1;
  nodes[static_cast<size_t>(nrFeature)].value = 1.0;
  nodes[static_cast<size_t>(nrFeature) + 1].index = -1;
  nodes[static_cast<size_t>(nrFeature) + 1].value = 0.0;
  std::vector<double> probabilities(static_cast<size_t>(nrClass));
  predict_probability(&record, nodes.data(), probabilities.data());
  // Probabilities follow the order of the label array, so element 0 belongs to the first label,
  // whatever its value.
  return static_cast<float>(probabilities[0]);
}

bool ValidTable(const ScoreModelTable& table) {
  return table.weights != nullptr && table.labels != nullptr && table.features > 0;
}

}  // namespace

// A point count without a model yields a null table, which ValidTable rejects before it can be
// used.
ScoreModelTable FaceScoreModel::table(int pointCount) {
  switch (pointCount) {
    case 7:
      return {score_7pts::W.data(), score_7pts::LABEL.data(), score_7pts::kFeatures};
    case 15:
      return {score_15pts::W.data(), score_15pts::LABEL.data(), score_15pts::kFeatures};
    case 24:
      return {score_24pts::W.data(), score_24pts::LABEL.data(), score_24pts::kFeatures};
    case 72:
      return {score_72pts::W.data(), score_72pts::LABEL.data(), score_72pts::kFeatures};
    case 76:
      return {score_76pts::W.data(), score_76pts::LABEL.data(), score_76pts::kFeatures};
    default:
      return {nullptr, nullptr, 0};
  }
}

ScoreModelTable FaceScoreModel::imageTable() {
  return {score_image72::W.data(), score_image72::LABEL.data(), score_image72::kFeatures};
}

float FaceScoreModel::scoring(const mcv::Mat& features, const ScoreModelTable& model) {
  if (!ValidTable(model)) {
    VZ_DATA_LOG("scoring: no model table\n");
    return 0.0f;
  }
  if (!HoldsFeatures(features, model.features)) {
    VZ_DATA_LOG("scoring: feature row holds %d values, the model reads %d\n",
                features.type() == CV_32FC1 ? static_cast<int>(features.total()) : 0,
                model.features);
    return 0.0f;
  }
  // Predict walks a single pointer, so a row with gaps between its parts is packed by cloning
  // first.
  const mcv::Mat row = features.isContinuous() ? features : features.clone();
  return Predict(row.ptr<float>(), model);
}

float FaceScoreModel::scoring(const mcv::Mat& features, int pointCount) {
  const ScoreModelTable model = table(pointCount);
  if (!ValidTable(model)) {
    VZ_DATA_LOG("scoring: no score model for %d points\n", pointCount);
    return 0.0f;
  }
  return scoring(features, model);
}

float FaceScoreModel::scoring(const mcv::Mat& features) { return scoring(features, imageTable()); }

float FaceScoreModel::scoring(const mcv::Mat& image, const std::vector<mcv::Point_<float>>& points) {
  return scoring(image, points, imageTable());
}

float FaceScoreModel::scoring(const mcv::Mat& image, const std::vector<mcv::Point_<float>>& points,
                              const ScoreModelTable& model) {
  AutoTimerPrint timer("--perf--", "scoring", "score OLD", __LINE__);
  if (image.empty() || image.type() != CV_8UC3 || image.dims != 2 || image.rows < 3 ||
      image.cols < 3) {
    VZ_DATA_LOG("scoring: image is not 8-bit three-channel of at least 3 x 3\n");
    return 0.0f;
  }
  if (points.size() != 72) {
    VZ_DATA_LOG("scoring: %d landmarks, the image form needs 72\n", static_cast<int>(points.size()));
    return 0.0f;
  }
  // 72 landmarks times 128 values make the 9216 features that the descriptor below delivers.
  if (!ValidTable(model) || model.features != 9216) {
    VZ_DATA_LOG("scoring: image-form model must read 9216 features\n");
    return 0.0f;
  }
  // The cast only lets the matrix wrap the const array; the clone gives ref its own storage, so
  // the array is never written through it.
  const ShapeVec ref = ShapeVec(144, 1, const_cast<float*>(ref_shape_data)).clone();
  ShapeVec shape;
  shape.fromPointList(points);

  // A maps the image into the reference frame; the crop samples the image
  // at B q for every crop pixel q.
  const mcv::Mat_<float> A = getWarpingMap(shape, ref);
  const mcv::Mat_<float> B = invertAffine2x3(A);
  mcv::Mat crop = mcv::Mat::zeros(128, 128, CV_8UC3);
  mAffineWarp(B, image, crop, 1);
  ShapeVec frameShape;
  // The landmarks go through the same map as the pixels, so they sit on the face within the crop.
  Affine_Shape(A, shape, frameShape);

  mcv::Mat grey(128, 128, CV_8UC1);
  const RGB2Gray toGrey(3);
  // Both matrices were just allocated and are continuous, so the whole crop can be converted as
  // one run of 16384 pixels.
  toGrey(crop.ptr<uchar>(), grey.ptr<uchar>(), 128 * 128);

  // A new object has no features yet, so its histograms start from zero.
  SIFT_Desc desc;
  mcv::Mat magnitude, orientation, features;
  desc.initImg(grey, magnitude, orientation);
  desc.SIFT_descriptor(magnitude, orientation, frameShape, ref, features);
  return scoring(features, model);
}

// Fixed-point weights with 14 fraction bits: 1868 + 9617 + 4899 = 16384. The blue weight goes to
// channel 0 and the red one to channel 2, so pixels are expected in BGR order. The 8192 in the
// last table is one half, for rounding.
RGB2Gray::RGB2Gray(int cn) : srccn(cn) {
  for (int i = 0; i < 256; ++i) {
    tab[i] = 1868 * i;
    tab[256 + i] = 9617 * i;
    tab[512 + i] = 8192 + 4899 * i;
  }
}

void RGB2Gray::operator()(const uchar* src, uchar* dst, int n) const {
  if (src == nullptr || dst == nullptr || srccn < 3 || n <= 0) return;
  for (int i = 0; i < n; ++i, src += srccn) {
    // White gives exactly 255, so the sum cannot overflow a byte. Pure red (0, 0, 255) gives (8192
    // + 1249245) >> 14 = 76.
    dst[i] = static_cast<uchar>((tab[src[0]] + tab[256 + src[1]] + tab[512 + src[2]]) >> 14);
  }
}
