// Cascaded sparse-regression aligner for the 72-point layout.
//
// The face is normalised into a 128 x 128 grey frame, the stages start from
// the mean shape and move every coordinate by a sparse linear regression
// on whole-frame gradient descriptors (SIFT_Desc, one object for all
// stages, so later stages see the histograms of earlier ones), and the
// 72-point landmark-shape score of the last stage's descriptors rates the
// result.
//
// Model file (little-endian): int32 S, int32 N (72), int32 D; the mean
// shape in frame pixels as N (x, y) float32 pairs; then per stage 2N rows
// of D packed (uint16 index, float32 weight) pairs, the last column the
// bias. A complete file holds 12 + 8N + 12SND bytes.
#ifndef VYZEL_FACE_ALIGN_ALIGN_MODEL_HPP_
#define VYZEL_FACE_ALIGN_ALIGN_MODEL_HPP_

#include <cstddef>
#include <string>
#include <vector>

#include "mcv.hpp"
#include "regression_model.hpp"
#include "regression_stages.hpp"
#include "shape_vec.hpp"

class AlignModel : public regression_detail::RegressionStages {
 public:
  static constexpr int kPointCount = 72;

  AlignModel() = default;

  // Reads a model file; on any failure the model that was there stays and
  // false is returned (status, when given, receives the reason).
  bool load(const std::string& path, regression_model::LoadStatus* status = nullptr);
  bool loadFromMemory(const void* data, size_t length,
                      regression_model::LoadStatus* status = nullptr);

  // 72 landmarks of the face in box on an 8-bit grey image, in image
  // coordinates, and the alignment score. False, with shape and score
  // unchanged, for an unloaded model, an image that is not 8-bit
  // single-channel of at least 3 x 3, or an unusable box.
  bool FaceAlign(const mcv::Mat& grey, const mcv::RotatedRect& box, ShapeVec& shape,
                 float& score) const;
  // Refines the previous frame's 72 landmarks: the frame is the similarity
  // onto the mean shape (getWarpingMap) and the stages start from the mean
  // shape. False, with shape and score unchanged, on an unloaded model, a
  // bad image, or a shape that is not 72 finite points spread apart.
  bool Tracking(const mcv::Mat& grey, ShapeVec& shape, float& score) const;
  // The stages on a 128 x 128 8-bit grey frame, from the given shape (in
  // frame coordinates) in place. False, with shape and score unchanged,
  // for an unloaded model, another frame or a shape of another size.
  bool predict(const mcv::Mat& frame, ShapeVec& shape, float& score) const;

  // The frame of a face box: the 2 x 3 frame-to-image matrix that sends
  // frame point (64, 60.8) to the box centre at width x 1.8 x 0.9 / 128
  // image pixels per frame pixel, rotated by the box angle.
  static mcv::Mat_<float> frameMatrix(const mcv::RotatedRect& box);

 private:
  bool Finish(const mcv::Mat& grey, const mcv::Mat_<float>& frameToImage, ShapeVec& shape,
              float& score) const;
};

#endif  // VYZEL_FACE_ALIGN_ALIGN_MODEL_HPP_
