/*
 * Turns a colour image into byte planes of half its height for face detection: a local pattern of
 * the luminance, smoothed colour channels, smoothed gradient strengths in eight orientations, and
 * a pattern over those orientations. fdFeatureImageCreate runs the whole chain, while the two
 * ifdCalc functions run the colour or gradient part on planes the caller supplies. Both parts
 * share a Workspace: each channel or orientation is written at full size, then blurred repeatedly
 * and halved into its output planes. The orientation pattern reads finished gradient planes, so it
 * has to come last.
 */
#include "fd_feature.hpp"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// The codes of bins 0 to 57, in bin order; mirror images are neighbours.
constexpr uint8_t kUniformCodes[58] = {
    1,   4,   3,   6,   8,   128, 12,  129, 14,  131, 15,  135, 16,  64,  24,  192, 28,  193, 30,  195,
    31,  199, 48,  96,  56,  224, 60,  225, 62,  227, 63,  231, 120, 240, 124, 241, 126, 243, 127, 247,
    159, 207, 191, 239, 249, 252, 251, 254, 0,   2,   7,   32,  112, 143, 223, 248, 253, 255};
constexpr uint8_t kGradientCodes[58] = {
    3,   129, 4,   64,  7,   193, 8,   32,  12,  96,  14,  224, 15,  225, 19,  145, 23,  209, 24,  48,
    27,  177, 28,  112, 29,  113, 30,  240, 31,  241, 51,  153, 58,  184, 59,  185, 60,  120, 135, 195,
    139, 163, 142, 226, 143, 227, 155, 179, 0,   1,   16,  56,  57,  124, 131, 147, 187, 199};

// The array sits in a struct because a function cannot return a bare array by value, and the
// constexpr builder has to.
struct PatternTable {
  uint8_t bin[256];
};

// Inverts a list of codes into a lookup by code. Every entry starts at 58, the shared bin for
// unlisted codes, and the listed ones then get their position: code 1 stands first in
// kUniformCodes and gets bin 0, while code 5 is not listed and stays at 58.
constexpr PatternTable ifdMakePatternTable(const uint8_t (&codes)[58]) {
  PatternTable t{};
  for (int c = 0; c < 256; ++c) t.bin[c] = 58;
  for (int b = 0; b < 58; ++b) t.bin[codes[b]] = static_cast<uint8_t>(b);
  return t;
}

constexpr PatternTable kUniform = ifdMakePatternTable(kUniformCodes);
constexpr PatternTable kGradient = ifdMakePatternTable(kGradientCodes);

// The step is in bytes and may exceed the width, as it does for views into padded planes. Widening
// before the multiplication keeps large offsets from overflowing 32 bits.
inline uint8_t* ifdRow(const FDImage* img, int32_t y) {
  return img->data + static_cast<size_t>(y) * static_cast<size_t>(img->step);
}

// Channel c (0 Y, 1 Cr, 2 Cb) of one pixel, in the image's byte order (BGR
// or RGB). The colour differences' right shifts round down, as the
// arithmetic shift of the fixed-point formulas does.
inline int32_t ifdColorOf(const uint8_t* px, bool rgb, int c) {
  const int32_t r = rgb ? px[0] : px[2];
  const int32_t g = px[1];
  const int32_t b = rgb ? px[2] : px[0];
  // Weights in units of 1/16384, with 8192 added to round to nearest. White gives 255, so the
  // luminance always fits a byte.
  const int32_t lum = (4898 * r + 9617 * g + 1867 * b + 8192) >> 14;
  if (c == 0) return lum;
  // Grey pixels have no difference and give 128. The result is not clamped: pure red has luminance
  // 76 and a Cr of 256, so the caller decides how it fits a byte.
  const int32_t diff = c == 1 ? (r - lum) * 11681 + 8192 : (b - lum) * 9240 + 8192;
  return ifdShiftRightFloor(diff, 14) + 128;
}

