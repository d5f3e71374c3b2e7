#include "FaceRecognize/FaceRecognize.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Utils/PathUtils.hpp"
#include "face_detect_align.hpp"
#include "face_models.hpp"
#include "feature_calc.hpp"
#include "ifeature_extract.hpp"
#include "kit_frames.hpp"
#include "model_kit.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "recognize_models.hpp"
#include "support/kit_bundle.hpp"
#include "utils/logging.hpp"

namespace vyzel {
namespace ios {
namespace {

using Feature = FaceRecognize::FeatureData;

constexpr const char* kNoType = "请设置识别模型类型";
constexpr const char* kMissing = "特征数据为空";
constexpr const char* kLengths = "特征数据长度不一致";
constexpr const char* kMapping = "映射分数失败";

using test::ImageOf;

// The plain floats of a feature handed out by the bridge.
std::vector<float> Unscrambled(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> plain(data.size());
  ScrambleFeatureBytes(data.data(), data.size(), plain.data());
  std::vector<float> values(data.size() / sizeof(float));
  std::memcpy(values.data(), plain.data(), values.size() * sizeof(float));
  return values;
}

// The scrambled bytes of plain floats, as the extractor would hand them out.
std::vector<uint8_t> Scrambled(const std::vector<float>& values) {
  std::vector<uint8_t> data(values.size() * sizeof(float));
  ScrambleFeatureBytes(values.data(), data.size(), data.data());
  return data;
}

double Cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dot += double{a[i]} * b[i];
    na += double{a[i]} * a[i];
    nb += double{b[i]} * b[i];
  }
  return dot / std::sqrt(na * nb);
}

// The ID-photo map of the kit by hand: distances 0, 0.5, 1, 2 over the
// scores 100, 80, 30, 0.
double IdPhotoScore(double cosine) {
  const double bp[] = {0, 0.5, 1, 2};
  const double s[] = {100, 80, 30, 0};
  double d = 1 - cosine;
  if (d > 2) d = 2;
  int i = 1;
  while (i < 3 && d > bp[i]) ++i;
  return s[i - 1] + (s[i] - s[i - 1]) * (d - bp[i - 1]) / (bp[i] - bp[i - 1]);
}

// 72 landmarks with the left eye centre (21) at `eye`, the right one (38)
// `eyeDistance` to its right and the mouth point (67) 134 / 128 of that
// below their midpoint; the other points lie on the face's centre.
std::vector<platform::Point> Landmarks(platform::Point eye, double eyeDistance) {
  const platform::Point mid{eye.x + eyeDistance / 2, eye.y};
  std::vector<platform::Point> points(72, mid);
  points[21] = eye;
  points[38] = {eye.x + eyeDistance, eye.y};
  points[67] = {mid.x, mid.y + eyeDistance * 134 / 128};
  return points;
}

class FaceRecognizeTest : public testing::Test {
 protected:
  void SetUp() override {
    if (test::KitBundle::Shared() == nullptr) GTEST_SKIP() << "no encrypt tables in this build";
    UseBundle({});
  }
  void TearDown() override { test::KitBundle::Forget(); }

