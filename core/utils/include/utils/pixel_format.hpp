// Pixel formats at the edge of the core: the host's 8-bit RGBA buffers into
// the core's BGR images, and camera frames in the YUV 4:2:0 semi-planar
// layouts (NV21, V first; and the U-first variant) into RGB-family pixels.
//
// Every raw-buffer function has two forms. The checked form takes the length
// of every buffer and refuses, writing nothing, a null buffer, an unknown
// image type, a size that is not positive (or not even, for YUV), a size
// whose buffer would exceed kMaxRawBytes, and a buffer shorter than the size
// needs. The short form has the historical argument list without lengths:
// it makes the same checks except the lengths, which it takes to be exactly
// what the size needs, so its caller answers for them.
//
// No function here throws.
#ifndef VYZEL_UTILS_PIXEL_FORMAT_HPP_
#define VYZEL_UTILS_PIXEL_FORMAT_HPP_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utils/mcv.hpp"

// Image type codes of raw buffers handed in from outside the core. The
// bridges pass kImageTypeRGBA; callers that speak the image library's own
// codes pass CV_8UC4 (24). Both mean 8-bit R, G, B, A pixels, rows one after
// another with no gap.
constexpr int kImageTypeRGBA = 1;

namespace vyzel {
namespace pixels {

// The largest buffer, in bytes, that the core takes or fills: sizes whose
// buffers would be larger count as overflowing. The image code indexes
// pixels with int, so nothing larger could be used safely anyway.
constexpr size_t kMaxRawBytes = 2147483647;

// Channels per pixel of a raw buffer of `type`, or 0 for a type the core
// does not take.
int RawImageChannels(int type);

// The byte count of a rows x cols raw buffer of `type` into *bytes. False
// (and *bytes untouched) for an unknown type, a size that is not positive or
// a count above kMaxRawBytes.
bool RawImageBytes(int rows, int cols, int type, size_t* bytes);

// a x b x c into *out; false when a factor is 0 or the product exceeds
// kMaxRawBytes.
bool CheckedProduct(size_t a, size_t b, size_t c, size_t* out);

}  // namespace pixels
}  // namespace vyzel

// A new 8-bit 3-channel BGR image of rows x cols that owns its pixels; pixel
// (byte 2, byte 1, byte 0) of each RGBA input pixel, alpha dropped. The
// buffer is only read and not kept. An empty image when the buffer, the size
// or the type is refused (see above) or the image cannot be allocated.
mcv::Mat getBGRImg(const unsigned char* rgba, size_t length, int rows, int cols, int type);
mcv::Mat getBGRImg(unsigned char* rgba, int rows, int cols, int type);

// Bytes b0 .. b3 to p in this order as one 32-bit store, which the
// compiler vectorises where four byte stores defeat it.
inline void PutWord(unsigned char* p, unsigned char b0, unsigned char b1, unsigned char b2,
                    unsigned char b3) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint32_t word = uint32_t{b0} | uint32_t{b1} << 8 | uint32_t{b2} << 16 | uint32_t{b3} << 24;
  std::memcpy(p, &word, 4);
#else
  p[0] = b0;
  p[1] = b1;
  p[2] = b2;
  p[3] = b3;
#endif
}