void ifdBoxBlurRows(const FDImage* src, FDImage* dst, int32_t rowStep);

// Owns the scratch buffers of one run. Pass it by pointer, since its destructor releases whatever
// the members hold, on early error returns too.
struct Workspace {
  FDImage* full = nullptr;  // one channel, or one raw orientation, at full size
  FDImage* smooth[3] = {nullptr, nullptr, nullptr};
  int16_t* grad = nullptr;  // dx, dy per pixel

  ~Workspace() {
    fdImageRelease(&full);
    for (FDImage*& s : smooth) fdImageRelease(&s);
    fdFreeT(&grad);
  }
  // Stops at the first failure and leaves what was already made to the destructor.
  // ifdGradientPlanes needs withGradient set; the colour path does not touch grad.
  int Create(int32_t h, int32_t w, bool withGradient) {
    int rc = fdImageCreate(&full, h, w, FD_IMAGE_TYPE_UCHAR);
    for (int k = 0; k < 3 && rc == FD_OK; ++k) rc = fdImageCreate(&smooth[k], h, w, FD_IMAGE_TYPE_UCHAR);
    if (rc == FD_OK && withGradient)
      rc = fdMallocT(&grad, sizeof(int16_t) * 2 * static_cast<size_t>(h) * static_cast<size_t>(w));
    return rc;
  }
};

// Fills `levels` planes of dst from one full-size channel: its halved self
// first when halveUnsmoothed, then the halves of its successive smoothings.
// The smoothing images keep their zero borders, since the blur never writes
// a border pixel; the last one (never smoothed further) gets only the even
// rows that the halving reads.
int ifdSmoothAndHalve(const FDImage* channel, Workspace* ws, FDImage* const* dst, int levels,
                      bool halveUnsmoothed) {
  int rc = FD_OK;
  int out = 0;
  if (halveUnsmoothed) rc = ifdImageDownSampleY(channel, dst[out++]);
  const FDImage* src = channel;
  // There are three smoothing images, so levels may be at most 3, or 4 with halveUnsmoothed. Four
  // levels with it give the raw half in dst[0] and one to three smoothings in dst[1] to dst[3].
  for (int k = 0; rc == FD_OK && out < levels; ++k) {
    // The last smoothing feeds only the halving, which keeps even rows.
    if (out + 1 == levels) {
      ifdBoxBlurRows(src, ws->smooth[k], 2);
    } else {
      rc = ifdImageBoxBlur3x3(src, ws->smooth[k]);
    }
    if (rc == FD_OK) rc = ifdImageDownSampleY(ws->smooth[k], dst[out++]);
    src = ws->smooth[k];
  }
  return rc;
}

}  // namespace

const uint8_t g_uniformLBPTable[256] = {
#define B(i) kUniform.bin[i]
#define R16(o) B(o), B(o + 1), B(o + 2), B(o + 3), B(o + 4), B(o + 5), B(o + 6), B(o + 7), \
               B(o + 8), B(o + 9), B(o + 10), B(o + 11), B(o + 12), B(o + 13), B(o + 14), B(o + 15)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef B
};
// R16 looks up B only where it is used, so the same R16 reads kGradient once B is redefined.
const uint8_t g_gradientLBPTable[256] = {
#define B(i) kGradient.bin[i]
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef B
#undef R16
};

// Sine and cosine of o x 22.5 degrees, times 256. Eight steps cover half a turn, which is enough
// because the gradient code takes the absolute value of the projection.
const int32_t g_orientSin[8] = {0, 98, 181, 237, 256, 237, 181, 98};
const int32_t g_orientCos[8] = {256, 237, 181, 98, 0, -98, -181, -237};

