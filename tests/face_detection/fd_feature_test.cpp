/*
 * Checks how a colour image level becomes a set of feature planes, from pattern tables and
 * single-step filters up to complete sets of planes. The tests wrap OpenCV buffers in FDImage
 * headers, run the code, then look at the result through cv::Mat views on the same memory.
 * Expected values come from hand-worked numbers or from reference code built on OpenCV. Plane 0
 * holds the luminance pattern, plane 1 the orientation pattern, planes from 2 on eight
 * orientations at three smoothings each, and planes from 26 on three colour channels at four
 * smoothings each. The image data must outlive the headers, and the features must outlive the
 * views.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cascade_fixtures.hpp"
#include "fd_feature.hpp"

namespace {

using cascade_test::FailingAllocations;

// The release function takes the address of a pointer, so it gets the address of the local copy f.
// unique_ptr does not call its deleter for null.
struct FeatureDeleter {
  void operator()(FDFeatureImage* f) const { fdFeatureImageRelease(&f); }
};
using FeaturePtr = std::unique_ptr<FDFeatureImage, FeatureDeleter>;

// Builds features with 6 columns and 3 rows of padding on each side. The header borrows the pixels
// of bgr. ASSERT macros need a void function, so a failed create is only recorded here and the
// returned pointer may be null.
FeaturePtr Features(const cv::Mat& bgr) {
  FDImage level;
  fdImageInitHeader(&level, bgr.rows, bgr.cols, FD_IMAGE_TYPE_BGR, bgr.data,
                    static_cast<int32_t>(bgr.step[0]));
  FDFeatureImage* feat = nullptr;
  EXPECT_EQ(fdFeatureImageCreate(&feat, &level, 6, 3), FD_OK);
  return FeaturePtr(feat);
}

// A plane as an OpenCV view (no copy).
cv::Mat PlaneOf(const FDFeatureImage* f, int p) {
  const FDImage* img = f->planes[p];
  return cv::Mat(img->height, img->width, CV_8UC1, img->data, static_cast<size_t>(img->step));
}

// Cuts the padding off, so that (0, 0) is the first real pixel. Callers pass the level's full
// width but half its height, because the planes keep every second row.
cv::Mat InteriorOf(const FDFeatureImage* f, int p, int w, int h) {
  return PlaneOf(f, p)(cv::Rect(f->padX, f->padY, w, h));
}

// Gives the code the same patch would have after a left-right flip. Code 9 (top-left and right)
// becomes 4 + 128 = 132 (top-right and left).
uint8_t MirrorLuminanceCode(uint8_t c) {
  // bit 0 <-> 2, 3 <-> 7, 4 <-> 6; bits 1 and 5 stay.
  const int map[8] = {2, 1, 0, 7, 6, 5, 4, 3};
  uint8_t m = 0;
  for (int b = 0; b < 8; ++b)
    if (c & (1 << b)) m |= static_cast<uint8_t>(1 << map[b]);
  return m;
}

// Orientation o stands for o x 22.5 degrees without sign, so a left-right flip turns o into 8 - o,
// while 0 and 4 stay. Code 3 (orientations 0 and 1) becomes 1 + 128 = 129 (orientations 0 and 7).
uint8_t MirrorOrientationCode(uint8_t c) {
  uint8_t m = 0;
  for (int o = 0; o < 8; ++o)
    if (c & (1 << o)) m |= static_cast<uint8_t>(1 << ((8 - o) % 8));
  return m;
}

TEST(CascadePatternTables, FiftyEightCodesHaveTheirBinsAndMirrorsAreNeighbours) {
  const struct {
    const uint8_t* table;
    uint8_t (*mirror)(uint8_t);
  } tables[] = {{g_uniformLBPTable, &MirrorLuminanceCode}, {g_gradientLBPTable, &MirrorOrientationCode}};
  for (const auto& t : tables) {
    // Bins 0 to 57 must each be hit by exactly one code; the other 198 codes share bin 58.
    int perBin[59] = {};
    for (int c = 0; c < 256; ++c) ++perBin[t.table[c]];
    for (int b = 0; b < 58; ++b) EXPECT_EQ(perBin[b], 1) << b;
    EXPECT_EQ(perBin[58], 256 - 58);
    for (int c = 0; c < 256; ++c) {
      const int bin = t.table[c];
      const int mirrored = t.table[t.mirror(static_cast<uint8_t>(c))];
      // Below 48, mirrored codes sit in an even bin and the odd bin after it, so bin ^ 1 finds the
      // partner: 0 with 1, 46 with 47. From 48 up a code's mirror stays in the same bin, the
      // shared bin 58 included.
      if (bin < 48) {
        EXPECT_EQ(mirrored, bin ^ 1) << c;
      } else {
        EXPECT_EQ(mirrored, bin) << c;
      }
    }
  }
  EXPECT_EQ(g_uniformLBPTable[1], 0);
  EXPECT_EQ(g_uniformLBPTable[0], 48);
  EXPECT_EQ(g_uniformLBPTable[255], 57);
  EXPECT_EQ(g_gradientLBPTable[3], 0);
  EXPECT_EQ(g_gradientLBPTable[199], 57);
}

// One 3 x 3 patch in the middle of a 3 x 6 source: its code lands in
// destination row 1 (from source row 2) -- so the patch sits in rows 1 to 3.
uint8_t CodeOfPatch(const uint8_t patch[9]) {
  cv::Mat src(6, 3, CV_8UC1, cv::Scalar(0));
  // The patch centre, k = 4, lands on source row 2, column 1, the one pixel whose pattern is
  // computed.
  for (int k = 0; k < 9; ++k) src.at<uint8_t>(1 + k / 3, k % 3) = patch[k];
  cv::Mat dst(3, 3, CV_8UC1, cv::Scalar(0));
  FDImage s, d;
  fdImageInitHeader(&s, 6, 3, FD_IMAGE_TYPE_UCHAR, src.data, 0);
  fdImageInitHeader(&d, 3, 3, FD_IMAGE_TYPE_UCHAR, dst.data, 0);
  EXPECT_EQ(fdImageLBPAndDownSampleY(&s, &d, 1), FD_OK);
  // Only row 1, column 1 is written ((6 - 2) / 2 - 1 = 1).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      if (y != 1 || x != 1) {
        EXPECT_EQ(dst.at<uint8_t>(y, x), 0);
      }
    }
  return dst.at<uint8_t>(1, 1);
}

TEST(CascadeLuminancePattern, HandMadePatches) {
  struct Case {
    uint8_t patch[9];
    int code;
  };
  // Neighbours in bit order: top-left, top, top-right, right, bottom-right,
  // bottom, bottom-left, left; a bit is set when strictly brighter.
  const Case cases[] = {
      {{9, 0, 0, 0, 5, 0, 0, 0, 0}, 1},
      {{0, 9, 0, 0, 5, 0, 0, 0, 0}, 2},
      {{0, 0, 0, 0, 5, 9, 0, 0, 0}, 8},
      {{0, 0, 0, 0, 5, 0, 0, 0, 9}, 16},
      {{0, 0, 0, 9, 5, 0, 0, 0, 0}, 128},
      {{5, 5, 5, 5, 5, 5, 5, 5, 5}, 0},  // equal is not brighter
      {{9, 9, 9, 0, 5, 0, 0, 0, 0}, 7},
      {{6, 6, 6, 6, 5, 6, 6, 6, 6}, 255},
      {{9, 0, 9, 0, 5, 0, 9, 0, 9}, 1 | 4 | 16 | 64},  // not uniform: bin 58
  };
  // The function stores the table's bin, not the raw code, so both sides are compared as bins. The
  // last case, code 85, therefore only shows that the result is one of the codes in bin 58.
  for (const Case& c : cases) EXPECT_EQ(CodeOfPatch(c.patch), g_uniformLBPTable[c.code]) << c.code;
}

TEST(CascadeLuminancePattern, RadiusTwoRowsAndColumns) {
  cv::Mat src(20, 9, CV_8UC1);
  cv::randu(src, 0, 256);
  // Bins end at 58, so 77 can't be a result and marks cells that must stay untouched.
  cv::Mat dst(10, 9, CV_8UC1, cv::Scalar(77));
  FDImage s, d;
  fdImageInitHeader(&s, 20, 9, FD_IMAGE_TYPE_UCHAR, src.data, 0);
  fdImageInitHeader(&d, 10, 9, FD_IMAGE_TYPE_UCHAR, dst.data, 0);
  ASSERT_EQ(fdImageLBPAndDownSampleY(&s, &d, 2), FD_OK);
  // Rows 1 to (20 - 4) / 2 - 2 = 6, row j from source row 2 (j + 1);
  // columns 2 to 6.
  for (int j = 0; j < 10; ++j) {
    for (int x = 0; x < 9; ++x) {
      const bool written = j >= 1 && j <= 6 && x >= 2 && x <= 6;
      if (!written) {
        EXPECT_EQ(dst.at<uint8_t>(j, x), 77) << j << "," << x;
        continue;
      }
      // With radius 1, destination row j reads source row 2j; radius 2 starts one kept row further
      // down. Row 0 stays unwritten although source row 2 has neighbours in rows 0 and 4.
      const int y = 2 * (j + 1);
      const uint8_t v = src.at<uint8_t>(y, x);
      // Each pair is column offset, then row offset, clockwise from the top left, so the position
      // in the list is the bit number.
      const int nb[8][2] = {{-2, -2}, {0, -2}, {2, -2}, {2, 0}, {2, 2}, {0, 2}, {-2, 2}, {-2, 0}};
      int code = 0;
      for (int b = 0; b < 8; ++b) code |= (src.at<uint8_t>(y + nb[b][1], x + nb[b][0]) > v) << b;
      EXPECT_EQ(dst.at<uint8_t>(j, x), g_uniformLBPTable[code]);
    }
  }
  EXPECT_EQ(fdImageLBPAndDownSampleY(&s, &d, 3), FD_ERR_PRECONDITION);
}

TEST(CascadeBlur, EightNeighbourMeanAgainstAFilter) {
  cv::Mat src(23, 31, CV_8UC1);
  cv::randu(src, 0, 256);
  cv::Mat dst(23, 31, CV_8UC1, cv::Scalar(0));
  FDImage s, d;
  fdImageInitHeader(&s, 23, 31, FD_IMAGE_TYPE_UCHAR, src.data, 0);
  fdImageInitHeader(&d, 23, 31, FD_IMAGE_TYPE_UCHAR, dst.data, 0);
  ASSERT_EQ(ifdImageBoxBlur3x3(&s, &d), FD_OK);
  // The ring sum from OpenCV's correlation; the rounding (+ 4) >> 3 is ours.
  cv::Mat ring = cv::Mat::ones(3, 3, CV_32F);
  ring.at<float>(1, 1) = 0;
  cv::Mat sums;
  // The ring sum can reach 8 x 255 = 2040, which a byte result would saturate; float holds it
  // exactly.
  cv::filter2D(src, sums, CV_32F, ring);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 31; ++x) {
      // filter2D invents pixels beyond the edge, so its border values are not used. The blur
      // writes no border, and the destination keeps the 0 it started with.
      const bool border = y == 0 || x == 0 || y == 22 || x == 30;
      const int want = border ? 0 : (static_cast<int>(sums.at<float>(y, x)) + 4) >> 3;
      ASSERT_EQ(dst.at<uint8_t>(y, x), want) << y << "," << x;
    }
  }
}

TEST(CascadeBlur, MatchesOpenCVWhereTheCentreEqualsTheMean) {
  // On a linear ramp the centre equals the mean of its ring, so the ring
  // mean equals cv::blur's 3 x 3 mean, rounded the same way on even sums.
  cv::Mat src(10, 10, CV_8UC1);
  // The largest value is 72 + 144 = 216, so the ramp never wraps. At (1, 1) the pixel is 24, its
  // ring adds up to 192, and (192 + 4) >> 3 is 24 again.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) src.at<uint8_t>(y, x) = static_cast<uint8_t>(8 * x + 16 * y);
  cv::Mat dst(10, 10, CV_8UC1, cv::Scalar(0)), ref;
  FDImage s, d;
  fdImageInitHeader(&s, 10, 10, FD_IMAGE_TYPE_UCHAR, src.data, 0);
  fdImageInitHeader(&d, 10, 10, FD_IMAGE_TYPE_UCHAR, dst.data, 0);
  ASSERT_EQ(ifdImageBoxBlur3x3(&s, &d), FD_OK);
  cv::blur(src, ref, cv::Size(3, 3));
  // The outer ring is left out because cv::blur fills it from extrapolated pixels, while the blur
  // under test leaves it at 0.
  EXPECT_EQ(cv::norm(dst(cv::Rect(1, 1, 8, 8)), ref(cv::Rect(1, 1, 8, 8)), cv::NORM_INF), 0);
}

TEST(CascadeDownSample, KeepsEvenRows) {
  cv::Mat src(5, 3, CV_8UC1);
  for (int k = 0; k < 15; ++k) src.data[k] = static_cast<uint8_t>(k);
  cv::Mat dst(2, 3, CV_8UC1);
  FDImage s, d;
  fdImageInitHeader(&s, 5, 3, FD_IMAGE_TYPE_UCHAR, src.data, 0);
  fdImageInitHeader(&d, 2, 3, FD_IMAGE_TYPE_UCHAR, dst.data, 0);
  ASSERT_EQ(ifdImageDownSampleY(&s, &d), FD_OK);
  EXPECT_EQ(cv::norm(dst.row(0), src.row(0), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(dst.row(1), src.row(2), cv::NORM_INF), 0);
  // Five source rows give 5 / 2 = 2 destination rows. The header now claims three over a buffer of
  // two, so the call has to refuse before it writes.
  fdImageInitHeader(&d, 3, 3, FD_IMAGE_TYPE_UCHAR, dst.data, 0);
  EXPECT_EQ(ifdImageDownSampleY(&s, &d), FD_ERR_PRECONDITION);
}

TEST(CascadeFeatures, PlaneSizesAndPadding) {
  cv::Mat level(40, 40, CV_8UC3);
  cv::randu(level, 0, 256);
  FeaturePtr f = Features(level);
  ASSERT_TRUE(f);
  for (int p = 0; p < FD_FEATURE_PLANES; ++p) {
    // Width is 40 + 2 x 6 = 52 and height is 40 / 2 + 2 x 3 = 26.
    EXPECT_EQ(f->planes[p]->width, 52);
    EXPECT_EQ(f->planes[p]->height, 26);
    EXPECT_EQ(f->planes[p]->step, f->planes[0]->step);
    cv::Mat plane = PlaneOf(f.get(), p);
    cv::Mat mask(26, 52, CV_8UC1, cv::Scalar(255));
    // With the interior cleared from the mask, the AND below keeps padding pixels only.
    mask(cv::Rect(6, 3, 40, 20)).setTo(0);
    EXPECT_EQ(cv::countNonZero(plane & mask), 0) << "padding of plane " << p;
  }
  // Plane 0: only interior rows 1..18, columns 1..38 are written.
  cv::Mat lbp = InteriorOf(f.get(), 0, 40, 20);
  EXPECT_EQ(cv::countNonZero(lbp.row(0)), 0);
  EXPECT_EQ(cv::countNonZero(lbp.row(19)), 0);
  EXPECT_EQ(cv::countNonZero(lbp.col(0)), 0);
  EXPECT_EQ(cv::countNonZero(lbp.col(39)), 0);
}

TEST(CascadeFeatures, UniformGreyGivesFlatCodesAndNoGradient) {
  cv::Mat level(40, 44, CV_8UC3, cv::Scalar::all(128));
  FeaturePtr f = Features(level);
  cv::Mat lbp = InteriorOf(f.get(), 0, 44, 20);
  // No neighbour is strictly brighter, so the code is 0, which has bin 48.
  EXPECT_EQ(lbp.at<uint8_t>(5, 5), 48);
  // Unlike plane 0, plane 1 is filled up to its edges, so the whole interior is checked. Eight
  // zero orientations are not above their mean of 0, which again gives code 0.
  EXPECT_EQ(cv::countNonZero(InteriorOf(f.get(), 1, 44, 20) != 48), 0);
  for (int p = 2; p < 26; ++p) EXPECT_EQ(cv::countNonZero(PlaneOf(f.get(), p)), 0) << p;
  // Y of 128 grey: (16382 x 128 + 8192) >> 14 = 128; Cr = Cb = 128.
  EXPECT_EQ(InteriorOf(f.get(), 26, 44, 20).at<uint8_t>(0, 0), 128);
  EXPECT_EQ(InteriorOf(f.get(), 30, 44, 20).at<uint8_t>(0, 0), 128);
  EXPECT_EQ(InteriorOf(f.get(), 34, 44, 20).at<uint8_t>(0, 0), 128);
  // Smoothed colour planes keep a zero border (the blur never writes one).
  EXPECT_EQ(InteriorOf(f.get(), 27, 44, 20).at<uint8_t>(0, 0), 0);
  EXPECT_EQ(InteriorOf(f.get(), 27, 44, 20).at<uint8_t>(5, 5), 128);
}

TEST(CascadeFeatures, ColourFormulas) {
  struct Case {
    cv::Vec3b bgr;
    int y, cr, cb;
  };
  const Case cases[] = {
      {{255, 255, 255}, 255, 128, 128},
      // Pure blue: Y = (1867 x 255 + 8192) >> 14 = 29; Cr from -330557 >> 14
      // = -21; Cb from 2096432 >> 14 = 127.
      {{255, 0, 0}, 29, 107, 255},
      // Pure red: Cr = 256, stored as its low 8 bits; Cb from -694048 >> 14
      // = -43 (the shift rounds down).
      {{0, 0, 255}, 76, 256, 85},
  };
  for (const Case& c : cases) {
    cv::Mat level(8, 8, CV_8UC3, cv::Scalar(c.bgr[0], c.bgr[1], c.bgr[2]));
    FeaturePtr f = Features(level);
    EXPECT_EQ(InteriorOf(f.get(), 26, 8, 4).at<uint8_t>(1, 1), c.y);
    // The table lists Cr and Cb before they are cut to a byte, so the mask turns the 256 of pure
    // red into the stored 0.
    EXPECT_EQ(InteriorOf(f.get(), 30, 8, 4).at<uint8_t>(1, 1), c.cr & 0xff);
    EXPECT_EQ(InteriorOf(f.get(), 34, 8, 4).at<uint8_t>(1, 1), c.cb & 0xff);
  }
  // The same pixels read as RGB swap the roles of the first and last byte.
  cv::Mat level(8, 8, CV_8UC3, cv::Scalar(255, 0, 0));
  FDImage rgb;
  fdImageInitHeader(&rgb, 8, 8, FD_IMAGE_TYPE_RGB, level.data, 0);
  FDFeatureImage* raw = nullptr;
  ASSERT_EQ(fdFeatureImageCreate(&raw, &rgb, 6, 3), FD_OK);
  FeaturePtr f(raw);
  // 76 is the luminance of pure red from the table above; read as BGR, the same bytes would give
  // 29.
  EXPECT_EQ(InteriorOf(f.get(), 26, 8, 4).at<uint8_t>(1, 1), 76);
}

// A vertical edge has dx only, and orientation o sees |dx| times the sine of its angle: nothing at
// 0, all of it at 4. Orientations between see a part, such as 141 of 200 at orientation 2, and are
// not checked here.
TEST(CascadeFeatures, VerticalStepShowsInOrientationFourOnly) {
  cv::Mat level(40, 40, CV_8UC3, cv::Scalar::all(30));
  level(cv::Rect(20, 0, 20, 40)).setTo(cv::Scalar::all(230));
  FeaturePtr f = Features(level);
  for (int l = 0; l < 3; ++l) {
    const cv::Mat o0 = InteriorOf(f.get(), 2 + l, 40, 20);
    // Orientation o at smoothing l lies in plane 2 + 3 x o + l, hence the 12 for orientation 4.
    const cv::Mat o4 = InteriorOf(f.get(), 2 + 12 + l, 40, 20);
    EXPECT_EQ(cv::countNonZero(o0), 0) << l;
    EXPECT_GT(o4.at<uint8_t>(10, 20), 40) << l;
    EXPECT_GT(o4.at<uint8_t>(10, 19), 40) << l;
    // The raw response fills columns 19 and 20, and each smoothing spreads it by one column. Three
    // reach no further than column 16, so column 10 must stay 0.
    EXPECT_EQ(o4.at<uint8_t>(10, 10), 0) << l;
  }
  // Raw |dx| = 200 at columns 19 and 20: one smoothing of rows of
  // (0, 200, 200, 0) gives (0 + 200 x 3 + 200 x 2 + 0 + ...) / 8 at
  // column 19: neighbours 18 (0, 0, 0), 20 (200 x 3) and 19 above and
  // below (200 x 2): (1000 + 4) >> 3 = 125.
  EXPECT_EQ(InteriorOf(f.get(), 14, 40, 20).at<uint8_t>(10, 19), 125);
}

TEST(CascadeFeatures, FailedAllocationsLeaveNoFeatures) {
  cv::Mat level(40, 40, CV_8UC3, cv::Scalar::all(5));
  FDImage img;
  fdImageInitHeader(&img, 40, 40, FD_IMAGE_TYPE_BGR, level.data, 0);
  long total = 0;
  {
    // With -1 the create succeeds, and the run yields the number of allocations it makes.
    FailingAllocations count(-1);
    FDFeatureImage* f = nullptr;
    ASSERT_EQ(fdFeatureImageCreate(&f, &img, 6, 3), FD_OK);
    total = FailingAllocations::made();
    fdFeatureImageRelease(&f);
  }
  // Each allocation fails once in its turn. Every one must surface as an out-of-memory error with
  // the output pointer null, so a newly added allocation is covered without changing the test.
  for (long k = 0; k < total; ++k) {
    FailingAllocations fail(k);
    FDFeatureImage* f = nullptr;
    EXPECT_EQ(fdFeatureImageCreate(&f, &img, 6, 3), FD_ERR_NOMEM) << k;
    EXPECT_EQ(f, nullptr);
  }
}

TEST(CascadeFeatures, SingleChannelLevelIsRefused) {
  cv::Mat level(40, 40, CV_8UC1, cv::Scalar::all(5));
  FDImage img;
  fdImageInitHeader(&img, 40, 40, FD_IMAGE_TYPE_UCHAR, level.data, 0);
  FDFeatureImage* f = nullptr;
  EXPECT_EQ(fdFeatureImageCreate(&f, &img, 6, 3), FD_ERR_PRECONDITION);
  EXPECT_EQ(f, nullptr);
}

}  // namespace

namespace {

// The smoothing as OpenCV's ring correlation, rounded (+ 4) >> 3, border 0.
cv::Mat RingMean(const cv::Mat& src) {
  cv::Mat ring = cv::Mat::ones(3, 3, CV_32F);
  ring.at<float>(1, 1) = 0;
  cv::Mat sums;
  cv::filter2D(src, sums, CV_32F, ring);
  cv::Mat out(src.size(), CV_8UC1, cv::Scalar(0));
  // Border pixels stay 0, and the next smoothing reads those zeros, just as repeated runs of the
  // tested blur do.
  for (int y = 1; y + 1 < src.rows; ++y)
    for (int x = 1; x + 1 < src.cols; ++x) out.at<uint8_t>(y, x) = static_cast<uint8_t>((static_cast<int>(sums.at<float>(y, x)) + 4) >> 3);
  return out;
}

// An odd last row is dropped: 33 rows give 16, taken from rows 0 to 30.
cv::Mat EvenRows(const cv::Mat& m) {
  cv::Mat out(m.rows / 2, m.cols, CV_8UC1);
  for (int y = 0; y < out.rows; ++y) m.row(2 * y).copyTo(out.row(y));
  return out;
}

TEST(CascadeFeatures, AllPlanesAgainstAReferenceBuiltOnOpenCV) {
  // The second size is odd in both directions, which exercises the halved height and the loop
  // limits.
  for (const cv::Size size : {cv::Size(40, 40), cv::Size(57, 33), cv::Size(1100, 24)}) {
    cv::Mat bgr(size, CV_8UC3);
    cv::randu(bgr, 0, 256);
    cv::GaussianBlur(bgr, bgr, cv::Size(3, 3), 0.8);
    const int w = size.width, h = size.height;
    FeaturePtr f = Features(bgr);
    // Colour: Y, Cr, Cb (floor division by 2^14), each smoothed 0 to 3 times.
    cv::Mat chan[3];
    for (int c = 0; c < 3; ++c) chan[c] = cv::Mat(size, CV_8UC1);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
        const int lum = (4898 * p[2] + 9617 * p[1] + 1867 * p[0] + 8192) / 16384;
        // Differences can be negative, where integer division would round towards zero but a right
        // shift rounds down: -694048 / 16384 is -42.4 and must become -43. Luminance is never
        // negative, so plain division will do there.
        const int cr = static_cast<int>(std::floor(((p[2] - lum) * 11681 + 8192) / 16384.0)) + 128;
        const int cb = static_cast<int>(std::floor(((p[0] - lum) * 9240 + 8192) / 16384.0)) + 128;
        chan[0].at<uint8_t>(y, x) = static_cast<uint8_t>(lum);
        chan[1].at<uint8_t>(y, x) = static_cast<uint8_t>(cr & 0xff);
        chan[2].at<uint8_t>(y, x) = static_cast<uint8_t>(cb & 0xff);
      }
    }
    for (int c = 0; c < 3; ++c) {
      cv::Mat level = chan[c];
      for (int l = 0; l < 4; ++l) {
        // The comparison comes before the smoothing, so level 0 is the raw channel. Smoothing runs
        // at full height and rows are dropped afterwards; the other order would blend rows that
        // lie two apart.
        EXPECT_EQ(cv::norm(InteriorOf(f.get(), 26 + 4 * c + l, w, h / 2), EvenRows(level), cv::NORM_INF), 0)
            << size << " colour " << c << " level " << l;
        level = RingMean(level);
      }
    }
    // Orientations: the byte with the strongest gradient, 8 projections.
    cv::Mat raw[8];
    for (int o = 0; o < 8; ++o) raw[o] = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    for (int y = 1; y + 1 < h; ++y) {
      for (int x = 1; x + 1 < w; ++x) {
        // Starting at -1 lets the first channel win even with no gradient at all, and the strict
        // comparison keeps the earlier channel on ties.
        int bdx = 0, bdy = 0, best = -1;
        for (int c = 0; c < 3; ++c) {
          const int dx = bgr.at<cv::Vec3b>(y, x + 1)[c] - bgr.at<cv::Vec3b>(y, x - 1)[c];
          const int dy = bgr.at<cv::Vec3b>(y + 1, x)[c] - bgr.at<cv::Vec3b>(y - 1, x)[c];
          if (dx * dx + dy * dy > best) best = dx * dx + dy * dy, bdx = dx, bdy = dy;
        }
        for (int o = 0; o < 8; ++o) {
          const double a = o * 22.5 * M_PI / 180;
          // Sine and cosine are scaled by 256 and rounded, so orientation 2 uses 181 for both and
          // orientation 4 uses exactly 256 and 0.
          const int s = static_cast<int>(std::lround(256 * std::sin(a))), co = static_cast<int>(std::lround(256 * std::cos(a)));
          // Adding 128 rounds to nearest. A dx of 200 at orientation 4 gives (51200 + 128) / 256 =
          // 200. A diagonal gradient can reach about 360, hence the limit of 255.
          raw[o].at<uint8_t>(y, x) = static_cast<uint8_t>(std::min(255, (std::abs(bdx * s + bdy * co) + 128) / 256));
        }
      }
    }
    cv::Mat twice[8];
    for (int o = 0; o < 8; ++o) {
      cv::Mat level = raw[o];
      for (int l = 0; l < 3; ++l) {
        level = RingMean(level);
        // Smoothing comes first in this loop, so level l has been smoothed l + 1 times and no raw
        // orientation plane exists. The pattern of plane 1 is built from the second smoothing.
        if (l == 1) twice[o] = EvenRows(level);
        EXPECT_EQ(cv::norm(InteriorOf(f.get(), 2 + 3 * o + l, w, h / 2), EvenRows(level), cv::NORM_INF), 0)
            << size << " orientation " << o << " level " << l;
      }
    }
    // Plane 1: orientations above their rounded mean; plane 0: luminance
    // pattern of the full-size Y.
    cv::Mat pattern(h / 2, w, CV_8UC1), lbp(h / 2, w, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < h / 2; ++y) {
      for (int x = 0; x < w; ++x) {
        // Starting from 7 rounds the mean up. Seven values of 1 and one of 2 give (7 + 9) / 8 = 2,
        // so no bit is set; a truncated mean of 1 would set one.
        int sum = 7, code = 0;
        for (int o = 0; o < 8; ++o) sum += twice[o].at<uint8_t>(y, x);
        for (int o = 0; o < 8; ++o) code |= (twice[o].at<uint8_t>(y, x) > sum / 8) << o;
        pattern.at<uint8_t>(y, x) = g_gradientLBPTable[code];
      }
    }
    // For 33 rows the limit is 31 / 2 - 1 = 14; row 15 stays 0 although source row 30 has both
    // neighbours.
    for (int j = 1; j <= (h - 2) / 2 - 1; ++j) {
      for (int x = 1; x <= w - 2; ++x) {
        // The rows above and below y are odd ones that the stored planes drop, so the pattern has
        // to come from the full-height luminance.
        const int y = 2 * j;
        const uint8_t v = chan[0].at<uint8_t>(y, x);
        const int nb[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
        int code = 0;
        for (int b = 0; b < 8; ++b) code |= (chan[0].at<uint8_t>(y + nb[b][1], x + nb[b][0]) > v) << b;
        lbp.at<uint8_t>(j, x) = g_uniformLBPTable[code];
      }
    }
    EXPECT_EQ(cv::norm(InteriorOf(f.get(), 1, w, h / 2), pattern, cv::NORM_INF), 0) << size;
    EXPECT_EQ(cv::norm(InteriorOf(f.get(), 0, w, h / 2), lbp, cv::NORM_INF), 0) << size;
  }
}

}  // namespace
