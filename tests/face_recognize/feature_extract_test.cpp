// Feature extraction through the whole path (pool, pixels, crop, network,
// scrambling) with the kit's plane-mean net, whose feature is a known
// affine function of the crop's three plane means.
#include "ifeature_extract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "caffe/util/net_writer.hpp"
#include "feature_calc.hpp"
#include "model_kit.hpp"
#include "recognize_models.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "utils/pixel_format.hpp"

namespace {

using vyzel::kit::kRecognizeFeatureLength;

// Runs face images through feature extraction and checks the features, the refusals and the model
// loading. Each net is built by the kit, enciphered into a temporary folder and loaded from there,
// either into one of the process-wide pools or straight into a FeatureExtract. Features from the
// pools come back scrambled and are unscrambled by Plain or compared as bytes; FeatureExtract
// itself hands out plain floats. The pools outlive a test and a filled pool keeps its first model,
// so the live pool belongs to the fixture while the ID-photo and near-infrared pools are each
// filled by a single test.
std::string Enciphered(const vyzel::test::TempFolder& dir, const std::string& name,
                       const std::string& plain) {
  std::string sealed, error;
  EXPECT_TRUE(vyzel::kit::Encipher(plain, "", &sealed, &error)) << error;
  return dir.Write(name, sealed);
}

std::string KitNet(const vyzel::test::TempFolder& dir) {
  const vyzel::kit::KitModel* m = vyzel::kit::TheKit().Find("recognize_model.dat");
  // These checks are EXPECT and not ASSERT because gtest's fatal assertions can only be used in
  // functions that return void.
  EXPECT_NE(m, nullptr);
  EXPECT_TRUE(m->enciphered);
  // The kit hands out the model's plain bytes, so they are enciphered here to give the loader the
  // form it reads.
  return Enciphered(dir, "recognize_model.dat", m->plain());
}

std::string FloatNet(const vyzel::test::TempFolder& dir, const std::string& name,
                     const caffe::NetParameter& net) {
  return Enciphered(dir, name, vyzel::kit::NetModelBytes(net, false));
}

// The unscrambled floats of a feature of n values.
std::vector<float> Plain(const float* feature, int n) {
  std::vector<float> out(static_cast<size_t>(n));
  // Scrambling is its own inverse, so the same call unscrambles. The length is in bytes, not
  // floats, and the result goes to a separate buffer so that the entry's own buffer stays as it
  // was.
  ScrambleFeatureBytes(feature, out.size() * sizeof(float), out.data());
  return out;
}

// RGBA bytes of a BGR image.
std::vector<unsigned char> Rgba(const cv::Mat& bgr) {
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  // cvtColor allocates rgba itself, so its rows lie without gaps and total() * 4 bytes cover the
  // whole image.
  return std::vector<unsigned char>(rgba.data, rgba.data + rgba.total() * 4);
}

// Every point at the image centre but 21, 38 and 67.
std::vector<int> Points(cv::Point2f p21, cv::Point2f p38, cv::Point2f p67, cv::Point2f centre) {
  // 72 points as x, y pairs: point i has its x at 2 * i and its y at 2 * i + 1, so point 67 fills
  // elements 134 and 135.
  std::vector<int> p(144);
  for (int i = 0; i < 72; ++i) {
    p[2 * i] = static_cast<int>(centre.x);
    p[2 * i + 1] = static_cast<int>(centre.y);
  }
  const auto set = [&p](int i, cv::Point2f q) {
    // The three landmarks are rounded to the nearest pixel, while the filler points above are cut
    // down to whole numbers.
    p[2 * i] = static_cast<int>(std::lround(q.x));
    p[2 * i + 1] = static_cast<int>(std::lround(q.y));
  };
  set(21, p21), set(38, p38), set(67, p67);
  return p;
}

class FeatureExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before every test of the fixture. The first call fills the live pool; later calls
    // return 0 as well and leave the loaded model in place.
    ASSERT_EQ(recognizeModelInit(KitNet(dir_).c_str(), kRecognizeLivePhoto), 0);
  }
  vyzel::test::TempFolder dir_;
};