namespace {

// The ring sum as column sums of three rows minus the centre, in tiles of
// columns so the sums live on the stack. Every interior row (rowStep 1), or
// the even interior rows only (rowStep 2).
void ifdBoxBlurRows(const FDImage* src, FDImage* dst, int32_t rowStep) {
  constexpr int32_t kTile = 1024;
  // Two extra sums, one for the column on each side of a tile. A sum is at most 765.
  uint16_t cols[kTile + 2];
  const int32_t w = src->width;
  for (int32_t y = rowStep == 2 ? 2 : 1; y + 1 < src->height; y += rowStep) {
    const uint8_t* up = ifdRow(src, y - 1);
    const uint8_t* mid = ifdRow(src, y);
    const uint8_t* lo = ifdRow(src, y + 1);
    uint8_t* out = ifdRow(dst, y);
    for (int32_t x0 = 1; x0 + 1 < w; x0 += kTile) {
      // For a width of 3000 the tiles cover columns 1 to 1024, 1025 to 2048 and 2049 to 2998, so
      // the first and last columns are never written.
      const int32_t x1 = x0 + kTile < w - 1 ? x0 + kTile : w - 1;  // exclusive
      for (int32_t x = x0 - 1; x <= x1; ++x)
        cols[x - x0 + 1] = static_cast<uint16_t>(up[x] + mid[x] + lo[x]);
      for (int32_t x = x0; x < x1; ++x) {
        const int32_t i = x - x0 + 1;
        const int32_t sum = cols[i - 1] + cols[i] + cols[i + 1] - mid[x];
        // Rounded mean of the eight neighbours without the pixel itself: a lone 80 on black
        // becomes 0 and gives each neighbour 10. The largest sum, 2040, yields 255.
        out[x] = static_cast<uint8_t>((sum + 4) >> 3);
      }
    }
  }
}

}  // namespace

int ifdImageBoxBlur3x3(const FDImage* i_src, FDImage* o_dst) {
  if (i_src == nullptr || o_dst == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_src->type == FD_IMAGE_TYPE_UCHAR && o_dst->type == FD_IMAGE_TYPE_UCHAR,
             "i_src->type == FD_IMAGE_TYPE_UCHAR && o_dst->type == FD_IMAGE_TYPE_UCHAR");
  FD_REQUIRE(i_src->width == o_dst->width && i_src->height == o_dst->height,
             "i_src->width == o_dst->width && i_src->height == o_dst->height");
  ifdBoxBlurRows(i_src, o_dst, 1);
  return FD_OK;
}

int ifdImageDownSampleY(const FDImage* i_src, FDImage* o_dst) {
  if (i_src == nullptr || o_dst == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_src->type == FD_IMAGE_TYPE_UCHAR && o_dst->type == FD_IMAGE_TYPE_UCHAR,
             "i_src->type == FD_IMAGE_TYPE_UCHAR && o_dst->type == FD_IMAGE_TYPE_UCHAR");
  // An odd last row is dropped: height 7 gives three rows, taken from rows 0, 2 and 4.
  const int32_t dstHeight = i_src->height / 2;
  FD_REQUIRE(i_src->width == o_dst->width && dstHeight == o_dst->height,
             "i_src->width == o_dst->width && dstHeight == o_dst->height");
  for (int32_t y = 0; y < dstHeight; ++y)
    std::memcpy(ifdRow(o_dst, y), ifdRow(i_src, 2 * y), static_cast<size_t>(i_src->width));
  return FD_OK;
}

