/*
 * Holds the loading and prediction steps that cascaded landmark regressors share. ReadTables and
 * ParseTables fetch checked tables and log failures, TakeTables installs them, and PredictOnFrame
 * refines a shape stage by stage. Each stage describes the frame around the current landmarks and
 * ApplyStage turns that descriptor into a linear correction, so the stages must run in order.
 */
#include "regression_stages.hpp"

#include <utility>

#include "descriptor.hpp"
#include "utils/logging.hpp"

namespace regression_detail {

using regression_model::LoadStatus;

// Adds one linear update to each coordinate of shape, in place. With picked features 2 and 1,
// weights 0.5 and -0.25 and bias 0.1, the sum is 0.75 and a coordinate of 10 becomes 10.85. There
// is no bounds test: row must be as long as the row the indices were checked against at load.
void ApplyStage(const float* row, const mcv::Mat_<float>& weights,
                const mcv::Mat_<uint16_t>& indices, ShapeVec& shape) {
  const int pairs = weights.cols;
  for (int j = 0; j < weights.rows; ++j) {
    const float* w = weights[j];
    const uint16_t* idx = indices[j];
    float sum = 0.0f;
    for (int k = 0; k < pairs - 1; ++k) sum += row[idx[k]] * w[k];
    // The last weight is the bias and is added without a feature. Float addition is not
    // associative, so regrouping this line can change the low bits of the result.
    shape(j, 0) = (sum + w[pairs - 1]) + shape(j, 0);
  }
}

// The caller's tables change only on success, so a loaded model can stay in use after a failed
// reload. status may be null; the reason is logged either way.
bool RegressionStages::ReadTables(const std::string& path, regression_model::FileLayout layout,
                                  const regression_model::Requirements& req, const char* who,
                                  const char* what, LoadStatus* status,
                                  regression_model::Tables& tables) {
  const LoadStatus result = regression_model::ReadFile(path, layout, req, tables);
  if (status != nullptr) *status = result;
  if (result != LoadStatus::kOk) {
    VZ_DATA_LOG("%s load: %s: %s, %s left as it was\n", who, path.c_str(),
                regression_model::Describe(result), what);
    return false;
  }
  return true;
}

bool RegressionStages::ParseTables(const void* data, size_t length,
                                   regression_model::FileLayout layout,
                                   const regression_model::Requirements& req, const char* who,
                                   const char* what, LoadStatus* status,
                                   regression_model::Tables& tables) {
  const LoadStatus result = regression_model::Parse(data, length, layout, req, tables);
  if (status != nullptr) *status = result;
  if (result != LoadStatus::kOk) {
    VZ_DATA_LOG("%s load: %zu bytes: %s, %s left as it was\n", who, length,
                regression_model::Describe(result), what);
    return false;
  }
  return true;
}

// Expects tables that passed the parser. The masks are not taken here; a model that uses them must
// move them out itself, as SDM::Assign does.
void RegressionStages::TakeTables(regression_model::Tables&& tables) {
  stages_ = tables.stages;
  points_ = tables.points;
  meanShape_ = tables.meanShape;
  weights_ = std::move(tables.weights);
  indices_ = std::move(tables.indices);
}

// shape is both the starting guess, in frame coordinates, and the result. row is scratch space
// that, on success, holds the descriptor of the last stage, taken before that stage's update.
bool RegressionStages::PredictOnFrame(const mcv::Mat& frame, ShapeVec& shape, mcv::Mat& row,
                                      const char* who, const char* unloaded) const {
  if (!loaded()) {
    VZ_DATA_LOG("%s predict: %s\n", who, unloaded);
    return false;
  }
  if (frame.empty() || frame.dims != 2 || frame.type() != CV_8UC1 || frame.rows != kFrameSize ||
      frame.cols != kFrameSize || shape.rows != 2 * points_ || shape.cols != 1) {
    VZ_DATA_LOG("%s predict: needs a 128 x 128 grey frame and %d points\n", who, points_);
    return false;
  }
  SIFT_Desc desc;
  mcv::Mat magnitude, orientation;
  if (!desc.initImg(frame, magnitude, orientation)) return false;
  // A cloned working copy, because a plain matrix copy would share the caller's data. If a later
  // stage fails, shape still holds its starting values.
  ShapeVec current = shape.clone();
  const size_t rowLength = static_cast<size_t>(regression_model::kDescriptorLength) * points_;
  for (int i = 0; i < stages_; ++i) {
    // The descriptor is recomputed at the updated landmarks in each stage. Its length and
    // continuity are tested because ApplyStage indexes it through a raw pointer.
    if (!desc.SIFT_descriptor(magnitude, orientation, current, meanShape_, row) ||
        row.total() != rowLength || !row.isContinuous()) {
      return false;
    }
    ApplyStage(row.ptr<float>(), weights_[static_cast<size_t>(i)],
               indices_[static_cast<size_t>(i)], current);
  }
  shape = current;
  return true;
}

}  // namespace regression_detail