TEST_F(FeatureExtractTest, FlatImageGivesTheClosedFormFeature) {
  struct Case {
    unsigned char b, g, r;
    int alignFlag;
  };
  // alignFlag 1 puts the face on the canvas: a flat image much larger than
  // the face keeps the crop flat.
  for (const Case& c :
       {Case{0, 0, 0, 0}, Case{64, 128, 192, 0}, Case{255, 17, 3, 0}, Case{40, 200, 90, 1}}) {
    const cv::Mat bgr(700, 640, CV_8UC3, cv::Scalar(c.b, c.g, c.r));
    std::vector<unsigned char> rgba = Rgba(bgr);
    // The landmarks are the reference face reduced by 3.2: eyes 40 pixels apart against 128, and
    // the mouth 42 below the eyes against 134. A 600-pixel canvas then covers about 188 pixels of
    // the photo, well inside its 640 x 700.
    const std::vector<int> pts = Points({300, 300}, {340, 300}, {320, 342}, {320, 320});
    // The call sets this to a buffer that it does not hand over, so nothing here frees it.
    const float* feature = nullptr;
    const int n =
        extractFeature(rgba.data(), bgr.rows, bgr.cols, kImageTypeRGBA, feature,
                       const_cast<int*>(pts.data()), 72, c.alignFlag, kRecognizeLivePhoto);
    ASSERT_EQ(n, kRecognizeFeatureLength);
    ASSERT_NE(feature, nullptr);
    const std::vector<float> want =
        vyzel::kit::RecognizeFeatureOf(c.b / 256.f, c.g / 256.f, c.r / 256.f);
    const std::vector<float> got = Plain(feature, n);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(got[j], want[j], 1e-6) << "value " << j;
    // Handed out scrambled: at least one byte differs from the plain floats.
    EXPECT_NE(std::memcmp(feature, got.data(), got.size() * sizeof(float)), 0);
  }
}

// A face template in canvas coordinates: smooth coloured blobs around the
// reference eyes (236, 270), (364, 270) and mouth (300, 404) on a grey
// face, rendered into a photo through a similarity.
cv::Mat Template(cv::Scalar eye, cv::Scalar mouth, cv::Scalar skin) {
  // The same grey fills the border in RenderFace, so the template's edge does not show in the
  // photo.
  cv::Mat t(600, 600, CV_8UC3, cv::Scalar(90, 90, 90));
  cv::ellipse(t, {300, 320}, {170, 220}, 0, 0, 360, skin, -1, cv::LINE_AA);
  cv::circle(t, {236, 270}, 28, eye, -1, cv::LINE_AA);
  cv::circle(t, {364, 270}, 28, eye, -1, cv::LINE_AA);
  cv::ellipse(t, {300, 404}, {60, 22}, 0, 0, 360, mouth, -1, cv::LINE_AA);
  // With an empty kernel size OpenCV derives the kernel from the sigma of 6. The soft edges keep
  // the plane means nearly equal when the face is resampled at another scale or angle.
  cv::GaussianBlur(t, t, cv::Size(0, 0), 6);
  return t;
}

// A photo and the 144 landmark coordinates that belong to it, both made with the same matrix.
struct Render {
  cv::Mat bgr;
  std::vector<int> points;
};

