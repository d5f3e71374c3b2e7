/*
 * Fits a landmark shape to a face in a grey image by running a regression model on a fixed-size
 * square frame sampled from that image. FaceAlign places the frame by a rotated box, Tracking by
 * an earlier shape, and both pass a frame-to-image matrix to Finish. Finish warps the frame, runs
 * predict from the mean shape and maps the result back into the image. A model has to be loaded
 * first, or both entry points return false.
 */
#include "align_model.hpp"

#include <cmath>
#include <utility>

#include "aligner_checks.hpp"
#include "face_score.hpp"
#include "landmark_utils.hpp"
#include "utils/logging.hpp"

namespace {

using regression_model::LoadStatus;

regression_model::Requirements AlignRequirements() {
  regression_model::Requirements req;
  req.pointCounts = {AlignModel::kPointCount};
  return req;
}

}  // namespace

// The tables are read into a local and handed over only after ReadTables succeeds, so a failed
// load never reaches TakeTables.
bool AlignModel::load(const std::string& path, LoadStatus* status) {
  AutoTimerPrint timer("--perf--", "load", "align OLD", __LINE__);
  regression_model::Tables tables;
  if (!ReadTables(path, regression_model::FileLayout::kInterleaved, AlignRequirements(), "align",
                  "model", status, tables)) {
    return false;
  }
  TakeTables(std::move(tables));
  return true;
}

bool AlignModel::loadFromMemory(const void* data, size_t length, LoadStatus* status) {
  AutoTimerPrint timer("--perf--", "load", "align OLD", __LINE__);
  regression_model::Tables tables;
  if (!ParseTables(data, length, regression_model::FileLayout::kInterleaved, AlignRequirements(),
                   "align", "model", status, tables)) {
    return false;
  }
  TakeTables(std::move(tables));
  return true;
}

// Returns the matrix that takes frame coordinates to image coordinates: a rotation with uniform
// scale that puts frame point (64, 60.8) on the box centre.
mcv::Mat_<float> AlignModel::frameMatrix(const mcv::RotatedRect& box) {
  const float a = aligner_detail::FrameAngle(box.angle);
  // Only the box width sets the scale. A width of 100 gives 100 x 1.62 / 128, about 1.266 image
  // pixels per frame pixel.
  const float s = static_cast<float>(static_cast<double>(box.size.width) * 1.8 * 0.9 * 0.0078125);
  const float c = std::cos(a), n = std::sin(a);
  const float fy = 60.8f;
  mcv::Mat_<float> m(2, 3);
  m(0, 0) = s * c;
  m(0, 1) = s * n;
  m(1, 0) = -s * n;
  m(1, 1) = s * c;
  m(0, 2) = box.center.x - 64 * m(0, 0) - fy * m(0, 1);
  m(1, 2) = box.center.y - 64 * m(1, 0) - fy * m(1, 1);
  return m;
}

bool AlignModel::predict(const mcv::Mat& frame, ShapeVec& shape, float& score) const {
  AutoTimerPrint timer("--perf--", "predict", "align OLD", __LINE__);
  ShapeVec current = shape;
  mcv::Mat row;
  if (!PredictOnFrame(frame, current, row, "align", "no model loaded")) return false;
  // The last stage described the shape before its own update.
  score = FaceScoreModel::scoring(row);
  shape = current;
  return true;
}

// Works on locals and assigns shape and score only after the warp, the prediction and the finite
// check have passed.
bool AlignModel::Finish(const mcv::Mat& grey, const mcv::Mat_<float>& frameToImage,
                        ShapeVec& shape, float& score) const {
  mcv::Mat frame = mcv::Mat::zeros(kFrameSize, kFrameSize, CV_8UC1);
  if (!mAffineWarp(frameToImage, grey, frame, 1)) return false;
  // Regression starts from the mean shape even when tracking, where the earlier shape only places
  // the frame. The clone keeps the model's own mean shape from being written.
  ShapeVec current = meanShape_.clone();
  float s = 0.0f;
  if (!predict(frame, current, s)) return false;
  ShapeVec mapped;
  if (!Affine_Shape(frameToImage, current, mapped) || !aligner_detail::AllFinite(mapped)) {
    VZ_DATA_LOG("align: landmarks not finite, shape left unchanged\n");
    return false;
  }
  shape = mapped;
  score = s;
  return true;
}

bool AlignModel::FaceAlign(const mcv::Mat& grey, const mcv::RotatedRect& box, ShapeVec& shape,
                           float& score) const {
  AutoTimerPrint timer("--perf--", "FaceAlign", "align OLD", __LINE__);
  if (!loaded()) {
    VZ_DATA_LOG("align FaceAlign: no model loaded\n");
    return false;
  }
  if (!aligner_detail::UsableImage(grey, CV_8UC1) || !aligner_detail::UsableBox(box)) {
    VZ_DATA_LOG("align FaceAlign: image is not 8-bit grey of 3 x 3 or more, or the box is unusable\n");
    return false;
  }
  return Finish(grey, frameMatrix(box), shape, score);
}

bool AlignModel::Tracking(const mcv::Mat& grey, ShapeVec& shape, float& score) const {
  AutoTimerPrint timer("--perf--", "Tracking", "align OLD", __LINE__);
  if (!loaded()) {
    VZ_DATA_LOG("align Tracking: no model loaded\n");
    return false;
  }
  if (!aligner_detail::UsableImage(grey, CV_8UC1) ||
      !aligner_detail::UsableShape(shape, points_)) {
    VZ_DATA_LOG("align Tracking: image is not 8-bit grey or the shape is not %d usable points\n",
                points_);
    return false;
  }
  // W maps the image onto the mean-shape frame; its inverse builds the
  // frame and maps the result back.
  const mcv::Mat_<float> w = getWarpingMap(shape, meanShape_);
  // Tested before the inversion, since a matrix with zero determinant has no inverse to build the
  // frame with.
  if (!aligner_detail::Invertible(w)) {
    VZ_DATA_LOG("align Tracking: no similarity from the shape onto the mean shape\n");
    return false;
  }
  const mcv::Mat_<float> v = invertAffine2x3(w);
  return Finish(grey, v, shape, score);
}
