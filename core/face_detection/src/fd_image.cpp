/*
 * Builds and transforms pixel images in integer arithmetic and stacks them into a pyramid of
 * shrinking copies. An image is a header with a data pointer and a row step, so the same functions
 * serve an owned block from fdImageCreate and a view over borrowed pixels. Scale factors are fixed
 * point with 4096 for 1.0, while resize positions count 8192 to the pixel. fdImagePyramidCreate
 * counts levels first, then derives each from a base image by resizing or halving, and moves the
 * base along at each halving.
 */
#include "fd_image.hpp"

#include <cstring>

namespace {

// trunc(10000 x 2^(1/k)) for k = 1 to 11; the eleventh is never selected.
constexpr int32_t kPyramidFactors[11] = {20000, 14142, 12599, 11892, 11487, 11225,
                                         11041, 10905, 10801, 10718, 10650};

// Destination side of the resize: ceil((8192 n - 9011) / d), 0 when the
// numerator is negative. The sample grid starts 0.1 pixel in (819/8192)
// and must stay below the last source column.
int64_t ifdResizedSide(int64_t n, int64_t d) {
  // 9011 is one pixel plus the start offset, 8192 + 819, so each counted sample still has a right
  // neighbour to blend with. For n = 100 and d = 8192 the result is ceil(810189 / 8192) = 99, and
  // the last sample, at 803635, falls in column 98.
  const int64_t num = 8192 * n - 9011;
  if (num < 0 || d <= 0) return 0;
  return (num + d - 1) / d;
}

// Doubling turns 4096ths into 8192ths of a pixel, and the mask rounds down to a multiple of 128: a
// scale of 5792 gives 11584, then 11520. Size and sampling must share this step, or the last
// sample could pass the edge.
int64_t ifdResizeStep(int64_t scale) { return (2 * scale) & ~int64_t{127}; }

}  // namespace

int32_t fdImageGetElemSize(int32_t i_type) {
  switch (i_type) {
    case FD_IMAGE_TYPE_UCHAR: return 1;
    case FD_IMAGE_TYPE_BGR:
    case FD_IMAGE_TYPE_RGB: return 3;
    case 3: return 2;
    case 4: return 4;
    // Zero marks an unknown type; fdImageCreate then gets a step of 0 and refuses it.
    default: return 0;
  }
}

// Header and pixels share one zeroed block, with rows packed without padding. On failure *o_img is
// left as it was.
int fdImageCreate(FDImage** o_img, int32_t i_height, int32_t i_width, int32_t i_type) {
  if (o_img == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_width > 0 && i_height > 0, "i_width > 0 && i_height > 0");
  // The product is 64-bit so that an oversized row meets the INT32_MAX test instead of wrapping
  // before it.
  const int64_t step = static_cast<int64_t>(i_width) * fdImageGetElemSize(i_type);
  FD_REQUIRE(step > 0 && step <= INT32_MAX, "step > 0");
  const size_t bytes = sizeof(FDImage) + static_cast<size_t>(step) * static_cast<size_t>(i_height);
  void* block = nullptr;
  const int rc = fdMalloc(&block, bytes);
  if (rc != FD_OK) return rc;
  FDImage* img = static_cast<FDImage*>(block);
  img->type = i_type;
  img->step = static_cast<int32_t>(step);
  img->data = static_cast<uint8_t*>(block) + sizeof(FDImage);
  img->height = i_height;
  img->width = i_width;
  *o_img = img;
  return FD_OK;
}

void fdImageRelease(FDImage** io_img) { fdFreeT(io_img); }

// Wraps existing pixels without copying them, so i_data must outlive the header.
int fdImageInitHeader(FDImage* o_img, int32_t i_height, int32_t i_width, int32_t i_type,
                      uint8_t* i_data, int32_t i_step) {
  if (o_img == nullptr) return FD_ERR_ARG;
  o_img->type = i_type;
  o_img->height = i_height;
  o_img->width = i_width;
  o_img->data = i_data;
  // A step of 0 asks for packed rows: a BGR image 100 pixels wide gets 300.
  o_img->step = i_step != 0 ? i_step : i_width * fdImageGetElemSize(i_type);
  return FD_OK;
}