// The template scaled by s, turned by `degrees` and moved so that its
// centre lands at the photo's centre; the landmarks go with it.
Render RenderFace(const cv::Mat& tmpl, double s, double degrees, cv::Size photo) {
  // The matrix keeps (300, 300) in place, so adding the distance from there to the photo's centre
  // moves the face to the middle. For a 420 x 380 photo the shifts are 210 - 300 = -90 and 190 -
  // 300 = -110. OpenCV returns this matrix in double, hence at<double>.
  cv::Mat m = cv::getRotationMatrix2D({300, 300}, degrees, s);
  m.at<double>(0, 2) += photo.width / 2.0 - 300;
  m.at<double>(1, 2) += photo.height / 2.0 - 300;
  Render r;
  // Without WARP_INVERSE_MAP, warpAffine takes m as the map from template to photo. That is the
  // direction the lambda below uses, so the landmarks land on the drawn eyes and mouth.
  cv::warpAffine(tmpl, r.bgr, m, photo, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(90, 90, 90));
  const auto map = [&m](cv::Point2f p) {
    return cv::Point2f(static_cast<float>(m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y +
                                          m.at<double>(0, 2)),
                       static_cast<float>(m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y +
                                          m.at<double>(1, 2)));
  };
  r.points = Points(map({236, 270}), map({364, 270}), map({300, 404}),
                    {photo.width / 2.f, photo.height / 2.f});
  return r;
}

// A copy of the feature of `r` (the entry's buffer is overwritten by the
// next extraction).
std::vector<char> FeatureOf(Render& r) {
  const float* feature = nullptr;
  const int n = extractFeature_bymat(&r.bgr, feature, r.points.data(), 72, 1, kRecognizeLivePhoto);
  EXPECT_EQ(n, kRecognizeFeatureLength);
  // A failed extraction gives an empty vector, so no bytes are read through a pointer that may not
  // have been set.
  if (n <= 0 || feature == nullptr) return {};
  const char* bytes = reinterpret_cast<const char*>(feature);
  // The bytes stay scrambled, which is the form get_consine_distance expects.
  return std::vector<char>(bytes, bytes + n * sizeof(float));
}

TEST_F(FeatureExtractTest, TwoRendersOfOneFaceAgreeAndAnotherFaceDoesNot) {
  const cv::Mat face = Template({200, 40, 40}, {40, 40, 220}, {60, 130, 200});
  const cv::Mat other = Template({30, 200, 60}, {200, 200, 30}, {210, 90, 40});
  // The first and third renders share scale, angle and photo size, so only the colours tell them
  // apart. The second shows the first face larger and turned the other way, which alignment has to
  // undo.
  Render a = RenderFace(face, 0.5, 12, {420, 380});
  Render b = RenderFace(face, 0.85, -25, {640, 600});
  Render c = RenderFace(other, 0.5, 12, {420, 380});
  const std::vector<char> fa = FeatureOf(a), fb = FeatureOf(b), fc = FeatureOf(c);
  ASSERT_EQ(fa.size(), fb.size());
  ASSERT_EQ(fa.size(), fc.size());
  const unsigned long len = static_cast<unsigned long>(fa.size());
  EXPECT_NEAR(get_consine_distance(fa.data(), fb.data(), len), 1.0, 1e-3);
  EXPECT_LT(get_consine_distance(fa.data(), fc.data(), len), 0.95);
}

TEST_F(FeatureExtractTest, SameImageTwiceGivesTheSameBytes) {
  const cv::Mat face = Template({200, 40, 40}, {40, 40, 220}, {60, 130, 200});
  Render r = RenderFace(face, 0.6, 5, {500, 500});
  // The two initialisers run in order, and FeatureOf copies, so the second extraction cannot
  // overwrite the first result.
  const std::vector<char> first = FeatureOf(r), second = FeatureOf(r);
  EXPECT_EQ(first, second);
}

