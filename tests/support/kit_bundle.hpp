// The fixture kit (tools/model_kit) written as the model bundle of a main
// bundle the test makes, for the suites of the iOS layer.
//
// The shared bridges load their models when they are first made and look
// for their detector files on every frame, so the kit app is written once
// per process and stays until the process ends.
#ifndef VYZEL_TESTS_SUPPORT_KIT_BUNDLE_HPP_
#define VYZEL_TESTS_SUPPORT_KIT_BUNDLE_HPP_

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "platform/image.hpp"
#include "support/temp_folder.hpp"

namespace vyzel {
namespace test {

class KitBundle {
 public:
  // The process's kit app, written on first use; null when this build
  // cannot write the kit (it has no encrypt tables).
  static const KitBundle* Shared();

  // The app folder (the main bundle) whose model bundle holds the kit.
  const std::string& app() const { return folder_.path(); }
  // The app folder itself, for a suite's own bundles beside the models.
  const TempFolder& folder() const { return folder_; }
  // The path of the kit's file `name` in the model bundle.
  std::string Model(const std::string& name) const;
  // Makes a fresh app folder whose model bundle holds a copy of the kit
  // without the files listed (a suite may add files there); its path.
  std::string AppCopy(const std::vector<std::string>& without = {}) const;
  // An app folder without a model bundle.
  const std::string& bareApp() const { return bare_; }
  // Writes `bytes` as the file `name` of the model bundle of `app`.
  static void WriteModel(const std::string& app, const std::string& name,
                         const std::string& bytes);

  // Makes the kit app the main bundle / names no main bundle.
  void Use() const;
  static void Forget();

 private:
  KitBundle();
  bool written() const { return written_; }

  TempFolder folder_;
  TempFolder others_;
  std::string bare_;
  bool written_ = false;
};

// A BGR frame (a kit frame, an OpenCV picture) as the host hands it over:
// an opaque RGBA image with a copy of the pixels.
platform::Image ImageOf(const cv::Mat& bgr);

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_KIT_BUNDLE_HPP_
