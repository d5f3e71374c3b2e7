// The fixture kit (every model family's fixture file, as the model bundle
// lays them out) written once per test suite into a temporary folder, for
// the facade's tests that load real model files. Without encrypt tables in
// the build the kit cannot be sealed and the suite's tests are skipped.
#ifndef VYZEL_TESTS_FACEAPI_KIT_FIXTURE_HPP_
#define VYZEL_TESTS_FACEAPI_KIT_FIXTURE_HPP_

#include <gtest/gtest.h>

#include <string>

#include "model_kit.hpp"
#include "support/temp_folder.hpp"

namespace vyzel {
namespace test {

class KitFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    std::string error;
    written_ = !kit::DefaultEncryptTables().empty() && kit::WriteKit(folder_->path(), "", &error);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (!written_) GTEST_SKIP() << "no encrypt tables in this build";
  }
  // The path of one of the kit's files.
  static std::string Kit(const std::string& file) { return folder_->At(file); }

  inline static TempFolder* folder_ = nullptr;
  inline static bool written_ = false;
};

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_FACEAPI_KIT_FIXTURE_HPP_
