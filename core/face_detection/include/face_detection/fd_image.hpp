// The cascade detector's own image type, its exact integer resizes and the
// image pyramid. An image made by fdImageCreate owns its pixels (one block,
// record first); a header or a sub-rectangle only views pixels owned
// elsewhere.
#ifndef VYZEL_FACE_DETECTION_FD_IMAGE_HPP_
#define VYZEL_FACE_DETECTION_FD_IMAGE_HPP_

#include <cstdint>

#include "fd_memory.hpp"

enum FDImageType {
  FD_IMAGE_TYPE_UCHAR = 0,
  FD_IMAGE_TYPE_BGR = 1,
  FD_IMAGE_TYPE_RGB = 2,
};

struct FDImage {
  int32_t type;
  int32_t step;  // bytes per row
  uint8_t* data;
  int32_t height;
  int32_t width;
};

int32_t fdImageGetElemSize(int32_t i_type);
// Note the order: height before width.
int fdImageCreate(FDImage** o_img, int32_t i_height, int32_t i_width, int32_t i_type);
void fdImageRelease(FDImage** io_img);
// A step of 0 means width x element size.
int fdImageInitHeader(FDImage* o_img, int32_t i_height, int32_t i_width, int32_t i_type,
                      uint8_t* i_data, int32_t i_step);
int fdImageGetSubRect(const FDImage* i_srcImg, FDImage* o_dstImg, FDRect i_subRect);
// Copies row by row; with i_flip the source rows are taken last to first.
int fdImageCopy(const FDImage* i_srcImg, FDImage* o_dstImg, int i_flip);
// The exact 2 x 2 mean: (a + b + c + d + 2) >> 2 per byte.
int fdImageHalfSize(const FDImage* i_srcImg, FDImage* o_dstImg);
// The size fdImageResize gives for a side of i_size pixels and a shrink
// factor in 1/4096 (0 when nothing fits).
int32_t fdImageResizedSide(int32_t i_size, int64_t i_scaleFactor);
// Shrinks by i_scaleFactor / 4096 (at least 1) into a new image. A source
// of one row or column holds no sample between two pixels: FD_ERR_ARG and
// no image.
int fdImageResize(const FDImage* i_srcImg, int64_t i_scaleFactor, FDImage** o_dstImg);

struct FDImagePyramid {
  int32_t count;     // levels; 0 when the source is below the minimum size
  FDImage** levels;  // level 0 is the caller's image, the rest are owned
};

// Levels per octave 1 to 10, each with factor 2^(1/k) in 1/4096.
int32_t fdPyramidFactor(int32_t i_interval);
// The number of levels fdImagePyramidCreate builds for a source size.
int32_t fdImagePyramidLevelCount(FDSize i_srcSize, int32_t i_interval, FDSize i_minLayerSize);
int fdImagePyramidCreate(FDImagePyramid** o_pyramid, FDImage* i_srcImg, int32_t i_interval,
                         FDSize i_minLayerSize);
void fdImagePyramidRelease(FDImagePyramid** io_pyramid);

#endif  // VYZEL_FACE_DETECTION_FD_IMAGE_HPP_
