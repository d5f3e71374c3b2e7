// The pool templates over a runner of the test's own that counts its
// constructions and can be made to throw, and over FaceScore built from the
// kit's constant-score model.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "caffe/face/face_score_cnn.hpp"
#include "face_score_models.hpp"
#include "model_kit.hpp"
#include "utils/object_box.hpp"
#include "utils/logging.hpp"

namespace {

// A runner built from a buffer, as the network runners are. It keeps the
// buffer's first byte (so the test sees every instance got the buffer) and
// counts the live instances; the construction numbered `throw_at` throws.
struct Counted {
  static int live;
  static int built;
  static int throw_at;
  Counted(const char* buffer, long length) : first(length > 0 ? buffer[0] : 0) {
    if (++built == throw_at) throw std::runtime_error("no memory");
    ++live;
  }
  ~Counted() { --live; }
  char first;
};
int Counted::live = 0;
int Counted::built = 0;
int Counted::throw_at = -1;

// A runner built from nothing, as the action-liveness classifier is.
struct Plain {
  int frames = 0;
};

class ObjectBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counted::live = 0;
    Counted::built = 0;
    Counted::throw_at = -1;
  }
  const char buffer_[3] = {'m', 'o', 'd'};
};

using CountedBox = conc::ObjectBox<FaceObjectProxy<Counted>>;

TEST_F(ObjectBoxTest, CreateRefusesCountsBelowOneAndFilledPools) {
  CountedBox box;
  EXPECT_EQ(box.create(0, buffer_, 3L), -1);
  EXPECT_EQ(box.create(-3, buffer_, 3L), -1);
  EXPECT_TRUE(box.empty());
  EXPECT_EQ(Counted::built, 0);

  ASSERT_EQ(box.create(2, buffer_, 3L), 0);
  EXPECT_EQ(box.size(), 2);
  ASSERT_NE(box.at(0), nullptr);
  ASSERT_NE(box.at(1), nullptr);
  EXPECT_NE(box.at(0), box.at(1));
  EXPECT_EQ(box.at(1)->first, 'm');
  EXPECT_EQ(box.at(2), nullptr);
  EXPECT_EQ(box.at(-1), nullptr);

  EXPECT_EQ(box.create(5, buffer_, 3L), -1);
  EXPECT_EQ(box.size(), 2);
  EXPECT_EQ(Counted::built, 2);
}

TEST_F(ObjectBoxTest, DestoryCodesKeepTheLength) {
  CountedBox box;
  EXPECT_EQ(box.destory(0), -1);  // empty pool
  ASSERT_EQ(box.create(2, buffer_, 3L), 0);
  const struct {
    int index, code;
  } steps[] = {{2, -1}, {-1, -1}, {0, 0}, {0, -2}, {1, 0}, {1, -2}};
  for (const auto& s : steps) EXPECT_EQ(box.destory(s.index), s.code) << s.index;
  EXPECT_EQ(box.size(), 2);
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(box.at(0), nullptr);
  EXPECT_EQ(box.create(1, buffer_, 3L), -1);  // still counts as filled
}

