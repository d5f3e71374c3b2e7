#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>

#include "cascade_fixtures.hpp"
#include "fd_scan.hpp"

namespace {

using cascade_test::BlockImage;
using cascade_test::TableOf;
using vyzel::test::BrightSquareModel;
using vyzel::test::CascadeLayerOne;
using vyzel::test::CascadeModel;
using vyzel::test::PassingLayerOne;

using Hit = std::tuple<int, int, int, int, int, int, int>;

// A model every window reaches the end of: final score = -bias.
CascadeModel AcceptAll(int32_t view, int32_t angle, int32_t priority, int32_t finalScore) {
  CascadeModel m;
  m.view = view;
  m.angle = angle;
  m.priority = priority;
  m.bias = -finalScore;
  m.one = PassingLayerOne();
  return m;
}

// Scans one pyramid level of `image` with the given models and returns the
// level's hits (scaled to level 0), sorted.
std::vector<Hit> ScanLevel(const cv::Mat& image, const std::vector<CascadeModel>& models, int level,
                           int32_t interval = 5, int32_t scanMode = 0) {
  auto table = TableOf(models);
  FDImage src;
  fdImageInitHeader(&src, image.rows, image.cols, FD_IMAGE_TYPE_BGR, image.data,
                    static_cast<int32_t>(image.step[0]));
  FDImagePyramid* pyr = nullptr;
  EXPECT_EQ(fdImagePyramidCreate(&pyr, &src, interval, fdSize(1, 1)), FD_OK);
  FDClassifier* cls = nullptr;
  EXPECT_EQ(fdClassifierCreateFromTable(&cls, table.get(), 31, 10), FD_OK);
  FDArray* hits = nullptr;
  EXPECT_EQ(FDArray_Create(&hits, 500, sizeof(FDHit)), FD_OK);
  const FDOption option = {0, scanMode, 20, 31, 10};
  EXPECT_EQ(fdDetectOneScale(pyr, level, cls, &option, hits), FD_OK);
  std::vector<Hit> out;
  for (int k = 0; k < FDArray_GetCount(hits); ++k) {
    const FDHit& h = *static_cast<FDHit*>(FDArray_GetAt(hits, k));
    out.emplace_back(h.x, h.y, h.width, h.height, h.view, h.angle, h.score);
  }
  std::sort(out.begin(), out.end());
  FDArray_Release(&hits);
  fdClassifierRelease(&cls);
  fdImagePyramidRelease(&pyr);
  return out;
}

TEST(CascadeScan, BrightBlockIsAcceptedAtExactlyFourWindows) {
  // 21 x 22 block at (20, 18): columns 20 and 21, rows 18 and 20.
  const cv::Mat image = BlockImage(64, 64, {cv::Rect(20, 18, 21, 22)});
  const std::vector<Hit> want = {Hit{20, 18, 20, 20, 1, 0, 20}, Hit{20, 20, 20, 20, 1, 0, 20},
                                 Hit{21, 18, 20, 20, 1, 0, 20}, Hit{21, 20, 20, 20, 1, 0, 20}};
  EXPECT_EQ(ScanLevel(image, {BrightSquareModel()}, 0), want);
}

TEST(CascadeScan, EveryColumnIsReachedThroughTheNeighbours) {
  // Coarse columns are 1, 4, 7, ...; the others are the neighbours of
  // windows that passed the first layer.
  for (int x = 0; x <= 9; ++x) {
    const cv::Mat image = BlockImage(64, 64, {cv::Rect(x, 18, 21, 22)});
    const std::vector<Hit> got = ScanLevel(image, {BrightSquareModel()}, 0);
    ASSERT_EQ(got.size(), 4u) << x;
    EXPECT_EQ(std::get<0>(got.front()), x);
    EXPECT_EQ(std::get<0>(got.back()), x + 1);
  }
}

TEST(CascadeScan, ScanModeOneVisitsEvenColumnsOnly) {
  const cv::Mat even = BlockImage(64, 64, {cv::Rect(20, 18, 21, 22)});
  const std::vector<Hit> want = {Hit{20, 18, 20, 20, 1, 0, 20}, Hit{20, 20, 20, 20, 1, 0, 20}};
  EXPECT_EQ(ScanLevel(even, {BrightSquareModel()}, 0, 5, 1), want);
  const cv::Mat odd = BlockImage(64, 64, {cv::Rect(21, 18, 21, 22)});
  const std::vector<Hit> wantOdd = {Hit{22, 18, 20, 20, 1, 0, 20}, Hit{22, 20, 20, 20, 1, 0, 20}};
  EXPECT_EQ(ScanLevel(odd, {BrightSquareModel()}, 0, 5, 1), wantOdd);
}

TEST(CascadeScan, HalfSizeLevelHitsAreScaledToLevelZero) {
  // One level per octave: level 1 is the exact half, where the 42 x 44
  // block at (40, 36) is 21 x 22 at (20, 18). g = 8192: x doubles, y = 4r,
  // the box is 40 x 40.
  const cv::Mat image = BlockImage(128, 128, {cv::Rect(40, 36, 42, 44)});
  const std::vector<Hit> want = {Hit{40, 36, 40, 40, 1, 0, 20}, Hit{40, 40, 40, 40, 1, 0, 20},
                                 Hit{42, 36, 40, 40, 1, 0, 20}, Hit{42, 40, 40, 40, 1, 0, 20}};
  EXPECT_EQ(ScanLevel(image, {BrightSquareModel()}, 1, 1), want);
}

TEST(CascadeScan, UniformImageFailsEveryEdgeTest) {
  const cv::Mat image(64, 64, CV_8UC3, cv::Scalar(90, 120, 150));
  EXPECT_TRUE(ScanLevel(image, {AcceptAll(1, 0, 9, 5)}, 0).empty());
}

TEST(CascadeScan, EdgeTestLooksAtTheBoxCornerAndTheCentre) {
  // One bright pixel-wide line: windows whose corner cell (6, 3) or centre
  // cell (16, 8) lie near it pass; windows far from it do not.
  cv::Mat image(64, 96, CV_8UC3, cv::Scalar::all(30));
  image.col(60).setTo(cv::Scalar::all(230));
  const std::vector<Hit> got = ScanLevel(image, {AcceptAll(1, 0, 9, 5)}, 0);
  ASSERT_FALSE(got.empty());
  for (const Hit& h : got) {
    const int f = std::get<0>(h);
    const bool corner = std::abs(f - 60) <= 4;
    const bool centre = std::abs(f + 10 - 60) <= 4;
    EXPECT_TRUE(corner || centre) << f;
  }
}

TEST(CascadeScan, LevelBelowTwentyRowsIsNotScanned) {
  cv::Mat image(19, 64, CV_8UC3);
  cv::randu(image, 0, 256);
  EXPECT_TRUE(ScanLevel(image, {AcceptAll(1, 0, 9, 5)}, 0).empty());
  cv::Mat taller(20, 64, CV_8UC3);
  cv::randu(taller, 0, 256);
  EXPECT_FALSE(ScanLevel(taller, {AcceptAll(1, 0, 9, 5)}, 0).empty());
}

struct BoundClassifier {
  FDClassifier* cls = nullptr;
  FDFeatureImage* feat = nullptr;
  cascade_test::TablePtr table;
  cv::Mat image;
  explicit BoundClassifier(const std::vector<CascadeModel>& models, int32_t mask = 31)
      : table(TableOf(models)) {
    image = cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(77));
    FDImage level;
    fdImageInitHeader(&level, 40, 40, FD_IMAGE_TYPE_BGR, image.data, 0);
    EXPECT_EQ(fdFeatureImageCreate(&feat, &level, 6, 3), FD_OK);
    EXPECT_EQ(fdClassifierCreateFromTable(&cls, table.get(), mask, 10), FD_OK);
    EXPECT_EQ(fdClassifierSetImages(cls, feat), FD_OK);
  }
  ~BoundClassifier() {
    fdClassifierRelease(&cls);
    fdFeatureImageRelease(&feat);
  }
};

