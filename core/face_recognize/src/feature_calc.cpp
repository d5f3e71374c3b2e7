#include "feature_calc.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "utils/logging.hpp"

SafeFeatureDistance g_feature_distance;

FaceScoreMap g_score_map_id_photo;
FaceScoreMap g_score_map_live;
FaceScoreMap g_score_map_nir;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Features up to this size (the largest a recognition model may hand out)
// are unscrambled on the stack, so a comparison allocates nothing.
constexpr std::size_t kStackFeatureFloats = 512;

}  // namespace

namespace {

// The byte each position is XORed with; it repeats every 256 bytes.
struct ScrambleKey {
  unsigned char bytes[256];
  constexpr ScrambleKey() : bytes() {
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i ^ kFeatureScrambleMask);
  }
};
constexpr ScrambleKey kScrambleKey;

}  // namespace

void ScrambleFeatureBytes(const void* in, std::size_t length, void* out) {
  const auto* src = static_cast<const unsigned char*>(in);
  auto* dst = static_cast<unsigned char*>(out);
  // Whole 256-byte periods against the key table, which vectorises.
  for (std::size_t start = 0; start < length; start += 256) {
    const std::size_t n = length - start < 256 ? length - start : 256;
    for (std::size_t j = 0; j < n; ++j) {
      dst[start + j] = static_cast<unsigned char>(src[start + j] ^ kScrambleKey.bytes[j]);
    }
  }
}

void DecipherFeature::decrypt(const char* data, unsigned long length, std::string& out) const {
  out.assign(length, '\0');
  if (data != nullptr) ScrambleFeatureBytes(data, length, &out[0]);
}

float FeatureDistance::get_consine_distance(const float* a, const float* b,
                                            unsigned long count) const {
  if (a == nullptr || b == nullptr) return kNaN;
  // Each sum runs in index order over single-precision products; the three
  // are independent, so one pass gives the same sums as three.
  double dot = 0, na = 0, nb = 0;
  for (unsigned long i = 0; i < count; ++i) {
    const float x = a[i];
    const float y = b[i];
    dot += static_cast<double>(x * y);
    na += static_cast<double>(x * x);
    nb += static_cast<double>(y * y);
  }
  return static_cast<float>((dot / std::sqrt(na)) / std::sqrt(nb));
}

float FeatureDistance::get_consine_distance(const char* a, const char* b,
                                            unsigned long byteLength) const {
  if (a == nullptr || b == nullptr || byteLength % sizeof(float) != 0) return kNaN;
  const unsigned long count = byteLength / sizeof(float);
  double dot = 0, na = 0, nb = 0;
  for (unsigned long i = 0; i < count; ++i) {
    float x, y;
    std::memcpy(&x, a + i * sizeof(float), sizeof(float));
    std::memcpy(&y, b + i * sizeof(float), sizeof(float));
    dot += static_cast<double>(x * y);
    na += static_cast<double>(x * x);
    nb += static_cast<double>(y * y);
  }
  return static_cast<float>((dot / std::sqrt(na)) / std::sqrt(nb));
}

float SafeFeatureDistance::get_consine_distance(const char* a, const char* b,
                                                unsigned long byteLength) const {
  if (!scramble) return distance.get_consine_distance(a, b, byteLength);
  if (a == nullptr || b == nullptr || byteLength % sizeof(float) != 0) return kNaN;
  const std::size_t count = byteLength / sizeof(float);
  // The plain copies are float storage filled byte by byte, so the float
  // form reads them aligned.
  std::array<float, kStackFeatureFloats> stack_a, stack_b;
  std::vector<float> heap_a, heap_b;
  float* plain_a = stack_a.data();
  float* plain_b = stack_b.data();
  if (count > kStackFeatureFloats) {
    heap_a.resize(count);
    heap_b.resize(count);
    plain_a = heap_a.data();
    plain_b = heap_b.data();
  }
  ScrambleFeatureBytes(a, byteLength, plain_a);
  ScrambleFeatureBytes(b, byteLength, plain_b);
  return distance.get_consine_distance(plain_a, plain_b, count);
}

// ---------------------------------------------------------------------------
// Score-map text.

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White-space separated tokens of a bounded text.
class Tokens {
 public:
  Tokens(const char* text, std::size_t length) : text_(text), length_(text ? length : 0) {}

  // The next token, or false at the end of the text.
  bool Next(const char** token, std::size_t* size, std::size_t* offset) {
    while (pos_ < length_ && IsSpace(text_[pos_])) ++pos_;
    if (pos_ == length_) return false;
    const std::size_t start = pos_;
    while (pos_ < length_ && !IsSpace(text_[pos_])) ++pos_;
    *token = text_ + start;
    *size = pos_ - start;
    *offset = start;
    return true;
  }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return length_ - pos_; }

 private:
  const char* text_;
  std::size_t length_;
  std::size_t pos_ = 0;
};