// Writes only pixels whose whole ring is used, leaving the output's border as it was. With radius
// 1 and height 20, rows 1 to 8 of the 10 output rows are filled.
int fdImageLBPAndDownSampleY(const FDImage* i_srcImg, FDImage* o_dstImg, int32_t i_radius) {
  if (i_srcImg == nullptr || o_dstImg == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_srcImg->type == FD_IMAGE_TYPE_UCHAR && o_dstImg->type == FD_IMAGE_TYPE_UCHAR,
             "(i_srcImg->type == FD_IMAGE_TYPE_UCHAR) && (o_dstImg->type == FD_IMAGE_TYPE_UCHAR)");
  FD_REQUIRE(i_radius > 0 && i_radius <= 2, "(i_radius > 0) && (i_radius <= 2)");
  FD_REQUIRE(i_srcImg->width == o_dstImg->width && i_srcImg->height / 2 == o_dstImg->height,
             "i_srcImg->width == o_dstImg->width && i_srcImg->height / 2 == o_dstImg->height");
  const int32_t r = i_radius;
  const int32_t lastRow = (i_srcImg->height - 2 * r) / 2 - r;
  for (int32_t j = 1; j <= lastRow; ++j) {
    // With radius 1 this is row 2j, the same source row that ifdImageDownSampleY keeps for output
    // row j, so the pattern lines up with the other planes.
    const int32_t y = 2 * (j + r - 1);
    const uint8_t* up = ifdRow(i_srcImg, y - r);
    const uint8_t* mid = ifdRow(i_srcImg, y);
    const uint8_t* lo = ifdRow(i_srcImg, y + r);
    uint8_t* out = ifdRow(o_dstImg, j);
    for (int32_t x = r; x <= i_srcImg->width - 1 - r; ++x) {
      const uint8_t v = mid[x];
      // One bit per neighbour, clockwise from the upper left. The comparison is strict, so equal
      // neighbours leave their bits clear and a flat patch has code 0. The bit order must agree
      // with the codes the table was built from.
      const int code = (up[x - r] > v) | (up[x] > v) << 1 | (up[x + r] > v) << 2 |
                       (mid[x + r] > v) << 3 | (lo[x + r] > v) << 4 | (lo[x] > v) << 5 |
                       (lo[x - r] > v) << 6 | (mid[x - r] > v) << 7;
      out[x] = g_uniformLBPTable[code];
    }
  }
  return FD_OK;
}

namespace {

// Each channel fills four consecutive planes of dst: unsmoothed, then smoothed one to three times.
int ifdColorPlanes(const FDImage* src, FDImage* const dst[12], FDImage* lbp, Workspace* ws) {
  const bool rgb = src->type == FD_IMAGE_TYPE_RGB;
  for (int c = 0; c < 3; ++c) {
    for (int32_t y = 0; y < src->height; ++y) {
      const uint8_t* in = ifdRow(src, y);
      uint8_t* out = ifdRow(ws->full, y);
      for (int32_t x = 0; x < src->width; ++x)
        out[x] = static_cast<uint8_t>(ifdColorOf(in + 3 * x, rgb, c) & 0xff);  // low 8 bits, as stored
    }
    int rc = FD_OK;
    // The pattern uses luminance only, and must be taken before the next channel overwrites the
    // full-size image.
    if (c == 0) rc = fdImageLBPAndDownSampleY(ws->full, lbp, 1);
    if (rc == FD_OK) rc = ifdSmoothAndHalve(ws->full, ws, dst + 4 * c, 4, true);
    if (rc != FD_OK) return rc;
  }
  return FD_OK;
}

// Two passes: the first stores one gradient per pixel, the second projects it on each orientation.
// ws must have been created with the size of src and with a gradient buffer.
int ifdGradientPlanes(const FDImage* src, FDImage* const dst[24], Workspace* ws) {
  const int32_t w = src->width;
  const int32_t h = src->height;
  int16_t* grad = ws->grad;
  // The full-size image may still hold a colour channel; the raw planes
  // need a zero border.
  std::memset(ws->full->data, 0, static_cast<size_t>(ws->full->step) * static_cast<size_t>(h));
  for (int32_t y = 1; y + 1 < h; ++y) {
    const uint8_t* up = ifdRow(src, y - 1);
    const uint8_t* mid = ifdRow(src, y);
    const uint8_t* lo = ifdRow(src, y + 1);
    for (int32_t x = 1; x + 1 < w; ++x) {
      // Starting at -1 lets the first channel win even with no gradient at all. On a tie the
      // earlier channel stays.
      int32_t bestDx = 0, bestDy = 0, best = -1;
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t dx = mid[3 * (x + 1) + c] - mid[3 * (x - 1) + c];
        const int32_t dy = lo[3 * x + c] - up[3 * x + c];
        const int32_t mag = dx * dx + dy * dy;
        if (mag > best) {
          best = mag;
          bestDx = dx;
          bestDy = dy;
        }
      }
      // Rows here are w pixels apart, without the images' step, and the projection below must
      // index the same way. Border entries are never set, and never read either.
      int16_t* g = grad + 2 * (static_cast<size_t>(y) * w + x);
      g[0] = static_cast<int16_t>(bestDx);
      g[1] = static_cast<int16_t>(bestDy);
    }
  }
  for (int o = 0; o < 8; ++o) {
    for (int32_t y = 1; y + 1 < h; ++y) {
      uint8_t* out = ifdRow(ws->full, y);
      const int16_t* g = grad + 2 * static_cast<size_t>(y) * w;
      for (int32_t x = 1; x + 1 < w; ++x) {
        // Strength along orientation o, rounded, with opposite directions counted alike. For dx =
        // 100 and dy = 0 it is 0 at o = 0, 71 at o = 2 and 100 at o = 4. With dx = dy = 255, o = 2
        // reaches 361, hence the cap at 255.
        const int32_t m = (std::abs(g[2 * x] * g_orientSin[o] + g[2 * x + 1] * g_orientCos[o]) + 128) >> 8;
        out[x] = static_cast<uint8_t>(m > 255 ? 255 : m);
      }
    }
    // The raw projection is not kept; the three planes of an orientation hold its first, second
    // and third smoothing.
    const int rc = ifdSmoothAndHalve(ws->full, ws, dst + 3 * o, 3, false);
    if (rc != FD_OK) return rc;
  }
  return FD_OK;
}

