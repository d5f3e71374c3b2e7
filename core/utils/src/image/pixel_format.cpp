#include "utils/pixel_format.hpp"

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <vector>

namespace vyzel {
namespace pixels {

int RawImageChannels(int type) {
  switch (type) {
    case kImageTypeRGBA:
    case CV_8UC4:
      return 4;
    default:
      return 0;
  }
}

bool CheckedProduct(size_t a, size_t b, size_t c, size_t* out) {
  if (a == 0 || b == 0 || c == 0) return false;
  if (a > kMaxRawBytes / b) return false;
  const size_t ab = a * b;
  if (ab > kMaxRawBytes / c) return false;
  *out = ab * c;
  return true;
}

bool RawImageBytes(int rows, int cols, int type, size_t* bytes) {
  const int channels = RawImageChannels(type);
  if (channels == 0 || rows <= 0 || cols <= 0) return false;
  return CheckedProduct(static_cast<size_t>(rows), static_cast<size_t>(cols),
                        static_cast<size_t>(channels), bytes);
}

}  // namespace pixels
}  // namespace vyzel

namespace {

using vyzel::pixels::CheckedProduct;

// The YUV planes of a frame of even, positive width and height: pixels and
// chroma bytes (height / 2 rows of width bytes).
struct YuvSize {
  size_t pixels = 0;
  size_t chroma = 0;
};

bool EvenFrame(int width, int height, YuvSize* size) {
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) return false;
  if (!CheckedProduct(static_cast<size_t>(width), static_cast<size_t>(height), 1, &size->pixels))
    return false;
  size->chroma = size->pixels / 2;
  return size->pixels + size->chroma <= vyzel::pixels::kMaxRawBytes;
}

// The NV21 channel: below 1 -> 0, above 65534 -> 255, else the sum / 256;
// clamping to 0 .. 65535 first gives the same and stays branch-free.
inline unsigned char Clamp256(int v) {
  v = v < 0 ? 0 : v;
  v = v > 65535 ? 65535 : v;
  return static_cast<unsigned char>(v >> 8);
}

// The ARGB channel, clamped to 18 bits and brought down to 8.
inline uint32_t Clamp1024(int v) {
  if (v < 0) v = 0;
  if (v > 262143) v = 262143;
  return static_cast<uint32_t>(v) >> 10;
}

inline int PackArgb(int yp, int u, int v) {
  const uint32_t r = Clamp1024(yp + 1634 * v);
  const uint32_t g = Clamp1024(yp - 833 * v - 400 * u);
  const uint32_t b = Clamp1024(yp + 2066 * u);
  return static_cast<int>(0xFF000000u | (r << 16) | (g << 8) | b);
}

}  // namespace

mcv::Mat getBGRImg(const unsigned char* rgba, size_t length, int rows, int cols, int type) {
  size_t bytes = 0;
  if (rgba == nullptr || !vyzel::pixels::RawImageBytes(rows, cols, type, &bytes) ||
      length < bytes) {
    return mcv::Mat();
  }
  try {
    // A view of the caller's pixels, only read; cvtColor makes the one copy.
    const mcv::Mat view(rows, cols, CV_8UC4, const_cast<unsigned char*>(rgba),
                        static_cast<size_t>(cols) * 4);
    mcv::Mat bgr;
    mcv::cvtColor(view, bgr, mcv::COLOR_RGBA2BGR);
    return bgr;
  } catch (...) {
    // Allocation failure (or a size the image library refuses): no image.
    return mcv::Mat();
  }
}

mcv::Mat getBGRImg(unsigned char* rgba, int rows, int cols, int type) {
  size_t bytes = 0;
  if (!vyzel::pixels::RawImageBytes(rows, cols, type, &bytes)) return mcv::Mat();
  return getBGRImg(rgba, bytes, rows, cols, type);
}

template <class Layout>
bool decode_yuv(unsigned char* dst, size_t dstLength, const unsigned char* nv21,
                size_t nv21Length, int width, int height, unsigned char alpha) {
  YuvSize size;
  if (dst == nullptr || nv21 == nullptr || !EvenFrame(width, height, &size)) return false;
  size_t dstBytes = 0;
  if (!CheckedProduct(size.pixels, Layout::kChannels, 1, &dstBytes)) return false;
  if (dstLength < dstBytes || nv21Length < size.pixels + size.chroma) return false;

  const size_t w = static_cast<size_t>(width);
  // The chroma terms of a row pair, repeated for both pixels of each block,
  // so that the per-pixel loop reads everything in order.
  std::vector<int> terms;
  try {
    terms.resize(3 * w);
  } catch (...) {
    return false;
  }
  int* const rc = terms.data();
  int* const gc = rc + w;
  int* const bc = gc + w;

  const size_t rowBytes = w * Layout::kChannels;
  const unsigned char* chroma = nv21 + size.pixels;
  for (size_t i = 0; i < static_cast<size_t>(height); i += 2) {
    const unsigned char* vu = chroma + (i / 2) * w;
    for (size_t j = 0; j < w; j += 2) {
      const int v = vu[j] - 128;
      const int u = vu[j + 1] - 128;
      rc[j] = rc[j + 1] = 409 * v + 128;
      gc[j] = gc[j + 1] = -100 * u - 208 * v + 128;
      bc[j] = bc[j + 1] = 516 * u + 128;
    }
    for (size_t row = i; row < i + 2; ++row) {
      const unsigned char* y = nv21 + row * w;
      unsigned char* d = dst + row * rowBytes;
      for (size_t j = 0; j < w; ++j) {
        const int yy = y[j];
        const int yp = yy > 16 ? 298 * yy - 4768 : 0;
        Layout::put(d + j * Layout::kChannels, Clamp256(yp + rc[j]), Clamp256(yp + gc[j]),
                    Clamp256(yp + bc[j]), alpha);
      }
    }
  }
  return true;
}