TEST(CascadeFullSearch, HighestPriorityModelsCompeteByFinalScore) {
  // Priority and final score: (8: 5), (8: 9), (8: 9 again), (7: 100); the
  // mask asks for no mirror.
  BoundClassifier b({AcceptAll(1, 0, 8, 5), AcceptAll(2, 0, 8, 9), AcceptAll(8, 0, 8, 9),
                     AcceptAll(8, 30, 7, 100)},
                    1 | 2 | 8);
  ASSERT_EQ(b.cls->count, 4);
  const int32_t all[4] = {0, 1, 2, 3};
  const int32_t scores[4] = {0, 0, 0, 0};
  int32_t best = -1, score = 0;
  EXPECT_EQ(ifdFullSearch(b.cls, 0, 4, all, scores, &best, &score), 1);
  EXPECT_EQ(best, 1);  // the larger final score; the equal later one keeps no window
  EXPECT_EQ(score, 9);
  // The lower-priority model wins only when it is the sole acceptor.
  const int32_t last[1] = {3};
  EXPECT_EQ(ifdFullSearch(b.cls, 0, 1, last, nullptr, &best, &score), 1);
  EXPECT_EQ(best, 3);
  EXPECT_EQ(score, 100);
  EXPECT_EQ(ifdFullSearch(b.cls, 0, 0, all, nullptr, &best, &score), -1);
}