  // Makes a main bundle whose model bundle holds the kit without the files
  // listed, and makes it the app's main bundle.
  void UseBundle(const std::vector<std::string>& without) {
    platform::settings::SetMainBundleFolder(test::KitBundle::Shared()->AppCopy(without));
  }
};

// A 640 x 480 frame with white faces (squares) at the given centres and
// sides.
cv::Mat Faces(const std::vector<cv::Vec3i>& squares) { return kit::SizedSquareFrame(squares); }

// The kit's detector finds faces of this yellowish colour too; their
// features differ from a white face's.
const cv::Scalar kWhite = cv::Scalar::all(255);
const cv::Scalar kYellow(120, 255, 255);

// A frame with one face of the colour and side about the centre.
cv::Mat Face(const cv::Scalar& colour, cv::Point centre, int side = 120) {
  cv::Mat frame = Faces({});
  cv::rectangle(frame, cv::Rect(centre.x - side / 2, centre.y - side / 2, side, side), colour,
                cv::FILLED);
  return frame;
}

TEST_F(FaceRecognizeTest, TheSameFaceIsSimilarAndAnotherFaceLess) {
  FaceRecognize recognize;
  recognize.initModelWithRecognizeType(kRecognizeLivePhoto);
  EXPECT_EQ(recognize.recognizeType(), kRecognizeLivePhoto);

  // Two places on the detector's cell grid give the same box about the
  // face, a place off the grid a box a few pixels off.
  const Feature here = recognize.extractFeatureWithImage(ImageOf(Face(kWhite, {210, 230})), 30);
  const Feature there = recognize.extractFeatureWithImage(ImageOf(Face(kWhite, {430, 230})), 30);
  const Feature off = recognize.extractFeatureWithImage(ImageOf(Face(kWhite, {433, 236})), 30);
  const Feature other = recognize.extractFeatureWithImage(ImageOf(Face(kYellow, {210, 230})), 30);
  ASSERT_TRUE(here);
  ASSERT_TRUE(there);
  ASSERT_TRUE(off);
  ASSERT_TRUE(other);
  ASSERT_EQ(here->size(), kit::kRecognizeFeatureLength * sizeof(float));
  ASSERT_EQ(other->size(), here->size());

  EXPECT_EQ(recognize.getFaceSimilarity(here, there), 100);
  EXPECT_NEAR(recognize.getFaceFeatureDistance(here, there), 1.0, 1e-6);
  EXPECT_GE(recognize.getFaceSimilarity(here, off), 99);
  const int different = recognize.getFaceSimilarity(here, other);
  EXPECT_GE(different, 0);
  EXPECT_LE(different, 95);
  // The distance is the cosine of the plain values, and the similarity its
  // place on the live-photo map (distances 0, 0.25 over 100, 90).
  const double cosine = Cosine(Unscrambled(*here), Unscrambled(*other));
  EXPECT_LT(cosine, 0.9);
  EXPECT_NEAR(recognize.getFaceFeatureDistance(here, other), cosine, 1e-6);
  EXPECT_NEAR(different, 100 - 40 * (1 - cosine), 1.0);
}

TEST_F(FaceRecognizeTest, LandmarkFeaturesFollowTheFaceColours) {
  // Without a detector: the host's landmarks need none.
  UseBundle({"facedetect.binary"});
  FaceRecognize recognize;
  recognize.initModelWithRecognizeType(kRecognizeIdPhoto);
  // A uniform picture gives a uniform crop, whose feature the kit's net
  // makes from the plane means alone.
  const cv::Scalar colours[] = {{200, 120, 40}, {30, 90, 220}};
  std::vector<Feature> features;
  for (const cv::Scalar& c : colours) {
    const cv::Mat picture(300, 300, CV_8UC3, c);
    const std::vector<platform::Point> points = Landmarks({100.7, 120.2}, 100);
    features.push_back(recognize.extractFeatureWithImage(ImageOf(picture), &points));
    ASSERT_TRUE(features.back());
    const std::vector<float> expected = kit::RecognizeFeatureOf(
        static_cast<float>(c[0] / 256), static_cast<float>(c[1] / 256),
        static_cast<float>(c[2] / 256));
    const std::vector<float> got = Unscrambled(*features.back());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << i;
  }
  const double cosine = Cosine(Unscrambled(*features[0]), Unscrambled(*features[1]));
  EXPECT_NEAR(recognize.getFaceFeatureDistance(features[0], features[1]), cosine, 1e-6);
  const double score = IdPhotoScore(cosine);
  EXPECT_NEAR(recognize.getFaceSimilarity(features[0], features[1]), score, 1.0);
  EXPECT_EQ(recognize.getFaceSimilarity(features[0], features[0]), 100);
}

TEST_F(FaceRecognizeTest, EveryTypeExtractsWithItsOwnDetector) {
  // Type 2 detects with the near-infrared detector: without the
  // visible-light file it still finds the face.
  UseBundle({"facedetect.binary"});
  FaceRecognize recognize;
  recognize.initModelWithRecognizeType(kRecognizeNirPhoto);
  const Feature nir = recognize.extractFeatureWithImage(ImageOf(Face(kWhite, {210, 230})), 30);
  ASSERT_TRUE(nir);
  EXPECT_EQ(nir->size(), kit::kRecognizeFeatureLength * sizeof(float));
  EXPECT_EQ(recognize.getFaceSimilarity(nir, nir), 100);
  // The other types need the visible-light one.
  for (uint64_t type : {kRecognizeIdPhoto, kRecognizeLivePhoto}) {
    recognize.initModelWithRecognizeType(type);
    platform::ScopedLogCapture log;
    EXPECT_FALSE(recognize.extractFeatureWithImage(ImageOf(Face(kWhite, {210, 230})), 30));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"not exist detectPath"}) << type;
  }
  UseBundle({});
  for (uint64_t type : {kRecognizeIdPhoto, kRecognizeLivePhoto}) {
    FaceRecognize fresh;
    fresh.initModelWithRecognizeType(type);
    const Feature f = fresh.extractFeatureWithImage(ImageOf(Face(kWhite, {210, 230})), 30);
    ASSERT_TRUE(f) << type;
    // One network per type, all the kit's: the same face, the same feature.
    EXPECT_EQ(*f, *nir) << type;
    EXPECT_EQ(fresh.getFaceSimilarity(f, nir), 100) << type;
  }
}