// Makes a view, not a copy: writing through o_dstImg changes the source pixels. The source fields
// are read before the header is filled, so both pointers may name the same image.
int fdImageGetSubRect(const FDImage* i_srcImg, FDImage* o_dstImg, FDRect i_subRect) {
  if (i_srcImg == nullptr || o_dstImg == nullptr) return FD_ERR_ARG;
  // The sum is widened so that a large x plus width cannot wrap into range. An empty rectangle
  // passes, even at x equal to the image width.
  FD_REQUIRE(i_subRect.x >= 0 && i_subRect.width >= 0 &&
                 static_cast<int64_t>(i_subRect.x) + i_subRect.width - 1 < i_srcImg->width,
             "i_subRect.x >= 0 && i_subRect.x + i_subRect.width - 1 < i_srcImg->width");
  FD_REQUIRE(i_subRect.y >= 0 && i_subRect.height >= 0 &&
                 static_cast<int64_t>(i_subRect.y) + i_subRect.height - 1 < i_srcImg->height,
             "i_subRect.y >= 0 && i_subRect.y + i_subRect.height - 1 < i_srcImg->height");
  // With a step of 300 and 3 bytes per pixel, x = 10 and y = 2 give 2 x 300 + 10 x 3 = 630.
  const size_t offset = static_cast<size_t>(i_subRect.y) * static_cast<size_t>(i_srcImg->step) +
                        static_cast<size_t>(i_subRect.x) * fdImageGetElemSize(i_srcImg->type);
  return fdImageInitHeader(o_dstImg, i_subRect.height, i_subRect.width, i_srcImg->type,
                           i_srcImg->data + offset, i_srcImg->step);
}

// Goes row by row because the two steps may differ. A nonzero i_flip turns the image upside down.
// The buffers must not overlap: memcpy forbids it, and a flip in place would read rows already
// overwritten.
int fdImageCopy(const FDImage* i_srcImg, FDImage* o_dstImg, int i_flip) {
  if (i_srcImg == nullptr || o_dstImg == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_srcImg->type == o_dstImg->type, "(i_srcImg->type == o_dstImg->type)");
  FD_REQUIRE(i_srcImg->width == o_dstImg->width && i_srcImg->height == o_dstImg->height,
             "(i_srcImg->width == o_dstImg->width) && (i_srcImg->height == o_dstImg->height)");
  const size_t rowBytes = static_cast<size_t>(i_srcImg->width) * fdImageGetElemSize(i_srcImg->type);
  for (int32_t y = 0; y < i_srcImg->height; ++y) {
    const int32_t sy = i_flip ? i_srcImg->height - 1 - y : y;
    std::memcpy(o_dstImg->data + static_cast<size_t>(y) * o_dstImg->step,
                i_srcImg->data + static_cast<size_t>(sy) * i_srcImg->step, rowBytes);
  }
  return FD_OK;
}

// Averages 2 x 2 blocks per channel. The destination sides are rounded down, so an odd last row or
// column is dropped.
int fdImageHalfSize(const FDImage* i_srcImg, FDImage* o_dstImg) {
  if (i_srcImg == nullptr || o_dstImg == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_srcImg->type == o_dstImg->type, "i_srcImg->type == o_dstImg->type");
  const int32_t dstW = i_srcImg->width / 2;
  const int32_t dstH = i_srcImg->height / 2;
  FD_REQUIRE(o_dstImg->width == dstW && o_dstImg->height == dstH,
             "o_dstImg->width == dstW && o_dstImg->height == dstH");
  const int32_t channels = i_srcImg->type == FD_IMAGE_TYPE_UCHAR ? 1 : 3;
  for (int32_t y = 0; y < dstH; ++y) {
    const uint8_t* r0 = i_srcImg->data + static_cast<size_t>(2 * y) * i_srcImg->step;
    const uint8_t* r1 = r0 + i_srcImg->step;
    uint8_t* out = o_dstImg->data + static_cast<size_t>(y) * o_dstImg->step;
    for (int32_t x = 0; x < dstW; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        const size_t a = static_cast<size_t>(2 * x * channels + c);
        const size_t b = a + channels;
        // Adding 2 rounds to nearest: 10, 11, 12 and 14 sum to 47, and 49 >> 2 is 12.
        out[x * channels + c] = static_cast<uint8_t>((r0[a] + r0[b] + r1[a] + r1[b] + 2) >> 2);
      }
    }
  }
  return FD_OK;
}

