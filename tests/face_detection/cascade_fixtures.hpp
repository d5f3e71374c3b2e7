// Shared pieces of the cascade detector tests: image records over OpenCV
// images, the bright-block image, model tables built from the test models,
// and an allocator that fails on demand.
#ifndef VYZEL_TESTS_FACE_DETECTION_CASCADE_FIXTURES_HPP_
#define VYZEL_TESTS_FACE_DETECTION_CASCADE_FIXTURES_HPP_

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "fd_detect.hpp"
#include "fd_memory.hpp"
#include "fd_model.hpp"
#include "support/cascade_model_writer.hpp"

namespace cascade_test {

constexpr int kDark = 20;
constexpr int kBright = 220;

inline SRCIMG RecordOf(const cv::Mat& image, bool rgb = false, bool flip = false) {
  SRCIMG s = {};
  s.width = image.cols;
  s.height = image.rows;
  s.step = static_cast<int32_t>(image.step[0]);
  s.channels = static_cast<uint8_t>(image.channels());
  s.pixels = image.data;
  s.flip = flip ? 1 : 0;
  s.rgb = rgb ? 1 : 0;
  return s;
}

// A dark image with bright blocks (x, y, width, height).
inline cv::Mat BlockImage(int rows, int cols, const std::vector<cv::Rect>& blocks) {
  cv::Mat image(rows, cols, CV_8UC3, cv::Scalar::all(kDark));
  for (const cv::Rect& r : blocks) image(r).setTo(cv::Scalar::all(kBright));
  return image;
}

struct TableDeleter {
  void operator()(FDModelTable* t) const { fdModelTableRelease(&t); }
};
using TablePtr = std::unique_ptr<FDModelTable, TableDeleter>;

inline TablePtr TableOf(const std::vector<vyzel::test::CascadeModel>& models) {
  const std::vector<uint8_t> bytes = vyzel::test::WriteCascadeModels(models);
  FDModelTable* table = nullptr;
  FDModelFault fault = {0, nullptr};
  const int rc = fdModelTableParse(bytes.data(), bytes.size(), &table, &fault);
  EXPECT_EQ(rc, FD_OK) << (fault.what ? fault.what : "") << " at " << fault.offset;
  return TablePtr(table);
}

struct ResultDeleter {
  void operator()(FDResult* r) const { FreeDetectResult(&r); }
};
using ResultPtr = std::unique_ptr<FDResult, ResultDeleter>;

// Fails the allocation with the given index (0 = the first one made after
// the scope starts) and every one after it when `sticky`.
class FailingAllocations {
 public:
  explicit FailingAllocations(long failAt, bool sticky = false) {
    fail_at() = failAt;
    sticky_() = sticky;
    made() = 0;
    fdSetAllocator(&Alloc, &Realloc);
  }
  ~FailingAllocations() { fdSetAllocator(nullptr, nullptr); }
  static long& made() {
    static long n = 0;
    return n;
  }

 private:
  static long& fail_at() {
    static long n = -1;
    return n;
  }
  static bool& sticky_() {
    static bool s = false;
    return s;
  }
  static bool Fails() {
    const long k = made()++;
    return k == fail_at() || (sticky_() && k > fail_at());
  }
  static void* Alloc(size_t size) { return Fails() ? nullptr : std::calloc(1, size); }
  static void* Realloc(void* p, size_t size) { return Fails() ? nullptr : std::realloc(p, size); }
};

}  // namespace cascade_test

#endif  // VYZEL_TESTS_FACE_DETECTION_CASCADE_FIXTURES_HPP_
