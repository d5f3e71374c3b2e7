/*
 * Turns a little-endian regression model file, or the same bytes in memory, into Tables: a mean
 * shape plus, per stage, matrices of feature indices and weights. ReadFile checks the header
 * against the file's size before it allocates the body, then hands the whole buffer to Parse,
 * which checks the header again and decodes. ExpectedFileSize ties the three header counts to one
 * exact length, and the unchecked pointer reads of the decoder depend on that match. Failures come
 * back as a LoadStatus, and the caller's Tables are assigned only as the last step of a successful
 * parse.
 */
#include "regression_model.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "aligner_checks.hpp"

namespace regression_model {

namespace {

// Little-endian reads, whatever the host's byte order.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift: p[3] << 24 in plain int would overflow for byte values
// from 128 up.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Copying the bits keeps the sign: four FF bytes give -1, which the lower bounds in CheckHeader
// then reject.
int32_t I32(const uint8_t* p) {
  const uint32_t u = U32(p);
  int32_t v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

float F32(const uint8_t* p) {
  const uint32_t u = U32(p);
  float v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// Only keeps the arithmetic of ExpectedFileSize inside 64 bits. The limit on real files is
// kMaxFileBytes, applied in CheckHeader.
constexpr uint64_t kMaxFileSize = uint64_t{1} << 62;
// Must agree with the factor 12 in ExpectedFileSize, which is 6 bytes for each pair in both the x
// row and the y row of a point.
constexpr size_t kPairBytes = 6;  // uint16 index + float32 weight

bool Supported(const Requirements& req, int points) {
  return std::find(req.pointCounts.begin(), req.pointCounts.end(), points) !=
         req.pointCounts.end();
}

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The size of a regular file, or -1: a directory or a device opens too and
// reports no meaningful size.
int64_t RegularFileSize(std::FILE* f) {
  struct stat st;
  // st is read only once fstat has succeeded, since a failed call leaves it unset.
  if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

// Returns string literals, so the pointer stays valid and must not be freed. The switch has no
// default; a value outside the enumerators falls through to the last line.
const char* Describe(LoadStatus status) {
  switch (status) {
    case LoadStatus::kOk:
      return "loaded";
    case LoadStatus::kCannotOpen:
      return "cannot open the file as a regular file";
    case LoadStatus::kTruncated:
      return "shorter than its header";
    case LoadStatus::kBadStageCount:
      return "stage count outside 1 .. 32";
    case LoadStatus::kUnsupportedPointCount:
      return "unsupported landmark count";
    case LoadStatus::kBadPairCount:
      return "pair count out of range";
    case LoadStatus::kSizeMismatch:
      return "length does not match the stage, landmark and pair counts";
    case LoadStatus::kIndexOutOfRange:
      return "feature index beyond the descriptor row";
    case LoadStatus::kBadMeanShape:
      return "mean shape not finite or all its points at one place";
    case LoadStatus::kBadWeight:
      return "weight not finite";
    case LoadStatus::kUnsupportedPart:
      return "unsupported face part";
    case LoadStatus::kTooLarge:
      return "larger than any aligner needs (128 MiB)";
    case LoadStatus::kOutOfMemory:
      return "out of memory for the tables";
  }
  return "unknown status";
}

// Computes the exact byte length for the given counts, or 0 when they are negative or too large.
// For kSdm with 5 stages, 7 points and 100 pairs, a stage takes 12 * 7 * 100 + 2 * 7 = 8414 bytes,
// so the result is kHeaderBytes + 56 + 42070. Callers must treat 0 as a refusal, not as a length.
uint64_t ExpectedFileSize(FileLayout layout, int64_t stages, int64_t points, int64_t pairs) {
  if (stages < 0 || points < 0 || pairs < 0 || points > (int64_t{1} << 20) ||
      pairs > (int64_t{1} << 24)) {
    return 0;
  }
  const uint64_t n = static_cast<uint64_t>(points);
  const uint64_t d = static_cast<uint64_t>(pairs);
  // At most 2^20 * 2^24 * 12 < 2^48 per stage: no overflow below.
  const uint64_t perStage = 12 * n * d + (layout == FileLayout::kSdm ? 2 * n : 0);
  const uint64_t head = kHeaderBytes + 8 * n;
  const uint64_t s = static_cast<uint64_t>(stages);
  // Dividing the limit avoids forming a product that could itself overflow. perStage is 0 when
  // there are no points, hence the test before the division.
  if (perStage != 0 && s > (kMaxFileSize - head) / perStage) return 0;
  return head + s * perStage;
}

// headerLength is the number of bytes at hand and fileLength the size of the whole model; ReadFile
// has just the header at this point, while ParseChecked passes its full length for both. The
// counts are tested in order because each later bound is computed from the earlier ones.
LoadStatus CheckHeader(const uint8_t* header, size_t headerLength, uint64_t fileLength,
                       FileLayout layout, const Requirements& req) {
  if (header == nullptr || headerLength < kHeaderBytes || fileLength < kHeaderBytes) {
    return LoadStatus::kTruncated;
  }
  const int32_t stages = I32(header);
  const int32_t points = I32(header + 4);
  const int32_t pairs = I32(header + 8);
  if (stages < 1 || stages > kMaxStages) return LoadStatus::kBadStageCount;
  if (points < 1 || !Supported(req, points)) return LoadStatus::kUnsupportedPointCount;
  // One weight for each feature of the descriptor row, plus the bias entry that closes each weight
  // row.
  const int64_t maxPairs = int64_t{kDescriptorLength} * points + 1;
  // A req.pairs of 0 accepts any count in range; another value demands exactly that count.
  if (pairs < 1 || pairs > maxPairs || (req.pairs != 0 && pairs != req.pairs)) {
    return LoadStatus::kBadPairCount;
  }
  const uint64_t expected = ExpectedFileSize(layout, stages, points, pairs);
  if (expected == 0 || expected > kMaxFileBytes) return LoadStatus::kTooLarge;
  // Equality, not a minimum: extra bytes at the end are refused as well as missing ones.
  if (expected != fileLength) return LoadStatus::kSizeMismatch;
  return LoadStatus::kOk;
}

namespace {

// Decodes into a local Tables and moves it to out at the end, so an error halfway through the
// stages leaves out as it was.
LoadStatus ParseChecked(const void* data, size_t length, FileLayout layout,
                        const Requirements& req, Tables& out) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr) return LoadStatus::kTruncated;
  const LoadStatus header = CheckHeader(bytes, length, length, layout, req);
  if (header != LoadStatus::kOk) return header;

  Tables t;
  t.stages = I32(bytes);
  t.points = I32(bytes + 4);
  t.pairs = I32(bytes + 8);
  const int n = t.points;
  const int rows = 2 * n;
  const int d = t.pairs;
  const int featureCount = kDescriptorLength * n;
  // Every read below stays inside the length that CheckHeader matched.
  const uint8_t* p = bytes + kHeaderBytes;

  t.meanShape = ShapeVec(rows, 1, 0.0f);
  // Both layouts end up as n x values followed by n y values. kSdm is stored that way already, the
  // other layout as x, y pairs. With n = 7, the y of point 2 is read at byte 4 * (7 + 2) = 36 for
  // kSdm and at 8 * 2 + 4 = 20 otherwise.
  for (int k = 0; k < n; ++k) {
    if (layout == FileLayout::kSdm) {
      t.meanShape(k, 0) = F32(p + 4 * k);
      t.meanShape(n + k, 0) = F32(p + 4 * (n + k));
    } else {
      t.meanShape(k, 0) = F32(p + 8 * k);
      t.meanShape(n + k, 0) = F32(p + 8 * k + 4);
    }
  }
  p += 8 * static_cast<size_t>(n);
  // Finite, and not all at one place: a single-point mean shape gives every
  // fit onto it a zero scale.
  if (!aligner_detail::UsableShape(t.meanShape, n)) return LoadStatus::kBadMeanShape;

  t.weights.reserve(static_cast<size_t>(t.stages));
  t.indices.reserve(static_cast<size_t>(t.stages));
  if (layout == FileLayout::kSdm) t.masks.reserve(static_cast<size_t>(t.stages));
  for (int s = 0; s < t.stages; ++s) {
    if (layout == FileLayout::kSdm) {
      // Declared inside the loop because copying a matrix shares its data: one matrix reused
      // across stages would leave the vector's entries all showing the last stage.
      mcv::Mat_<uint16_t> mask(1, n);
      for (int k = 0; k < n; ++k) mask(0, k) = U16(p + 2 * k);
      p += 2 * static_cast<size_t>(n);
      t.masks.push_back(mask);
    }
    mcv::Mat_<float> weights(rows, d);
    mcv::Mat_<uint16_t> indices(rows, d);
    for (int j = 0; j < rows; ++j) {
      float* w = weights[j];
      uint16_t* idx = indices[j];
      for (int k = 0; k < d; ++k, p += kPairBytes) {
        idx[k] = U16(p);
        w[k] = F32(p + 2);
        // The last pair of a row is the bias. The stage loops use its weight but never look up its
        // index, so that index is not checked. The others are used later without a bounds test,
        // which makes this the place that keeps those reads inside the descriptor row.
        if (k < d - 1 && idx[k] >= featureCount) return LoadStatus::kIndexOutOfRange;
        if (!std::isfinite(w[k])) return LoadStatus::kBadWeight;
      }
    }
    t.weights.push_back(weights);
    t.indices.push_back(indices);
  }
  out = std::move(t);
  return LoadStatus::kOk;
}

}  // namespace

LoadStatus Parse(const void* data, size_t length, FileLayout layout, const Requirements& req,
                 Tables& out) {
  // The header bounds what is allocated, but memory may still run out; the
  // image library reports that with its own exception type.
  try {
    return ParseChecked(data, length, layout, req, out);
  } catch (const std::bad_alloc&) {
    return LoadStatus::kOutOfMemory;
  } catch (const mcv::Exception&) {
    return LoadStatus::kOutOfMemory;
  }
}

LoadStatus ReadFile(const std::string& path, FileLayout layout, const Requirements& req,
                    Tables& out) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return LoadStatus::kCannotOpen;
  const int64_t size = RegularFileSize(f.get());
  if (size < 0) return LoadStatus::kCannotOpen;
  uint8_t header[kHeaderBytes];
  // A short read is not handled here: CheckHeader receives the count and answers kTruncated before
  // it looks at the header bytes.
  const size_t got = std::fread(header, 1, kHeaderBytes, f.get());
  const LoadStatus checked =
      CheckHeader(header, got, static_cast<uint64_t>(size), layout, req);
  if (checked != LoadStatus::kOk) return checked;
  // Matters where size_t is narrower than 64 bits, since the cast below would then drop high bits.
  if (static_cast<uint64_t>(size) > SIZE_MAX) return LoadStatus::kSizeMismatch;
  const size_t length = static_cast<size_t>(size);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length]);
  if (!buffer) return LoadStatus::kOutOfMemory;
  // The stream already stands past the header, so those bytes are copied and only the rest is
  // read.
  std::memcpy(buffer.get(), header, kHeaderBytes);
  const size_t rest = length - kHeaderBytes;
  // A file that shrank since its size was taken reads short; one that grew
  // is caught by reading one byte more than expected.
  if (std::fread(buffer.get() + kHeaderBytes, 1, rest, f.get()) != rest ||
      std::fgetc(f.get()) != EOF) {
    return LoadStatus::kSizeMismatch;
  }
  return Parse(buffer.get(), length, layout, req, out);
}

}  // namespace regression_model
