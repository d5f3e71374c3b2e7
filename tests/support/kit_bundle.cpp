/*
 * Writes the model kit once into a temporary app folder and gives suites that app, altered copies
 * of it, or a bare app without models. Shared() is the only way to get the object, since the
 * constructor is private. The shared kit stays as written, because AppCopy() works in a separate
 * folder tree, and Use() and Forget() switch which app the platform settings name as the main
 * bundle.
 */
#include "support/kit_bundle.hpp"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "Utils/PathUtils.hpp"
#include "model_kit.hpp"
#include "platform/settings.hpp"

namespace vyzel {
namespace test {

namespace fs = std::filesystem;

KitBundle::KitBundle() {
  bare_ = others_.MakeFolder("Bare.app");
  std::string error;
  // The table check comes first, so without encrypt tables WriteKit is not called and written_
  // stays false.
  written_ = !kit::DefaultEncryptTables().empty() &&
             kit::WriteKit(folder_.MakeFolder(ios::PathUtils::kModelBundleName), "", &error);
}

const KitBundle* KitBundle::Shared() {
  // Built on the first call, even when several threads race to it. A failed write is not tried
  // again: later calls return null too.
  static const KitBundle bundle;
  return bundle.written() ? &bundle : nullptr;
}

std::string KitBundle::Model(const std::string& name) const {
  return folder_.At(std::string(ios::PathUtils::kModelBundleName) + "/" + name);
}

std::string KitBundle::AppCopy(const std::vector<std::string>& without) const {
  // The counter gives each copy its own name (App0.app, App1.app, ...), also across threads.
  static std::atomic<int> made{0};
  const std::string app = others_.MakeFolder("App" + std::to_string(made++) + ".app");
  const fs::path models = fs::path(app) / ios::PathUtils::kModelBundleName;
  fs::copy(fs::path(folder_.path()) / ios::PathUtils::kModelBundleName, models,
           fs::copy_options::recursive);
  // A listed name that the copy does not hold is passed over without an error.
  for (const std::string& name : without) fs::remove(models / name);
  return app;
}

void KitBundle::WriteModel(const std::string& app, const std::string& name,
                           const std::string& bytes) {
  const fs::path file = fs::path(app) / ios::PathUtils::kModelBundleName / name;
  // Lets `name` contain subfolders and lets `app` be one that has no model bundle yet.
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The choice stays after this object is out of use; Forget() or another call has to replace it.
void KitBundle::Use() const { platform::settings::SetMainBundleFolder(app()); }

void KitBundle::Forget() { platform::settings::SetMainBundleFolder(std::nullopt); }

platform::Image ImageOf(const cv::Mat& bgr) {
  cv::Mat rgba;
  // The added alpha is fully opaque, so premultiplied and plain colour values are the same here.
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return platform::Image::WithBitmap(platform::Bitmap::Copy(
      rgba.data, rgba.cols, rgba.rows, rgba.step[0], platform::AlphaInfo::kPremultipliedLast));
}

}  // namespace test
}  // namespace vyzel
