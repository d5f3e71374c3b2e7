// The facade's raw-buffer functions (detection, alignment, fine alignment,
// tracking, parsing, quality, head pose and action liveness) on arbitrary
// image sizes, image types, point counts and values and buffer lengths. The
// pools are empty (no model file is read here) and the cascade detector
// runs for type 0, so what is driven is every function's own checking and
// the geometry on the landmarks. Every length handed to a checked form is
// the true length of its buffer; a function must refuse what does not fit,
// never read or write outside a buffer, and write nothing when it refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz_input.hpp"
#include "face_detect_align.hpp"
#include "face_measures.hpp"
#include "face_models.hpp"
#include "utils/pixel_format.hpp"

namespace {

using vyzel::fuzz::Input;
using vyzel::fuzz::Near;

// rows x cols x per, or -1 for a size that is not positive or whose product
// is larger than any buffer here (so that it cannot overflow). 2^17
// pixels at most: under the fuzzer's instrumentation the cascade
// detector's feature planes cost microseconds a pixel, and a larger
// image's pyramid would take seconds.
long long Need(int rows, int cols, int per) {
  if (rows <= 0 || cols <= 0 || rows > (1 << 17) / cols) return -1;
  return static_cast<long long>(rows) * cols * per;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FaceTracker* tracker = create_instance();
  Input in(data, size);
  const int rows = in.side(96, 232);
  const int cols = in.side(96, 232);
  const std::uint8_t pick = in.byte();
  const int types[] = {kImageTypeRGBA, CV_8UC4, CV_8UC3, 0, -1};
  const int type = pick < 200 ? types[pick % 5] : static_cast<int>(pick) - 128;
  const int counts[] = {72, 15, 7, 24, 0, 6, 71, 73, -1};
  const std::uint8_t countPick = in.byte();
  const int count = countPick < 240 ? counts[countPick % 9] : static_cast<int>(in.int32());
  const int what = in.byte() % 8;
  const int method = static_cast<int>(in.byte() % 6) - 1;
  const std::uint8_t j1 = in.byte(), j2 = in.byte();

  // Every points buffer has room for the documented maximum.
  std::vector<int> pts(2 * static_cast<std::size_t>(vyzel::facade::kMaxLandmarks) + 2);
  for (int& v : pts) {
    const std::uint8_t b = in.byte();
    v = b < 240 ? static_cast<int>(b) * 2 - 40 : in.int32();
  }
  const std::vector<int> ptsBefore = pts;

  const long long need = Need(rows, cols, 4);
  std::vector<unsigned char> image(Near(need, j1));
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 31 + j2);
  const unsigned char* rgba = image.empty() ? nullptr : image.data();
  const std::size_t length = image.size();

  switch (what) {
    case 0: {
      int* faces = nullptr;
      int n = 4;
      FacePool<FaceDetectCNN> pool;
      const int r = detect(pool, 0, rgba, length, rows, cols, type, method, 30, &faces, &n, -1,
                           0.1f);
      if (r != 0) Check(faces == nullptr && n == 4);
      if (r == 0) Check(faces != nullptr && n >= 0);
      releaseface(&faces);
      break;
    }
    case 1: {
      int rect[4] = {pts[0], pts[1], pts[2] % 300, pts[3] % 360};
      int n = -9;
      float score = -9.f;
      std::vector<int> out(2 * static_cast<std::size_t>(vyzel::facade::kMaxLandmarks), -9);
      const int r = align(gface_align_box, 0, rgba, length, rows, cols, type, method, rect,
                          out.data(), &n, &score);
      if (r != 0) Check(n == -9 && score == -9.f && out[0] == -9);
      if (r == 0) Check(n >= 0 && n <= vyzel::facade::kMaxLandmarks);
      break;
    }
    case 2: {
      if (vyzel::facade::RawBytes(rows, cols, type) != length || rgba == nullptr) break;
      std::vector<unsigned char> copy(image);
      const int r = fineAlign(copy.data(), rows, cols, type, 0, pts.data(), count);
      if (r != 0) Check(pts == ptsBefore);
      Check(pts[2 * 72] == ptsBefore[2 * 72] && pts[2 * 72 + 1] == ptsBefore[2 * 72 + 1]);
      break;
    }
    case 3: {
      if (vyzel::facade::RawBytes(rows, cols, type) != length || rgba == nullptr) break;
      std::vector<unsigned char> copy(image);
      float score = -9.f;
      const int r = tracking(tracker, copy.data(), rows, cols, type, method, pts.data(), count,
                             &score);
      if (r != 0) Check(pts == ptsBefore && score == -9.f);
      break;
    }
    case 4: {
      const long long maskNeed = Need(rows, cols, 1);
      std::vector<unsigned char> mask(Near(maskNeed, j2), 7);
      const int r = parsing(rgba, length, rows, cols, type, 1 + method % 2, pts.data(), count,
                            mask.empty() ? nullptr : mask.data(), mask.size());
      Check(r != 0);  // the parsing pools are empty
      for (unsigned char m : mask) Check(m == 7);
      break;
    }
    case 5: {
      float blur = -9.f;
      int light = -9, n = -9;
      const std::size_t room = static_cast<std::size_t>(j2 % 9);
      std::vector<float> occlusion(room + 1, -9.f);
      const int r = imgQuality(gface_blur_box, gface_occlusion_box, 0, rgba, length, rows, cols,
                               type, pts.data(), count, &blur, &light, occlusion.data(), room, &n);
      if (r != 0) Check(blur == -9.f && light == -9 && n == -9);
      if (r == 0) Check(n == 0 && light >= -1 && light <= 255 && blur == -9.f);
      break;
    }
    case 6: {
      float angles[4] = {-9.f, -9.f, -9.f, -9.f};
      const int r = headPoseEstimation(pts.data(), count, angles);
      Check(angles[3] == -9.f);
      if (r != 0) Check(angles[0] == -9.f);
      break;
    }
    default: {
      int state[12];
      for (int& s : state) s = -9;
      const std::size_t room = j1 % 2 ? 11 : static_cast<std::size_t>(j1 % 12);
      const int r = livenessDetection(tracker_object(tracker)->action_liveness, 0, rgba, length,
                                      rows, cols, type, pts.data(), count, method, state, room);
      Check(state[11] == -9);
      if (r != 0) Check(state[0] == -9);
      break;
    }
  }
  return 0;
}
