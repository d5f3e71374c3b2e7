// Feeds arbitrary bytes to the score-map reader as the text of a score-map
// file. Beyond memory safety the target checks that a refused text names its
// fault and leaves the map that was loaded before; that an accepted one obeys
// every rule of the format and reads back the same when written out again;
// and that mapping through it gives the last score at and above the last
// breakpoint and, between breakpoints, a finite score between the two
// scores around the distance.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "feature_calc.hpp"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_score_map: %s\n", what);
    std::abort();
  }
}

const char kBaseline[] = "1 3\n0 0.5 1\n100 50 0\n";

std::string Write(const ScoreMapTable& t) {
  std::string s = std::to_string(t.rows) + " " + std::to_string(t.cols) + "\n";
  char number[32];
  for (float v : t.breakpoints) {
    std::snprintf(number, sizeof number, "%.9g ", static_cast<double>(v));
    s += number;
  }
  for (float v : t.scores) {
    std::snprintf(number, sizeof number, "%.9g ", static_cast<double>(v));
    s += number;
  }
  return s;
}

bool SameTable(const ScoreMapTable& a, const ScoreMapTable& b) {
  return a.rows == b.rows && a.cols == b.cols && a.breakpoints == b.breakpoints &&
         a.scores == b.scores;
}

constexpr int kMaxRowsToMap = 8;
constexpr int kMaxColsToMap = 64;

void CheckMapping(const FaceScoreMap& map, const ScoreMapTable& t) {
  for (int r = 0; r < std::min(t.rows, kMaxRowsToMap); ++r) {
    const int last = t.cols - 1;
    const float top = t.breakpoint(r, last);
    // At and above the last breakpoint: the last score exactly.
    for (float d : {top, top * 2 + 1, 1e30f}) {
      float v = 1.0f - d;
      // 1 - (1 - d) may round below the breakpoint, or overflow.
      if (!std::isfinite(v) || !(1.0f - v >= top) || !std::isfinite(1.0f - v)) continue;
      Require(map.map(v, r) == 0 && v == t.scores[static_cast<std::size_t>(last)],
              "last score above the last breakpoint");
    }
    // Midway between neighbouring breakpoints: between their scores.
    for (int i = 1; i <= std::min(last, kMaxColsToMap); ++i) {
      const float b0 = t.breakpoint(r, i - 1), b1 = t.breakpoint(r, i);
      const float d = b0 + (b1 - b0) / 2;
      float v = 1.0f - d;
      const float distance = 1.0f - v;
      if (!(distance > b0 && distance < b1) || !std::isfinite(d)) continue;
      if (map.map(v, r) != 0) continue;  // an overflowing line is refused
      Require(std::isfinite(v), "a mapped score is finite");
      float lo = t.scores[static_cast<std::size_t>(i - 1)], hi = t.scores[static_cast<std::size_t>(i)];
      if (lo > hi) std::swap(lo, hi);
      const float slack = 1e-4f * std::max(std::fabs(lo), std::fabs(hi)) + 1e-30f;
      Require(v >= lo - slack && v <= hi + slack,
              "an interpolated score lies between its two scores");
    }
    // A row outside the map and a cosine that is not a number are refused.
    float v = 0.5f;
    Require(map.map(v, t.rows) == -1 && map.map(v, -1) == -1, "row outside the map");
    v = std::nanf("");
    Require(map.map(v, r) == -1, "NaN cosine");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  FaceScoreMap map;
  Require(map.load(kBaseline, sizeof kBaseline - 1) == 0, "baseline map");
  std::string error;
  const int rc = map.load(text, size, &error);
  ScoreMapTable parsed;
  std::string parse_error;
  const bool ok = ParseScoreMap(text, size, &parsed, &parse_error);
  Require(ok == (rc == 0), "the map and the parser agree");

  if (rc != 0) {
    Require(error == parse_error && error.rfind("score map: ", 0) == 0 &&
                error.find(" at byte ") != std::string::npos,
            "a refusal names its fault and offset");
    const auto kept = map.table();
    Require(kept && kept->rows == 1 && kept->cols == 3 && kept->scores[1] == 50.0f,
            "a refused text keeps the map");
    return 0;
  }

  const auto table = map.table();
  Require(table != nullptr && SameTable(*table, parsed), "the loaded table is the parsed one");
  const ScoreMapTable& t = *table;
  Require(t.rows >= 1 && t.cols >= 2, "counts within the rules");
  Require(t.breakpoints.size() == static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.cols) &&
              t.scores.size() == static_cast<std::size_t>(t.cols),
          "tables of the announced sizes");
  for (int r = 0; r < t.rows; ++r) {
    for (int i = 0; i < t.cols; ++i) {
      Require(std::isfinite(t.breakpoint(r, i)), "finite breakpoints");
      if (i > 0) Require(t.breakpoint(r, i) > t.breakpoint(r, i - 1), "ascending breakpoints");
    }
  }
  for (float s : t.scores) Require(std::isfinite(s), "finite scores");

  const std::string again = Write(t);
  ScoreMapTable reread;
  Require(ParseScoreMap(again.data(), again.size(), &reread, nullptr) && SameTable(reread, t),
          "a written table reads back the same");
  CheckMapping(map, t);
  return 0;
}