TEST(FaceRecognizeWidestFace, TiesGoToTheEarlierFace) {
  struct Case {
    std::vector<int> widths;
    int chosen;
  };
  const Case cases[] = {
      {{80, 80}, 0}, {{60, 90}, 1}, {{90, 60}, 0}, {{60, 90, 90}, 1},
      {{0, 0}, 0},   {{-4, -2}, 0}, {{0, 3}, 1},   {{50}, 0},
  };
  for (const Case& c : cases) {
    std::vector<int> faces;
    for (int w : c.widths) faces.insert(faces.end(), {100, 100, w, 0});
    EXPECT_EQ(FaceRecognize::widestFace(faces.data(), static_cast<int>(c.widths.size())),
              c.chosen)
        << testing::PrintToString(c.widths);
  }
  const int face[] = {1, 2, 3, 4};
  EXPECT_EQ(FaceRecognize::widestFace(face, 0), -1);
  EXPECT_EQ(FaceRecognize::widestFace(nullptr, 1), -1);
}

TEST_F(FaceRecognizeTest, TheWidestDetectedFaceIsRecognised) {
  FaceRecognize recognize;
  recognize.initModelWithRecognizeType(kRecognizeLivePhoto);
  auto feature = [&](const cv::Mat& frame) {
    const Feature f = recognize.extractFeatureWithImage(ImageOf(frame), 30);
    EXPECT_TRUE(f && !f->empty());
    return f.value_or(std::vector<uint8_t>{});
  };
  // The kit's detector finds 30- and 120-pixel squares with a minimum face
  // size of 30: beside a small white face the big yellowish one is taken.
  const cv::Mat big = Face(kYellow, {430, 230});
  cv::Mat both = big.clone();
  cv::rectangle(both, cv::Rect(85, 85, 30, 30), kWhite, cv::FILLED);
  const cv::Mat small = Face(kWhite, {100, 100}, 30);
  EXPECT_EQ(feature(both), feature(big));
  EXPECT_NE(feature(both), feature(small));

  // Two faces of one width: the first the detector lists is taken.
  cv::Mat two = Face(kYellow, {430, 230});
  cv::rectangle(two, cv::Rect(150, 170, 120, 120), kWhite, cv::FILLED);
  int* faces = nullptr;
  int count = 0;
  ASSERT_EQ(detect(two, 1, 30, &faces, &count, -1, 0.01f), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(faces[2], faces[6]);
  const cv::Point first(faces[0], faces[1]);
  releaseface(&faces);
  const cv::Mat alone = first.x < 320 ? Face(kWhite, {210, 230}) : Face(kYellow, {430, 230});
  EXPECT_EQ(feature(two), feature(alone));
}

TEST_F(FaceRecognizeTest, MinimumFaceSizeZeroMeansOneHundred) {
  FaceRecognize recognize;
  recognize.initModelWithRecognizeType(kRecognizeLivePhoto);
  platform::ScopedLogCapture log;
  // 30-pixel faces are below 100 and found at 30; 100-pixel ones at 0.
  EXPECT_FALSE(recognize.extractFeatureWithImage(ImageOf(Faces({{320, 240, 30}})), 0));
  EXPECT_TRUE(log.saw("detect no face"));
  EXPECT_TRUE(recognize.extractFeatureWithImage(ImageOf(Faces({{320, 240, 30}})), 30));
  const Feature found = recognize.extractFeatureWithImage(ImageOf(Faces({{320, 240, 100}})), 0);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->empty());
}