TEST(CascadeFullSearch, RejectedHighPriorityModelsLetLowerOnesIn) {
  CascadeModel reject = AcceptAll(1, 0, 9, 5);
  reject.two.push_back(vyzel::test::CascadeLayerTwo{});
  reject.two.back().threshold = 1;  // every code scores 0 < 1
  BoundClassifier b({reject, AcceptAll(2, 0, 6, 3)});
  const int32_t all[2] = {0, 1};
  int32_t best = -1, score = 0;
  EXPECT_EQ(ifdFullSearch(b.cls, 0, 2, all, nullptr, &best, &score), 1);
  EXPECT_EQ(best, 1);
  EXPECT_EQ(score, 3);
}

TEST(CascadeLayerOne, FirstTwoEntriesAreNotTestedAndNegativeScoresScale) {
  // Every bin scores s; shift 2 multiplies by 4 (also for negative s).
  auto entry = [](int8_t s, int16_t threshold) {
    CascadeLayerOne e;
    e.x = 10;
    e.y = 5;
    for (int8_t& v : e.scores) v = s;
    e.shift = 2;
    e.threshold = threshold;
    return e;
  };
  struct Case {
    std::vector<CascadeLayerOne> entries;
    int passes;
    int32_t score;
  };
  const Case cases[] = {
      {{entry(3, 100), entry(3, 100)}, 1, 24},
      {{entry(3, 100), entry(3, 100), entry(3, 36)}, 1, 36},
      {{entry(3, 100), entry(3, 100), entry(3, 37)}, 0, 0},
      {{entry(-3, 0), entry(-3, 0), entry(-3, -36)}, 1, -36},
      {{entry(-3, 0), entry(-3, 0), entry(-3, -35)}, 0, 0},
  };
  for (const Case& c : cases) {
    CascadeModel m;
    m.one = c.entries;
    BoundClassifier b({m});
    int32_t score = 0;
    EXPECT_EQ(ifdLayerOne(b.cls->models[0], 0, &score), c.passes);
    if (c.passes) {
      EXPECT_EQ(score, c.score);
    }
  }
}

TEST(CascadeSecondLayer, ComparisonCodeIndexesTheScores) {
  // Points on the Y plane: cell (10, 5) against the padding (0, 0) is
  // brighter, the padding against the cell is not.
  vyzel::test::CascadeLayerTwo t;
  t.points[0] = {24, 10, 5};
  t.points[1] = {24, 0, 0};
  t.points[2] = {24, 0, 0};
  t.points[3] = {24, 10, 5};
  t.points[4] = {24, 10, 5};
  t.points[5] = {24, 0, 0};
  for (int k = 0; k < 8; ++k) t.scores[k] = static_cast<int8_t>(k == 5 ? 7 : -7);
  t.shift = 1;
  t.threshold = 14;
  CascadeModel m;
  m.one = PassingLayerOne();
  m.two = {t};
  m.bias = 4;
  BoundClassifier b({m});
  const int32_t all[1] = {0};
  int32_t best = -1, score = 0;
  // code = 1 + 0 + 4 = 5 -> 7 << 1 = 14, not below 14; final 14 - 4.
  EXPECT_EQ(ifdFullSearch(b.cls, 0, 1, all, nullptr, &best, &score), 1);
  EXPECT_EQ(score, 10);
}

}  // namespace
