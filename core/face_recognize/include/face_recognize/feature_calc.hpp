// Comparing recognition features: the cosine of two features and its
// mapping onto a 0-100 similarity through a score map, one per
// RecognizeType.
//
// Feature scrambling. A feature leaves the library scrambled: byte i of its
// floats (machine byte order) is XORed with (i mod 256) and with the fixed
// byte kFeatureScrambleMask. This is an obfuscation that keeps the raw
// values from being read off a stored feature at a glance, not protection:
// anyone who has this header, or one feature in both forms, can undo it.
// Hosts store scrambled features, so the mask and the rule never change; a
// feature is only comparable with features made under the same mask.
//
// Score-map file (plain text, numbers separated by white space):
//   R C                  rows and columns, integers, R >= 1, C >= 2
//   R x C breakpoints    row by row; each row strictly ascending distances
//   C scores             the score of column 0 first
// Every number must be present and finite; anything after the scores is
// ignored. A file that breaks a rule is refused whole and the map keeps
// what it had.
#ifndef VYZEL_FACE_RECOGNIZE_FEATURE_CALC_HPP_
#define VYZEL_FACE_RECOGNIZE_FEATURE_CALC_HPP_

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recognize_type.hpp"

// The one-byte mask of the feature scrambling (see above).
constexpr unsigned char kFeatureScrambleMask = 0x6B;

// Scrambles `length` bytes of `in` into `out` (the two may be the same
// buffer, or must not overlap). The rule is its own inverse, so this also
// unscrambles. Byte positions count from the start of the feature.
void ScrambleFeatureBytes(const void* in, std::size_t length, void* out);

// Undoes the scrambling of a feature (its name notwithstanding, nothing here
// is encryption).
class DecipherFeature {
 public:
  // `out` becomes `length` unscrambled bytes of `data`; with no data it is
  // `length` zero bytes.
  void decrypt(const char* data, unsigned long length, std::string& out) const;
};

// The cosine similarity of two plain features. Every product is rounded to
// single precision and summed in double precision in index order; the
// result is (dot / sqrt(|a|^2)) / sqrt(|b|^2) in double, returned as float.
// There is no error value: a null feature, a byte length that is not a
// multiple of four, an empty or all-zero feature give NaN, which the
// similarity functions refuse.
class FeatureDistance {
 public:
  // Features of byteLength bytes each (byteLength / 4 floats, read without
  // any alignment demand).
  float get_consine_distance(const char* a, const char* b, unsigned long byteLength) const;
  float get_consine_distance(const float* a, const float* b, unsigned long count) const;
};

// The comparison of scrambled features: with the switch set (it always is)
// both features are unscrambled into temporary copies first; the callers'
// buffers are never written.
struct SafeFeatureDistance {
  bool scramble = true;
  DecipherFeature decipher;
  FeatureDistance distance;

  float get_consine_distance(const char* a, const char* b, unsigned long byteLength) const;
};

// The process-wide comparison; its switch is set from the start and
// nothing clears it, so every feature handed out is scrambled and every
// feature compared is unscrambled first.
extern SafeFeatureDistance g_feature_distance;

// One loaded score-map file. Breakpoint (r, i) is breakpoints[r * cols + i].
struct ScoreMapTable {
  int rows = 0;
  int cols = 0;
  std::vector<float> breakpoints;
  std::vector<float> scores;

  float breakpoint(int row, int col) const {
    return breakpoints[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                       static_cast<std::size_t>(col)];
  }
};

// Score-map files longer than this are refused (a real one is a few hundred
// bytes).
constexpr std::size_t kMaxScoreMapFileBytes = std::size_t{1} << 20;

// Parses the score-map text of `length` bytes at `text` (no terminator
// needed; nothing past `length` is read). False with `error` naming the
// fault and its byte offset when the text breaks a rule of the format.
bool ParseScoreMap(const char* text, std::size_t length, ScoreMapTable* table,
                   std::string* error);

// Maps the cosine `value` through row `row` of `table`: value becomes the
// distance 1 - value, then the score on the straight line through the two
// breakpoints around it; below the first breakpoint the first segment is
// extended, at or above the last the last score is given. Returns -1 for a
// row outside the table, a distance that is not finite or a score that
// overflows (value then holds the distance), else 0.
int MapScore(const ScoreMapTable& table, float& value, int row);

// A score map that can be reloaded while other threads map through it: a
// new table replaces the old one under the map's lock, and only once the
// whole file has been read and found valid.
class FaceScoreMap {
 public:
  constexpr FaceScoreMap() noexcept = default;
  FaceScoreMap(const FaceScoreMap&) = delete;
  FaceScoreMap& operator=(const FaceScoreMap&) = delete;

  // Loads the file at `path`: 0, or -1 (with a value-log line naming the
  // fault) when there is no path, the file cannot be read or is refused.
  int init(const char* path);
  // Loads score-map text of `length` bytes; 0 or -1 as init, with the
  // fault in `error` when given.
  int load(const char* text, std::size_t length, std::string* error = nullptr);

  // MapScore on the current table; -1 (value then holds the distance)
  // while nothing is loaded.
  int map(float& value, int row) const;

  // The current table, or null while nothing is loaded.
  std::shared_ptr<const ScoreMapTable> table() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const ScoreMapTable> table_;
};

// The score maps of RecognizeType 0, 1 and 2, empty until loaded.
extern FaceScoreMap g_score_map_id_photo;
extern FaceScoreMap g_score_map_live;
extern FaceScoreMap g_score_map_nir;

// The map of `type`, or null for a value outside 0..2.
FaceScoreMap* select_score_map(RecognizeType type);

// C-style exports. None of them throws; a type outside 0..2 gives -1.
extern "C" {

// The cosine similarity of two scrambled features of byteLength bytes each
// (g_feature_distance); NaN for the inputs FeatureDistance refuses.
float get_consine_distance(const char* feature1, const char* feature2, unsigned long byteLength);

// Loads the score map of `type` from the file at `path`: 0 or -1.
int scoremap_init(const char* path, int type);

// *value (a cosine) becomes its 0-100 score through row `row` of the map of
// `type`: 0, or -1 with *value unchanged (no map loaded, a row outside the
// map, a null pointer, a cosine that is not a finite number).
int score_map_to_0100(float* value, int row, int type);

// The score of two scrambled features: 0 with *score set, or -1 with *score
// unchanged (no score pointer, a comparison that gives no number, or any
// failure of score_map_to_0100).
int get_similarity_0100(const char* feature1, const char* feature2, unsigned long byteLength,
                        float* score, int row, int type);

}  // extern "C"

#endif  // VYZEL_FACE_RECOGNIZE_FEATURE_CALC_HPP_