// Shares its step with fdImageResize, so it predicts that call's output side. A scale below 64 has
// step 0 and yields 0.
int32_t fdImageResizedSide(int32_t i_size, int64_t i_scaleFactor) {
  const int64_t side = ifdResizedSide(i_size, ifdResizeStep(i_scaleFactor));
  return side > INT32_MAX ? INT32_MAX : static_cast<int32_t>(side);
}

// Shrinks bilinearly into a new image that the caller must release. Even a scale of 1.0 drops the
// last row and column, since each sample needs a neighbour.
int fdImageResize(const FDImage* i_srcImg, int64_t i_scaleFactor, FDImage** o_dstImg) {
  if (i_srcImg == nullptr || o_dstImg == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_scaleFactor >= IFLOAT_WRAP(1), "i_scaleFactor >= IFLOAT_WRAP(1)");
  const int64_t d = ifdResizeStep(i_scaleFactor);
  const int32_t dstW = fdImageResizedSide(i_srcImg->width, i_scaleFactor);
  const int32_t dstH = fdImageResizedSide(i_srcImg->height, i_scaleFactor);
  // Too few source rows or columns for one sample: nothing to make.
  if (dstW <= 0 || dstH <= 0) return FD_ERR_ARG;
  FDImage* dst = nullptr;
  const int rc = fdImageCreate(&dst, dstH, dstW, i_srcImg->type);
  if (rc != FD_OK) return rc;

  const int32_t channels = i_srcImg->type == FD_IMAGE_TYPE_UCHAR ? 1 : 3;
  // This start offset is the one ifdResizedSide subtracts; the two must change together.
  int64_t py = 819;
  for (int32_t y = 0; y < dstH; ++y, py += d) {
    const int64_t i = py / 8192;
    // The 13-bit fraction is cut to 8 bits, 0 to 255. The first sample has 819 >> 5 = 25, a tenth
    // of the way to the next row.
    const int32_t wy = static_cast<int32_t>((py % 8192) >> 5);
    const uint8_t* up = i_srcImg->data + static_cast<size_t>(i) * i_srcImg->step;
    const uint8_t* lo = up + i_srcImg->step;
    uint8_t* out = dst->data + static_cast<size_t>(y) * dst->step;
    int64_t px = 819;
    for (int32_t x = 0; x < dstW; ++x, px += d) {
      const size_t j = static_cast<size_t>(px / 8192);
      const int32_t wx = static_cast<int32_t>((px % 8192) >> 5);
      for (int32_t c = 0; c < channels; ++c) {
        const size_t k0 = j * channels + c;
        const size_t k1 = k0 + channels;
        // Neighbours 100 and 200 with wx = 25 give 25600 + 2500 = 28100, and 28100 >> 8 is 109.
        const int32_t top = up[k0] * 256 + wx * (up[k1] - up[k0]);
        const int32_t bottom = lo[k0] * 256 + wx * (lo[k1] - lo[k0]);
        // Both sums are non-negative, so these shifts are plain divisions.
        const int32_t t = top >> 8;
        const int32_t b = bottom >> 8;
        out[x * channels + c] = static_cast<uint8_t>((t * 256 + (b - t) * wy) >> 8);
      }
    }
  }
  *o_dstImg = dst;
  return FD_OK;
}

// Truncates the table value to 4096ths: interval 1 gives 8192 and interval 2 gives 5792. Zero
// reports an interval outside the table.
int32_t fdPyramidFactor(int32_t i_interval) {
  if (i_interval < 1 || i_interval > 11) return 0;
  return kPyramidFactors[i_interval - 1] * 4096 / 10000;
}