TEST_F(FaceRecognizeTest, NoTypeChosenRefusesEverything) {
  FaceRecognize recognize;
  EXPECT_EQ(recognize.recognizeType(), FaceRecognize::kNoRecognizeType);
  EXPECT_TRUE(recognize.detectModelInited());
  EXPECT_TRUE(recognize.alignModelInited());
  const Feature some = Scrambled({1, 2, 3, 4});
  const std::vector<platform::Point> points = Landmarks({100, 100}, 100);
  const cv::Mat picture(300, 300, CV_8UC3, cv::Scalar(10, 20, 30));
  const std::vector<std::function<bool()>> calls = {
      [&] { return !recognize.extractFeatureWithImage(ImageOf(Faces({{320, 240, 100}})), 0); },
      [&] { return !recognize.extractFeatureWithImage(ImageOf(picture), &points); },
      [&] { return recognize.getFaceFeatureDistance(some, some) == -1; },
      [&] { return recognize.getFaceSimilarity(some, some) == -1; },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    platform::ScopedLogCapture log;
    EXPECT_TRUE(calls[i]()) << i;
    EXPECT_EQ(log.messages(), std::vector<std::string>{kNoType}) << i;
  }
  // An unknown type chooses nothing.
  recognize.initModelWithRecognizeType(3);
  EXPECT_EQ(recognize.recognizeType(), FaceRecognize::kNoRecognizeType);
  recognize.initModelWithRecognizeType(1);
  recognize.initModelWithRecognizeType(7);
  EXPECT_EQ(recognize.recognizeType(), 1);
}