int ifdOrientationPattern(FDFeatureImage* feat, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    // One offset serves all planes, which works because they are created with the same size and
    // type.
    const size_t row = static_cast<size_t>(y + feat->padY) * static_cast<size_t>(feat->planes[0]->step);
    uint8_t* out = feat->planes[1]->data + row + feat->padX;
    const uint8_t* g[8];
    // Gradient planes start at index 2 with three per orientation, so 3 + 3 * o picks the twice
    // smoothed one.
    for (int o = 0; o < 8; ++o) g[o] = feat->planes[3 + 3 * o]->data + row + feat->padX;
    for (int32_t x = 0; x < w; ++x) {
      // Starting at 7 rounds the mean up. Seven values of 10 and one of 11 give a mean of 11, so
      // no bit is set; rounding down would have set one for a difference of 1.
      int32_t sum = 7;
      for (int o = 0; o < 8; ++o) sum += g[o][x];
      const int32_t mean = sum >> 3;
      int code = 0;
      for (int o = 0; o < 8; ++o) code |= (g[o][x] > mean) << o;
      out[x] = g_gradientLBPTable[code];
    }
  }
  return FD_OK;
}

}  // namespace

int ifdCalcColorFeatureImages(const FDImage* i_srcImage, FDImage* const o_dstImages[12],
                              FDImage* o_lbpImage) {
  if (i_srcImage == nullptr || o_dstImages == nullptr || o_lbpImage == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_srcImage->type == FD_IMAGE_TYPE_BGR || i_srcImage->type == FD_IMAGE_TYPE_RGB,
             "i_srcImage->type == FD_IMAGE_TYPE_BGR || i_srcImage->type == FD_IMAGE_TYPE_RGB");
  // Only the first plane is checked here; ifdImageDownSampleY checks type and size of each plane
  // as it is filled.
  FD_REQUIRE(o_dstImages[0] != nullptr && o_dstImages[0]->type == FD_IMAGE_TYPE_UCHAR,
             "o_dstImages[0]->type == FD_IMAGE_TYPE_UCHAR");
  Workspace ws;
  const int rc = ws.Create(i_srcImage->height, i_srcImage->width, false);
  return rc != FD_OK ? rc : ifdColorPlanes(i_srcImage, o_dstImages, o_lbpImage, &ws);
}

