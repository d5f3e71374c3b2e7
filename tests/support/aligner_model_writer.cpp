/*
 * Builds aligner model records in memory, turns them into little-endian bytes in either of two
 * layouts, and can place such bytes in a temporary file. ZeroModel sizes the tables; the bias and
 * random builders start from it and overwrite entries in place. The writers take the header from
 * the record's counts but loop over the tables' actual sizes, so the two may disagree.
 */
#include "support/aligner_model_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vyzel {
namespace test {

namespace {

void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutI32(std::string& out, int32_t v) {
  uint32_t u;
  // Copies the bit pattern, so a negative count survives: -1 is written as FF FF FF FF.
  std::memcpy(&u, &v, sizeof u);
  PutU32(out, u);
}

void PutF32(std::string& out, float v) {
  uint32_t u;
  // The float's bits go out unchanged; 1.0f is 0x3F800000 and is written as 00 00 80 3F.
  std::memcpy(&u, &v, sizeof u);
  PutU32(out, u);
}

void PutHeader(std::string& out, const AlignerModelData& m) {
  PutI32(out, m.stages);
  PutI32(out, m.points);
  PutI32(out, m.pairs);
}

void PutPairs(std::string& out, const AlignerModelData& m, size_t stage) {
  const std::vector<uint16_t>& idx = m.indices[stage];
  const std::vector<float>& w = m.weights[stage];
  // The shorter table sets the count, so tables of unequal length never cause a read past the end.
  const size_t n = std::min(idx.size(), w.size());
  for (size_t k = 0; k < n; ++k) {
    PutU16(out, idx[k]);
    PutF32(out, w[k]);
  }
}

// mt19937 output is fixed by the standard; the distributions are not, so
// values are formed from the raw words.
float Uniform(std::mt19937& rng, float scale) {
  const double u = static_cast<double>(rng()) / 4294967296.0;  // [0, 1)
  // Maps [0, 1) onto a range centred on zero: the raw word 2^31 gives u = 0.5 and the value 0.
  return static_cast<float>((2.0 * u - 1.0) * scale);
}

}  // namespace

// Rows are `pairs` wide, so with 4 pairs, row 2, column 3 is element 11. Nothing is
// bounds-checked: the tables must already be sized for the current `pairs`.
uint16_t& AlignerModelData::index(int stage, int row, int column) {
  return indices[static_cast<size_t>(stage)][static_cast<size_t>(row) * pairs + column];
}

float& AlignerModelData::weight(int stage, int row, int column) {
  return weights[static_cast<size_t>(stage)][static_cast<size_t>(row) * pairs + column];
}

std::string WriteSdmModel(const AlignerModelData& m) {
  std::string out;
  PutHeader(out, m);
  for (float v : m.mean) PutF32(out, v);
  // Takes the longest table, so a stage that has only a mask is still written; its pairs need both
  // indices and weights.
  const size_t stages = std::max({m.masks.size(), m.indices.size(), m.weights.size()});
  for (size_t s = 0; s < stages; ++s) {
    if (s < m.masks.size()) {
      for (uint16_t v : m.masks[s]) PutU16(out, v);
    }
    if (s < m.indices.size() && s < m.weights.size()) PutPairs(out, m, s);
  }
  return out;
}

std::string WriteInterleavedModel(const AlignerModelData& m) {
  std::string out;
  PutHeader(out, m);
  // Derived from the mean itself, not from `points`. A mean of x0, x1, y0, y1 goes out as x0, y0,
  // x1, y1, and an odd last value is dropped.
  const size_t n = m.mean.size() / 2;
  for (size_t k = 0; k < n; ++k) {
    PutF32(out, m.mean[k]);
    PutF32(out, m.mean[n + k]);
  }
  const size_t stages = std::min(m.indices.size(), m.weights.size());
  for (size_t s = 0; s < stages; ++s) PutPairs(out, m, s);
  return out;
}

// An index and weight pair takes 6 bytes, and 2N rows of D pairs make 12ND. For S = 1, N = 2, D =
// 3 this is 12 + 16 + (4 + 72) = 104; the interleaved layout has no mask and gives 100.
uint64_t SdmFileSize(int64_t stages, int64_t points, int64_t pairs) {
  return static_cast<uint64_t>(12 + 8 * points + stages * (2 * points + 12 * points * pairs));
}

uint64_t InterleavedFileSize(int64_t stages, int64_t points, int64_t pairs) {
  return static_cast<uint64_t>(12 + 8 * points + 12 * stages * points * pairs);
}

AlignerModelData ZeroModel(int stages, const std::vector<float>& mean, int pairs) {
  AlignerModelData m;
  m.stages = stages;
  m.points = static_cast<int32_t>(mean.size() / 2);
  m.pairs = pairs;
  m.mean = mean;
  const int n = m.points;
  const int features = 128 * n;
  // A single column is the bias alone, and the test avoids dividing by zero. With 2 points and 5
  // pairs, features is 256 and step is 255 / 4 = 63, so a row reads 0, 63, 126, 189, 256.
  const int step = pairs > 1 ? std::max(1, (features - 1) / (pairs - 1)) : 1;
  for (int s = 0; s < stages; ++s) {
    m.masks.emplace_back(static_cast<size_t>(n), uint16_t{1});
    std::vector<uint16_t> idx(static_cast<size_t>(2 * n) * pairs);
    for (int j = 0; j < 2 * n; ++j) {
      for (int k = 0; k < pairs; ++k) {
        // Indices are 16 bits wide, so 128N fits only up to 511 points.
        idx[static_cast<size_t>(j) * pairs + k] =
            static_cast<uint16_t>(k == pairs - 1 ? features : k * step);
      }
    }
    m.indices.push_back(idx);
    m.weights.emplace_back(static_cast<size_t>(2 * n) * pairs, 0.0f);
  }
  return m;
}

AlignerModelData BiasModel(const std::vector<float>& mean,
                           const std::vector<std::vector<float>>& biases, int pairs) {
  AlignerModelData m = ZeroModel(static_cast<int>(biases.size()), mean, pairs);
  for (size_t s = 0; s < biases.size(); ++s) {
    // A short bias row leaves the remaining coordinates at 0, and surplus values are ignored.
    for (int j = 0; j < 2 * m.points && j < static_cast<int>(biases[s].size()); ++j) {
      m.weight(static_cast<int>(s), j, pairs - 1) = biases[s][static_cast<size_t>(j)];
    }
  }
  return m;
}

AlignerModelData RandomModel(int stages, const std::vector<float>& mean, int pairs, uint32_t seed,
                             float scale) {
  AlignerModelData m = ZeroModel(stages, mean, pairs);
  std::mt19937 rng(seed);
  const int features = 128 * m.points;
  std::vector<int> pool(static_cast<size_t>(features));
  for (int s = 0; s < stages; ++s) {
    for (int j = 0; j < 2 * m.points; ++j) {
      // A random subset of the features, in ascending order.
      for (int f = 0; f < features; ++f) pool[static_cast<size_t>(f)] = f;
      // No more distinct features can be drawn than exist; columns between `take` and the bias
      // keep ZeroModel's index and zero weight.
      const int take = std::min(pairs - 1, features);
      for (int k = 0; k < take; ++k) {
        // Partial Fisher-Yates shuffle: each step picks from the entries not yet taken, so the
        // first `take` entries are distinct. The order of the rng calls fixes the model for a
        // seed, so reordering them changes the output.
        const int pick = k + static_cast<int>(rng() % static_cast<uint32_t>(features - k));
        std::swap(pool[static_cast<size_t>(k)], pool[static_cast<size_t>(pick)]);
      }
      std::sort(pool.begin(), pool.begin() + take);
      for (int k = 0; k < take; ++k) {
        m.index(s, j, k) = static_cast<uint16_t>(pool[static_cast<size_t>(k)]);
        m.weight(s, j, k) = Uniform(rng, scale);
      }
      m.weight(s, j, pairs - 1) = Uniform(rng, scale);
    }
  }
  return m;
}

ScopedModelFile::ScopedModelFile(const std::string& bytes) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                        "/vyzel_aligner_model_XXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  // path_ stays empty and ok_ false, so the destructor removes nothing.
  if (fd < 0) return;
  path_ = name.data();
  size_t written = 0;
  // write may accept only part of the data, so the loop goes on from where it stopped. An error
  // leaves `written` short, which makes ok_ false.
  while (written < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (w <= 0) break;
    written += static_cast<size_t>(w);
  }
  // close comes first in the condition, so the descriptor is released even after a short write.
  ok_ = ::close(fd) == 0 && written == bytes.size();
}

ScopedModelFile::~ScopedModelFile() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace test
}  // namespace vyzel