// Output layouts of the NV21 decoder, each a pixel of kChannels bytes.
struct NV21toRGB {
  static constexpr int kChannels = 3;
  static void put(unsigned char* p, unsigned char r, unsigned char g, unsigned char b,
                  unsigned char) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
};
struct NV21toRGBA {
  static constexpr int kChannels = 4;
  static void put(unsigned char* p, unsigned char r, unsigned char g, unsigned char b,
                  unsigned char a) {
    PutWord(p, r, g, b, a);
  }
};
struct NV21toBGR {
  static constexpr int kChannels = 3;
  static void put(unsigned char* p, unsigned char r, unsigned char g, unsigned char b,
                  unsigned char) {
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
};
struct NV21toBGRA {
  static constexpr int kChannels = 4;
  static void put(unsigned char* p, unsigned char r, unsigned char g, unsigned char b,
                  unsigned char a) {
    PutWord(p, b, g, r, a);
  }
};

// Decodes one NV21 frame (width x height luma bytes, then height / 2 rows of
// width bytes of V, U pairs, one pair per 2 x 2 block) into width x height
// pixels of the layout, rows without gaps; ITU-R BT.601 video range in
// integer arithmetic scaled by 256. The 3-byte layouts ignore `alpha`.
// False, writing nothing, for a null pointer, a width or height below 2 or
// odd, or a buffer shorter than the frame needs (nv21: width x height x 3 / 2
// bytes; dst: width x height x kChannels bytes).
template <class Layout>
bool decode_yuv(unsigned char* dst, size_t dstLength, const unsigned char* nv21,
                size_t nv21Length, int width, int height, unsigned char alpha);
template <class Layout>
bool decode_yuv(unsigned char* dst, const unsigned char* nv21, int width, int height,
                unsigned char alpha);

extern template bool decode_yuv<NV21toRGB>(unsigned char*, size_t, const unsigned char*, size_t,
                                           int, int, unsigned char);
extern template bool decode_yuv<NV21toRGBA>(unsigned char*, size_t, const unsigned char*, size_t,
                                            int, int, unsigned char);
extern template bool decode_yuv<NV21toBGR>(unsigned char*, size_t, const unsigned char*, size_t,
                                           int, int, unsigned char);
extern template bool decode_yuv<NV21toBGRA>(unsigned char*, size_t, const unsigned char*, size_t,
                                            int, int, unsigned char);
extern template bool decode_yuv<NV21toRGB>(unsigned char*, const unsigned char*, int, int,
                                           unsigned char);
extern template bool decode_yuv<NV21toRGBA>(unsigned char*, const unsigned char*, int, int,
                                            unsigned char);
extern template bool decode_yuv<NV21toBGR>(unsigned char*, const unsigned char*, int, int,
                                           unsigned char);
extern template bool decode_yuv<NV21toBGRA>(unsigned char*, const unsigned char*, int, int,
                                            unsigned char);

bool nv21_to_rgb(unsigned char* dst, const unsigned char* nv21, int width, int height);
bool nv21_to_bgr(unsigned char* dst, const unsigned char* nv21, int width, int height);
bool nv21_to_rgba(unsigned char* dst, unsigned char alpha, const unsigned char* nv21, int width,
                  int height);
bool nv21_to_bgra(unsigned char* dst, unsigned char alpha, const unsigned char* nv21, int width,
                  int height);

// width x height ARGB pixels (0xFF alpha in bits 24-31, then R, G, B) from a
// luma plane and a U-first chroma plane (height / 2 rows of width bytes),
// scaled by 1024. False, writing nothing, for a null pointer, a width or
// height that is not positive and even, or a short buffer (luma: width x
// height bytes; chroma: width x height / 2 bytes; argb: width x height ints).
bool ConvertYUV420SPToARGB8888(const unsigned char* luma, size_t lumaLength,
                               const unsigned char* chroma, size_t chromaLength, int* argb,
                               size_t argbCount, int width, int height);
bool ConvertYUV420SPToARGB8888(const unsigned char* luma, const unsigned char* chroma, int* argb,
                               int width, int height);

// (width / 2) x (height / 2) ARGB pixels, one per 2 x 2 block with the mean
// of its four luma values, from one buffer holding the luma plane followed by
// the U-first chroma plane (width x height x 3 / 2 bytes). Refusals as above;
// argb needs (width / 2) x (height / 2) ints.
bool ConvertYUV420SPToARGB8888HalfSize(const unsigned char* yuv, size_t yuvLength, int* argb,
                                       size_t argbCount, int width, int height);
bool ConvertYUV420SPToARGB8888HalfSize(const unsigned char* yuv, int* argb, int width,
                                       int height);

#endif  // VYZEL_UTILS_PIXEL_FORMAT_HPP_