TEST_F(FaceRecognizeTest, EachFailingCheckLogsItsLine) {
  const Feature some = Scrambled({1, 2, 3, 4});
  const Feature shorter = Scrambled({1, 2, 3});
  const Feature empty = std::vector<uint8_t>{};
  const Feature odd = std::vector<uint8_t>(6, 1);
  const cv::Mat face = Faces({{320, 240, 100}});
  struct Case {
    const char* what;
    std::vector<std::string> without;  // files gone before the call
    std::function<bool(FaceRecognize&)> call;  // true when it failed
    std::vector<std::string> log;
  };
  auto nilFeature = [&](const cv::Mat& image) {
    return [image](FaceRecognize& r) { return !r.extractFeatureWithImage(ImageOf(image), 0); };
  };
  const std::vector<Case> cases = {
      {"model missing", {"recognize_model.dat"}, nilFeature(face),
       {"not exist recognizeModel type:1"}},
      {"score map missing", {"recognize_model-compare.cfg"}, nilFeature(face),
       {"not exist recognizeComparePath type:1"}},
      {"detector missing", {"facedetect.binary"}, nilFeature(face), {"not exist detectPath"}},
      {"no face", {}, nilFeature(Faces({})), {"detect no face"}},
      {"no image", {}, [](FaceRecognize& r) { return !r.extractFeatureWithImage({}, 0); }, {}},
      {"no landmarks", {},
       [&](FaceRecognize& r) { return !r.extractFeatureWithImage(ImageOf(face), nullptr); }, {}},
      {"empty landmarks", {},
       [&](FaceRecognize& r) {
         const std::vector<platform::Point> none;
         return !r.extractFeatureWithImage(ImageOf(face), &none);
       },
       {}},
      {"similarity, model missing", {"recognize_model.dat"},
       [&](FaceRecognize& r) { return r.getFaceSimilarity(some, some) == -1; },
       {"not exist recognizeModel type:1"}},
      {"distance, score map missing", {"recognize_model-compare.cfg"},
       [&](FaceRecognize& r) { return r.getFaceFeatureDistance(some, some) == -1; },
       {"not exist recognizeComparePath type:1"}},
      {"first nil", {}, [&](FaceRecognize& r) { return r.getFaceSimilarity({}, some) == -1; },
       {kMissing}},
      {"second nil", {},
       [&](FaceRecognize& r) { return r.getFaceFeatureDistance(some, {}) == -1; }, {kMissing}},
      {"lengths differ", {},
       [&](FaceRecognize& r) { return r.getFaceSimilarity(some, shorter) == -1; }, {kLengths}},
      {"lengths differ, nil first", {},
       [&](FaceRecognize& r) { return r.getFaceSimilarity({}, shorter) == -1; }, {kMissing}},
      {"both empty", {},
       [&](FaceRecognize& r) { return r.getFaceFeatureDistance(empty, empty) == -1; },
       {kMissing}},
      {"not whole floats", {},
       [&](FaceRecognize& r) { return r.getFaceSimilarity(odd, odd) == -1; }, {kLengths}},
      {"all zero", {},
       [&](FaceRecognize& r) {
         const Feature zero = Scrambled({0, 0, 0, 0});
         return r.getFaceSimilarity(zero, zero) == -1 && r.getFaceFeatureDistance(zero, zero) == -1;
       },
       {kMapping}},
  };
  for (const Case& c : cases) {
    UseBundle({});
    FaceRecognize recognize;
    recognize.initModelWithRecognizeType(kRecognizeLivePhoto);
    UseBundle(c.without);
    platform::ScopedLogCapture log;
    EXPECT_TRUE(c.call(recognize)) << c.what;
    EXPECT_EQ(log.messages(), c.log) << c.what;
  }
}

TEST_F(FaceRecognizeTest, FeatureLengthsOf512And508BytesDiffer) {
  FaceRecognize recognize;
  recognize.initModelWithRecognizeType(kRecognizeIdPhoto);
  const Feature a = Scrambled(std::vector<float>(128, 0.5f));
  const Feature b = Scrambled(std::vector<float>(127, 0.5f));
  platform::ScopedLogCapture log;
  EXPECT_EQ(recognize.getFaceSimilarity(a, b), -1);
  EXPECT_EQ(log.messages(), std::vector<std::string>{kLengths});
  EXPECT_EQ(recognize.getFaceSimilarity(a, a), 100);
}

TEST_F(FaceRecognizeTest, ScoreMappingFailuresAreSilentForIdPhotosOnly) {
  // A map that failed to load: flags set by hand keep the bridge from
  // loading it, so the similarity cannot be mapped.
  if (g_score_map_id_photo.table() != nullptr) GTEST_SKIP() << "the ID-photo map is loaded";
  FaceRecognize recognize;
  recognize.setRecognizeCompareIDPhotoModelInited(true);
  recognize.initModelWithRecognizeType(kRecognizeIdPhoto);
  const Feature some = Scrambled({1, 2, 3, 4});
  platform::ScopedLogCapture log;
  EXPECT_EQ(recognize.getFaceSimilarity(some, some), -1);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_NEAR(recognize.getFaceFeatureDistance(some, some), 1.0, 1e-6);
}

