// Supervised-descent landmark aligner for 7, 15, 24, 72 or 76 points, the
// point count taken from its model file.
//
// The face is normalised into a 128 x 128 grey frame, the mean shape is
// placed in it, and each stage moves every coordinate by a sparse linear
// regression on patch descriptors (descriptor::SIFT) of the current shape:
// per coordinate one row of (index, weight) pairs whose last column is the
// bias. The landmark-shape score of the last stage's descriptors (those of
// the shape before the last update) rates the result.
//
// Model file (little-endian): int32 S, int32 N, int32 D; the mean shape in
// frame pixels as N x values then N y values (float32); then per stage a
// mask of N uint16 (landmark k is described when entry k is non-zero) and
// 2N rows of D packed (uint16 index, float32 weight) pairs. A complete
// file holds 12 + 8N + S (2N + 12ND) bytes.
#ifndef VYZEL_FACE_ALIGN_SDM_HPP_
#define VYZEL_FACE_ALIGN_SDM_HPP_

#include <cstddef>
#include <string>
#include <vector>

#include "mcv.hpp"
#include "regression_model.hpp"
#include "regression_stages.hpp"
#include "shape_vec.hpp"

namespace sdm {

class SDM : public regression_detail::RegressionStages {
 public:
  SDM() = default;

  // Reads a model file. On any failure (a missing or malformed file, an
  // unsupported point count, an index beyond the descriptor row) the model
  // that was there stays, and false is returned; status, when given,
  // receives the reason.
  bool load(const std::string& path, regression_model::LoadStatus* status = nullptr);
  // The same for a whole file held in memory (length bytes at data).
  bool loadFromMemory(const void* data, size_t length,
                      regression_model::LoadStatus* status = nullptr);

  // Landmarks of the face in box (centre, size, angle in degrees) on an
  // 8-bit BGR image: shape receives 2N x 1 values in image coordinates and
  // score the alignment score. False, with shape and score unchanged, for
  // an unloaded model, an image that is not non-empty 8-bit 3-channel, or a
  // box that is not finite with a positive width.
  bool detect(const mcv::Mat& image, const mcv::RotatedRect& box, ShapeVec& shape,
              float& score) const;
  // Refines the previous frame's landmarks (image coordinates, 2N x 1):
  // the stages start from the mean shape placed at the previous face by a
  // least-squares similarity. False, with shape and score unchanged, for an
  // unloaded model, a bad image, a shape of another size, or a shape whose
  // points are not finite or all lie at one place.
  bool track(const mcv::Mat& image, ShapeVec& shape, float& score) const;

  // A copy of a stage's 1 x N landmark mask; empty for no such stage.
  mcv::Mat_<uint16_t> stageMask(int stage) const {
    return stage >= 0 && stage < stages_ ? masks_[static_cast<size_t>(stage)].clone()
                                         : mcv::Mat_<uint16_t>();
  }

  // The detection frame for a box and a point count: M maps frame to image
  // coordinates and sends the frame point of the count (64, 640/11) for 7
  // points, (64, 160/3) otherwise) to the box centre, at c x width / 128
  // image pixels per frame pixel with c = 1.3 for 7 points, 1.8 for 24 and
  // 2.0 for any other count; invM maps the image into the frame.
  static SimilarityTrans faceFrame(const mcv::RotatedRect& box, int pointCount);

 private:
  void Assign(regression_model::Tables&& tables);
  // The stages on the grey frame from the given start; the last stage's
  // descriptor row is left in row.
  bool RunStages(const mcv::Mat& grey, ShapeVec& shape, mcv::Mat& row) const;
  bool Finish(const mcv::Mat& grey, const SimilarityTrans& frame, ShapeVec start,
              ShapeVec& shape, float& score) const;

  std::vector<mcv::Mat_<uint16_t>> masks_;
};

// The point counts the landmark-shape score has models for.
const std::vector<int>& SupportedPointCounts();

}  // namespace sdm

#endif  // VYZEL_FACE_ALIGN_SDM_HPP_