// A leading '+' is accepted as formatted input accepts it; the charconv
// functions only take a '-'.
bool StripPlus(const char** token, std::size_t* size) {
  if (*size > 0 && **token == '+') {
    ++*token;
    --*size;
    if (*size == 0 || **token == '-' || **token == '+') return false;
  }
  return true;
}

bool WholeInt(const char* token, std::size_t size, long long* value) {
  if (!StripPlus(&token, &size)) return false;
  const std::from_chars_result r = std::from_chars(token, token + size, *value);
  return r.ec == std::errc() && r.ptr == token + size;
}

bool WholeReal(const char* token, std::size_t size, float* value) {
  if (!StripPlus(&token, &size)) return false;
  const std::from_chars_result r = std::from_chars(token, token + size, *value);
  return r.ec == std::errc() && r.ptr == token + size;
}

class ScoreMapParser {
 public:
  ScoreMapParser(const char* text, std::size_t length) : tokens_(text, length), length_(length) {}

  bool Parse(ScoreMapTable* table) {
    long long rows = 0, cols = 0;
    if (!Count("row count", 1, &rows) || !Count("column count", 2, &cols)) return false;
    // Every number takes at least one character and one separator, so the
    // counts are held against the text before anything is sized by them.
    const std::uint64_t numbers = static_cast<std::uint64_t>(rows + 1) *
                                  static_cast<std::uint64_t>(cols);
    if (numbers > (static_cast<std::uint64_t>(tokens_.left()) + 1) / 2) {
      return Fail(std::to_string(rows) + " x " + std::to_string(cols) +
                      " breakpoints and their scores cannot fit in the " +
                      std::to_string(tokens_.left()) + " bytes left",
                  tokens_.pos());
    }
    ScoreMapTable t;
    t.rows = static_cast<int>(rows);
    t.cols = static_cast<int>(cols);
    t.breakpoints.reserve(static_cast<std::size_t>(rows * cols));
    t.scores.reserve(static_cast<std::size_t>(cols));
    for (int r = 0; r < t.rows; ++r) {
      for (int i = 0; i < t.cols; ++i) {
        const std::string what =
            "breakpoint (" + std::to_string(r) + ", " + std::to_string(i) + ")";
        float v = 0;
        std::size_t offset = 0;
        if (!Real(what, &v, &offset)) return false;
        if (i > 0 && !(v > t.breakpoints.back())) {
          return Fail(what + " does not rise above the one before it", offset);
        }
        t.breakpoints.push_back(v);
      }
    }
    for (int i = 0; i < t.cols; ++i) {
      float v = 0;
      std::size_t offset = 0;
      if (!Real("score " + std::to_string(i), &v, &offset)) return false;
      t.scores.push_back(v);
    }
    *table = std::move(t);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what, std::size_t offset) {
    error_ = "score map: " + what + " at byte " + std::to_string(offset);
    return false;
  }

  bool Count(const char* what, long long least, long long* value) {
    const char* token = nullptr;
    std::size_t size = 0, offset = 0;
    if (!tokens_.Next(&token, &size, &offset)) {
      return Fail(std::string("the text ends before the ") + what, length_);
    }
    if (!WholeInt(token, size, value) || *value > std::numeric_limits<int>::max()) {
      return Fail(std::string("the ") + what + " is not an integer of int range", offset);
    }
    if (*value < least) {
      return Fail(std::string("the ") + what + " " + std::to_string(*value) + " is below " +
                      std::to_string(least),
                  offset);
    }
    return true;
  }

  bool Real(const std::string& what, float* value, std::size_t* offset) {
    const char* token = nullptr;
    std::size_t size = 0;
    if (!tokens_.Next(&token, &size, offset)) {
      return Fail("the text ends before " + what, length_);
    }
    if (!WholeReal(token, size, value)) {
      return Fail(what + " is not a number in float range", *offset);
    }
    if (!std::isfinite(*value)) return Fail(what + " is not finite", *offset);
    return true;
  }

  Tokens tokens_;
  std::size_t length_;
  std::string error_;
};

}  // namespace

bool ParseScoreMap(const char* text, std::size_t length, ScoreMapTable* table,
                   std::string* error) {
  ScoreMapParser parser(text, length);
  if (parser.Parse(table)) return true;
  if (error != nullptr) *error = parser.error();
  return false;
}