int ifdCalcGradientFeatureImages(const FDImage* i_srcImage, FDImage* const o_dstImages[24]) {
  if (i_srcImage == nullptr || o_dstImages == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_srcImage->type == FD_IMAGE_TYPE_BGR || i_srcImage->type == FD_IMAGE_TYPE_RGB,
             "i_srcImage->type == FD_IMAGE_TYPE_BGR || i_srcImage->type == FD_IMAGE_TYPE_RGB");
  Workspace ws;
  const int rc = ws.Create(i_srcImage->height, i_srcImage->width, true);
  return rc != FD_OK ? rc : ifdGradientPlanes(i_srcImage, o_dstImages, &ws);
}

// On success the caller owns the result and frees it with fdFeatureImageRelease. On failure
// everything made so far is released and *o_feature is left untouched.
int fdFeatureImageCreate(FDFeatureImage** o_feature, const FDImage* i_srcImg, int32_t i_padX,
                         int32_t i_padY) {
  if (o_feature == nullptr || i_srcImg == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_srcImg->type == FD_IMAGE_TYPE_BGR || i_srcImg->type == FD_IMAGE_TYPE_RGB,
             "i_srcImage->type == FD_IMAGE_TYPE_BGR || i_srcImage->type == FD_IMAGE_TYPE_RGB");
  FD_REQUIRE(i_padX >= 0 && i_padY >= 0 && i_srcImg->width > 0 && i_srcImg->height > 0,
             "i_padX >= 0 && i_padY >= 0 && i_srcImg->width > 0 && i_srcImg->height > 0");
  const int32_t w = i_srcImg->width;
  const int32_t h = i_srcImg->height / 2;
  FDFeatureImage* feat = nullptr;
  int rc = fdMallocT(&feat, sizeof(FDFeatureImage));
  if (rc != FD_OK) return rc;
  feat->padX = i_padX;
  feat->padY = i_padY;
  for (int p = 0; p < FD_FEATURE_PLANES && rc == FD_OK; ++p)
    rc = fdImageCreate(&feat->planes[p], h + 2 * i_padY, w + 2 * i_padX, FD_IMAGE_TYPE_UCHAR);

  // Views of the planes without their padding, sharing the planes' pixels. The filling functions
  // thus need not know about the padding and never write to it.
  FDImage views[FD_FEATURE_PLANES];
  FDImage* viewPtrs[FD_FEATURE_PLANES];
  for (int p = 0; p < FD_FEATURE_PLANES && rc == FD_OK; ++p) {
    rc = fdImageGetSubRect(feat->planes[p], &views[p], fdRect(i_padX, i_padY, w, h));
    viewPtrs[p] = &views[p];
  }
  if (rc == FD_OK) {
    // The inner block frees the scratch images before the orientation pattern is computed.
    Workspace ws;
    rc = ws.Create(i_srcImg->height, w, true);
    // Plane order: 0 the luminance pattern, 1 the orientation pattern, 2 to 25 the gradients, 26
    // to 37 the colours. ifdOrientationPattern relies on these positions.
    if (rc == FD_OK) rc = ifdColorPlanes(i_srcImg, viewPtrs + 26, viewPtrs[0], &ws);
    if (rc == FD_OK) rc = ifdGradientPlanes(i_srcImg, viewPtrs + 2, &ws);
  }
  if (rc == FD_OK) rc = ifdOrientationPattern(feat, w, h);
  if (rc != FD_OK) {
    fdFeatureImageRelease(&feat);
    return rc;
  }
  *o_feature = feat;
  return FD_OK;
}

// The planes go first, since their pointers live in the structure freed last.
void fdFeatureImageRelease(FDFeatureImage** io_feature) {
  if (io_feature == nullptr || *io_feature == nullptr) return;
  for (FDImage*& plane : (*io_feature)->planes) fdImageRelease(&plane);
  fdFreeT(io_feature);
}
