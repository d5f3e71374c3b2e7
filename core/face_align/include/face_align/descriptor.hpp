// Two SIFT-like gradient-histogram descriptors, 128 values per landmark: a
// 4 x 4 grid of spatial cells times 8 orientation bins, normalised, clipped
// at 0.2 and normalised again. Inside a landmark's block the value of
// spatial row bin r, column bin c and orientation bin o sits at
// r * 32 + c * 8 + o; landmark k's block fills columns 128 k .. 128 k + 127
// of a 1 x 128 N single-precision row.
//
// Every numeric detail (bin widths, window, weighting, normalisation,
// clipping, value order) is part of the contract with trained weights.
//
// descriptor::SIFT warps an oriented, scaled 32 x 32 patch out of the image
// for each landmark and describes it. SIFT_Desc computes the gradient maps
// of the whole image once and rotates the histogram grid around each
// landmark instead; its features keep their values between calls on one
// object (each call adds onto the previous normalised values), which the
// trained aligners rely on.
#ifndef VYZEL_FACE_ALIGN_DESCRIPTOR_HPP_
#define VYZEL_FACE_ALIGN_DESCRIPTOR_HPP_

#include <vector>

#include "mcv.hpp"
#include "shape_vec.hpp"

namespace descriptor {

// exp(-i / 1000) for i = 0 .. 1999, filled at start-up, read-only after.
constexpr int kExpLutSize = 2000;
extern float expLut[kExpLutSize];

// Gradient maps of a single-channel image (converted to single precision):
// for rows and columns 1 .. size - 2, magnitude = sqrt(dx^2 + dy^2) and
// orientation = atan2(dy, dx) in radians, with dx = I(r, c+1) - I(r, c-1)
// and dy = I(r-1, c) - I(r+1, c) (positive when brighter upwards). Empty
// maps, or maps of another size or type, are created as zeros of the
// image's size; the outer ring is never written. False for an empty or
// multi-channel image.
bool initImg(const mcv::Mat& image, mcv::Mat& magnitude, mcv::Mat& orientation);

// (scale, angle) of the least-squares similarity that maps the centred
// shape onto the mean shape. False (outputs unchanged) for shapes of
// unequal size, coinciding points or a zero scale.
bool shape_ori(const ShapeVec& shape, const ShapeVec& meanShape, float& scale, float& angle);

class SIFT {
 public:
  // Adds the patch histogram of the two maps (of one size, single
  // precision) into hist, which must hold 128 single-precision values.
  bool descr_hist(const mcv::Mat& magnitude, const mcv::Mat& orientation, mcv::Mat& hist) const;
  // Scales the row to unit length in place (unchanged when it is all zero).
  void normalize_descr(mcv::Mat& hist) const;
  // Full descriptor of one 8-bit single-channel patch, added onto hist (an
  // empty hist, or one that is not 128 single-precision values, starts as
  // 1 x 128 zeros).
  bool sift(const mcv::Mat& patch, mcv::Mat& hist) const;
  // One row of 128 N values for the landmarks of shape whose entry in mask
  // (N or more unsigned 16-bit values) is non-zero; the others keep 128
  // zeros. out is zeroed (created as 1 x 128 N when it does not hold 128 N
  // single-precision values). False (out unchanged) for an image that is
  // not 8-bit single-channel or a mask that is too short or of another type.
  bool Compute(const mcv::Mat& image, const ShapeVec& shape, const ShapeVec& meanShape,
               const mcv::Mat& mask, mcv::Mat& out) const;
};

// The process-wide instance; the class holds no state.
extern const SIFT desc;

}  // namespace descriptor

struct Feature {
  float x = 0.0f;
  float y = 0.0f;
  int length = 0;  // number of descriptor values, set before normalisation
  std::vector<float> descriptor = std::vector<float>(128, 0.0f);
};

class SIFT_Desc {
 public:
  // Gradient maps of an 8-bit single-channel image: for rows 1 .. rows - 2
  // and columns 0 .. cols - 3, dx = I(i, j+2) - I(i, j), dy = I(i-1, j) -
  // I(i+1, j), magnitude = sqrt(dx^2 + dy^2) and orientation = fastAtan2 in
  // radians, [0, 2 pi). Maps are created like descriptor::initImg's.
  bool initImg(const mcv::Mat& image, mcv::Mat& magMap, mcv::Mat& oriMap);

  // The row of 128 N values for shape on the gradient maps, oriented by the
  // rotation from shape to meanShape. The features are resized to N (new
  // ones start at zero, existing ones keep their values). out is created as
  // 1 x 128 N when it does not already hold that.
  bool SIFT_descriptor(const mcv::Mat& magMap, const mcv::Mat& oriMap,
                       const ShapeVec& shape, const ShapeVec& meanShape, mcv::Mat& out);
  // Histograms of all features, then normalise, clip at 0.2, normalise.
  bool compute(const mcv::Mat& magMap, const mcv::Mat& oriMap);
  // Adds the rotated-grid histograms into every feature.
  bool descr_hist(const mcv::Mat& magMap, const mcv::Mat& oriMap);
  // Scales the feature's values by the fast inverse square root of their
  // sum of squares (of 1 when that is zero).
  void normalize_descr(Feature& feature) const;

  // Convenience forms on the 8-bit image (gradient maps computed inside).
  bool compute(const mcv::Mat& image);
  bool SIFT_descriptor(const mcv::Mat& image, const ShapeVec& shape, const ShapeVec& meanShape,
                       mcv::Mat& out);
  // One feature on each point, orientation 0.
  bool SIFT_descriptor(const mcv::Mat& image, const std::vector<mcv::Point_<int>>& points,
                       mcv::Mat& out);

  float base_scale = 1.5f;   // set to 1.5 by every descriptor call
  float orientation = 0.0f;  // radians
  std::vector<Feature> features;

 private:
  void NormaliseAll();
  void CopyOut(mcv::Mat& out) const;
};

#endif  // VYZEL_FACE_ALIGN_DESCRIPTOR_HPP_
