#include "platform/jpeg.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace vyzel {
namespace platform {
namespace {

struct Handle {
  explicit Handle(tjhandle h) : h(h) {}
  ~Handle() {
    if (h) tjDestroy(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  tjhandle h;
};

}  // namespace

std::optional<std::vector<uint8_t>> EncodeJpeg(const Bitmap& bitmap, double quality) {
  if (!(quality >= 0)) quality = 0;  // NaN too
  quality = std::min(quality, 1.0);
  const int q = std::max(1, static_cast<int>(std::lround(quality * 100)));
  if (bitmap.bytes_per_row() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  Handle enc(tjInitCompress());
  if (!enc.h) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const int rc = tjCompress2(enc.h, bitmap.data(), bitmap.width(),
                             static_cast<int>(bitmap.bytes_per_row()), bitmap.height(), TJPF_RGBX,
                             &out, &out_size, TJSAMP_420, q, TJFLAG_ACCURATEDCT);
  std::optional<std::vector<uint8_t>> result;
  try {
    if (rc == 0 && out != nullptr) result.emplace(out, out + out_size);
  } catch (const std::bad_alloc&) {
    result.reset();
  }
  tjFree(out);
  return result;
}

std::optional<std::vector<uint8_t>> EncodeJpeg(const Image& image, double quality) {
  std::shared_ptr<const Bitmap> upright = UprightBitmap(image);
  if (!upright) return std::nullopt;
  return EncodeJpeg(*upright, quality);
}

std::shared_ptr<const Bitmap> DecodeJpeg(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0 ||
      length > static_cast<size_t>(std::numeric_limits<unsigned long>::max())) {
    return nullptr;
  }
  Handle dec(tjInitDecompress());
  if (!dec.h) return nullptr;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(dec.h, data, static_cast<unsigned long>(length), &width, &height,
                          &subsampling, &colorspace) != 0) {
    return nullptr;
  }
  if (width < 1 || height < 1 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    return nullptr;
  }
  std::vector<uint8_t> pixels;
  try {
    pixels.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A warning (a file cut short decodes to grey rows) refuses the file too:
  // half an image is no image.
  if (tjDecompress2(dec.h, data, static_cast<unsigned long>(length), pixels.data(), width,
                    width * 4, height, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0) {
    return nullptr;
  }
  return Bitmap::Adopt(std::move(pixels), width, height, AlphaInfo::kNoneSkipLast);
}

Image DecodeJpegImage(const uint8_t* data, size_t length) {
  return Image::WithBitmap(DecodeJpeg(data, length));
}

}  // namespace platform
}  // namespace vyzel