int MapScore(const ScoreMapTable& table, float& value, int row) {
  value = 1.0f - value;
  if (row < 0 || row >= table.rows || table.cols < 2) return -1;
  if (!std::isfinite(value)) return -1;
  const int last = table.cols - 1;
  if (value >= table.breakpoint(row, last)) {
    value = table.scores[static_cast<std::size_t>(last)];
    return 0;
  }
  int i = 1;
  while (i < last && !(value <= table.breakpoint(row, i))) ++i;
  const float b0 = table.breakpoint(row, i - 1);
  const float b1 = table.breakpoint(row, i);
  const float s0 = table.scores[static_cast<std::size_t>(i - 1)];
  const float s1 = table.scores[static_cast<std::size_t>(i)];
  const float score = s0 + (s0 - s1) * (value - b0) / (b0 - b1);
  // Far outside the breakpoints, or between extreme scores, the line can
  // overflow: that is no score.
  if (!std::isfinite(score)) return -1;
  value = score;
  return 0;
}

int FaceScoreMap::load(const char* text, std::size_t length, std::string* error) {
  auto table = std::make_shared<ScoreMapTable>();
  if (!ParseScoreMap(text, length, table.get(), error)) return -1;
  std::shared_ptr<const ScoreMapTable> fresh = std::move(table);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    table_.swap(fresh);
  }
  // The old table (now in `fresh`) is released outside the lock.
  return 0;
}

namespace {

// Reads at most `limit` + 1 bytes of the file, so that a longer one is seen.
bool ReadBounded(const char* path, std::size_t limit, std::string* bytes, std::string* error) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    *error = "cannot open the file";
    return false;
  }
  bytes->clear();
  char chunk[4096];
  bool ok = true;
  while (bytes->size() <= limit) {
    const std::size_t got = std::fread(chunk, 1, sizeof(chunk), f);
    bytes->append(chunk, got);
    if (got < sizeof(chunk)) {
      if (std::ferror(f)) {
        *error = "read error";
        ok = false;
      }
      break;
    }
  }
  std::fclose(f);
  if (ok && bytes->size() > limit) {
    *error = "the file is longer than " + std::to_string(limit) + " bytes";
    ok = false;
  }
  return ok;
}

}  // namespace

int FaceScoreMap::init(const char* path) {
  if (path == nullptr) return -1;
  std::string bytes, error;
  if (!ReadBounded(path, kMaxScoreMapFileBytes, &bytes, &error) ||
      load(bytes.data(), bytes.size(), &error) != 0) {
    VZ_DATA_LOG("score map %s refused: %s\n", path, error.c_str());
    return -1;
  }
  return 0;
}

std::shared_ptr<const ScoreMapTable> FaceScoreMap::table() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_;
}

int FaceScoreMap::map(float& value, int row) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!table_) {
    value = 1.0f - value;
    return -1;
  }
  return MapScore(*table_, value, row);
}

FaceScoreMap* select_score_map(RecognizeType type) {
  switch (type) {
    case kRecognizeIdPhoto:
      return &g_score_map_id_photo;
    case kRecognizeLivePhoto:
      return &g_score_map_live;
    case kRecognizeNirPhoto:
      return &g_score_map_nir;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// C-style exports.

extern "C" {

float get_consine_distance(const char* feature1, const char* feature2,
                           unsigned long byteLength) {
  try {
    return g_feature_distance.get_consine_distance(feature1, feature2, byteLength);
  } catch (const std::exception&) {
    return kNaN;  // no room for the plain copies of a huge feature
  }
}

int scoremap_init(const char* path, int type) {
  AutoTimerPrint timer("--perf--", "scoremap_init", "", __LINE__);
  VZ_DATA_LOG("model path: %s\n", path ? path : "(null)");
  try {
    FaceScoreMap* map = select_score_map(static_cast<RecognizeType>(type));
    if (map == nullptr) return -1;
    return map->init(path);
  } catch (const std::exception&) {
    return -1;
  }
}

int score_map_to_0100(float* value, int row, int type) {
  if (value == nullptr) return -1;
  try {
    const FaceScoreMap* map = select_score_map(static_cast<RecognizeType>(type));
    if (map == nullptr) return -1;
    float v = *value;
    const int rc = map->map(v, row);
    if (rc == 0) *value = v;
    return rc;
  } catch (const std::exception&) {
    return -1;
  }
}

int get_similarity_0100(const char* feature1, const char* feature2, unsigned long byteLength,
                        float* score, int row, int type) {
  if (score == nullptr) return -1;
  float d = get_consine_distance(feature1, feature2, byteLength);
  const int rc = score_map_to_0100(&d, row, type);
  if (rc == 0) *score = d;
  return rc;
}

}  // extern "C"
