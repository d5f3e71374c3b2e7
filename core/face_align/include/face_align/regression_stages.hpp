// What the three regression aligners hold in common: the stage tables of a
// model (S stages of 2N x D weights and indices and a mean shape), the
// read-only views of them, the load path that takes a file whole or not at
// all, and the stage loop of the aligners that describe the whole frame
// once with SIFT_Desc (the 72-point aligner and the fine refiners).
#ifndef VYZEL_FACE_ALIGN_REGRESSION_STAGES_HPP_
#define VYZEL_FACE_ALIGN_REGRESSION_STAGES_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mcv.hpp"
#include "regression_model.hpp"
#include "shape_vec.hpp"

namespace regression_detail {

// One regression stage in single precision: for every coordinate j,
// shape[j] = (sum over k < D - 1 of row[index(j, k)] x weight(j, k), from 0
// in column order, + weight(j, D - 1)) + shape[j]. The indices must lie
// inside row (the loaders check them).
void ApplyStage(const float* row, const mcv::Mat_<float>& weights,
                const mcv::Mat_<uint16_t>& indices, ShapeVec& shape);

class RegressionStages {
 public:
  bool loaded() const { return stages_ > 0; }
  int stageCount() const { return stages_; }
  int pointCount() const { return points_; }
  // Pairs per regression row (the bias column included); 0 when unloaded.
  int pairCount() const { return weights_.empty() ? 0 : weights_.front().cols; }
  // A copy of the mean shape in frame coordinates.
  ShapeVec meanShape() const { return meanShape_.clone(); }
  // Copies of a stage's tables (2N x D weights and indices); empty for a
  // stage that does not exist.
  mcv::Mat_<float> stageWeights(int stage) const {
    return stage >= 0 && stage < stages_ ? weights_[static_cast<size_t>(stage)].clone()
                                         : mcv::Mat_<float>();
  }
  mcv::Mat_<uint16_t> stageIndices(int stage) const {
    return stage >= 0 && stage < stages_ ? indices_[static_cast<size_t>(stage)].clone()
                                         : mcv::Mat_<uint16_t>();
  }

 protected:
  // The side of the square grey frame every aligner works in.
  static constexpr int kFrameSize = 128;

  RegressionStages() = default;

  // Reads a model file (ReadTables) or a whole file held in memory
  // (ParseTables) into tables. status, when given, receives the outcome; a
  // refusal is logged as "<who> load: <source>: <reason>, <what> left as it
  // was" and returns false.
  static bool ReadTables(const std::string& path, regression_model::FileLayout layout,
                         const regression_model::Requirements& req, const char* who,
                         const char* what, regression_model::LoadStatus* status,
                         regression_model::Tables& tables);
  static bool ParseTables(const void* data, size_t length, regression_model::FileLayout layout,
                          const regression_model::Requirements& req, const char* who,
                          const char* what, regression_model::LoadStatus* status,
                          regression_model::Tables& tables);
  // Takes the counts, the mean shape, the weights and the indices of a read
  // file (the masks stay in tables).
  void TakeTables(regression_model::Tables&& tables);

  // The stages on a 128 x 128 8-bit grey frame from the given shape (frame
  // coordinates), one SIFT_Desc over the frame for all of them. On success
  // shape receives the result and row the last stage's descriptor row (that
  // of the shape before the last update). False, with shape unchanged, for
  // an unloaded model ("<who> predict: <unloaded>"), another frame or
  // another shape size, or a descriptor that fails.
  bool PredictOnFrame(const mcv::Mat& frame, ShapeVec& shape, mcv::Mat& row, const char* who,
                      const char* unloaded) const;

  int stages_ = 0;
  int points_ = 0;
  ShapeVec meanShape_;
  std::vector<mcv::Mat_<float>> weights_;
  std::vector<mcv::Mat_<uint16_t>> indices_;
};

}  // namespace regression_detail

#endif  // VYZEL_FACE_ALIGN_REGRESSION_STAGES_HPP_
