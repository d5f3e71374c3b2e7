// Every model and parameter file of the bridge classes, found by its fixed
// name in the model bundle "com.ombri.oxa.face.model.bundle" inside the main
// bundle. A path is nil (an empty optional) when the bundle or the file is
// missing; a file counts as present when its path is given and not empty.
#ifndef VYZEL_IOS_UTILS_PATHUTILS_HPP_
#define VYZEL_IOS_UTILS_PATHUTILS_HPP_

#include <optional>
#include <string>

namespace vyzel {
namespace ios {

class PathUtils {
 public:
  static constexpr const char* kModelBundleName = "com.ombri.oxa.face.model.bundle";

  // The path of the file name in the model bundle, or nil.
  static std::optional<std::string> filePathInModelBundle(const std::string& name);

  // 0 "facialLandmarksModel2.bin", 1 "align.binary_64", 2 "7pts.bin",
  // 3 "15pts.bin"; any other type nil without a look-up.
  static std::optional<std::string> alignModelPathWithType(int type);
  // 0 the look-up of an empty name (always nil), 1 "blur.binary",
  // 2 "occlu.binary"; any other type nil without a look-up.
  static std::optional<std::string> qualityModelPathWithType(int type);
  // "score.binary" whatever the type.
  static std::optional<std::string> scorePath(int type);
  // 2 "small_detect.model" (near infrared), any other "facedetect.binary".
  static std::optional<std::string> faceDetect(int type);
  // The look-up of an empty name: always nil; the core ignores it.
  static std::optional<std::string> alignMeanPath();
  static std::optional<std::string> parsingModel3();
  static std::optional<std::string> parsingParam3();
  static std::optional<std::string> parsingModel7();
  static std::optional<std::string> parsingParam7();
  static std::optional<std::string> deckeyPath();
  static std::optional<std::string> livenessSilentPath();
  // 0 "finance_rec_1p.dat_fix", 1 "recognize_model.dat", any other
  // "safe_1pfc1_nobn_100_32bit.kv".
  static std::optional<std::string> recognizeModelPath(int type);
  // 1 "recognize_model-compare.cfg", any other "finance_rec_1p-compare.cfg".
  static std::optional<std::string> recognizeModelComparePath(int type);
  static std::optional<std::string> removeTexturePath();
  static std::optional<std::string> superResolutionPath();
  // The Documents folder with "modelfile" appended.
  static std::string modelRootPath();

  // The presence rule of every exist... method: a path of non-zero length.
  static bool isPresent(const std::optional<std::string>& path) {
    return path.has_value() && !path->empty();
  }
  // The path as the core's C string: null for nil.
  static const char* cString(const std::optional<std::string>& path) {
    return path ? path->c_str() : nullptr;
  }
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_UTILS_PATHUTILS_HPP_
