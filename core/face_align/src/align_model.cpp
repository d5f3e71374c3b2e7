#include "align_model.hpp"

#include <cmath>
#include <utility>

#include "aligner_checks.hpp"
#include "descriptor.hpp"
#include "face_score.hpp"
#include "landmark_utils.hpp"
#include "utils/logging.hpp"

namespace {

using regression_model::LoadStatus;

constexpr int kFrameSize = 128;

regression_model::Requirements AlignRequirements() {
  regression_model::Requirements req;
  req.pointCounts = {AlignModel::kPointCount};
  return req;
}

bool AllFinite(const ShapeVec& shape) {
  for (int r = 0; r < shape.rows; ++r) {
    if (!std::isfinite(shape(r, 0))) return false;
  }
  return true;
}

}  // namespace

namespace regression_detail {

void ApplyStage(const float* row, const mcv::Mat_<float>& weights,
                const mcv::Mat_<uint16_t>& indices, ShapeVec& shape) {
  const int pairs = weights.cols;
  for (int j = 0; j < weights.rows; ++j) {
    const float* w = weights[j];
    const uint16_t* idx = indices[j];
    float sum = 0.0f;
    for (int k = 0; k < pairs - 1; ++k) sum += row[idx[k]] * w[k];
    shape(j, 0) = (sum + w[pairs - 1]) + shape(j, 0);
  }
}

}  // namespace regression_detail

bool AlignModel::load(const std::string& path, LoadStatus* status) {
  AutoTimerPrint timer("--perf--", "load", "align OLD", __LINE__);
  regression_model::Tables tables;
  const LoadStatus result = regression_model::ReadFile(
      path, regression_model::FileLayout::kInterleaved, AlignRequirements(), tables);
  if (status != nullptr) *status = result;
  if (result != LoadStatus::kOk) {
    VZ_DATA_LOG("align load: %s: %s, model left as it was\n", path.c_str(),
                regression_model::Describe(result));
    return false;
  }
  stages_ = tables.stages;
  points_ = tables.points;
  meanShape_ = tables.meanShape;
  weights_ = std::move(tables.weights);
  indices_ = std::move(tables.indices);
  return true;
}

bool AlignModel::loadFromMemory(const void* data, size_t length, LoadStatus* status) {
  AutoTimerPrint timer("--perf--", "load", "align OLD", __LINE__);
  regression_model::Tables tables;
  const LoadStatus result = regression_model::Parse(
      data, length, regression_model::FileLayout::kInterleaved, AlignRequirements(), tables);
  if (status != nullptr) *status = result;
  if (result != LoadStatus::kOk) {
    VZ_DATA_LOG("align load: %zu bytes: %s, model left as it was\n", length,
                regression_model::Describe(result));
    return false;
  }
  stages_ = tables.stages;
  points_ = tables.points;
  meanShape_ = tables.meanShape;
  weights_ = std::move(tables.weights);
  indices_ = std::move(tables.indices);
  return true;
}

mcv::Mat_<float> AlignModel::frameMatrix(const mcv::RotatedRect& box) {
  const float a = aligner_detail::FrameAngle(box.angle);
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
  if (!loaded()) {
    VZ_DATA_LOG("align predict: no model loaded\n");
    return false;
  }
  if (frame.empty() || frame.dims != 2 || frame.type() != CV_8UC1 || frame.rows != kFrameSize ||
      frame.cols != kFrameSize || shape.rows != 2 * points_ || shape.cols != 1) {
    VZ_DATA_LOG("align predict: needs a 128 x 128 grey frame and %d points\n", points_);
    return false;
  }
  SIFT_Desc desc;
  mcv::Mat magnitude, orientation, row;
  if (!desc.initImg(frame, magnitude, orientation)) return false;
  ShapeVec current = shape.clone();
  const size_t rowLength = static_cast<size_t>(regression_model::kDescriptorLength) * points_;
  for (int i = 0; i < stages_; ++i) {
    if (!desc.SIFT_descriptor(magnitude, orientation, current, meanShape_, row) ||
        row.total() != rowLength || !row.isContinuous()) {
      return false;
    }
    regression_detail::ApplyStage(row.ptr<float>(), weights_[static_cast<size_t>(i)],
                                  indices_[static_cast<size_t>(i)], current);
  }
  // The last stage described the shape before its own update.
  score = FaceScoreModel::scoring(row);
  shape = current;
  return true;
}

bool AlignModel::Finish(const mcv::Mat& grey, const mcv::Mat_<float>& frameToImage,
                        ShapeVec& shape, float& score) const {
  mcv::Mat frame = mcv::Mat::zeros(kFrameSize, kFrameSize, CV_8UC1);
  if (!mAffineWarp(frameToImage, grey, frame, 1)) return false;
  ShapeVec current = meanShape_.clone();
  float s = 0.0f;
  if (!predict(frame, current, s)) return false;
  ShapeVec mapped;
  if (!Affine_Shape(frameToImage, current, mapped) || !AllFinite(mapped)) {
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
  const float det = w(0, 0) * w(1, 1) - w(0, 1) * w(1, 0);
  if (!(det != 0.0f) || !std::isfinite(det)) {
    VZ_DATA_LOG("align Tracking: no similarity from the shape onto the mean shape\n");
    return false;
  }
  const mcv::Mat_<float> v = invertAffine2x3(w);
  return Finish(grey, v, shape, score);
}