TEST_F(ObjectBoxTest, DestoryAllEmptiesEveryEntryAndTheDestructorFreesThem) {
  {
    CountedBox box;
    ASSERT_EQ(box.create(3, buffer_, 3L), 0);
    EXPECT_EQ(box.destory(1), 0);
    box.destory_all();
    EXPECT_EQ(box.size(), 3);
    EXPECT_EQ(Counted::live, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(box.at(i), nullptr);
    EXPECT_EQ(box.create(1, buffer_, 3L), -1);
  }
  {
    CountedBox box;
    ASSERT_EQ(box.create(4, buffer_, 3L), 0);
    EXPECT_EQ(Counted::live, 4);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST_F(ObjectBoxTest, AProxyWithoutRunnerIsMinusThree) {
  conc::ObjectBox<FaceObjectProxy<Plain>> box;
  ASSERT_EQ(box.create(2), 0);
  ASSERT_NE(box.proxy(1), nullptr);
  box.proxy(1)->destroy();
  box.proxy(1)->destroy();  // twice is harmless
  EXPECT_EQ(box.at(1), nullptr);
  EXPECT_EQ(box.destory(1), -3);
  EXPECT_EQ(box.destory(0), 0);
  EXPECT_EQ(box.proxy(0), nullptr);
  EXPECT_EQ(box.proxy(2), nullptr);
}

TEST_F(ObjectBoxTest, AConstructionThatThrowsLeavesThePoolEmpty) {
  Counted::throw_at = 3;
  CountedBox box;
  EXPECT_EQ(box.create(4, buffer_, 3L), -1);
  EXPECT_TRUE(box.empty());
  EXPECT_EQ(Counted::live, 0);
  Counted::throw_at = -1;
  EXPECT_EQ(box.create(2, buffer_, 3L), 0);  // and it can still be filled
  EXPECT_EQ(Counted::live, 2);
}

TEST_F(ObjectBoxTest, AProxyAskedTwiceKeepsItsRunnerAndSaysSo) {
  FaceObjectProxy<Counted> proxy;
  proxy.create(buffer_, 3L);
  Counted* first = proxy.get();
  init_value_log(1);
  std::string out;
  testing::internal::CaptureStdout();
  proxy.create(buffer_, 3L);
  out = testing::internal::GetCapturedStdout();
  init_value_log(0);
  EXPECT_EQ(proxy.get(), first);
  EXPECT_EQ(Counted::built, 1);
  EXPECT_NE(out.find("--data-- object has been created before!!!!\n"), std::string::npos) << out;
}

TEST_F(ObjectBoxTest, DefaultBuiltRunners) {
  conc::ObjectBox<FaceObjectProxy<Plain>> box;
  EXPECT_EQ(box.create(0), -1);
  ASSERT_EQ(box.create(1), 0);
  ASSERT_NE(box.at(0), nullptr);
  EXPECT_EQ(box.at(0)->frames, 0);
  EXPECT_EQ(box.create(1), -1);
}

// 72 points of an upright face about (160, 120).
std::vector<cv::Point2f> Face72() {
  std::vector<cv::Point2f> pts;
  for (int i = 0; i < 72; ++i) {
    pts.emplace_back(120.0f + static_cast<float>((i * 7) % 80),
                     80.0f + static_cast<float>((i * 11) % 90));
  }
  pts[6] = cv::Point2f(160, 175);   // chin
  pts[47] = cv::Point2f(152, 90);   // nose bridge
  pts[56] = cv::Point2f(168, 90);
  return pts;
}

TEST_F(ObjectBoxTest, FaceScorePoolFromTheKitModel) {
  const vyzel::kit::KitModel* model = vyzel::kit::TheKit().Find("assets/score.binary");
  ASSERT_NE(model, nullptr);
  const std::string bytes = model->plain();
  conc::ObjectBox<FaceObjectProxy<FaceScore>> box;
  ASSERT_EQ(box.create(2, bytes.data(), static_cast<long>(bytes.size())), 0);
  const cv::Mat img(240, 320, CV_8UC3, cv::Scalar::all(90));
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(box.at(i), nullptr);
    ASSERT_TRUE(box.at(i)->has_net());
    EXPECT_FLOAT_EQ(box.at(i)->score(img, Face72()), vyzel::kit::kFaceScoreValue) << i;
  }
  // A buffer that holds no model still builds instances, without networks:
  // they score 0.
  conc::ObjectBox<FaceObjectProxy<FaceScore>> broken;
  ASSERT_EQ(broken.create(1, bytes.data(), 10L), 0);
  ASSERT_NE(broken.at(0), nullptr);
  EXPECT_FALSE(broken.at(0)->has_net());
  EXPECT_EQ(broken.at(0)->score(img, Face72()), 0.0f);
}

}  // namespace