TEST_F(FeatureExtractTest, AlignmentNeedsSeventyTwoPoints) {
  const cv::Mat bgr(300, 300, CV_8UC3, cv::Scalar(10, 20, 30));
  // The vector holds all 72 points in both calls; only the count of 71 passed along makes the
  // aligned call fail. With alignFlag 0 the same count is accepted.
  std::vector<int> pts = Points({130, 140}, {170, 140}, {150, 182}, {150, 150});
  const float* feature = nullptr;
  EXPECT_EQ(extractFeature_bymat(const_cast<cv::Mat*>(&bgr), feature, pts.data(), 71, 1,
                                 kRecognizeLivePhoto),
            0);
  // The pointer names the entry's buffer even so; its content is no feature.
  EXPECT_NE(feature, nullptr);
  EXPECT_EQ(extractFeature_bymat(const_cast<cv::Mat*>(&bgr), feature, pts.data(), 71, 0,
                                 kRecognizeLivePhoto),
            kRecognizeFeatureLength);
}

TEST_F(FeatureExtractTest, RefusedCallsLeaveTheFeatureUntouched) {
  const cv::Mat bgr(120, 100, CV_8UC3, cv::Scalar(1, 2, 3));
  std::vector<unsigned char> rgba = Rgba(bgr);
  // Each case spoils one argument and keeps the others usable, so a refusal can be traced to that
  // argument. The type is an int here so that values outside the enum can be cast at the call.
  struct Case {
    const char* what;
    int index;
    bool buffer;
    int rows, cols, format;
    int type;
  };
  const int rgbaType = kImageTypeRGBA;
  // The oversized case claims 2^40 pixels, or 2^42 bytes of RGBA, while the buffer holds 120 * 100
  // * 4 = 48000. It has to be turned down by its dimensions before pixels are read.
  for (const Case& c : {
           Case{"no buffer", 0, false, 120, 100, rgbaType, 1},
           Case{"no rows", 0, true, 0, 100, rgbaType, 1},
           Case{"negative columns", 0, true, 120, -100, rgbaType, 1},
           Case{"oversized image", 0, true, 1 << 20, 1 << 20, rgbaType, 1},
           Case{"unknown image type", 0, true, 120, 100, 77, 1},
           Case{"index past the pool", 1, true, 120, 100, rgbaType, 1},
           Case{"negative index", -1, true, 120, 100, rgbaType, 1},
           Case{"type 3", 0, true, 120, 100, rgbaType, 3},
           Case{"type -1", 0, true, 120, 100, rgbaType, -1},
       }) {
    const float sentinel = 0.f;
    // Points at a local float, so a call that assigned the pointer, even to null, would be
    // noticed. These refusals differ from the one for too few points, which does set it.
    const float* feature = &sentinel;
    EXPECT_EQ(extractFeatureAt(c.index, c.buffer ? rgba.data() : nullptr, c.rows, c.cols, c.format,
                               feature, nullptr, 0, 0, static_cast<RecognizeType>(c.type)),
              0)
        << c.what;
    EXPECT_EQ(feature, &sentinel) << c.what;
  }
  const float sentinel = 0.f;
  const float* feature = &sentinel;
  EXPECT_EQ(extractFeatureAt_bymat(0, nullptr, feature, nullptr, 0, 0, kRecognizeLivePhoto), 0);
  EXPECT_EQ(feature, &sentinel);
}

TEST_F(FeatureExtractTest, ASecondInitKeepsTheFirstModel) {
  const std::string wide = FloatNet(dir_, "wide.dat", vyzel::kit::PlaneMeanFeatureNet(16));
  // The second call asks for 3 instances of a net with 16 values. It reports success, but the pool
  // still has 1 instance and the feature keeps the kit's length.
  EXPECT_EQ(recognizeModelInitN(3, wide.c_str(), kRecognizeLivePhoto), 0);
  EXPECT_EQ(select_face_recognize_box(kRecognizeLivePhoto)->size(), 1);
  cv::Mat bgr(150, 150, CV_8UC3, cv::Scalar(5, 6, 7));
  const float* feature = nullptr;
  EXPECT_EQ(extractFeature_bymat(&bgr, feature, nullptr, 0, 0, kRecognizeLivePhoto),
            kRecognizeFeatureLength);
}

