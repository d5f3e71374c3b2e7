/*
 * Offers the core's face functions to the host: detection, alignment, tracking, parsing, head
 * pose, liveness and photo enhancement. An image call checks its arguments, sees that the needed
 * models are loaded, converts the image to an RGBA buffer and turns the core's plain arrays back
 * into host values. Rectangles from detection serve as input to alignment, whose points in turn
 * serve the methods that take a face shape. Type-1 models are loaded at construction and several
 * others on first use; member flags and records remember what has been loaded.
 */
#include "Vyzel/Vyzel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "IntegerCuts.hpp"
#include "RgbaBuffer.hpp"
#include "Utils/LoadOnce.hpp"
#include "Utils/OXAImageHelper.hpp"
#include "Utils/PathUtils.hpp"
#include "face_detect_align.hpp"
#include "face_measures.hpp"
#include "face_models.hpp"
#include "face_pools.hpp"
#include "iface-live.hpp"
#include "iremove_texture.hpp"
#include "isuper_resolution.hpp"
#include "platform/log.hpp"
#include "utils/pixel_format.hpp"

namespace vyzel {
namespace ios {
namespace {

using platform::Point;

// Every core call gets the bridge buffer as RGBA.
constexpr int kRgba = kImageTypeRGBA;
// The landmark room of every point buffer handed to the core, which writes
// up to this many points whatever the type.
constexpr size_t kPointRoom = facade::kMaxLandmarks;
// Silent liveness always scores the 72-point layout, of a BGRA image.
constexpr int kSilentPoints = 72;
constexpr int kBgraImageType = 24;

// A coordinate or size cut toward zero to an int, saturated at the int
// range (NaN gives 0), so that no host value converts undefined.
int CutToInt(double v) {
  // NaN would pass both range tests below and reach the cast.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(v);
}

// Saturates where CutTo32 keeps the low bits: 4294967296 becomes 2147483647 here and 0 there.
int CutToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

// A count n of points that can be taken from an array of `available`
// points: 0 <= n <= available.
bool CountFits(int64_t n, size_t available) {
  // The sign is settled before the cast to unsigned. A count equal to the array's size fits, and
  // so does 0.
  return n >= 0 && static_cast<uint64_t>(n) <= available;
}

// The first n points as the core's ints (x, y interleaved) in a buffer of
// at least `room` points, the rest zero.
std::vector<int> ToInts(const std::vector<Point>& points, size_t n, size_t room) {
  // With n = 7 and room = 72 the buffer has 144 ints, of which the first 14 are filled. Callers
  // must have checked that the array holds n points, because the loop does not.
  std::vector<int> values(2 * std::max(n, room), 0);
  for (size_t i = 0; i < n; ++i) {
    values[2 * i] = CutToInt(points[i].x);
    values[2 * i + 1] = CutToInt(points[i].y);
  }
  return values;
}

// Stops at the end of the buffer as well as at n, so a count that is too large gives fewer points
// instead of reading past the end.
std::vector<Point> ToPoints(const std::vector<int>& values, size_t n) {
  std::vector<Point> points;
  points.reserve(n);
  for (size_t i = 0; i < n && 2 * i + 1 < values.size(); ++i) {
    points.push_back(platform::MakePoint(values[2 * i], values[2 * i + 1]));
  }
  return points;
}

std::string Key(int type) { return std::to_string(type); }

// Loads through `load` unless `record` holds the type; records it.
template <class Load>
void LoadOnce(Vyzel::TypeRecord& record, int type, Load load) {
  // The text of the type serves as both key and value, so the record is used as a set of loaded
  // types.
  const std::string key = Key(type);
  if (record.count(key) != 0) return;
  load(type);
  // Entered after the load returns, without regard to its outcome, so a type goes through load
  // once per record.
  record[key] = key;
}

// The face parts by landmark index, each list in its order.
const std::vector<std::pair<const char*, std::vector<int>>>& FaceParts() {
  // A list that ends on its first index is a closed outline; contour and nosetip stay open. The
  // eye lists close at their ninth entry and then add one separate point, 21 or 38. The inner lip
  // shares points 58 and 62 with the outer one. The highest index is 71, so a shape needs 72
  // points.
  static const std::vector<std::pair<const char*, std::vector<int>>> parts = {
      {"contour", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"lefteye:", {13, 14, 15, 16, 17, 18, 19, 20, 13, 21}},
      {"lefteyebrow", {22, 23, 24, 25, 26, 27, 28, 29, 22}},
      {"righteye", {30, 31, 32, 33, 34, 35, 36, 37, 30, 38}},
      {"righteyebrow", {39, 40, 41, 42, 43, 44, 45, 46, 39}},
      {"nose", {47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 47}},
      {"nosetip", {51, 57, 52}},
      {"lipsouter", {58, 59, 60, 61, 62, 63, 64, 65, 58}},
      {"lipsinner", {58, 66, 67, 68, 62, 69, 70, 71, 58}},
  };
  return parts;
}

}  // namespace

// The first call creates the object, even when several threads race for it, and so bears the cost
// of the model loads in the constructor.
Vyzel& Vyzel::sharedInstance() {
  // Never destroyed: the host may call it until the process ends.
  static Vyzel* const instance = new Vyzel();
  return *instance;
}

// The loads here do not involve tracker_; trackFaceInImage gives the tracker its own models when
// it is first used.
Vyzel::Vyzel() {
  tracker_ = create_instance();
  checkAlignModelInitWithType(1);
  checkScoreModelInitWithType(1);
  checkDetectModelInitWithType(1);
  LoadOnce(livenessSilentModelInited_, [this] {
    // The model is loaded only if its file is present. livenessSilentDetectInImage looks for the
    // file again on each call.
    if (existLivenessSlientPath()) {
      livenessSilentInit(kLivenessVisible, PathUtils::cString(PathUtils::livenessSilentPath()));
    }
  });
}

Vyzel::~Vyzel() { destroy_instance(tracker_); }

// Asking again for a recorded type costs only a lookup. alignFaceInImage loads nothing itself, so
// a type other than 1 has to come through here first.
void Vyzel::checkAlignModelInitWithType(int type) {
  LoadOnce(initedAlignModels_, type, [this](int t) { initAligningModelWithType(t); });
}

void Vyzel::checkScoreModelInitWithType(int type) {
  LoadOnce(initedScoreModels_, type, [this](int t) { initScoreModelWithType(t); });
}

void Vyzel::checkDetectModelInitWithType(int type) {
  LoadOnce(initedDetectModel_, type, [this](int t) { initDetectModelWithType(t); });
}

// Loads without looking at the record; the check method above is what prevents a repeated load.
void Vyzel::initAligningModelWithType(int type) {
  alignModelInit(PathUtils::cString(PathUtils::alignModelPathWithType(type)),
                 PathUtils::cString(PathUtils::alignMeanPath()), type);
}

// The type selects the file but is not passed on to the core, unlike in the alignment and
// detection loads.
void Vyzel::initScoreModelWithType(int type) {
  scoreModelInit(PathUtils::cString(PathUtils::scorePath(type)),
                 PathUtils::cString(PathUtils::alignMeanPath()));
}

void Vyzel::initDetectModelWithType(int type) {
  detectModelInit(PathUtils::cString(PathUtils::faceDetect(type)), type);
}

// Model and parameter files are the same for every type; the type reaches the core only as the
// last argument.
void Vyzel::initParsingModelWithType(int type) {
  parsingModelInit(PathUtils::cString(PathUtils::parsingModel3()),
                   PathUtils::cString(PathUtils::parsingParam3()), type);
}

bool Vyzel::existPasringModel() const { return PathUtils::isPresent(PathUtils::parsingModel3()); }

bool Vyzel::existRemoveTextureModel() const {
  return PathUtils::isPresent(PathUtils::removeTexturePath());
}

bool Vyzel::existSuperResolutionModel() const {
  return PathUtils::isPresent(PathUtils::superResolutionPath());
}

// Unlike the parsing, texture and resolution checks, this one logs a missing file.
bool Vyzel::existDetectNIRPath() const {
  const bool present = PathUtils::isPresent(PathUtils::faceDetect(2));
  if (!present) platform::LogText("not exist nirDetectPath");
  return present;
}

bool Vyzel::existLivenessSlientPath() const {
  const bool present = PathUtils::isPresent(PathUtils::livenessSilentPath());
  if (!present) platform::LogText("not exist livenessSilentPath");
  return present;
}

// Once the detector has run, the count is written even when it is 0, but the rectangles are
// replaced only when there is at least one. Callers must go by the count, since an older list may
// still be in place.
void Vyzel::detectFaceInImage(const platform::Image& image, int withMethodType,
                              std::vector<platform::Rect>* andGetFaceRects,
                              int64_t* andFaceNumber, int64_t andMinimumFaceSize) {
  if (image.empty() || andGetFaceRects == nullptr || andFaceNumber == nullptr) return;
  // The type-2 model is loaded on first use under its own flag, not through the record that
  // checkDetectModelInitWithType keeps.
  if (withMethodType == 2) {
    if (!existDetectNIRPath()) return;
    LoadOnce(detectNIRModelInited_, [this] { initDetectModelWithType(2); });
  }
  if (withMethodType == 0) {
    platform::LogText("BOOST废弃");
    return;
  }
  RgbaBuffer buffer(image);
  if (!buffer) return;
  // The detector allocates this array, and releaseface below gives it back.
  int* faces = nullptr;
  int count = 0;  // read by the network detector as "no limit of its own"
  detect(buffer.data(), buffer.rows(), buffer.cols(), kRgba, withMethodType,
         CutTo32(andMinimumFaceSize), &faces, &count, -1, 0.01f);
  // The array holds 4 ints per face it was made for: a count without an
  // array, or a negative one, is no face.
  if (faces == nullptr || count < 0) count = 0;
  *andFaceNumber = count;
  if (count >= 1) {
    std::vector<platform::Rect> rects;
    rects.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      // Face i starts at int 4 * i, so face 2 occupies entries 8 to 11. The index is widened
      // before the multiplication.
      const int* f = faces + 4 * static_cast<size_t>(i);
      rects.push_back(platform::MakeRect(f[0], f[1], f[2], f[3]));
    }
    *andGetFaceRects = std::move(rects);
  }
  // Each path after the detector call comes through here, including the one without faces.
  releaseface(&faces);
}

// The 0 for an unknown type acts as a refusal: alignFaceInImage stops on it, and
// fineAlignFaceInImage is left with no room for points.
uint64_t Vyzel::landmarkNumberWithType(int type) {
  switch (type) {
    case 0:
    case 1: return 72;
    case 2: return 7;
    case 3: return 15;
    default: return 0;
  }
}

// Finds the landmarks inside a given face rectangle. Unusable arguments, an unknown type or an
// image without pixels leave the three outputs untouched; once the core has been called, all three
// are written.
void Vyzel::alignFaceInImage(const platform::Image& image, int withMethodType,
                             const platform::Rect& andFaceRect,
                             std::vector<platform::Point>* andOutputFaceShape,
                             int64_t* andNumOfPoints, double* andScore) {
  if (image.empty() || andOutputFaceShape == nullptr || andNumOfPoints == nullptr ||
      andScore == nullptr) {
    return;
  }
  const size_t wanted = static_cast<size_t>(landmarkNumberWithType(withMethodType));
  if (wanted == 0) return;
  RgbaBuffer buffer(image);
  if (!buffer) return;
  // Cut toward zero and held within the int range: an origin x of 10.8 becomes 10.
  int rect[4] = {CutToInt(andFaceRect.origin.x), CutToInt(andFaceRect.origin.y),
                 CutToInt(andFaceRect.size.width), CutToInt(andFaceRect.size.height)};
  std::vector<int> points(2 * kPointRoom, 0);
  int n = 0;
  float score = 0.f;
  if (align(buffer.data(), buffer.rows(), buffer.cols(), kRgba, withMethodType, rect,
            points.data(), &n, &score) != 0) {
    // A failure counts as zero points instead of returning early, so the caller gets an empty
    // shape and not the one from an earlier face.
    n = 0;
  }
  // Never more points than the type has or the buffer was made for.
  const size_t taken = std::min(static_cast<size_t>(std::max(n, 0)), wanted);
  *andOutputFaceShape = ToPoints(points, taken);
  *andNumOfPoints = static_cast<int64_t>(taken);
  *andScore = score;
}

// Refines a shape in place: the first n points are the starting positions and are replaced by the
// result. On failure the shape is unchanged; on success it holds exactly n points, even if it held
// more before.
void Vyzel::fineAlignFaceInImage(const platform::Image& image, int withMethodType,
                                 std::vector<platform::Point>* andFaceShape,
                                 int64_t andNumOfPoints) {
  if (image.empty() || andFaceShape == nullptr) return;
  const size_t room = static_cast<size_t>(landmarkNumberWithType(withMethodType));
  // The count is limited by the type's number of points and by what the array holds: for type 2
  // with 10 points given, at most 7 are accepted.
  if (!CountFits(andNumOfPoints, std::min(room, andFaceShape->size()))) return;
  const size_t n = static_cast<size_t>(andNumOfPoints);
  RgbaBuffer buffer(image);
  if (!buffer) return;
  std::vector<int> points = ToInts(*andFaceShape, n, kPointRoom);
  if (fineAlign(buffer.data(), buffer.rows(), buffer.cols(), kRgba, withMethodType,
                points.data(), static_cast<int>(n)) != 0) {
    return;
  }
  *andFaceShape = ToPoints(points, n);
}

// Moves a known face shape on to a new image, reading the old positions from andFaceShape and
// writing the new ones back. If tracking fails, both the shape and the score keep their values.
void Vyzel::trackFaceInImage(const platform::Image& image, int withMethodType,
                             std::vector<platform::Point>* andFaceShape, int64_t andNumOfPoints,
                             double* andScore) {
  if (image.empty()) return;
  // The tracker's models are the type-1 ones whatever the method.
  LoadOnce(trackAlignModelInited_, [this] {
    // These models go into tracker_ itself. The loads run before the shape is checked, so even a
    // call without a shape prepares the tracker.
    trackerAlignModelInit(tracker_, PathUtils::cString(PathUtils::alignModelPathWithType(1)),
                          PathUtils::cString(PathUtils::alignMeanPath()), 1);
  });
  LoadOnce(trackScoreModelInited_, [this] {
    trackerScoreModelInit(tracker_, PathUtils::cString(PathUtils::scorePath(1)),
                          PathUtils::cString(PathUtils::alignMeanPath()), 1);
  });
  LoadOnce(trackDetectModelInited_, [this] {
    trackerDetectModelInit(tracker_, PathUtils::cString(PathUtils::faceDetect(1)), 1);
  });
  if (andFaceShape == nullptr || andNumOfPoints == 0 || andFaceShape->empty()) return;
  // The count may not exceed the point buffer either, since the same buffer carries the points in
  // and out.
  if (!CountFits(andNumOfPoints, std::min(kPointRoom, andFaceShape->size()))) return;
  const size_t n = static_cast<size_t>(andNumOfPoints);
  RgbaBuffer buffer(image);
  if (!buffer) return;
  std::vector<int> points = ToInts(*andFaceShape, n, kPointRoom);
  float score = 0.f;
  if (tracking(tracker_, buffer.data(), buffer.rows(), buffer.cols(), kRgba, withMethodType,
               points.data(), static_cast<int>(n), &score) != 0) {
    return;
  }
  *andFaceShape = ToPoints(points, n);
  // The score is optional here, while alignFaceInImage refuses to run without a place for it.
  if (andScore != nullptr) *andScore = score;
}

// Returns a mask of one byte per pixel, rows times columns in all, which the caller owns. Null
// covers all failures, from a missing model file to a refused shape.
char* Vyzel::parsingFaceInImage(const platform::Image& image, int withParsingModelType,
                                const std::vector<platform::Point>& andFaceShape,
                                int64_t andNumOfPoints) {
  if (image.empty() || !existPasringModel()) return nullptr;
  // The model is loaded for its type before the points are looked at, so a call with an empty
  // shape still leaves it ready.
  LoadOnce(initedParsingModels_, withParsingModelType,
           [this](int t) { initParsingModelWithType(t); });
  if (andNumOfPoints == 0 || andFaceShape.empty()) return nullptr;
  // Every point of the array is taken: it must hold exactly n.
  if (andNumOfPoints < 0 || static_cast<uint64_t>(andNumOfPoints) != andFaceShape.size()) {
    return nullptr;
  }
  RgbaBuffer buffer(image);
  if (!buffer) return nullptr;
  const size_t n = andFaceShape.size();
  // The room equals n, so the buffer fits the points exactly; the result goes into the mask
  // instead.
  std::vector<int> points = ToInts(andFaceShape, n, n);
  // Made as the char array the caller deletes with delete[].
  char* mask = new (std::nothrow) char[buffer.pixels()]();
  if (mask == nullptr) return nullptr;
  if (parsing(buffer.data(), buffer.length(), buffer.rows(), buffer.cols(), kRgba,
              withParsingModelType, points.data(), static_cast<int>(n),
              reinterpret_cast<unsigned char*>(mask), buffer.pixels()) != 0) {
    // The caller receives null and could not release the mask, so it is deleted here.
    delete[] mask;
    return nullptr;
  }
  return mask;
}

// Computes the pose from the points alone; the two unnamed arguments, where the image variant
// passes rows and columns, are ignored. Unlike parsing, the count may be smaller than the array,
// and then the first n points are used.
std::optional<Vyzel::HeadPoseAngles> Vyzel::headPostEstimationWithFaceShape(
    const std::vector<platform::Point>& faceShape, int64_t, int64_t, int64_t andNumOfPoints) {
  if (andNumOfPoints == 0 || faceShape.empty()) return std::nullopt;
  if (!CountFits(andNumOfPoints, faceShape.size())) return std::nullopt;
  const size_t n = static_cast<size_t>(andNumOfPoints);
  std::vector<int> points = ToInts(faceShape, n, n);
  float angles[3] = {0.f, 0.f, 0.f};
  if (headPoseEstimation(points.data(), static_cast<int>(n), angles) != 0) return std::nullopt;
  // Labels the three values in the order the core fills them.
  return HeadPoseAngles{{"pitch", angles[0]}, {"yaw", angles[1]}, {"roll", angles[2]}};
}

// The pixels do not enter the result, but an image that cannot be converted still gives nil.
std::optional<Vyzel::HeadPoseAngles> Vyzel::headPostEstimationWithImage(
    const platform::Image& image, const std::vector<platform::Point>& andFaceShape,
    int64_t andNumOfPoints) {
  if (image.empty()) return std::nullopt;
  int64_t rows = 0;
  int64_t cols = 0;
  {
    // The inner block frees the pixel buffer before the pose is computed, since only its size is
    // needed afterwards.
    RgbaBuffer buffer(image);
    if (!buffer) return std::nullopt;
    rows = buffer.rows();
    cols = buffer.cols();
  }
  return headPostEstimationWithFaceShape(andFaceShape, rows, cols, andNumOfPoints);
}

// Runs the eye, mouth and head movement check on one shape and stores the outcome in the caller's
// state. When an argument is refused or the image gives no pixels, that state is left as it was.
void Vyzel::livenessDetectInImage(const platform::Image& image,
                                  const std::vector<platform::Point>* andFaceShape,
                                  int64_t andNumOfPoints, int64_t andFlag,
                                  LivenessState* andOutPutState) {
  if (image.empty() || andFaceShape == nullptr || andOutPutState == nullptr) return;
  if (!CountFits(andNumOfPoints, std::min(kPointRoom, andFaceShape->size()))) return;
  // Built-in eye and mouth state models: the bundle has no networks for
  // them.
  LoadOnce(actionLivenessModelInited_, [] { actionLivenessModelInit(1, nullptr, -1); });
  const size_t n = static_cast<size_t>(andNumOfPoints);
  RgbaBuffer buffer(image);
  if (!buffer) return;
  std::vector<int> points = ToInts(*andFaceShape, n, n);
  // Starts as zeros, so an entry the core does not write reads as false or 0 in the state.
  int record[facade::kLivenessRecordSize] = {};
  livenessDetection(gface_liveness_box, 0, buffer.data(), buffer.length(), buffer.rows(),
                    buffer.cols(), kRgba, points.data(), static_cast<int>(n), CutToInt(andFlag), record,
                    facade::kLivenessRecordSize);
  // setFromRecord ignores a record shorter than its own size, so the facade's record size must not
  // fall below that.
  andOutPutState->setFromRecord(record, facade::kLivenessRecordSize);
}

// Gives the core's liveness score for one still image. A result of -1 means that no score could be
// made: no image, no model file, too few points or a failed prediction.
double Vyzel::livenessSilentDetectInImage(const platform::Image& image,
                                          const std::vector<platform::Point>* faceShape) {
  if (image.empty() || !existLivenessSlientPath()) return -1;
  RgbaBuffer buffer(image);
  if (!buffer) return -1;
  // RGBA to BGRA.
  unsigned char* p = buffer.data();
  // Swaps the first and third byte of each pixel in the temporary buffer: 10, 20, 30, 255 becomes
  // 30, 20, 10, 255. It must happen before the prediction, which is told to expect BGRA.
  for (size_t i = 0; i < buffer.pixels(); ++i, p += 4) std::swap(p[0], p[2]);
  if (faceShape == nullptr || faceShape->size() < static_cast<size_t>(kSilentPoints)) return -1;
  // Points after the 72nd are ignored. The buffer holds 144 ints, which is why the call below
  // takes both a length and a point count.
  std::vector<int> points = ToInts(*faceShape, kSilentPoints, kSilentPoints);
  float score = 0.f;
  if (livenessSilentPredictAt(kLivenessVisible, 0, buffer.data(), buffer.length(), buffer.rows(),
                              buffer.cols(), kBgraImageType, points.data(), points.size(),
                              kSilentPoints, score) != 0) {
    return -1;
  }
  return score;
}

// The common path of removeTextureWith and superResolutionWith, which differ in the core function
// and the text logged on failure. The three outputs are required and are set together at the very
// end, so a failure leaves all of them as they were.
void Vyzel::EnhancePhoto(const platform::Image& image, PhotoCall call, const char* failure,
                         int64_t* outImageWidth, int64_t* outImageHeight,
                         platform::Image* outImage) {
  if (outImageWidth == nullptr || outImageHeight == nullptr || outImage == nullptr) return;
  unsigned char* out = nullptr;
  int outRows = 0;
  int outCols = 0;
  int result = -1;
  {
    // The input pixels are released at the end of this block, so they no longer take up memory
    // while the result is converted.
    RgbaBuffer buffer(image);
    if (!buffer) return;
    result = call(0, buffer.data(), buffer.rows(), buffer.cols(), kRgba, &out, &outRows, &outCols);
  }
  if (result != 0) {
    platform::LogText(failure);
    return;
  }
  if (out == nullptr || outRows <= 0 || outCols <= 0) {
    // The conversion will not be reached, so the buffer is freed here; free accepts the null case
    // as well.
    std::free(out);
    platform::LogText(failure);
    return;
  }
  // The conversion takes the buffer over and frees it on every path.
  platform::Image enhanced =
      OXAImageHelper::convertBitmapRGBA8ToUIImage(reinterpret_cast<char*>(out), outCols, outRows);
  // The conversion can still fail after the core succeeded, and it has released the buffer by
  // then.
  if (enhanced.empty()) {
    platform::LogText(failure);
    return;
  }
  *outImage = std::move(enhanced);
  *outImageWidth = outCols;
  *outImageHeight = outRows;
}

void Vyzel::removeTextureWith(const platform::Image& image, int64_t* outImageWidth,
                              int64_t* outImageHeight, platform::Image* outImage) {
  if (image.empty() || !existRemoveTextureModel()) return;
  // Loaded on the first request, and only after the file was found, so a host that never removes
  // textures does not pay for the model.
  LoadOnce(removeTextureModelInited_,
           [] { removeTextureModelInit(PathUtils::cString(PathUtils::removeTexturePath())); });
  EnhancePhoto(image, &removeTextureAt, "去网纹处理失败", outImageWidth, outImageHeight,
               outImage);
}

// Works as removeTextureWith does, with its own model and flag. The reported size is the one the
// core returns, not that of the input image.
void Vyzel::superResolutionWith(const platform::Image& image, int64_t* outImageWidth,
                                int64_t* outImageHeight, platform::Image* outImage) {
  if (image.empty() || !existSuperResolutionModel()) return;
  LoadOnce(superResolutionModelInited_,
           [] { superResolutionModelInit(PathUtils::cString(PathUtils::superResolutionPath())); });
  EnhancePhoto(image, &superResolutionAt, "图片分辨率处理失败", outImageWidth, outImageHeight,
               outImage);
}

std::optional<Vyzel::FaceDetail> Vyzel::faceDetailFromFaceShapeArray(
    const std::vector<platform::Point>& faceShape) {
  // The part lists index up to 71 without further checks, so 72 points are the minimum; additional
  // ones are ignored.
  if (faceShape.size() < 72) return std::nullopt;
  FaceDetail detail;
  for (const auto& part : FaceParts()) {
    // The lookup creates the part's list on first access.
    std::vector<Point>& points = detail[part.first];
    points.reserve(part.second.size());
    // An index that occurs twice is copied twice, so closed outlines end on the point they began
    // with.
    for (int index : part.second) points.push_back(faceShape[static_cast<size_t>(index)]);
  }
  return detail;
}

}  // namespace ios
}  // namespace vyzel
