// Drives the cascade detector with arbitrary image records and options.
// The input chooses the option fields (raw int32), the image's sizes (small
// ones, or the limits and beyond), its row step relative to 3 x width, the
// channel count, flip and colour-order bytes, a null pixel pointer, which
// models run (the stock tables, the bright-block test model, or the rest of
// the input read as a model file) and the pixels. Memory for one input is
// capped, so some inputs meet failed allocations. Beyond memory safety: a
// refused image or a failure leaves the caller's result pointer alone, and
// every returned face lies inside the source.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fd_detect.hpp"
#include "fd_model.hpp"
#include "support/cascade_model_writer.hpp"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_cascade_detect: %s\n", what);
    std::abort();
  }
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t int32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(byte()) << (8 * k);
    return static_cast<int32_t>(v);
  }
  const uint8_t* rest(size_t* n) const {
    *n = size_ - at_;
    return data_ + at_;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

int32_t Side(Input& in) {
  const uint8_t pick = in.byte();
  static const int32_t extremes[] = {-1, 0, 1, 31, 32, 33, 50000, 50001, INT32_MAX, INT32_MIN};
  if (pick & 0x80) return extremes[pick % (sizeof extremes / sizeof extremes[0])];
  return 16 + pick % 112;
}

constexpr size_t kBudget = size_t{96} << 20;
size_t g_used = 0;

void* CappedAlloc(size_t size) {
  if (size > kBudget - g_used) return nullptr;
  g_used += size;
  return std::calloc(1, size);
}
void* CappedRealloc(void* p, size_t size) {
  if (size > kBudget - g_used) return nullptr;
  g_used += size;
  return std::realloc(p, size);
}

const FDModelTable* BrightBlockTable() {
  static FDModelTable* table = [] {
    const std::vector<uint8_t> bytes = vyzel::test::WriteCascadeModels({vyzel::test::BrightSquareModel()});
    FDModelTable* t = nullptr;
    Require(fdModelTableParse(bytes.data(), bytes.size(), &t, nullptr) == FD_OK, "test model refused");
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  FDOption option;
  option.searchMode = in.int32();
  option.scanMode = in.int32();
  option.minFaceSize = in.int32();
  option.viewMask = in.int32();
  option.level = in.int32();
  // Small minimum faces on big images take long; most inputs keep them.
  if ((in.byte() & 3) != 0) option.minFaceSize = 20 + (option.minFaceSize & 63);

  SRCIMG src = {};
  src.width = Side(in);
  src.height = Side(in);
  const int8_t stepDelta = static_cast<int8_t>(in.byte());
  src.step = static_cast<int32_t>(
      static_cast<int64_t>(src.width) * 3 + stepDelta > INT32_MAX ? INT32_MAX
      : static_cast<int64_t>(src.width) * 3 + stepDelta < INT32_MIN ? INT32_MIN
                                                                     : int64_t{src.width} * 3 + stepDelta);
  src.channels = in.byte() % 5;
  src.flip = in.byte() & 1;
  src.rgb = in.byte() & 1;
  const bool nullPixels = (in.byte() & 15) == 0;
  const int models = in.byte() % 3;

  // Pixels for every byte the record claims, when that is a sane amount;
  // otherwise the record must be refused before a pixel is read, so a
  // one-byte buffer stands in.
  const int64_t bytes = int64_t{src.height} * src.step;
  const bool backed = src.width > 0 && src.height > 0 && src.step > 0 && bytes <= (int64_t{5} << 20);
  // Under the fuzzer's instrumentation the feature planes cost microseconds
  // a pixel, and a pyramid sums to about four times its base: larger images
  // are searched for faces large enough that the detector's shrunk image
  // has at most 2^16 pixels, which keeps one input within a second or two.
  // (5 MB still holds the widest image at its least height.)
  const int64_t area = int64_t{src.width} * src.height;
  if (backed && area > (int64_t{1} << 16)) {
    const int32_t face = static_cast<int32_t>(std::ceil(20.0 * std::sqrt(static_cast<double>(area) / 65536.0)));
    if (option.minFaceSize < face) option.minFaceSize = face;
  }
  std::vector<uint8_t> pixels(backed ? static_cast<size_t>(bytes) : 1);
  size_t restSize = 0;
  const uint8_t* rest = in.rest(&restSize);
  for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = restSize ? rest[k % restSize] : static_cast<uint8_t>(k * 37);
  src.pixels = nullPixels ? nullptr : pixels.data();
  const bool acceptable = src.pixels != nullptr && src.channels == 3 && src.width >= 32 && src.width <= 50000 &&
                          src.height >= 32 && src.height <= 50000 && int64_t{src.step} >= 3 * int64_t{src.width};
  if (acceptable && !backed) return 0;  // would need more pixels than we give

  FDModelTable* parsed = nullptr;
  const FDModelTable* table = nullptr;
  if (models == 1) table = BrightBlockTable();
  if (models == 2 && fdModelTableParse(rest, restSize, &parsed, nullptr) == FD_OK) table = parsed;
  // An input-made model may accept every window and run every entry of a
  // long second layer at each, so such models run on small images only.
  if (parsed != nullptr && int64_t{src.width} * src.height > 160 * 160) {
    fdModelTableRelease(&parsed);
    return 0;
  }

  g_used = 0;
  fdSetAllocator(&CappedAlloc, &CappedRealloc);
  FDResult* const sentinel = reinterpret_cast<FDResult*>(0x40);
  FDResult* result = sentinel;
  const int rc = FaceDetectWithModels(&src, &option, table, &result);
  fdSetAllocator(nullptr, nullptr);

  if (!acceptable) Require(rc != 0, "a refused image was accepted");
  if (rc != 0) {
    Require(result == sentinel, "a failure wrote the result pointer");
  } else {
    Require(result != sentinel && result != nullptr, "no result");
    Require(result->count >= 0 && (result->count == 0) == (result->faces == nullptr), "bad count");
    for (int32_t k = 0; k < result->count; ++k) {
      const int32_t* p = result->faces[k].points;
      Require(p[0] == p[2] && p[4] == p[6] && p[1] == p[7] && p[3] == p[5], "not a box");
      Require(0 <= p[0] && p[0] <= p[4] && p[4] < src.width, "x outside the image");
      Require(0 <= p[1] && p[1] <= p[3] && p[3] < src.height, "y outside the image");
    }
    FreeDetectResult(&result);
    Require(result == nullptr, "free left the pointer");
  }
  fdModelTableRelease(&parsed);
  return 0;
}
