// The 38 feature planes of one pyramid level. Every plane keeps the level's
// full width and every second row, padded on all sides with zeros so that
// detection windows may reach past the level's border.
//
//   plane 0                 uniform binary pattern of luminance, radius 1
//   plane 1                 binary pattern of the 8 orientations, smoothed twice
//   plane 2 + 3 o + l       gradient magnitude in orientation o (0..7),
//                           smoothed l + 1 times (l = 0..2)
//   plane 26 + 4 c + l      Y, Cr, Cb (c = 0..2) smoothed l times (l = 0..3)
#ifndef VYZEL_FACE_DETECTION_FD_FEATURE_HPP_
#define VYZEL_FACE_DETECTION_FD_FEATURE_HPP_

#include <cstdint>

#include "fd_image.hpp"

constexpr int FD_FEATURE_PLANES = 38;
constexpr int FD_PATTERN_BINS = 59;

// Code -> bin (0 to 58); the 58 listed codes have bins 0 to 57, every other
// code bin 58. Mirror images of a code have neighbouring bins 2m, 2m + 1.
extern const uint8_t g_uniformLBPTable[256];
extern const uint8_t g_gradientLBPTable[256];

// Orientation weights round(256 sin/cos(o x 22.5 degrees)).
extern const int32_t g_orientSin[8];
extern const int32_t g_orientCos[8];

struct FDFeatureImage {
  int32_t padX;
  int32_t padY;
  FDImage* planes[FD_FEATURE_PLANES];
};

int fdFeatureImageCreate(FDFeatureImage** o_feature, const FDImage* i_srcImg, int32_t i_padX,
                         int32_t i_padY);
void fdFeatureImageRelease(FDFeatureImage** io_feature);

// The stages, exposed for their tests. Views (dst) cover plane interiors.
int ifdCalcColorFeatureImages(const FDImage* i_srcImage, FDImage* const o_dstImages[12],
                              FDImage* o_lbpImage);
int ifdCalcGradientFeatureImages(const FDImage* i_srcImage, FDImage* const o_dstImages[24]);
int fdImageLBPAndDownSampleY(const FDImage* i_srcImg, FDImage* o_dstImg, int32_t i_radius);
int ifdImageBoxBlur3x3(const FDImage* i_src, FDImage* o_dst);
int ifdImageDownSampleY(const FDImage* i_src, FDImage* o_dst);

#endif  // VYZEL_FACE_DETECTION_FD_FEATURE_HPP_