TEST(FeatureExtractPools, TypeOutsideTheRangeIsNamedOnStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(select_face_recognize_box(static_cast<RecognizeType>(3)), nullptr);
  EXPECT_EQ(recognizeModelInit("unused", static_cast<RecognizeType>(3)), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("************************** \nunknow recognize_type: 3\n"), std::string::npos)
      << err;
  EXPECT_EQ(select_face_recognize_box(kRecognizeIdPhoto), &gface_recognize_id_photo_box);
  EXPECT_EQ(select_face_recognize_box(kRecognizeLivePhoto), &gface_recognize_live_box);
  EXPECT_EQ(select_face_recognize_box(kRecognizeNirPhoto), &gface_recognize_nir_box);
}

// The ID-photo pool: no instance for n = 0, then a model whose input is not
// 3 x 108 x 108, which the extraction refuses before filling it.
TEST(FeatureExtractPools, EmptyPoolAndWrongInputShape) {
  vyzel::test::TempFolder dir;
  const float sentinel = 0.f;
  const float* feature = &sentinel;
  cv::Mat bgr(150, 150, CV_8UC3, cv::Scalar(5, 6, 7));
  // Zero instances count as success and leave the pool empty, which is why the second init further
  // down can still load a model.
  EXPECT_EQ(recognizeModelInitN(0, KitNet(dir).c_str(), kRecognizeIdPhoto), 0);
  EXPECT_TRUE(gface_recognize_id_photo_box.empty());
  EXPECT_EQ(extractFeature_bymat(&bgr, feature, nullptr, 0, 0, kRecognizeIdPhoto), 0);
  // With no entry to take there is no buffer to point at, so the pointer is not touched.
  EXPECT_EQ(feature, &sentinel);

  const std::string small =
      FloatNet(dir, "small.dat", vyzel::kit::PlaneMeanFeatureNet(8, 3, 96, 96));
  EXPECT_EQ(recognizeModelInit(small.c_str(), kRecognizeIdPhoto), 0);
  ASSERT_NE(gface_recognize_id_photo_box.at(0), nullptr);
  ASSERT_TRUE(gface_recognize_id_photo_box.at(0)->has_net());
  EXPECT_EQ(extractFeature_bymat(&bgr, feature, nullptr, 0, 0, kRecognizeIdPhoto), 0);
  // The shape is refused only after an entry was taken, so the pointer already names that entry's
  // buffer although the call returned 0.
  EXPECT_EQ(feature, reinterpret_cast<const float*>(gface_recognize_id_photo_box.proxy(0)->buffer));
}

// The near-infrared pool: a net of 600 values does not fit the entry's 512.
TEST(FeatureExtractPools, FeatureLongerThanTheBufferIsRefused) {
  vyzel::test::TempFolder dir;
  const std::string wide = FloatNet(dir, "wide.dat", vyzel::kit::PlaneMeanFeatureNet(600));
  EXPECT_EQ(recognizeModelInitN(2, wide.c_str(), kRecognizeNirPhoto), 0);
  ASSERT_EQ(gface_recognize_nir_box.size(), 2);
  // Index 1 is the second of the two instances, so this also shows that each entry got its own
  // loaded net.
  FaceFeatureProxyExt* entry = gface_recognize_nir_box.proxy(1);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->get(), nullptr);
  ASSERT_TRUE(entry->get()->has_net());
  cv::Mat bgr(150, 150, CV_8UC3, cv::Scalar(5, 6, 7));
  const float* feature = nullptr;
  EXPECT_EQ(extractFeatureAt_bymat(1, &bgr, feature, nullptr, 0, 0, kRecognizeNirPhoto), 0);
  // Nothing was copied: the buffer is still all zeros.
  for (unsigned char byte : entry->buffer) ASSERT_EQ(byte, 0);
}

