/*
 * Runs the cascade detector from option checking to the returned face list, mainly with a model
 * that fires on a bright block. Images are drawn with blocks at known places, wrapped in a source
 * record and searched, and the faces found are compared with corner coordinates worked out by
 * hand. The rest covers refused input, failed allocations, concurrent calls and the release of
 * results. A result belongs to the caller, so it is either held by a ResultPtr or freed
 * explicitly.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "cascade_fixtures.hpp"
#include "fd_detect.hpp"

namespace {

using cascade_test::BlockImage;
using cascade_test::FailingAllocations;
using cascade_test::RecordOf;
using cascade_test::ResultPtr;
using cascade_test::TableOf;
using vyzel::test::BrightSquareModel;

// A recognisable address that is never dereferenced. An output pointer that still holds it after a
// failed call shows that the detector did not write to it, not even a null.
FDResult* const kUntouched = reinterpret_cast<FDResult*>(0x10);

// Flattens each face into eleven numbers, the four corners as x, y pairs and then view, angle and
// score, so that whole results can be compared with == and printed on failure.
std::vector<std::vector<int>> FacesOf(const FDResult* r) {
  std::vector<std::vector<int>> out;
  for (int k = 0; k < r->count; ++k) {
    const FDFace& f = r->faces[k];
    out.push_back({f.points[0], f.points[1], f.points[2], f.points[3], f.points[4], f.points[5],
                   f.points[6], f.points[7], f.view, f.angle, f.score});
  }
  return out;
}

// The option is taken by value so that callers can write it as a braced list. The returned pointer
// owns the result and releases it at the end of the test.
ResultPtr Detect(const SRCIMG& src, FDOption option, const FDModelTable* models) {
  FDResult* r = nullptr;
  EXPECT_EQ(FaceDetectWithModels(&src, &option, models, &r), 0);
  return ResultPtr(r);
}

TEST(CascadeOption, OutOfRangeFieldsTakeTheirReplacements) {
  struct Case {
    FDOption in, out;
  };
  // In the table, search modes other than 0 to 2 become 1, scan modes other than 0 and 1 become 0,
  // and face sizes below 20 become 20. The view masks 0, 3 and 6 turn into 31, while 1, 16 and 31
  // stay. Levels 0 and 11 become 10.
  const Case cases[] = {
      {{7, 5, 10, 6, 0}, {1, 0, 20, 31, 10}},
      {{0, 1, 40, 1, 1}, {0, 1, 40, 1, 1}},
      {{2, 0, 21, 16, 10}, {2, 0, 21, 16, 10}},
      {{-1, -1, 20, 31, 11}, {1, 0, 20, 31, 10}},
      {{1, 2, -5, 3, 5}, {1, 0, 20, 31, 5}},
      {{0, 0, 0, 0, 10}, {0, 0, 20, 31, 10}},
  };
  for (const Case& c : cases) {
    // No expected value is 9, so a field that the function forgot to write cannot pass.
    FDOption got = {9, 9, 9, 9, 9};
    ASSERT_EQ(FdInitOption(&c.in, &got), 0);
    EXPECT_EQ(got.searchMode, c.out.searchMode);
    EXPECT_EQ(got.scanMode, c.out.scanMode);
    EXPECT_EQ(got.minFaceSize, c.out.minFaceSize);
    EXPECT_EQ(got.viewMask, c.out.viewMask);
    EXPECT_EQ(got.level, c.out.level);
  }
  FDOption untouched = {9, 9, 9, 9, 9};
  EXPECT_EQ(FdInitOption(nullptr, &untouched), -3);
  EXPECT_EQ(untouched.searchMode, 9);
}

TEST(CascadeDetect, RefusedImagesGiveNoResult) {
  // The buffer holds 120000 bytes, far less than the records with a side of 50001 describe, so
  // these must be refused before any pixel is read.
  std::vector<uint8_t> pixels(3 * 200 * 200, 100);
  auto record = [&](int w, int h, int step, int channels) {
    SRCIMG s = {};
    s.width = w;
    s.height = h;
    s.step = step;
    s.channels = static_cast<uint8_t>(channels);
    s.pixels = pixels.data();
    return s;
  };
  // The cases sit just outside the limits: a side of 31 or 50001, a row step of 299 for 100 pixels
  // of 3 bytes, channel counts other than 3, and negative sizes or steps.
  const SRCIMG cases[] = {
      record(31, 100, 93, 3),      record(100, 31, 300, 3),   record(100, 50001, 300, 3),
      record(50001, 40, 150003, 3), record(100, 100, 100, 1), record(100, 100, 400, 4),
      record(100, 100, 299, 3),    record(-40, 100, 300, 3),  record(100, 100, -300, 3),
  };
  const FDOption option = {0, 0, 20, 31, 10};
  for (const SRCIMG& s : cases) {
    FDResult* r = kUntouched;
    EXPECT_NE(FaceDetect(&s, &option, &r), 0) << s.width << "x" << s.height;
    EXPECT_EQ(r, kUntouched);
  }
  SRCIMG noPixels = record(100, 100, 300, 3);
  noPixels.pixels = nullptr;
  FDResult* r = kUntouched;
  EXPECT_NE(FaceDetect(&noPixels, &option, &r), 0);
  EXPECT_EQ(r, kUntouched);
  const SRCIMG good = record(100, 100, 300, 3);
  EXPECT_EQ(FaceDetect(&good, nullptr, &r), -3);
  EXPECT_EQ(FaceDetect(nullptr, &option, &r), -3);
  EXPECT_EQ(FaceDetect(&good, &option, nullptr), -3);
  EXPECT_EQ(r, kUntouched);
}

TEST(CascadeDetect, StockPlaceholderModelsFindNothing) {
  cv::Mat image(120, 160, CV_8UC3);
  cv::randu(image, 0, 256);
  const FDOption option = {0, 0, 20, 31, 10};
  FDResult* r = nullptr;
  const SRCIMG src = RecordOf(image);
  ASSERT_EQ(FaceDetect(&src, &option, &r), 0);
  ResultPtr result(r);
  // Finding nothing is a success: the caller still receives a result record, with a count of 0 and
  // no face array.
  EXPECT_EQ(result->count, 0);
  EXPECT_EQ(result->faces, nullptr);
}

TEST(CascadeDetect, BrightBlockIsOneGroupedFace) {
  auto table = TableOf({BrightSquareModel()});
  const cv::Mat image = BlockImage(64, 64, {cv::Rect(20, 18, 21, 22)});
  // Four hits (20|21, 18|20) grouped to (20, 19, 20, 20).
  const std::vector<std::vector<int>> want = {{20, 19, 20, 38, 39, 38, 39, 19, 1, 0, 20}};
  // Sizes 0 and -7 are replaced by 20, so all three runs must give the same face.
  for (int32_t minFace : {0, 20, -7}) {
    ResultPtr r = Detect(RecordOf(image), {0, 0, minFace, 31, 10}, table.get());
    EXPECT_EQ(FacesOf(r.get()), want) << minFace;
  }
  // The caller's option record is not changed.
  const FDOption option = {7, 5, 10, 6, 0};
  FDResult* raw = nullptr;
  const SRCIMG src = RecordOf(image);
  ASSERT_EQ(FaceDetectWithModels(&src, &option, table.get(), &raw), 0);
  ResultPtr r(raw);
  EXPECT_EQ(option.searchMode, 7);
  EXPECT_EQ(option.level, 0);
  EXPECT_EQ(FacesOf(r.get()), want);
}

TEST(CascadeDetect, FlippedSourceGivesUprightCoordinates) {
  auto table = TableOf({BrightSquareModel()});
  const cv::Mat upright = BlockImage(64, 64, {cv::Rect(20, 18, 21, 22)});
  cv::Mat stored;
  cv::flip(upright, stored, 0);  // bottom-up
  // The flip flag marks the rows as stored bottom-up. The result is given in the upright picture,
  // so it equals that of the unflipped image.
  ResultPtr r = Detect(RecordOf(stored, false, true), {0, 0, 20, 31, 10}, table.get());
  const std::vector<std::vector<int>> want = {{20, 19, 20, 38, 39, 38, 39, 19, 1, 0, 20}};
  EXPECT_EQ(FacesOf(r.get()), want);
  // Unflipped, the block sits at rows 24 .. 45 of the stored image.
  ResultPtr asStored = Detect(RecordOf(stored), {0, 0, 20, 31, 10}, table.get());
  // The block starts at row 64 - 18 - 22 = 24 here, which moves the face down to rows 25 to 44.
  const std::vector<std::vector<int>> wantStored = {{20, 25, 20, 44, 39, 44, 39, 25, 1, 0, 20}};
  EXPECT_EQ(FacesOf(asStored.get()), wantStored);
}

TEST(CascadeDetect, ColourOrderDecidesWhichByteIsRed) {
  // On grey 50 a block of bytes (255, 0, 0) is blue in BGR order (Y = 29,
  // darker than the background: no face) and red in RGB order (Y = 76,
  // brighter: the face).
  auto table = TableOf({BrightSquareModel()});
  cv::Mat image(64, 64, CV_8UC3, cv::Scalar::all(50));
  image(cv::Rect(20, 18, 21, 22)).setTo(cv::Scalar(255, 0, 0));
  ResultPtr bgr = Detect(RecordOf(image), {0, 0, 20, 31, 10}, table.get());
  EXPECT_EQ(bgr->count, 0);
  ResultPtr rgb = Detect(RecordOf(image, true), {0, 0, 20, 31, 10}, table.get());
  const std::vector<std::vector<int>> want = {{20, 19, 20, 38, 39, 38, 39, 19, 1, 0, 20}};
  EXPECT_EQ(FacesOf(rgb.get()), want);
}

TEST(CascadeDetect, EverySearchModeReachesTheHalfSizeLevel) {
  // 5, 4 or 3 levels per octave: the exact half is level 5, 4 or 3, where
  // the 42 x 44 block is the model's 21 x 22 block.
  auto table = TableOf({BrightSquareModel()});
  const cv::Mat image = BlockImage(128, 128, {cv::Rect(40, 36, 42, 44)});
  for (int32_t mode : {0, 1, 2}) {
    ResultPtr r = Detect(RecordOf(image), {mode, 0, 20, 31, 10}, table.get());
    // Other levels may report faces too, so only the first and largest one is examined.
    ASSERT_GE(r->count, 1) << mode;
    // Hits at x 20 and 21 of the half-size plane double to 40 and 42, whose mean is 41. The
    // 20-pixel window doubles to 40.
    EXPECT_EQ(r->faces[0].points[0], 41) << mode;
    EXPECT_EQ(r->faces[0].points[4] - r->faces[0].points[0] + 1, 40) << mode;
  }
}

TEST(CascadeDetect, MinimumFaceFortyRunsOnTheHalfImage) {
  // Factor 40 x 4096 / 20 = 8192: the 128 x 128 source becomes 64 x 64 and
  // the 42 x 44 block at (40, 36) a clean 21 x 22 block at (20, 18) (every
  // sample at 0.1 between two equal pixels). The internal face (20, 19,
  // 20, 20) maps back by sx = sy = 8192: x0 = 40, y0 = 38, x1 = 39 x 2,
  // y1 = 38 x 2.
  auto table = TableOf({BrightSquareModel()});
  const cv::Mat image = BlockImage(128, 128, {cv::Rect(40, 36, 42, 44)});
  ResultPtr r = Detect(RecordOf(image), {0, 0, 40, 31, 10}, table.get());
  // The inclusive corner is what gets scaled, 39 x 2 = 78, so the box runs from 40 to 78 and not
  // to 79.
  const std::vector<std::vector<int>> want = {{40, 38, 40, 76, 78, 76, 78, 38, 1, 0, 20}};
  EXPECT_EQ(FacesOf(r.get()), want);
}

TEST(CascadeDetect, LargestFaceFirstAndEqualAreasKeepTheirOrder) {
  auto table = TableOf({BrightSquareModel()});
  // Two equal blocks: grouped in scan order, left first.
  const cv::Mat two = BlockImage(64, 128, {cv::Rect(70, 18, 21, 22), cv::Rect(10, 18, 21, 22)});
  ResultPtr r = Detect(RecordOf(two), {0, 0, 20, 31, 10}, table.get());
  ASSERT_EQ(r->count, 2);
  EXPECT_EQ(r->faces[0].points[0], 10);
  EXPECT_EQ(r->faces[1].points[0], 70);
  // A block of 42 x 44 is a face on the half-size level (level 5), found
  // after the small one on level 0, and sorted before it. (The small
  // block's group also holds a hit of level 1, where its blended edges
  // pass the comparisons, so only its size is checked.)
  const cv::Mat sizes = BlockImage(128, 160, {cv::Rect(10, 10, 21, 22), cv::Rect(80, 40, 42, 44)});
  ResultPtr s = Detect(RecordOf(sizes), {0, 0, 20, 31, 10}, table.get());
  ASSERT_EQ(s->count, 2);
  // Level-5 hits at x 80 | 82, y 40 | 44 (doubled plane coordinates).
  const FDFace& big = s->faces[0];
  EXPECT_EQ(big.points[0], 81);
  EXPECT_EQ(big.points[1], 42);
  EXPECT_EQ(big.points[4] - big.points[0] + 1, 40);
  EXPECT_EQ(s->faces[1].points[4] - s->faces[1].points[0] + 1, 20);
}

TEST(CascadeDetect, NoPyramidLevelGivesNoFace) {
  // 32 x 32 with a minimum face of 40 shrinks to 16 x 16: no level of 20.
  auto table = TableOf({BrightSquareModel()});
  cv::Mat image(32, 32, CV_8UC3);
  cv::randu(image, 0, 256);
  // The scale factor multiplies this size by 4096. For INT32_MAX the product needs more than 32
  // bits, and an overflow could turn it into a small factor that yields levels again.
  for (int32_t minFace : {40, 1000, INT32_MAX}) {
    ResultPtr r = Detect(RecordOf(image), {0, 0, minFace, 31, 10}, table.get());
    EXPECT_EQ(r->count, 0) << minFace;
    EXPECT_EQ(r->faces, nullptr);
  }
}

TEST(CascadeDetect, CornersStayInsideTheSource) {
  // An accept-all model on a textured image: faces everywhere, boxes
  // reaching the border.
  vyzel::test::CascadeModel all;
  all.one = vyzel::test::PassingLayerOne();
  all.bias = -1;
  auto table = TableOf({all});
  cv::Mat image(77, 93, CV_8UC3);
  cv::randu(image, 0, 256);
  // With size 33 the factor 33 x 4096 / 20 = 6758.4 is not whole, so mapping corners back involves
  // rounding that could push them past the border.
  for (int32_t minFace : {20, 33}) {
    ResultPtr r = Detect(RecordOf(image), {1, 1, minFace, 31, 10}, table.get());
    ASSERT_GT(r->count, 0);
    for (int k = 0; k < r->count; ++k) {
      const int32_t* p = r->faces[k].points;
      EXPECT_EQ(p[0], p[2]);
      EXPECT_EQ(p[4], p[6]);
      EXPECT_EQ(p[1], p[7]);
      EXPECT_EQ(p[3], p[5]);
      EXPECT_GE(p[0], 0);
      EXPECT_LE(p[0], p[4]);
      // Corners are inclusive, so the last permitted column is 92 and the last row is 76.
      EXPECT_LT(p[4], 93);
      EXPECT_GE(p[1], 0);
      EXPECT_LE(p[1], p[3]);
      EXPECT_LT(p[3], 77);
    }
  }
}

TEST(CascadeDetect, EveryFailedAllocationIsReported) {
  // The table is built before any failing scope starts, so its own allocations are neither counted
  // nor made to fail.
  auto table = TableOf({BrightSquareModel()});
  const cv::Mat image = BlockImage(64, 64, {cv::Rect(20, 18, 21, 22)});
  const SRCIMG src = RecordOf(image);
  const FDOption option = {0, 0, 20, 31, 10};
  long total = 0;
  {
    // Allocation indices start at 0, so -1 matches none of them: this pass succeeds and merely
    // counts the allocations of one call.
    FailingAllocations count(-1);
    FDResult* r = nullptr;
    ASSERT_EQ(FaceDetectWithModels(&src, &option, table.get(), &r), 0);
    FreeDetectResult(&r);
    total = FailingAllocations::made();
  }
  // Guards the loop below, which would prove nothing if the detector bypassed the replaced
  // allocator and the count stayed near 0.
  ASSERT_GT(total, 50);
  for (long k = 0; k < total; ++k) {
    // Only allocation k fails and the later ones succeed again, so each run takes the error path
    // of one particular allocation.
    FailingAllocations fail(k);
    FDResult* r = kUntouched;
    EXPECT_EQ(FaceDetectWithModels(&src, &option, table.get(), &r), FD_ERR_NOMEM) << k;
    EXPECT_EQ(r, kUntouched);
  }
}

TEST(CascadeDetect, ConcurrentCallsAgree) {
  auto table = TableOf({BrightSquareModel()});
  const cv::Mat image = BlockImage(96, 96, {cv::Rect(20, 18, 21, 22), cv::Rect(60, 60, 21, 22)});
  ResultPtr alone = Detect(RecordOf(image), {0, 0, 20, 31, 10}, table.get());
  std::vector<std::vector<std::vector<int>>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The threads share the model table and the image, while the source record, the option and the
    // result are local to each round.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        FDResult* r = nullptr;
        const SRCIMG src = RecordOf(image);
        const FDOption option = {0, 0, 20, 31, 10};
        if (FaceDetectWithModels(&src, &option, table.get(), &r) == 0) got[t] = FacesOf(r);
        // Also reached when detection failed: the pointer is then still null, which the release
        // function accepts.
        FreeDetectResult(&r);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, FacesOf(alone.get()));
  // Two faces must have been found, otherwise the comparison could hold between empty lists.
  EXPECT_EQ(alone->count, 2);
}

TEST(CascadeDetect, FreeAcceptsNullAndNullsThePointer) {
  // Both kinds of null are accepted: no pointer variable at all, and a variable that holds null.
  FreeDetectResult(nullptr);
  FDResult* r = nullptr;
  FreeDetectResult(&r);
  auto table = TableOf({BrightSquareModel()});
  cv::Mat image(40, 40, CV_8UC3, cv::Scalar::all(3));
  r = nullptr;
  const SRCIMG src = RecordOf(image);
  const FDOption option = {0, 0, 20, 31, 10};
  ASSERT_EQ(FaceDetectWithModels(&src, &option, table.get(), &r), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 0);
  FreeDetectResult(&r);
  // The caller's pointer is cleared along with the release, so freeing it a second time does
  // nothing.
  EXPECT_EQ(r, nullptr);
}

}  // namespace