template <class Layout>
bool decode_yuv(unsigned char* dst, const unsigned char* nv21, int width, int height,
                unsigned char alpha) {
  YuvSize size;
  if (!EvenFrame(width, height, &size)) return false;
  size_t dstBytes = 0;
  if (!CheckedProduct(size.pixels, Layout::kChannels, 1, &dstBytes)) return false;
  return decode_yuv<Layout>(dst, dstBytes, nv21, size.pixels + size.chroma, width, height, alpha);
}

#define VYZEL_DECODE_YUV_INSTANCES(L)                                                        \
  template bool decode_yuv<L>(unsigned char*, size_t, const unsigned char*, size_t, int, int, \
                              unsigned char);                                                 \
  template bool decode_yuv<L>(unsigned char*, const unsigned char*, int, int, unsigned char);
VYZEL_DECODE_YUV_INSTANCES(NV21toRGB)
VYZEL_DECODE_YUV_INSTANCES(NV21toRGBA)
VYZEL_DECODE_YUV_INSTANCES(NV21toBGR)
VYZEL_DECODE_YUV_INSTANCES(NV21toBGRA)
#undef VYZEL_DECODE_YUV_INSTANCES

bool nv21_to_rgb(unsigned char* dst, const unsigned char* nv21, int width, int height) {
  return decode_yuv<NV21toRGB>(dst, nv21, width, height, 255);
}
bool nv21_to_bgr(unsigned char* dst, const unsigned char* nv21, int width, int height) {
  return decode_yuv<NV21toBGR>(dst, nv21, width, height, 255);
}
bool nv21_to_rgba(unsigned char* dst, unsigned char alpha, const unsigned char* nv21, int width,
                  int height) {
  return decode_yuv<NV21toRGBA>(dst, nv21, width, height, alpha);
}
bool nv21_to_bgra(unsigned char* dst, unsigned char alpha, const unsigned char* nv21, int width,
                  int height) {
  return decode_yuv<NV21toBGRA>(dst, nv21, width, height, alpha);
}

bool ConvertYUV420SPToARGB8888(const unsigned char* luma, size_t lumaLength,
                               const unsigned char* chroma, size_t chromaLength, int* argb,
                               size_t argbCount, int width, int height) {
  YuvSize size;
  if (luma == nullptr || chroma == nullptr || argb == nullptr || !EvenFrame(width, height, &size))
    return false;
  size_t argbBytes = 0;
  if (!CheckedProduct(size.pixels, sizeof(int), 1, &argbBytes)) return false;
  if (lumaLength < size.pixels || chromaLength < size.chroma || argbCount < size.pixels)
    return false;

  const size_t w = static_cast<size_t>(width);
  for (size_t i = 0; i < static_cast<size_t>(height); ++i) {
    const unsigned char* y = luma + i * w;
    const unsigned char* uv = chroma + (i / 2) * w;
    int* out = argb + i * w;
    for (size_t j = 0; j < w; j += 2) {
      const int u = uv[j] - 128;
      const int v = uv[j + 1] - 128;
      for (size_t k = j; k < j + 2; ++k) {
        const int yy = y[k];
        const int yp = yy < 16 ? 0 : 1192 * (yy - 16);
        out[k] = PackArgb(yp, u, v);
      }
    }
  }
  return true;
}

bool ConvertYUV420SPToARGB8888(const unsigned char* luma, const unsigned char* chroma, int* argb,
                               int width, int height) {
  YuvSize size;
  if (!EvenFrame(width, height, &size)) return false;
  return ConvertYUV420SPToARGB8888(luma, size.pixels, chroma, size.chroma, argb, size.pixels,
                                   width, height);
}

bool ConvertYUV420SPToARGB8888HalfSize(const unsigned char* yuv, size_t yuvLength, int* argb,
                                       size_t argbCount, int width, int height) {
  YuvSize size;
  if (yuv == nullptr || argb == nullptr || !EvenFrame(width, height, &size)) return false;
  const size_t w = static_cast<size_t>(width);
  const size_t halfW = w / 2;
  const size_t halfH = static_cast<size_t>(height) / 2;
  if (yuvLength < size.pixels + size.chroma || argbCount < halfW * halfH) return false;

  const unsigned char* chroma = yuv + size.pixels;
  for (size_t r = 0; r < halfH; ++r) {
    const unsigned char* y0 = yuv + 2 * r * w;
    const unsigned char* y1 = y0 + w;
    const unsigned char* uv = chroma + r * w;
    int* out = argb + r * halfW;
    for (size_t c = 0; c < halfW; ++c) {
      const int s = y0[2 * c] + y0[2 * c + 1] + y1[2 * c] + y1[2 * c + 1];
      const int yp = s < 64 ? 0 : 1192 * (s / 4) - 19072;
      out[c] = PackArgb(yp, uv[2 * c] - 128, uv[2 * c + 1] - 128);
    }
  }
  return true;
}

bool ConvertYUV420SPToARGB8888HalfSize(const unsigned char* yuv, int* argb, int width,
                                       int height) {
  YuvSize size;
  if (!EvenFrame(width, height, &size)) return false;
  // Even sides: (width / 2) x (height / 2) is exactly a quarter of the pixels.
  return ConvertYUV420SPToARGB8888HalfSize(yuv, size.pixels + size.chroma, argb, size.pixels / 4,
                                           width, height);
}