TEST_F(FaceRecognizeTest, NearInfraredWithoutItsDetector) {
  UseBundle({"small_detect.model"});
  FaceRecognize recognize;
  platform::ScopedLogCapture log;
  recognize.initModelWithRecognizeType(kRecognizeNirPhoto);
  EXPECT_EQ(recognize.recognizeType(), kRecognizeNirPhoto);
  EXPECT_TRUE(recognize.detectNIRModelInited());
  EXPECT_TRUE(recognize.recognizeNIRModelInited());
  EXPECT_TRUE(recognize.recognizeCompareNIRModelInited());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"not exist nirDetectPath"});
  log.clear();
  EXPECT_FALSE(recognize.extractFeatureWithImage(ImageOf(Faces({{320, 240, 100}})), 0));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"not exist nirDetectPath"});
  // The model of type 2 is loaded: the host's landmarks give a feature.
  const cv::Mat picture(300, 300, CV_8UC3, cv::Scalar(60, 60, 60));
  const std::vector<platform::Point> points = Landmarks({100, 120}, 100);
  const Feature feature = recognize.extractFeatureWithImage(ImageOf(picture), &points);
  ASSERT_TRUE(feature);
  EXPECT_EQ(feature->size(), kit::kRecognizeFeatureLength * sizeof(float));
}

TEST_F(FaceRecognizeTest, NoFeatureIsEmptyDataNotNil) {
  FaceRecognize recognize;
  recognize.initModelWithRecognizeType(kRecognizeLivePhoto);
  const cv::Mat picture(300, 300, CV_8UC3, cv::Scalar(60, 60, 60));
  // 71 landmarks are no alignment the extractor takes.
  std::vector<platform::Point> points = Landmarks({100, 120}, 100);
  points.pop_back();
  const Feature fewer = recognize.extractFeatureWithImage(ImageOf(picture), &points);
  ASSERT_TRUE(fewer);
  EXPECT_TRUE(fewer->empty());
  // Type 3 is taken as set; its files are those of the other types, and
  // nothing extracts for it.
  recognize.setRecognizeType(3);
  platform::ScopedLogCapture log;
  const Feature three = recognize.extractFeatureWithImage(ImageOf(Faces({{320, 240, 100}})), 0);
  ASSERT_TRUE(three);
  EXPECT_TRUE(three->empty());
  EXPECT_TRUE(log.messages().empty());
  // Its comparisons get no score map.
  const Feature some = Scrambled({1, 2, 3, 4});
  EXPECT_EQ(recognize.getFaceSimilarity(some, some), -1);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(FaceRecognizeTest, FlagsKeepALaterFileFromLoading) {
  UseBundle({"recognize_model.dat"});
  FaceRecognize recognize;
  recognize.initModelWithRecognizeType(kRecognizeLivePhoto);
  EXPECT_TRUE(recognize.recognizeLiveModelInited());
  EXPECT_TRUE(recognize.recognizeCompareLiveModelInited());
  if (gface_recognize_live_box.size() != 0) GTEST_SKIP() << "the live model is loaded";
  UseBundle({});
  recognize.initModelWithRecognizeType(kRecognizeLivePhoto);
  EXPECT_EQ(gface_recognize_live_box.size(), 0);
  // A fresh bridge has its own flags and loads it.
  FaceRecognize second;
  second.initModelWithRecognizeType(kRecognizeLivePhoto);
  EXPECT_EQ(gface_recognize_live_box.size(), 1);
}

TEST(FaceRecognizeLog, VisibilitySwitchesPerformanceAndValueLines) {
  FaceRecognize recognize;
  for (bool visible : {true, false, true, false}) {
    recognize.setLogVisible(visible);
    EXPECT_EQ(LogConfigure::on(LogConfigure::kPerformance), visible);
    EXPECT_EQ(LogConfigure::on(LogConfigure::kValue), visible);
  }
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
