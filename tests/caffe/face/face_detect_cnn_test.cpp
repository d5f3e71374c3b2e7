// The detector end to end on the bright-square network: squares found at
// their centre and size on several pyramid levels, the count limit and its
// early stop, and what gives no faces.
#include "caffe/face/face_detect_cnn.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "detector_fixtures.hpp"
#include "detector_models.hpp"
#include "model_decryption/decryption.hpp"
#include "model_kit.hpp"
#include "support/log_capture.hpp"

namespace {

FaceDetectCNN SquareDetector() {
  const std::string bytes = vyzel::kit::TheKit().Find("facedetect.binary")->plain();
  return FaceDetectCNN(bytes.data(), static_cast<long>(bytes.size()));
}

// A black 640 x 480 frame with white squares (centre, side).
struct Square {
  float cx, cy, side;
};
mcv::Mat Frame(const std::vector<Square>& squares, int cols = 640, int rows = 480) {
  mcv::Mat img(rows, cols, CV_8UC3, mcv::Scalar::all(0));
  for (const Square& s : squares) {
    const int x = static_cast<int>(std::lround(s.cx - s.side / 2));
    const int y = static_cast<int>(std::lround(s.cy - s.side / 2));
    const int side = static_cast<int>(std::lround(s.side));
    mcv::rectangle(img, mcv::Rect(x, y, side, side), mcv::Scalar::all(255), mcv::FILLED);
  }
  return img;
}

void ExpectFound(const mcv::RotatedRect& r, const Square& s, float cell) {
  // The best cell is at most half a cell from the square's centre, and the
  // box is the template's 24 level pixels, times the level's step.
  EXPECT_NEAR(r.center.x, s.cx, cell / 2 + 1) << "side " << s.side;
  EXPECT_NEAR(r.center.y, s.cy, cell / 2 + 1) << "side " << s.side;
  EXPECT_NEAR(r.size.width, s.side, 0.02f * s.side) << "side " << s.side;
  EXPECT_EQ(r.angle, 0.f);
}

TEST(FaceDetectCNN, SquaresAreFoundAtTheirCentreAndSizeOnSeveralLevels) {
  FaceDetectCNN detector = SquareDetector();
  ASSERT_TRUE(detector.has_net());
  // minFace 30: scales 0.8, 0.2, 0.05 (24-pixel squares at 30 and 120);
  // minFace 60: 0.4 and 0.1 (60 and 240).
  struct Case {
    int minFace;
    Square square;
  };
  for (const Case& c : {Case{30, {200, 150, 30}}, Case{30, {420, 260, 120}},
                        Case{60, {330, 210, 60}}, Case{60, {300, 240, 240}}}) {
    std::vector<mcv::RotatedRect> rects;
    detector.detect(Frame({c.square}), rects, c.minFace, -1, 0.02f, 0);
    ASSERT_EQ(rects.size(), 1u) << "side " << c.square.side;
    ExpectFound(rects[0], c.square, 4 * c.square.side / 24);
  }
}

TEST(FaceDetectCNN, EncipheredKitFileDecipheredByTheCallerDetects) {
  if (vyzel::kit::DefaultEncryptTables().empty()) GTEST_SKIP() << "no encrypt tables in this build";
  std::string sealed, error;
  ASSERT_TRUE(vyzel::kit::Encipher(vyzel::kit::TheKit().Find("facedetect.binary")->plain(), "",
                                   &sealed, &error))
      << error;
  const std::string path = testing::TempDir() + "face_detect_cnn_test_facedetect.enc";
  std::ofstream(path, std::ios::binary)
      .write(sealed.data(), static_cast<std::streamsize>(sealed.size()));
  char* plain = nullptr;
  long length = 0;
  ASSERT_EQ(wbaesdecryption::Decryption().decrypt_from_file(path.c_str(), plain, length), 0);
  std::unique_ptr<char[]> owned(plain);
  FaceDetectCNN detector(plain, length);
  std::remove(path.c_str());
  std::vector<mcv::RotatedRect> rects;
  const Square square{250, 190, 30};
  detector.detect(Frame({square}), rects, 30, -1, 0.02f, 0);
  ASSERT_EQ(rects.size(), 1u);
  ExpectFound(rects[0], square, 5);
}

TEST(FaceDetectCNN, SquaresFarFromTheTemplateSizeAreNotFaces) {
  // At scale 0.8: 25 and 45 image pixels are 20 and 36 level pixels (no
  // face on any level); 35 is 28 level pixels, close enough to the template.
  FaceDetectCNN detector = SquareDetector();
  struct Case {
    float side;
    size_t faces;
  };
  for (const Case& c : {Case{25, 0}, Case{45, 0}, Case{35, 1}}) {
    std::vector<mcv::RotatedRect> rects;
    detector.detect(Frame({{300, 220, c.side}}), rects, 30, -1, 0.02f, 0);
    EXPECT_EQ(rects.size(), c.faces) << "side " << c.side;
  }
}

TEST(FaceDetectCNN, TwoSquaresGiveTwoBoxesAppendedBestFirst) {
  FaceDetectCNN detector = SquareDetector();
  const Square a{150, 120, 30}, b{470, 330, 30};
  std::vector<mcv::RotatedRect> rects(1);  // kept: detect appends
  detector.detect(Frame({a, b}), rects, 30, -1, 0.02f, 0);
  ASSERT_EQ(rects.size(), 3u);
  const bool a_first = std::abs(rects[1].center.x - a.cx) < 10;
  ExpectFound(rects[a_first ? 1 : 2], a, 5);
  ExpectFound(rects[a_first ? 2 : 1], b, 5);
}

TEST(FaceDetectCNN, CountOfOneStopsAtTheSmallestLevelWithABox) {
  // A 120 square (level 0.2) and a 30 square (level 0.8): the smaller level
  // is searched first, so with maxCount 1 the large square is the answer.
  FaceDetectCNN detector = SquareDetector();
  const Square big{200, 200, 120}, small{520, 380, 30};
  std::vector<mcv::RotatedRect> rects;
  detector.detect(Frame({big, small}), rects, 30, -1, 0.02f, 1);
  ASSERT_EQ(rects.size(), 1u);
  ExpectFound(rects[0], big, 20);
  rects.clear();
  detector.detect(Frame({big, small}), rects, 30, -1, 0.02f, 0);
  EXPECT_EQ(rects.size(), 2u);
}

TEST(FaceDetectCNN, SearchRecordForTheCallersLimits) {
  struct Case {
    int maxCount;
    float nmsMaxCount;
  };
  for (const Case& c : {Case{0, 100}, Case{1, 1}, Case{99, 99}, Case{150, 100}, Case{-3, 100}}) {
    const caffe::PyramidDenseBox s = FaceDetectCNN::searchFor(30, -1, 0.02f, c.maxCount);
    EXPECT_EQ(s.maxFaceNum, c.maxCount);
    EXPECT_EQ(s.nmsMaxCount, c.nmsMaxCount);
    EXPECT_EQ(s.minFaceSide, 30);
    EXPECT_EQ(s.maxFaceSide, -1);
    EXPECT_EQ(s.template_size, 24);
    EXPECT_EQ(s.padX, 24);
  }
}

TEST(FaceDetectCNN, WhatGivesNoFaces) {
  FaceDetectCNN detector = SquareDetector();
  const mcv::Mat frame = Frame({{200, 150, 30}});
  mcv::Mat grey;
  mcv::cvtColor(frame, grey, mcv::COLOR_BGR2GRAY);
  mcv::Mat bgra;
  mcv::cvtColor(frame, bgra, mcv::COLOR_BGR2BGRA);
  vyzel::test::LogCapture log;
  std::vector<mcv::RotatedRect> rects;
  detector.detect(grey, rects, 30, -1, 0.02f, 0);
  detector.detect(bgra, rects, 30, -1, 0.02f, 0);
  detector.detect(mcv::Mat(), rects, 30, -1, 0.02f, 0);
  detector.detect(Frame({}, 20, 20), rects, 30, -1, 0.02f, 0);
  detector.detect(frame, rects, 30, -1, 0.f, 0);
  detector.detect(frame, rects, 30, -1, 0.9f, 0);
  EXPECT_TRUE(rects.empty());
  EXPECT_EQ(log.lines_of("ERROR").size(), 5u);

  // No network: nothing runs.
  FaceDetectCNN missing(std::string("/nonexistent/detector.model"));
  EXPECT_FALSE(missing.has_net());
  missing.detect(frame, rects, 30, -1, 0.02f, 0);
  EXPECT_TRUE(rects.empty());
  FaceDetectCNN copy = missing;
  EXPECT_FALSE(copy.has_net());
  const std::string bytes = vyzel::kit::TheKit().Find("facedetect.binary")->plain();
  for (long length : {0L, -5L, static_cast<long>(bytes.size() / 2)}) {
    FaceDetectCNN cut(bytes.data(), length);
    EXPECT_FALSE(cut.has_net()) << length;
    cut.detect(frame, rects, 30, -1, 0.02f, 0);
  }
  FaceDetectCNN null(nullptr, 100);
  EXPECT_FALSE(null.has_net());
  EXPECT_TRUE(rects.empty());
}

TEST(FaceDetectCNN, WrongOutputChannelsAreCheckedBeforeReading) {
  const std::string bytes =
      vyzel::kit::NetModelBytesScaled(detector_test::ConstantMapNet(0.9f, 0, 0, 0, 0, 4));
  FaceDetectCNN detector(bytes.data(), static_cast<long>(bytes.size()));
  ASSERT_TRUE(detector.has_net());
  vyzel::test::LogCapture log;
  std::vector<mcv::RotatedRect> rects;
  detector.detect(Frame({}), rects, 30, -1, 0.02f, 0);
  EXPECT_TRUE(rects.empty());
  EXPECT_FALSE(log.lines_of("ERROR").empty());
}

TEST(FaceDetectCNN, CopiesShareTheNetworkWeights) {
  FaceDetectCNN detector = SquareDetector();
  FaceDetectCNN copy = detector;
  ASSERT_TRUE(copy.has_net());
  std::vector<mcv::RotatedRect> a, b;
  const mcv::Mat frame = Frame({{300, 200, 30}});
  detector.detect(frame, a, 30, -1, 0.02f, 0);
  copy.detect(frame, b, 30, -1, 0.02f, 0);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].center, b[0].center);
}

}  // namespace
