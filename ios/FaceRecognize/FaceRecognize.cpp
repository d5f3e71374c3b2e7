/*
 * Turns a face image into a feature, the raw bytes of a float vector, and compares two such
 * features as a cosine or a mapped score. initModelWithRecognizeType must come first: it sets
 * recognizeType_, which then steers extraction and comparison alike. Both extraction overloads
 * convert the image to BGR and end in extract; one finds the face and its landmarks itself, the
 * other takes landmarks from the host. Both comparisons pass through canCompare, and they answer
 * -1 when refused.
 */
#include "FaceRecognize/FaceRecognize.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "Utils/LoadOnce.hpp"
#include "Utils/OXAImageHelper.hpp"
#include "Utils/PathUtils.hpp"
#include "face_detect_align.hpp"
#include "face_models.hpp"
#include "feature_calc.hpp"
#include "ifeature_extract.hpp"
#include "platform/log.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace vyzel {
namespace ios {
namespace {

// Log texts, in order: no recognition model type set, feature data empty, feature lengths differ,
// score mapping failed.
constexpr const char* kNoTypeChosen = "请设置识别模型类型";
constexpr const char* kFeatureMissing = "特征数据为空";
constexpr const char* kFeatureLengthsDiffer = "特征数据长度不一致";
constexpr const char* kScoreMappingFailed = "映射分数失败";

// The minimum face size used for an argument of 0.
constexpr int kDefaultMinFaceSize = 100;
// Detector arguments of the extraction: no largest face, faces down to 1 %
// of the image.
constexpr int kNoMaxFace = -1;
constexpr float kMinFaceRatio = 0.01f;
// Alignment type 1: the 72-point landmark network.
constexpr int kLandmarkNetwork = 1;
// The same number picks the model file in initDetectModelWithType and the detector in the detect
// call, so the two uses must stay in step.
constexpr int kVisibleLightDetector = 1;
constexpr int kNirDetector = 2;

bool IsRecognizeType(int t) { return t >= kRecognizeIdPhoto && t <= kRecognizeNirPhoto; }

// Lets unique_ptr give the pixel buffer back with free; the default deleter would use delete on
// it.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// The image as the core's BGR image, by way of the bridge pixel buffer,
// which is released here. The buffer goes to the conversion with the byte
// count its size calls for, so a buffer that would be shorter is refused;
// an empty image for anything that cannot be converted.
cv::Mat ToBGR(const platform::Image& image) {
  // Both start at 0 so that a conversion which writes no size is refused by the check below.
  int rows = 0;
  int cols = 0;
  std::unique_ptr<char, FreeDeleter> rgba(
      OXAImageHelper::convertUIImageToBitmapRGBA8(image, &rows, &cols));
  if (!rgba || rows <= 0 || cols <= 0) return cv::Mat();
  const size_t length = vyzel::facade::RawBytes(rows, cols, kImageTypeRGBA);
  return vyzel::facade::RawToBGR(reinterpret_cast<const unsigned char*>(rgba.get()), length, rows,
                                 cols, kImageTypeRGBA);
}

// Releases the detector's face array once, whatever path the extraction
// leaves by.
struct FaceArrayGuard {
  // The address of the caller's pointer, not a copy of the array, so that pointer variable must
  // outlive the guard.
  int** faces;
  ~FaceArrayGuard() { releaseface(faces); }
};

// A host coordinate cut toward zero; values outside int (and NaN) saturate
// rather than overflow.
int CutTowardZero(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  // Otherwise -3.7 gives -3 and 1e12 gives 2147483647.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

// Created on the first call, which therefore also pays for loading the detector and the landmark
// network; the object is never destroyed.
FaceRecognize& FaceRecognize::sharedInstance() {
  static FaceRecognize* instance = new FaceRecognize();
  return *instance;
}

// Loads what does not depend on the recognition type. The type stays unset, so canExtract and
// canCompare refuse until one is chosen.
FaceRecognize::FaceRecognize() {
  LoadOnce(detectModelInited_, [this] { initDetectModelWithType(kVisibleLightDetector); });
  LoadOnce(alignModelInited_, [this] { initAligningModelWithType(kLandmarkNetwork); });
  recognizeType_ = kNoRecognizeType;
}

// Picks the two flags that belong to the type, so one pair of LoadOnce calls serves all three
// types. The switch tests the full 64-bit value before it is narrowed: 4294967297 falls to the
// default instead of being cut to 1. An unknown type returns before recognizeType_ changes, so the
// earlier choice stays in force.
void FaceRecognize::initModelWithRecognizeType(uint64_t type) {
  // The flags of the type's recognition model and score map.
  bool* model = nullptr;
  bool* scoreMap = nullptr;
  switch (type) {
    case kRecognizeIdPhoto:
      model = &recognizeIDPhotoModelInited_;
      scoreMap = &recognizeCompareIDPhotoModelInited_;
      break;
    case kRecognizeLivePhoto:
      model = &recognizeLiveModelInited_;
      scoreMap = &recognizeCompareLiveModelInited_;
      break;
    case kRecognizeNirPhoto:
      model = &recognizeNIRModelInited_;
      scoreMap = &recognizeCompareNIRModelInited_;
      break;
    default:
      return;
  }
  const int t = static_cast<int>(type);
  recognizeType_ = t;
  if (t == kRecognizeNirPhoto) {
    LoadOnce(detectNIRModelInited_, [this] {
      // initDetectModelWithType also stops at a missing path, but silently; this check adds the
      // log line.
      if (existDetectPath(kNirDetector)) initDetectModelWithType(kNirDetector);
    });
  }
  LoadOnce(*model, [this, t] { initRecognizeModel(t); });
  LoadOnce(*scoreMap, [this, t] { initRecognizeComparePath(t); });
}

void FaceRecognize::initRecognizeModel(int t) {
  if (!IsRecognizeType(t) || !existRecognizeModel(t)) return;
  const std::optional<std::string> path = PathUtils::recognizeModelPath(t);
  recognizeModelInit(PathUtils::cString(path), static_cast<RecognizeType>(t));
}

void FaceRecognize::initRecognizeComparePath(int t) {
  if (!IsRecognizeType(t) || !existRecognizeCompareLivePath(t)) return;
  const std::optional<std::string> path = PathUtils::recognizeModelComparePath(t);
  scoremap_init(PathUtils::cString(path), t);
}

void FaceRecognize::initDetectModelWithType(int t) {
  const std::optional<std::string> path = PathUtils::faceDetect(t);
  if (!PathUtils::isPresent(path)) return;
  detectModelInit(PathUtils::cString(path), t);
}

void FaceRecognize::initAligningModelWithType(int t) {
  const std::optional<std::string> path = PathUtils::alignModelPathWithType(t);
  const std::optional<std::string> mean = PathUtils::alignMeanPath();
  alignModelInit(PathUtils::cString(path), PathUtils::cString(mean), t);
}

// Asks PathUtils afresh on each call rather than trusting the load flags, so extraction and
// comparison depend on the path being present at that moment. The two checks below work the same
// way.
bool FaceRecognize::existRecognizeModel(int t) {
  if (PathUtils::isPresent(PathUtils::recognizeModelPath(t))) return true;
  platform::Log("not exist recognizeModel type:%d", t);
  return false;
}

bool FaceRecognize::existRecognizeCompareLivePath(int t) {
  if (PathUtils::isPresent(PathUtils::recognizeModelComparePath(t))) return true;
  platform::Log("not exist recognizeComparePath type:%d", t);
  return false;
}

bool FaceRecognize::existDetectPath(int t) {
  if (PathUtils::isPresent(PathUtils::faceDetect(t))) return true;
  platform::LogText(t == kNirDetector ? "not exist nirDetectPath" : "not exist detectPath");
  return false;
}

// Each face is four ints with the width at offset 2, so widths sit at indexes 2, 6, 10 and so on.
// Widths 80, 120, 120 give face 1, because a later face must be strictly wider to win. -1 comes
// back only for a null array or a count of 0 or less; if no width is positive, face 0 is chosen.
int FaceRecognize::widestFace(const int* faces, int count) {
  if (faces == nullptr || count <= 0) return -1;
  int widest = 0;
  int widestWidth = 0;
  for (int i = 0; i < count; ++i) {
    const int width = faces[4 * static_cast<size_t>(i) + 2];
    if (width > widestWidth) {
      widest = i;
      widestWidth = width;
    }
  }
  return widest;
}

// The score map is required as well, although extraction does not read it: a type whose map is
// missing yields no feature at all.
bool FaceRecognize::canExtract() {
  if (recognizeType_ == kNoRecognizeType) {
    platform::LogText(kNoTypeChosen);
    return false;
  }
  return existRecognizeModel(recognizeType_) && existRecognizeCompareLivePath(recognizeType_);
}

// Runs the extractor for the current type and copies its result. A failure here gives an empty
// vector, which reaches the host as a present but empty feature, unlike the nullopt for a missing
// model, image or face; canCompare rejects both.
std::vector<uint8_t> FaceRecognize::extract(void* bgr, int* landmarks, int pointCount) const {
  if (!IsRecognizeType(recognizeType_)) return {};
  const float* feature = nullptr;
  const int c = extractFeature_bymat(bgr, feature, landmarks, pointCount, 1,
                                     static_cast<RecognizeType>(recognizeType_));
  // The count indexes the entry's buffer, which holds kMaxFeatureFloats.
  if (c <= 0 || c > kMaxFeatureFloats || feature == nullptr) return {};
  // The floats are copied out in memory order, so the result owns its bytes and no longer depends
  // on the extractor's buffer. With four-byte floats, a count of c gives 4c bytes.
  const auto* bytes = reinterpret_cast<const uint8_t*>(feature);
  return std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(c) * sizeof(float));
}

FaceRecognize::FeatureData FaceRecognize::extractFeatureWithImage(const platform::Image& image,
                                                                  int minFaceSize) {
  if (!canExtract()) return std::nullopt;
  if (!existDetectPath(recognizeType_) || image.empty()) return std::nullopt;
  cv::Mat bgr = ToBGR(image);
  if (bgr.empty()) return std::nullopt;

  int* faces = nullptr;
  int count = 0;
  // ID photos and live photos share the visible-light detector; only the NIR type uses the other
  // one, which initModelWithRecognizeType loads for it.
  const int detector = recognizeType_ == kRecognizeNirPhoto ? kNirDetector : kVisibleLightDetector;
  // Only 0 is replaced by the default of 100; any other size is passed on as given.
  detect(bgr, detector, minFaceSize == 0 ? kDefaultMinFaceSize : minFaceSize, &faces, &count,
         kNoMaxFace, kMinFaceRatio);
  // Set up once detect has filled the pointer, so the return for no face releases the array too.
  // Code below must not release it by hand.
  const FaceArrayGuard faceArray{&faces};
  // A count with no array behind it is no face.
  const int chosen = widestFace(faces, count);
  if (chosen < 0) {
    platform::LogText("detect no face");
    return std::nullopt;
  }

  // A copy of the chosen face's four ints, so align works on its own rectangle and not inside the
  // detector's array. Face 2 is ints 8 to 11.
  int rect[4];
  std::memcpy(rect, faces + 4 * static_cast<size_t>(chosen), sizeof(rect));
  int points[2 * vyzel::facade::kMaxLandmarks] = {};
  int n = 0;
  float score = 0.f;
  align(bgr, kLandmarkNetwork, rect, points, &n, &score);
  // The points buffer holds kMaxLandmarks points; a count beyond it (or
  // below 0) names points that are not there.
  if (n < 0 || n > vyzel::facade::kMaxLandmarks) n = 0;
  return extract(&bgr, points, n);
}

// Uses the host's landmarks in place of the detector and the landmark network, so neither is run
// here. The points must refer to the pixels of the image as converted by ToBGR, since no scaling
// is applied.
FaceRecognize::FeatureData FaceRecognize::extractFeatureWithImage(
    const platform::Image& image, const std::vector<platform::Point>* landmarks) {
  if (!canExtract()) return std::nullopt;
  if (image.empty()) return std::nullopt;
  cv::Mat bgr = ToBGR(image);
  if (bgr.empty()) return std::nullopt;
  if (landmarks == nullptr || landmarks->empty()) return std::nullopt;
  // More points than an int counts are no landmark list the extractor takes.
  if (landmarks->size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2)) return {};
  // Flattened to x0, y0, x1, y1 and so on: the points (10.9, 20.2) and (30, 40) become 10, 20, 30,
  // 40. The count passed to extract is points, here 2, not ints.
  std::vector<int> points;
  points.reserve(2 * landmarks->size());
  for (const platform::Point& p : *landmarks) {
    points.push_back(CutTowardZero(p.x));
    points.push_back(CutTowardZero(p.y));
  }
  return extract(&bgr, points.data(), static_cast<int>(landmarks->size()));
}

// The shared gate of both comparisons, which dereference the features without further checks. The
// order matters: presence is tested before the sizes are read, and equal sizes let the later tests
// look at the first feature alone. Two features of 10 bytes agree in length but are still refused,
// as 10 is not a multiple of 4.
bool FaceRecognize::canCompare(const FeatureData& first, const FeatureData& second) {
  if (recognizeType_ == kNoRecognizeType) {
    platform::LogText(kNoTypeChosen);
    return false;
  }
  if (!existRecognizeModel(recognizeType_) || !existRecognizeCompareLivePath(recognizeType_)) {
    return false;
  }
  if (!first || !second) {
    platform::LogText(kFeatureMissing);
    return false;
  }
  if (first->size() != second->size()) {
    platform::LogText(kFeatureLengthsDiffer);
    return false;
  }
  if (first->empty()) {
    platform::LogText(kFeatureMissing);
    return false;
  }
  // A feature is whole floats; any other length is no feature.
  if (first->size() % sizeof(float) != 0) {
    platform::LogText(kFeatureLengthsDiffer);
    return false;
  }
  return true;
}

double FaceRecognize::getFaceFeatureDistance(const FeatureData& first,
                                             const FeatureData& secondFaceFeature) {
  if (!canCompare(first, secondFaceFeature)) return -1;
  // The length passed is in bytes, not floats.
  const float cosine = get_consine_distance(reinterpret_cast<const char*>(first->data()),
                                            reinterpret_cast<const char*>(secondFaceFeature->data()),
                                            static_cast<unsigned long>(first->size()));
  // All-zero features have no cosine.
  if (!std::isfinite(cosine)) return -1;
  return static_cast<double>(cosine);
}

// Maps the pair to a whole-number score with the current type's score map. Feature bytes carry no
// mark of their type, so the caller must keep the type they were extracted with selected when
// comparing them.
int FaceRecognize::getFaceSimilarity(const FeatureData& first,
                                     const FeatureData& secondFaceFeature) {
  if (!canCompare(first, secondFaceFeature)) return -1;
  if (!IsRecognizeType(recognizeType_)) return -1;
  float score = 0.f;
  const int result = get_similarity_0100(reinterpret_cast<const char*>(first->data()),
                                         reinterpret_cast<const char*>(secondFaceFeature->data()),
                                         static_cast<unsigned long>(first->size()), &score, 0,
                                         recognizeType_);
  // A score the map extrapolates out of int range is no similarity either.
  if (result != 0 || !(score > -2147483648.f && score < 2147483647.f)) {
    if (recognizeType_ != kRecognizeIdPhoto) platform::LogText(kScoreMappingFailed);
    return -1;
  }
  // Cuts toward zero, so 87.9 becomes 87. The range test above is written as a negation so that
  // NaN, which fails both comparisons, is refused before this cast.
  return static_cast<int>(score);
}

// One switch drives both the performance log and the value log; they cannot be set apart through
// this method.
void FaceRecognize::setLogVisible(bool v) {
  init_perf_log(v ? 1 : 0);
  init_value_log(v ? 1 : 0);
}

}  // namespace ios
}  // namespace vyzel