// Estimates sides by repeated truncating division. A 100 x 100 source with interval 1 and a 24 x
// 24 minimum runs 100, 50, 25, 12 and counts 3 levels.
int32_t fdImagePyramidLevelCount(FDSize i_srcSize, int32_t i_interval, FDSize i_minLayerSize) {
  const int64_t f = fdPyramidFactor(i_interval);
  // A factor of 1.0 or less would not shrink the sides, and the loop would not end.
  if (f <= 4096 || i_minLayerSize.width <= 0 || i_minLayerSize.height <= 0) return 0;
  int64_t h = i_srcSize.height;
  int64_t w = i_srcSize.width;
  int32_t count = 0;
  while (h >= i_minLayerSize.height && w >= i_minLayerSize.width) {
    ++count;
    h = h * 4096 / f;
    w = w * 4096 / f;
  }
  return count;
}

// Level 0 is the caller's image itself, so it must outlive the pyramid. A source below the minimum
// gives a pyramid with count 0 and no level array.
int fdImagePyramidCreate(FDImagePyramid** o_pyramid, FDImage* i_srcImg, int32_t i_interval,
                         FDSize i_minLayerSize) {
  if (o_pyramid == nullptr || i_srcImg == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_interval >= 1 && i_interval <= 10, "i_interval >= 1 && i_interval <= 10");
  FD_REQUIRE(i_minLayerSize.width > 0 && i_minLayerSize.height > 0,
             "i_minLayerSize.width > 0 && i_minLayerSize.height > 0");
  const int64_t f = fdPyramidFactor(i_interval);
  const int32_t count = fdImagePyramidLevelCount(fdSize(i_srcImg->width, i_srcImg->height),
                                                 i_interval, i_minLayerSize);
  FDImagePyramid* pyr = nullptr;
  int rc = fdMallocT(&pyr, sizeof(FDImagePyramid));
  if (rc != FD_OK) return rc;
  if (count > 0) {
    rc = fdMallocT(&pyr->levels, sizeof(FDImage*) * static_cast<size_t>(count));
    if (rc != FD_OK) {
      fdFreeT(&pyr);
      return rc;
    }
    pyr->levels[0] = i_srcImg;
    pyr->count = 1;
  }
  FDImage* base = i_srcImg;
  // g is the scale from base to the next level, so resampling blur does not build up from level to
  // level. With interval 3, f is 5160, the second g is 5160 x 5160 / 4096 = 6500, and the third
  // level is an exact half.
  int64_t g = f;
  for (int32_t j = 1; j < count; ++j) {
    FDImage* level = nullptr;
    if (j % i_interval != 0) {
      rc = fdImageResize(base, g, &level);
      g = g * f / 4096;
    } else {
      rc = fdImageCreate(&level, base->height / 2, base->width / 2, base->type);
      if (rc == FD_OK) rc = fdImageHalfSize(base, level);
      if (rc != FD_OK) fdImageRelease(&level);
      g = f;
    }
    if (rc == FD_ERR_ARG) break;  // a shrink that leaves nothing ends the pyramid
    if (rc != FD_OK) {
      fdImagePyramidRelease(&pyr);
      return rc;
    }
    pyr->levels[j] = level;
    // The count follows each finished level, so a release after a failure frees just the levels
    // that exist.
    pyr->count = j + 1;
    if (j % i_interval == 0) base = level;
  }
  *o_pyramid = pyr;
  return FD_OK;
}

void fdImagePyramidRelease(FDImagePyramid** io_pyramid) {
  if (io_pyramid == nullptr || *io_pyramid == nullptr) return;
  FDImagePyramid* pyr = *io_pyramid;
  // Starts at 1 because level 0 belongs to the caller.
  for (int32_t j = 1; j < pyr->count; ++j) fdImageRelease(&pyr->levels[j]);
  fdFreeT(&pyr->levels);
  fdFreeT(io_pyramid);
}
