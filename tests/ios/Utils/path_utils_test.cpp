#include "Utils/PathUtils.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "Utils/FileUtils.hpp"
#include "platform/settings.hpp"
#include "support/temp_folder.hpp"

namespace vyzel {
namespace ios {
namespace {

using platform::settings::SetHomeFolder;
using platform::settings::SetMainBundleFolder;

struct Row {
  const char* what;
  std::function<std::optional<std::string>()> call;
  const char* file;  // null: nil
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"align 0", [] { return PathUtils::alignModelPathWithType(0); }, "facialLandmarksModel2.bin"},
      {"align 1", [] { return PathUtils::alignModelPathWithType(1); }, "align.binary_64"},
      {"align 2", [] { return PathUtils::alignModelPathWithType(2); }, "7pts.bin"},
      {"align 3", [] { return PathUtils::alignModelPathWithType(3); }, "15pts.bin"},
      {"align 4", [] { return PathUtils::alignModelPathWithType(4); }, nullptr},
      {"align -1", [] { return PathUtils::alignModelPathWithType(-1); }, nullptr},
      {"quality 0", [] { return PathUtils::qualityModelPathWithType(0); }, nullptr},
      {"quality 1", [] { return PathUtils::qualityModelPathWithType(1); }, "blur.binary"},
      {"quality 2", [] { return PathUtils::qualityModelPathWithType(2); }, "occlu.binary"},
      {"quality 3", [] { return PathUtils::qualityModelPathWithType(3); }, nullptr},
      {"score 0", [] { return PathUtils::scorePath(0); }, "score.binary"},
      {"score 7", [] { return PathUtils::scorePath(7); }, "score.binary"},
      {"detect 2", [] { return PathUtils::faceDetect(2); }, "small_detect.model"},
      {"detect 1", [] { return PathUtils::faceDetect(1); }, "facedetect.binary"},
      {"detect 0", [] { return PathUtils::faceDetect(0); }, "facedetect.binary"},
      {"align mean", [] { return PathUtils::alignMeanPath(); }, nullptr},
      {"parsing model 3", [] { return PathUtils::parsingModel3(); }, "parsing_3class.model"},
      {"parsing param 3", [] { return PathUtils::parsingParam3(); }, "parsing_3class.param"},
      {"parsing model 7", [] { return PathUtils::parsingModel7(); }, "parsing_7class.model"},
      {"parsing param 7", [] { return PathUtils::parsingParam7(); }, "parsing_7class.param"},
      {"deckey", [] { return PathUtils::deckeyPath(); }, "deckey"},
      {"silent", [] { return PathUtils::livenessSilentPath(); }, "liveness_vis_101.model"},
      {"recognize 0", [] { return PathUtils::recognizeModelPath(0); }, "finance_rec_1p.dat_fix"},
      {"recognize 1", [] { return PathUtils::recognizeModelPath(1); }, "recognize_model.dat"},
      {"recognize 2", [] { return PathUtils::recognizeModelPath(2); },
       "safe_1pfc1_nobn_100_32bit.kv"},
      {"recognize 3", [] { return PathUtils::recognizeModelPath(3); },
       "safe_1pfc1_nobn_100_32bit.kv"},
      {"compare 1", [] { return PathUtils::recognizeModelComparePath(1); },
       "recognize_model-compare.cfg"},
      {"compare 0", [] { return PathUtils::recognizeModelComparePath(0); },
       "finance_rec_1p-compare.cfg"},
      {"compare 2", [] { return PathUtils::recognizeModelComparePath(2); },
       "finance_rec_1p-compare.cfg"},
      {"texture", [] { return PathUtils::removeTexturePath(); }, "remove_texture.model_fix"},
      {"super", [] { return PathUtils::superResolutionPath(); }, "super_resolution.model_fix"},
  };
  return rows;
}

class PathUtilsTest : public testing::Test {
 protected:
  void SetUp() override {
    app_ = tmp_.MakeFolder("Host.app");
    models_ = app_ + "/" + PathUtils::kModelBundleName;
    for (const Row& r : Rows()) {
      if (r.file) tmp_.Write(std::string("Host.app/") + PathUtils::kModelBundleName + "/" + r.file, "x");
    }
    SetMainBundleFolder(app_);
  }
  void TearDown() override {
    SetMainBundleFolder(std::nullopt);
    SetHomeFolder(std::nullopt);
  }
  test::TempFolder tmp_;
  std::string app_, models_;
};

TEST_F(PathUtilsTest, FileNameTable) {
  for (const Row& r : Rows()) {
    const std::optional<std::string> path = r.call();
    if (r.file == nullptr) {
      EXPECT_FALSE(path.has_value()) << r.what;
      EXPECT_FALSE(PathUtils::isPresent(path)) << r.what;
      EXPECT_EQ(PathUtils::cString(path), nullptr);
    } else {
      EXPECT_EQ(path.value_or("nil"), models_ + "/" + r.file) << r.what;
      EXPECT_TRUE(PathUtils::isPresent(path)) << r.what;
      EXPECT_STREQ(PathUtils::cString(path), path->c_str());
    }
  }
}

TEST_F(PathUtilsTest, WithoutTheModelBundleEveryFileIsAbsent) {
  ASSERT_EQ(std::rename(models_.c_str(), (app_ + "/elsewhere").c_str()), 0);
  for (const Row& r : Rows()) EXPECT_FALSE(r.call().has_value()) << r.what;
  // A file of the bundle's name is no bundle.
  tmp_.Write(std::string("Host.app/") + PathUtils::kModelBundleName, "not a folder");
  EXPECT_FALSE(PathUtils::scorePath(1).has_value());
}

TEST_F(PathUtilsTest, MissingFilesAndEscapesAreNil) {
  ASSERT_EQ(std::remove((models_ + "/score.binary").c_str()), 0);
  EXPECT_FALSE(PathUtils::scorePath(1).has_value());
  tmp_.Write("Host.app/outside.bin", "x");
  EXPECT_FALSE(PathUtils::filePathInModelBundle("../outside.bin").has_value());
  EXPECT_FALSE(PathUtils::filePathInModelBundle(app_ + "/outside.bin").has_value());
  EXPECT_FALSE(PathUtils::filePathInModelBundle("").has_value());
}

TEST_F(PathUtilsTest, ModelRootIsUnderDocuments) {
  SetHomeFolder("/home/app");
  EXPECT_EQ(PathUtils::modelRootPath(), "/home/app/Documents/modelfile");
  EXPECT_EQ(FileUtils::documentRootPath(), "/home/app/Documents");
  EXPECT_EQ(FileUtils::libraryRootPath(), "/home/app/Library");
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
