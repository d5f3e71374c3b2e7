// The score-map file, its validation and the 0-100 mapping, against small
// hand-written files whose scores are computed by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "feature_calc.hpp"
#include "model_kit.hpp"
#include "score_map_models.hpp"
#include "utils/logging.hpp"

namespace {

// Tests the parsing of score-map texts and the mapping of a cosine to a score, first on single
// FaceScoreMap objects and then through the process-wide maps and the C-style functions. A map
// works on the distance 1 - cosine: it interpolates between breakpoints, extends the first segment
// below them and holds the last score above them. Failures return -1 and leave the value and the
// loaded map as they were. The process-wide maps keep their content from test to test, so tests
// that map through them load the map they need first.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Breakpoints 0, 0.5, 1 over the scores 100, 50, 0.
const char kLinear[] = "1 3\n0 0.5 1\n100 50 0\n";
// The same scores over 0.2, 0.5, 1: distance 0 lies below the first
// breakpoint.
const char kShifted[] = "1 3\n0.2 0.5 1\n100 50 0\n";

// The test name and a running number make each path new, so one test can write several files
// without overwriting an earlier one. The binary mode keeps line ends and byte counts exactly as
// given.
std::string TempFile(const std::string& content) {
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  static int serial = 0;
  const std::string path =
      testing::TempDir() + "score_map_test_" + name + "_" + std::to_string(serial++) + ".cfg";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (f != nullptr) {
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  return path;
}

// The length is passed along with the text, since the parser goes by it and not by a terminating
// zero.
int Load(FaceScoreMap& map, const std::string& text, std::string* error = nullptr) {
  return map.load(text.data(), text.size(), error);
}

// The score of `cosine` through `row`, or NaN on -1.
float Score(const FaceScoreMap& map, float cosine, int row = 0) {
  // map() overwrites its argument with the score, so a copy is passed. NaN compares unequal to
  // everything, so a failed mapping also fails the EXPECT_EQ or EXPECT_NEAR around the call.
  float v = cosine;
  return map.map(v, row) == 0 ? v : kNaN;
}

TEST(ScoreMap, InterpolatesAtBetweenAndAboveTheBreakpoints) {
  FaceScoreMap map;
  ASSERT_EQ(Load(map, kLinear), 0);
  struct Case {
    float cosine, score;
  };
  // Cosine 0.1 is distance 0.9, which is 0.4 into the 0.5 wide segment from 50 to 0: 50 - 50 * 0.4
  // / 0.5 = 10.
  const Case cases[] = {
      {1.0f, 100.0f},   // distance 0: first breakpoint
      {0.75f, 75.0f},   // 0.25: between
      {0.5f, 50.0f},    // 0.5: a breakpoint
      {0.1f, 10.0f},    // 0.9: between
      {0.0f, 0.0f},     // 1: the last breakpoint
      {-1.0f, 0.0f},    // 2: above the last, clamped
      {-1e30f, 0.0f},   // far above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cosine);
    EXPECT_NEAR(Score(map, c.cosine), c.score, 1e-4);
  }
  // Above the last breakpoint the stored score is returned as it is, so no rounding tolerance is
  // needed.
  EXPECT_EQ(Score(map, -1.0f), 0.0f);  // the last score exactly
}

TEST(ScoreMap, ExtrapolatesBelowTheFirstBreakpoint) {
  FaceScoreMap map;
  ASSERT_EQ(Load(map, kShifted), 0);
  // The first segment falls by 50 over 0.3, and distance 0 lies 0.2 before its start, so the score
  // rises above 100. The upper end of the scores is not clamped.
  EXPECT_NEAR(Score(map, 1.0f), 100.0 + 50.0 * 0.2 / 0.3, 1e-4);  // about 133.3
  EXPECT_NEAR(Score(map, 0.8f), 100.0f, 1e-4);                    // distance 0.2
  // A cosine above 1 is accepted too: distance -0.5 lies 0.7 before the first breakpoint, giving
  // about 216.7.
  EXPECT_NEAR(Score(map, 1.5f), 100.0 + 50.0 * 0.7 / 0.3, 1e-3);  // distance -0.5
}

TEST(ScoreMap, EachRowUsesItsOwnBreakpoints) {
  FaceScoreMap map;
  // The text holds the row and column counts, then the breakpoints row by row, then a single line
  // of scores that all rows share.
  ASSERT_EQ(Load(map, "2 3\n0 0.5 1\n0 0.25 0.5\n100 50 0\n"), 0);
  EXPECT_NEAR(Score(map, 0.75f, 0), 75.0f, 1e-4);
  // Distance 0.25 is the middle breakpoint of row 1, while in row 0 it lies halfway between two.
  EXPECT_NEAR(Score(map, 0.75f, 1), 50.0f, 1e-4);
  // Distance 0.375 is halfway between 0.25 and 0.5, so the score is halfway between 50 and 0.
  EXPECT_NEAR(Score(map, 0.625f, 1), 25.0f, 1e-4);
  EXPECT_EQ(Score(map, 0.25f, 1), 0.0f);
}

TEST(ScoreMap, RowsOutsideTheMapAndMapsNotLoadedFail) {
  FaceScoreMap empty;
  float v = 0.75f;
  EXPECT_EQ(empty.map(v, 0), -1);
  EXPECT_EQ(empty.table(), nullptr);

  FaceScoreMap map;
  ASSERT_EQ(Load(map, kLinear), 0);
  // Rows count from 0, so 1 is the first row outside a map with one row.
  for (int row : {-1, 1, 1000}) {
    v = 0.75f;
    EXPECT_EQ(map.map(v, row), -1) << row;
  }
}

TEST(ScoreMap, CosinesThatAreNotNumbersFail) {
  FaceScoreMap map;
  ASSERT_EQ(Load(map, kLinear), 0);
  // Negative infinity would be a distance above the last breakpoint, yet it is refused and not
  // clamped as -1e30 is.
  for (float cosine : {kNaN, kInf, -kInf}) {
    float v = cosine;
    EXPECT_EQ(map.map(v, 0), -1) << cosine;
  }
}

TEST(ScoreMap, OverflowingScoresFail) {
  FaceScoreMap map;
  // 3e38 is close to the largest float, about 3.4e38, so extending this segment even a little
  // below distance 1 leaves the float range.
  ASSERT_EQ(Load(map, "1 2\n1 2\n3e38 0\n"), 0);
  float v = 1e30f;  // distance -1e30: the extended first segment overflows
  EXPECT_EQ(map.map(v, 0), -1);
  EXPECT_EQ(Score(map, 0.0f), 3e38f);  // distance 1: the first breakpoint
  EXPECT_EQ(Score(map, -5.0f), 0.0f);  // above the last breakpoint: the last score
}

TEST(ScoreMap, ReadsTheFormsOfFormattedInput) {
  // All four texts describe the same 1 x 3 map. They vary the white space, line ends, signs and
  // exponents, and cover text after the last score and a text that ends right at its last digit.
  const char* texts[] = {
      "1 3 0 0.5 1 100 50 0",
      "+1\t+3\r\n0e0 5E-1 1.0\r\n1e2 50. 0\r\n",
      "\n\n  1 3\n0 .5 1\n100 50 0\nanything after the scores is not read\n",
      "1 3\n-0 0.5 1\n100 50 0",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    FaceScoreMap map;
    ASSERT_EQ(Load(map, text), 0);
    const auto table = map.table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows, 1);
    EXPECT_EQ(table->cols, 3);
    EXPECT_NEAR(Score(map, 0.75f), 75.0f, 1e-4);
  }
}

TEST(ScoreMap, RefusesFilesThatBreakARuleAndKeepsTheMapItHad) {
  struct Case {
    const char* text;
    const char* fault;  // a part of the error text
  };
  // Byte offsets count from 0 and name where the faulty value starts or where the text ends: in "1
  // 3 0 0.5 0.5 ..." the second 0.5 starts at byte 10. Breakpoints are named as (row, column),
  // also from 0. The last two cases have counts whose product exceeds a 32-bit int, 100000 *
  // 100000 being 10^10.
  const Case cases[] = {
      {"", "the text ends before the row count at byte 0"},
      {"   \n", "the text ends before the row count at byte 4"},
      {"0 3 0 0.5 1 100 50 0", "row count 0 is below 1 at byte 0"},
      {"-2 3", "row count -2 is below 1"},
      {"1.5 3 0 0.5 1 100 50 0", "row count is not an integer"},
      {"99999999999 3", "row count is not an integer of int range"},
      {"1 1 0 100", "column count 1 is below 2 at byte 2"},
      {"1", "the text ends before the column count at byte 1"},
      {"1 3 0 0.5", "bytes left"},
      {"1 3 0 0.5 1 100 50", "the text ends before score 2 at byte 18"},
      {"1 3 0 0.5 1 100 50      ", "the text ends before score 2"},
      {"1 3 0 0.5 0.5 100 50 0", "breakpoint (0, 2) does not rise above the one before it at byte 10"},
      {"1 3 0 0.6 0.5 100 50 0", "breakpoint (0, 2) does not rise"},
      {"2 2 0 1 1 0.5 100 0", "breakpoint (1, 1) does not rise"},
      {"1 3 0 nan 1 100 50 0", "breakpoint (0, 1) is not finite at byte 6"},
      {"1 3 0 0.5 inf 100 50 0", "breakpoint (0, 2) is not finite"},
      {"1 3 0 0.5 1 100 -inf 0", "score 1 is not finite"},
      {"1 3 0 0.5 1 100 50 0x", "score 2 is not a number"},
      {"1 3 0 0,5 1 100 50 0", "breakpoint (0, 1) is not a number"},
      {"1 3 0 0.5 1 100 50 1e39", "score 2 is not a number in float range"},
      {"1 3 0 +-1 1 100 50 0", "breakpoint (0, 1) is not a number"},
      {"1 3 0 + 1 100 50 0", "breakpoint (0, 1) is not a number"},
      {"100000 100000 0 1", "cannot fit"},
      {"2147483647 2147483647 0 1", "cannot fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FaceScoreMap map;
    // A good map goes in first, so the checks after the refused load can tell that it survived.
    ASSERT_EQ(Load(map, kLinear), 0);
    std::string error;
    EXPECT_EQ(Load(map, c.text, &error), -1);
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(error.rfind("score map: ", 0), 0u) << error;
    EXPECT_NEAR(Score(map, 0.75f), 75.0f, 1e-4);
    EXPECT_EQ(map.table()->cols, 3);
  }
}

TEST(ScoreMap, NeverReadsPastTheGivenLength) {
  // The text goes on past the length; the parser must stop at it.
  const std::string text = "1 3 0 0.5 1 100 50 0";
  // Unlike a std::string, the vector has no terminating zero after its last character, so the
  // parser finds no natural stop at the end of the data.
  std::vector<char> exact(text.begin(), text.end());
  FaceScoreMap map;
  // Dropping two bytes removes the space and the last score, which leaves two scores for three
  // columns.
  EXPECT_EQ(map.load(exact.data(), exact.size() - 2), -1);  // "... 50" only
  EXPECT_EQ(map.load(exact.data(), exact.size()), 0);
  EXPECT_EQ(map.load(nullptr, 10), -1);
}

TEST(ScoreMap, LoadingAgainReplacesTheMap) {
  FaceScoreMap map;
  ASSERT_EQ(Load(map, kLinear), 0);
  ASSERT_EQ(Load(map, kShifted), 0);
  EXPECT_NEAR(Score(map, 1.0f), 133.333f, 1e-3);
}

// A map reloaded while other threads map through it: every answer comes
// from one whole table, never from a mix or a freed one.
TEST(ScoreMap, ReloadsWhileOtherThreadsMap) {
  FaceScoreMap map;
  ASSERT_EQ(Load(map, kLinear), 0);
  // Cosine 0.75 is distance 0.25. The second map ends at 0.2 in row 0, so it clamps to its last
  // score, 6. The maps also differ in rows and columns, so a mix of the two would be likely to
  // give some other answer.
  const std::string a = kLinear;                       // cosine 0.75 gives 75
  const std::string b = "2 4\n0 0.05 0.1 0.2\n0 1 2 3\n9 8 7 6\n";  // gives 6
  const std::string bad = "1 3 0 0.5 0.5 100 50 0";
  std::atomic<bool> stop{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        float v = 0.75f;
        // 75 is interpolated and gets a tolerance, while 6 is a clamped score and must be exact.
        // Wrong answers are counted here and checked by the main thread.
        if (map.map(v, 0) != 0 || (std::fabs(v - 75.0f) > 1e-3f && v != 6.0f)) ++odd;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    // Even rounds load the second map and odd rounds the first, so every good load changes the
    // table. The refused load after each must not disturb the readers.
    EXPECT_EQ(Load(map, i % 2 ? a : b), 0);
    EXPECT_EQ(Load(map, bad), -1);
  }
  stop = true;
  // The threads hold references to locals of this test, so they must end before it returns; the
  // count is also final only after the join.
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(odd.load(), 0);
}

// --- The process-wide maps and the C-style functions -----------------------

std::string Scrambled(const std::vector<float>& v) {
  std::string s(v.size() * sizeof(float), '\0');
  std::memcpy(&s[0], v.data(), s.size());
  ScrambleFeatureBytes(s.data(), s.size(), &s[0]);
  return s;
}

TEST(ScoreMapInit, SelectsOneMapPerType) {
  EXPECT_EQ(select_score_map(kRecognizeIdPhoto), &g_score_map_id_photo);
  EXPECT_EQ(select_score_map(kRecognizeLivePhoto), &g_score_map_live);
  EXPECT_EQ(select_score_map(kRecognizeNirPhoto), &g_score_map_nir);
  EXPECT_EQ(select_score_map(static_cast<RecognizeType>(3)), nullptr);
  EXPECT_EQ(select_score_map(static_cast<RecognizeType>(-1)), nullptr);
}

TEST(ScoreMapInit, LoadsEachTypeFromItsFile) {
  ASSERT_EQ(scoremap_init(TempFile(kLinear).c_str(), 0), 0);
  ASSERT_EQ(scoremap_init(TempFile(kShifted).c_str(), 1), 0);
  ASSERT_EQ(scoremap_init(TempFile("1 2\n0 2\n100 0\n").c_str(), 2), 0);
  // All three use distance 0.25. Type 1 is 0.05 past its first breakpoint and falls to about
  // 91.67; type 2 falls 100 over a distance of 2, so it gives 100 - 12.5 = 87.5.
  const float expected[] = {75.0f, 100.0f - 50.0f * 0.05f / 0.3f, 87.5f};
  for (int type = 0; type < 3; ++type) {
    float v = 0.75f;
    EXPECT_EQ(score_map_to_0100(&v, 0, type), 0) << type;
    EXPECT_NEAR(v, expected[type], 1e-3) << type;
  }
}

TEST(ScoreMapInit, FailuresKeepThePreviousMap) {
  // The later checks need a known map in place, whatever an earlier test left for this type.
  ASSERT_EQ(scoremap_init(TempFile(kLinear).c_str(), 1), 0);
  EXPECT_EQ(scoremap_init(nullptr, 1), -1);
  EXPECT_EQ(scoremap_init((testing::TempDir() + "no_such_score_map.cfg").c_str(), 1), -1);
  EXPECT_EQ(scoremap_init(TempFile("1 3 0 0.5").c_str(), 1), -1);
  EXPECT_EQ(scoremap_init(testing::TempDir().c_str(), 1), -1);  // a folder
  EXPECT_EQ(scoremap_init(TempFile(kShifted).c_str(), 3), -1);
  EXPECT_EQ(scoremap_init(TempFile(kShifted).c_str(), -1), -1);
  float v = 0.75f;
  EXPECT_EQ(score_map_to_0100(&v, 0, 1), 0);
  EXPECT_NEAR(v, 75.0f, 1e-4);
}

TEST(ScoreMapInit, RefusesOversizedFiles) {
  std::string text = kShifted;
  // The trailing spaces are not needed by the parser, so only the file size decides. At first the
  // text exceeds the limit by the length of kShifted; cut to exactly the limit, it is accepted.
  text.append(kMaxScoreMapFileBytes, ' ');
  ASSERT_EQ(scoremap_init(TempFile(kLinear).c_str(), 0), 0);
  EXPECT_EQ(scoremap_init(TempFile(text).c_str(), 0), -1);
  text.resize(kMaxScoreMapFileBytes);
  EXPECT_EQ(scoremap_init(TempFile(text).c_str(), 0), 0);
}

TEST(ScoreMapInit, NamesTheFaultOnTheValueLog) {
  const std::string path = TempFile("1 3 0 0.7 0.5 100 50 0");
  // The switch is process-wide, so it is turned off again below to keep the output of later tests
  // unchanged.
  init_value_log(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(scoremap_init(path.c_str(), 0), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  init_value_log(0);
  EXPECT_NE(out.find("--data-- model path: " + path + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("--data-- score map " + path +
                     " refused: score map: breakpoint (0, 2) does not rise above the one "
                     "before it at byte 10\n"),
            std::string::npos)
      << out;
}

TEST(ScoreMapTo0100, FailuresLeaveTheValue) {
  ASSERT_EQ(scoremap_init(TempFile(kLinear).c_str(), 0), 0);
  struct Case {
    float value;
    int row, type;
  };
  const Case cases[] = {{0.75f, 1, 0}, {0.75f, -1, 0}, {0.75f, 0, 3}, {0.75f, 0, -7},
                        {kNaN, 0, 0},  {kInf, 0, 0},   {-kInf, 0, 0}};
  for (const Case& c : cases) {
    float v = c.value;
    EXPECT_EQ(score_map_to_0100(&v, c.row, c.type), -1);
    // The bytes are compared because a NaN is not equal to itself, so == would fail on an
    // untouched value.
    EXPECT_TRUE(std::memcmp(&v, &c.value, sizeof v) == 0) << c.value << " " << c.row;
  }
  EXPECT_EQ(score_map_to_0100(nullptr, 0, 0), -1);
}

TEST(Similarity0100, ScoresTwoScrambledFeatures) {
  ASSERT_EQ(scoremap_init(TempFile(kLinear).c_str(), 0), 0);
  const std::string a = Scrambled({3, 4}), b = Scrambled({4, 3});
  float score = -5;
  // Runs the whole chain: unscramble, cosine, then the map. Distance 0.04 in the segment from 100
  // to 50 costs 50 * 0.04 / 0.5 = 4 points. The length is in bytes, 8 for two floats.
  ASSERT_EQ(get_similarity_0100(a.data(), b.data(), a.size(), &score, 0, 0), 0);
  EXPECT_NEAR(score, 96.0f, 1e-4);  // cosine 24 / 25, distance 0.04
  ASSERT_EQ(get_similarity_0100(a.data(), a.data(), a.size(), &score, 0, 0), 0);
  EXPECT_NEAR(score, 100.0f, 1e-4);
}

TEST(Similarity0100, FailuresLeaveTheScore) {
  ASSERT_EQ(scoremap_init(TempFile(kLinear).c_str(), 0), 0);
  const std::string a = Scrambled({3, 4});
  const std::string zero = Scrambled({0, 0});
  struct Case {
    const char* name;
    const char* f1;
    const char* f2;
    unsigned long length;
    int row, type;
  };
  const Case cases[] = {
      {"zero feature (NaN cosine)", a.data(), zero.data(), 8, 0, 0},
      {"empty features", a.data(), a.data(), 0, 0, 0},
      {"length not a multiple of 4", a.data(), a.data(), 7, 0, 0},
      {"no feature", nullptr, a.data(), 8, 0, 0},
      {"row outside the map", a.data(), a.data(), 8, 1, 0},
      {"type outside 0..2", a.data(), a.data(), 8, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loaded map cannot produce -5 from a valid cosine, so finding it afterwards shows that
    // nothing was written.
    float score = -5;
    EXPECT_EQ(get_similarity_0100(c.f1, c.f2, c.length, &score, c.row, c.type), -1);
    EXPECT_EQ(score, -5);
  }
  EXPECT_EQ(get_similarity_0100(a.data(), a.data(), 8, nullptr, 0, 0), -1);
  // No score pointer: the features are not even looked at.
  EXPECT_EQ(get_similarity_0100(reinterpret_cast<const char*>(1), nullptr, 1ul << 40, nullptr, 0,
                                0),
            -1);
}

// --- The kit's score-map files ------------------------------------------------

TEST(KitScoreMaps, GiveTheirHandComputedScores) {
  struct File {
    const char* name;
    int type;
    const vyzel::kit::KitScore* scores;
    size_t count;
  };
  // The ID map is loaded for type 2 as well as type 0 and must give the same scores under both.
  const File files[] = {
      {"recognize_model-compare.cfg", 1, vyzel::kit::kLiveScores,
       std::size(vyzel::kit::kLiveScores)},
      {"finance_rec_1p-compare.cfg", 0, vyzel::kit::kIdScores, std::size(vyzel::kit::kIdScores)},
      {"finance_rec_1p-compare.cfg", 2, vyzel::kit::kIdScores, std::size(vyzel::kit::kIdScores)},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const vyzel::kit::KitModel* model = vyzel::kit::TheKit().Find(f.name);
    ASSERT_NE(model, nullptr);
    // Score maps are kept as plain text, so the file is written as it is and not enciphered first.
    EXPECT_FALSE(model->enciphered);
    ASSERT_EQ(scoremap_init(TempFile(model->plain()).c_str(), f.type), 0);
    for (size_t i = 0; i < f.count; ++i) {
      float v = f.scores[i].cosine;
      ASSERT_EQ(score_map_to_0100(&v, f.scores[i].row, f.type), 0) << i;
      // Compared without a tolerance, so the kit's scores have to be the very floats that the
      // mapping yields.
      EXPECT_EQ(v, f.scores[i].score) << i;
    }
  }
}

}  // namespace
