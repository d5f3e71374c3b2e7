/*
 * Translates model kinds and type numbers into file names and resolves them through one shared
 * bundle look-up. The type switches only pick a name; whether the file is there is decided by
 * filePathInModelBundle alone. The model root is the exception, being a plain path under
 * Documents.
 */
#include "Utils/PathUtils.hpp"

#include "Utils/FileUtils.hpp"
#include "platform/bundle.hpp"

namespace vyzel {
namespace ios {

// Works in two hops: the model bundle is found as a resource of the main bundle, then the file as
// a resource of the model bundle. Each step dereferences the result of the one before, so the
// checks must stay in this order. Nothing is cached, so every call repeats both hops.
std::optional<std::string> PathUtils::filePathInModelBundle(const std::string& name) {
  std::optional<platform::Bundle> main = platform::Bundle::Main();
  if (!main) return std::nullopt;
  std::optional<std::string> bundle_path = main->PathForResource(kModelBundleName);
  if (!bundle_path) return std::nullopt;
  std::optional<platform::Bundle> models = platform::Bundle::WithPath(*bundle_path);
  if (!models) return std::nullopt;
  return models->PathForResource(name);
}

std::optional<std::string> PathUtils::alignModelPathWithType(int type) {
  switch (type) {
    case 0: return filePathInModelBundle("facialLandmarksModel2.bin");
    case 1: return filePathInModelBundle("align.binary_64");
    case 2: return filePathInModelBundle("7pts.bin");
    case 3: return filePathInModelBundle("15pts.bin");
    default: return std::nullopt;
  }
}

std::optional<std::string> PathUtils::qualityModelPathWithType(int type) {
  switch (type) {
    case 0: return filePathInModelBundle("");
    case 1: return filePathInModelBundle("blur.binary");
    case 2: return filePathInModelBundle("occlu.binary");
    default: return std::nullopt;
  }
}

// The parameter is unnamed because it has no influence on the choice.
std::optional<std::string> PathUtils::scorePath(int) {
  return filePathInModelBundle("score.binary");
}

std::optional<std::string> PathUtils::faceDetect(int type) {
  // Type 2 alone selects the small detector; unknown types fall back to the standard one instead
  // of giving nil, unlike the align and quality look-ups.
  return filePathInModelBundle(type == 2 ? "small_detect.model" : "facedetect.binary");
}

std::optional<std::string> PathUtils::alignMeanPath() { return filePathInModelBundle(""); }
// Model and parameter file are separate look-ups, so one can be found while the other is nil; a
// caller that needs the pair has to check both.
std::optional<std::string> PathUtils::parsingModel3() {
  return filePathInModelBundle("parsing_3class.model");
}
std::optional<std::string> PathUtils::parsingParam3() {
  return filePathInModelBundle("parsing_3class.param");
}
std::optional<std::string> PathUtils::parsingModel7() {
  return filePathInModelBundle("parsing_7class.model");
}
std::optional<std::string> PathUtils::parsingParam7() {
  return filePathInModelBundle("parsing_7class.param");
}
std::optional<std::string> PathUtils::deckeyPath() { return filePathInModelBundle("deckey"); }
std::optional<std::string> PathUtils::livenessSilentPath() {
  return filePathInModelBundle("liveness_vis_101.model");
}

std::optional<std::string> PathUtils::recognizeModelPath(int type) {
  switch (type) {
    case 0: return filePathInModelBundle("finance_rec_1p.dat_fix");
    case 1: return filePathInModelBundle("recognize_model.dat");
    default: return filePathInModelBundle("safe_1pfc1_nobn_100_32bit.kv");
  }
}

std::optional<std::string> PathUtils::recognizeModelComparePath(int type) {
  // There are two configurations for three models: type 2 gets the same one as type 0, although
  // recognizeModelPath gives it a model of its own.
  return filePathInModelBundle(type == 1 ? "recognize_model-compare.cfg"
                                         : "finance_rec_1p-compare.cfg");
}

std::optional<std::string> PathUtils::removeTexturePath() {
  return filePathInModelBundle("remove_texture.model_fix");
}
std::optional<std::string> PathUtils::superResolutionPath() {
  return filePathInModelBundle("super_resolution.model_fix");
}

// No look-up happens here, so getting a path says nothing about whether the folder exists.
std::string PathUtils::modelRootPath() {
  return platform::AppendPathComponent(FileUtils::documentRootPath(), "modelfile");
}

}  // namespace ios
}  // namespace vyzel
