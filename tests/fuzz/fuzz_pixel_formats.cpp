// The raw-buffer forms of the pixel-format code and the image digest on
// arbitrary sizes, image types and buffer lengths. Every length handed in is
// the true length of its buffer; the functions must refuse what does not
// fit, never read or write outside a buffer, and report success only with
// results of the stated size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz_input.hpp"
#include "utils/img_digest.hpp"
#include "utils/pixel_format.hpp"

namespace {

using vyzel::fuzz::Input;
using vyzel::fuzz::Near;

// A length near what rows x cols x channels would need (a few short or
// over), capped so that huge sizes get small buffers and are refused.
size_t NearLength(int rows, int cols, int channels, std::uint8_t jitter) {
  if (rows <= 0 || cols <= 0 || rows > (1 << 22) || cols > (1 << 22)) return jitter;
  return Near(static_cast<long long>(rows) * cols * channels, jitter);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int which = in.byte() % 7;
  const int width = in.side(40, 224);
  const int height = in.side(40, 224);
  const std::uint8_t jitter = in.byte();
  const std::uint8_t pick = in.byte();
  const int types[] = {kImageTypeRGBA, CV_8UC4, CV_8UC3, 0, 2, -1};
  const int type = pick < 192 ? types[pick % 6] : static_cast<int>(pick) - 128;
  std::vector<unsigned char> src = in.rest();
  const unsigned char* s = src.empty() ? nullptr : src.data();

  switch (which) {
    case 0: {
      // getBGRImg with rows = height, cols = width.
      const cv::Mat bgr = getBGRImg(s, src.size(), height, width, type);
      if (!bgr.empty()) {
        Check(bgr.rows == height && bgr.cols == width && bgr.type() == CV_8UC3);
        Check(static_cast<size_t>(height) * width * 4 <= src.size());
      }
      break;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
      const int channels = which <= 2 ? 3 : 4;
      std::vector<unsigned char> dst(NearLength(width, height, channels, jitter));
      unsigned char* d = dst.empty() ? nullptr : dst.data();
      bool ok = false;
      if (which == 1) ok = decode_yuv<NV21toRGB>(d, dst.size(), s, src.size(), width, height, 0);
      if (which == 2) ok = decode_yuv<NV21toBGR>(d, dst.size(), s, src.size(), width, height, 0);
      if (which == 3)
        ok = decode_yuv<NV21toRGBA>(d, dst.size(), s, src.size(), width, height, jitter);
      if (which == 4)
        ok = decode_yuv<NV21toBGRA>(d, dst.size(), s, src.size(), width, height, jitter);
      if (ok) {
        Check(width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0);
        Check(static_cast<size_t>(width) * height * 3 / 2 <= src.size());
        if (channels == 4) {
          for (size_t k = 3; k < static_cast<size_t>(width) * height * 4; k += 4)
            Check(dst[k] == jitter);
        }
      }
      break;
    }
    case 5: {
      // Luma and chroma split at a point chosen by the input.
      const size_t split = src.empty() ? 0 : (static_cast<size_t>(jitter) * 131) % src.size();
      std::vector<unsigned char> luma(src.begin(), src.begin() + split);
      std::vector<unsigned char> chroma(src.begin() + split, src.end());
      std::vector<int> argb(NearLength(width, height, 1, pick));
      const bool ok = ConvertYUV420SPToARGB8888(
          luma.empty() ? nullptr : luma.data(), luma.size(),
          chroma.empty() ? nullptr : chroma.data(), chroma.size(),
          argb.empty() ? nullptr : argb.data(), argb.size(), width, height);
      if (ok) {
        for (size_t k = 0; k < static_cast<size_t>(width) * height; ++k)
          Check((static_cast<uint32_t>(argb[k]) >> 24) == 0xFF);
      }
      break;
    }
    case 6: {
      std::vector<int> argb(NearLength(width / 2, height / 2, 1, jitter));
      const bool ok = ConvertYUV420SPToARGB8888HalfSize(
          s, src.size(), argb.empty() ? nullptr : argb.data(), argb.size(), width, height);
      if (ok) {
        for (size_t k = 0; k < static_cast<size_t>(width / 2) * (height / 2); ++k)
          Check((static_cast<uint32_t>(argb[k]) >> 24) == 0xFF);
      }
      // The digest of the bytes as an image of small sides and 1 to 4
      // channels: empty exactly when the sampling cannot run.
      const int rows = (height % 40 + 40) % 40;
      const int cols = (width % 40 + 40) % 40;
      const int channels = 1 + jitter % 4;
      if (static_cast<size_t>(rows) * cols * channels <= src.size() && rows > 0 && cols > 0) {
        const cv::Mat image(rows, cols, CV_8UC(channels), src.data());
        std::string digest;
        imgDigest(image, digest);
        Check(digest.size() == (rows >= 4 ? 32u : 0u));
        Check(checkDigest(image, digest) == (rows >= 4));
      }
      break;
    }
  }
  return 0;
}