TEST(FeatureExtractLoading, ProgressLinesAndMissingFile) {
  vyzel::test::TempFolder dir;
  const std::string path = KitNet(dir);
  // The capture spans only the constructor, so the text holds just what loading prints.
  testing::internal::CaptureStdout();
  FeatureExtract loaded(path);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(loaded.has_net());
  EXPECT_NE(out.find("FeatureExtract 0\nFeatureExtract 1\nFeatureExtract 2\nFeatureExtract 3\n"
                     "FeatureExtract 4\nFeatureExtract 5\n"),
            std::string::npos)
      << out;
  // The constructor reports no error for a missing file; has_net() is how a caller finds out, and
  // extract then returns 0 without setting the pointer.
  FeatureExtract missing(dir.At("none.dat"));
  EXPECT_FALSE(missing.has_net());
  const cv::Mat bgr(150, 150, CV_8UC3, cv::Scalar(5, 6, 7));
  const float* feature = nullptr;
  EXPECT_EQ(missing.extract(bgr, feature, nullptr, 0, 0), 0);
  EXPECT_EQ(feature, nullptr);
  // A copy runs a twin over the same weights and gives the same feature.
  FeatureExtract twin(loaded);
  ASSERT_TRUE(twin.has_net());
  const float* a = nullptr;
  const float* b = nullptr;
  ASSERT_EQ(loaded.extract(bgr, a, nullptr, 0, 0), kRecognizeFeatureLength);
  ASSERT_EQ(twin.extract(bgr, b, nullptr, 0, 0), kRecognizeFeatureLength);
  // Both results are read only after the second extraction, with no copy taken in between, so the
  // first pointer has to stay valid while the twin runs.
  EXPECT_EQ(std::memcmp(a, b, kRecognizeFeatureLength * sizeof(float)), 0);
}

// A second output blob is named on the engine log; the first is the feature
// (the engine orders unconsumed tops by name: "feature" before "score").
TEST(FeatureExtractLoading, SecondOutputIsReportedAndTheFirstUsed) {
  vyzel::test::TempFolder dir;
  caffe::NetParameter net = vyzel::kit::PlaneMeanFeatureNet();
  // Takes the three plane means from the pool blob. Its weights are zero and its biases 7 and 9,
  // so it yields 7 and 9 for any image and could not pass for the feature.
  caffe::LayerParameter extra = caffe::MakeLayer("score", "InnerProduct", {"pool"}, {"score"});
  extra.inner_product_param_.num_output_ = 2;
  extra.inner_product_param_.bias_term_ = true;
  extra.inner_product_param_.axis_ = 1;
  extra.blobs_ = {caffe::MakeBlobProto({2, 3}, std::vector<float>(6, 0.f)),
                  caffe::MakeBlobProto({2}, {7.f, 9.f})};
  net.layer_.push_back(extra);
  FeatureExtract extractor(FloatNet(dir, "two_outputs.dat", net));
  ASSERT_TRUE(extractor.has_net());
  ASSERT_EQ(extractor.net()->num_outputs(), 2);
  const cv::Mat bgr(150, 150, CV_8UC3, cv::Scalar(64, 128, 192));
  const float* out = nullptr;
  // Installed after loading, so the text holds only what the engine log receives during the
  // extraction.
  vyzel::test::LogCapture log;
  ASSERT_EQ(extractor.extract(bgr, out, nullptr, 0, 0), kRecognizeFeatureLength);
  const std::string text = log.text();
  EXPECT_NE(text.find("(outBlob.size()) == (1)the number of out blob not match! 2"),
            std::string::npos)
      << text;
  const std::vector<float> want = vyzel::kit::RecognizeFeatureOf(0.25f, 0.5f, 0.75f);
  // The values are compared without Plain, because extract on the object returns them unscrambled.
  // The scrambling belongs to the pool functions.
  for (int j = 0; j < kRecognizeFeatureLength; ++j) EXPECT_NEAR(out[j], want[j], 1e-6) << j;
}

}  // namespace
