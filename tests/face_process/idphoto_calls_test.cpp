// The pooled ID-photo operations: filling a pool from an enciphered file
// once, the RGBA result buffer (its size, channel order, alpha and owner),
// and every call that returns -1 without allocating or setting anything;
// then both kinds' own functions over their process-wide pools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "idphoto_calls.hpp"
#include "idphoto_fixtures.hpp"
#include "iremove_texture.hpp"
#include "isuper_resolution.hpp"
#include "support/log_capture.hpp"
#include "utils/logging.hpp"

namespace {

using idphoto_test::Noise;

constexpr idphoto::KindNames kNames{"testModelInitN", "testAt", "testAt_bymat"};

// The result buffer's out-parameters, preset so that an untouched call
// shows.
struct Outputs {
  unsigned char marker = 0;
  unsigned char* out = &marker;
  int rows = -7;
  int cols = -8;
  bool untouched() const { return out == &marker && rows == -7 && cols == -8; }
};

cv::Mat Rgba(const cv::Mat& bgr) {
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return rgba;
}

class IdPhotoPool : public testing::Test {
 protected:
  void SetUp() override {
    if (vyzel::kit::DefaultEncryptTables().empty()) GTEST_SKIP() << "no encrypt tables";
    path_ = idphoto_test::WriteEnciphered("idphoto_calls_test.model_fix",
                                          idphoto_test::KitFile("remove_texture.model_fix"));
  }
  void TearDown() override {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  int Run(conc::ObjectBox<FaceObjectProxy<RemoveTexture>>& pool, int index, cv::Mat& rgba, int format,
          Outputs& o) {
    return idphoto::RunAt(pool, lock_, index, rgba.data, rgba.rows, rgba.cols, format, &o.out,
                          &o.rows, &o.cols, kNames);
  }

  std::string path_;
  std::mutex lock_;
};

TEST_F(IdPhotoPool, FilledOnceAndTheResultIsAnRgbaBufferToFree) {
  conc::ObjectBox<FaceObjectProxy<RemoveTexture>> pool;
  EXPECT_EQ(idphoto::ModelInitN(pool, 2, path_.c_str(), kNames), 0);
  ASSERT_EQ(pool.size(), 2);
  EXPECT_EQ(idphoto::ModelInitN(pool, 3, "/nonexistent", kNames), 0);
  EXPECT_EQ(pool.size(), 2);
  ASSERT_TRUE(pool.at(1)->has_net());

  const cv::Mat photo = Noise(440, 356, 5);
  cv::Mat rgba = Rgba(photo);
  Outputs o;
  ASSERT_EQ(Run(pool, 1, rgba, kImageTypeRGBA, o), 0);
  ASSERT_NE(o.out, &o.marker);
  ASSERT_EQ(o.rows, 207);
  ASSERT_EQ(o.cols, 175);
  // The BGR result of the image form, as R, G, B, 255.
  cv::Mat bgr;
  ASSERT_EQ(idphoto::RunAtByMat(pool, 0, photo, bgr, kNames), 0);
  int wrong = 0;
  for (int y = 0; y < o.rows; ++y) {
    for (int x = 0; x < o.cols; ++x) {
      const unsigned char* p = o.out + (static_cast<size_t>(y) * o.cols + x) * 4;
      const cv::Vec3b b = bgr.at<cv::Vec3b>(y, x);
      if (p[0] != b[2] || p[1] != b[1] || p[2] != b[0] || p[3] != 255) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  std::free(o.out);
}

TEST_F(IdPhotoPool, CallsThatFailSetNothing) {
  vyzel::test::LogCapture capture;
  conc::ObjectBox<FaceObjectProxy<RemoveTexture>> empty_pool;
  cv::Mat rgba = Rgba(Noise(300, 240, 6));
  Outputs o;
  EXPECT_EQ(Run(empty_pool, 0, rgba, kImageTypeRGBA, o), -1);
  EXPECT_TRUE(o.untouched());
  cv::Mat result(2, 2, CV_8UC1, cv::Scalar(1));
  EXPECT_EQ(idphoto::RunAtByMat(empty_pool, 0, Noise(300, 240, 6), result, kNames), -1);
  EXPECT_EQ(result.size(), cv::Size(2, 2));

  conc::ObjectBox<FaceObjectProxy<RemoveTexture>> pool;
  idphoto::ModelInitN(pool, 1, path_.c_str(), kNames);
  cv::Mat tiny = Rgba(Noise(5, 240, 6));
  struct Case {
    const char* what;
    int index;
    unsigned char* pixels;
    int rows, cols, format;
  };
  const Case cases[] = {
      {"index 1", 1, rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA},
      {"index -1", -1, rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA},
      {"null pixels", 0, nullptr, rgba.rows, rgba.cols, kImageTypeRGBA},
      {"format 3", 0, rgba.data, rgba.rows, rgba.cols, 3},
      {"no rows", 0, rgba.data, 0, rgba.cols, kImageTypeRGBA},
      {"overflowing size", 0, rgba.data, 1 << 16, 1 << 16, kImageTypeRGBA},
      {"tiny photo", 0, tiny.data, tiny.rows, tiny.cols, kImageTypeRGBA},
  };
  for (const Case& c : cases) {
    Outputs out;
    EXPECT_EQ(idphoto::RunAt(pool, lock_, c.index, c.pixels, c.rows, c.cols, c.format, &out.out,
                             &out.rows, &out.cols, kNames),
              -1)
        << c.what;
    EXPECT_TRUE(out.untouched()) << c.what;
  }
  int rows = 0, cols = 0;
  unsigned char* buffer = nullptr;
  EXPECT_EQ(idphoto::RunAt(pool, lock_, 0, rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA,
                           nullptr, &rows, &cols, kNames),
            -1);
  EXPECT_EQ(idphoto::RunAt(pool, lock_, 0, rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA,
                           &buffer, nullptr, &cols, kNames),
            -1);
  EXPECT_EQ(buffer, nullptr);
}

// A file that cannot be read still fills the pool, with entries that hold
// no network: every call on them fails, and the pool stays filled.
TEST_F(IdPhotoPool, AMissingFileGivesEntriesWithoutANetwork) {
  conc::ObjectBox<FaceObjectProxy<RemoveTexture>> pool;
  const std::string missing = testing::TempDir() + "idphoto_calls_test_missing";
  init_value_log(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(idphoto::ModelInitN(pool, 2, missing.c_str(), kNames), 0);
  std::fflush(stdout);
  const std::string log = testing::internal::GetCapturedStdout();
  init_value_log(0);
  EXPECT_NE(log.find("--data-- model path: " + missing + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("--data-- can not open file: " + missing + "\n"), std::string::npos) << log;
  ASSERT_EQ(pool.size(), 2);
  cv::Mat rgba = Rgba(Noise(300, 240, 8));
  Outputs o;
  EXPECT_EQ(Run(pool, 0, rgba, kImageTypeRGBA, o), -1);
  EXPECT_TRUE(o.untouched());
  EXPECT_EQ(idphoto::ModelInitN(pool, 2, path_.c_str(), kNames), 0);
  EXPECT_FALSE(pool.at(0)->has_net());
  EXPECT_EQ(idphoto::ModelInitN(pool, 1, nullptr, kNames), 0);
}

// The kinds' own functions: -1 while their pool is empty, then the kit's
// identity (texture removal) and doubling (super resolution) nets.
TEST(IdPhotoKinds, TextureRemovalAndSuperResolution) {
  if (vyzel::kit::DefaultEncryptTables().empty()) GTEST_SKIP() << "no encrypt tables";
  const cv::Mat photo = Noise(440, 356, 9);
  cv::Mat rgba = Rgba(photo);
  if (gremove_texture_box.empty() && gsuper_resolution_box.empty()) {
    Outputs o;
    EXPECT_EQ(removeTexture(rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA, &o.out, &o.rows,
                            &o.cols),
              -1);
    EXPECT_EQ(superResolution(rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA, &o.out, &o.rows,
                              &o.cols),
              -1);
    EXPECT_TRUE(o.untouched());
  }
  const std::string removal = idphoto_test::WriteEnciphered(
      "idphoto_kinds_rt.model_fix", idphoto_test::KitFile("remove_texture.model_fix"));
  const std::string super = idphoto_test::WriteEnciphered(
      "idphoto_kinds_sr.model_fix", idphoto_test::KitFile("super_resolution.model_fix"));
  EXPECT_EQ(removeTextureModelInit(removal.c_str()), 0);
  EXPECT_EQ(superResolutionModelInit(super.c_str()), 0);
  std::remove(removal.c_str());
  std::remove(super.c_str());

  Outputs o;
  ASSERT_EQ(removeTexture(rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA, &o.out, &o.rows,
                          &o.cols),
            0);
  EXPECT_EQ(o.rows, 207);
  EXPECT_EQ(o.cols, 175);
  std::free(o.out);
  Outputs s;
  ASSERT_EQ(superResolutionAt(0, rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA, &s.out,
                              &s.rows, &s.cols),
            0);
  EXPECT_EQ(s.rows, 414);
  EXPECT_EQ(s.cols, 350);
  std::free(s.out);

  cv::Mat texture_free, raised;
  EXPECT_EQ(removeTexture_bymat(photo, texture_free), 0);
  EXPECT_EQ(superResolution_bymat(photo, raised), 0);
  EXPECT_EQ(raised.size(), cv::Size(350, 414));
  // Every 2 x 2 block of the raised view is one pixel of the plain view.
  cv::Mat halved;
  cv::resize(raised, halved, texture_free.size(), 0, 0, cv::INTER_NEAREST);
  EXPECT_EQ(cv::norm(halved, texture_free, cv::NORM_INF), 0.0);
  EXPECT_EQ(removeTextureAt_bymat(1, photo, texture_free), -1);
  EXPECT_EQ(superResolutionAt_bymat(-1, photo, raised), -1);
}

}  // namespace
