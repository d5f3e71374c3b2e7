/*
 * Connects host images and settings to one face tracker and turns the faces it holds back into
 * host-side values. Construction creates the tracker and loads the type-1 alignment, score and
 * detection models; the setters then write into the tracker's configuration. A frame enters
 * through a track or prepare call, which checks that the detection model file exists, converts the
 * image to RGBA pixels and hands them over for that one call. The getters read the tracker's face
 * list, and the request builder draws its crops and landmarks from the same list. Quality scoring
 * and cropping work apart from the tracker, on an image and points the caller supplies.
 */
#include "Vyzel/FaceVerifier.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "IntegerCuts.hpp"
#include "RgbaBuffer.hpp"
#include "Utils/DeviceUtil.hpp"
#include "Utils/LoadOnce.hpp"
#include "Utils/OXAImageHelper.hpp"
#include "Utils/PathUtils.hpp"
#include "face_crop.hpp"
#include "face_measures.hpp"
#include "face_models.hpp"
#include "face_pools.hpp"
#include "face_tracker.hpp"
#include "platform/base64.hpp"
#include "platform/jpeg.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "utils/logging.hpp"

namespace vyzel {
namespace ios {
namespace {

// The room the quality helper gives the facade's occlusion list; the
// facade fills seven of it.
constexpr size_t kOcclusionRoom = 16;
// The crop helper's room for crop landmarks when fewer points come in.
constexpr int64_t kCropPointRoom = 72;
// Quality of the JPEG images in the group-verification request.
constexpr double kRequestJpegQuality = 0.9;

// A double cut toward zero into an int field: NaN leaves the field alone,
// values beyond the int range stop at its ends (a plain cast would be
// undefined there).
void TruncateInto(double value, int& field) {
  // NaN fails both comparisons below and would otherwise reach the cast.
  if (std::isnan(value)) return;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
    field = std::numeric_limits<int>::max();
  } else if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
    field = std::numeric_limits<int>::min();
  } else {
    // The fraction is dropped on either side of zero: 33.9 stores 33 and -0.5 stores 0.
    field = static_cast<int>(value);
  }
}

// The first n points of the shape as ints x, y interleaved, each coordinate
// cut toward zero. False when the shape is missing, holds fewer than n
// points, or a coordinate is not a finite number within int range.
bool ShapePoints(const std::vector<platform::Point>* shape, int64_t n, std::vector<int>* out) {
  // The null test must come first because size() is read through the pointer. A count of 0 passes
  // and gives an empty list.
  if (shape == nullptr || n < 0 || static_cast<uint64_t>(n) > shape->size()) return false;
  constexpr double kLow = static_cast<double>(std::numeric_limits<int>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<int>::max());
  // From here on a refusal can leave a partly filled list behind, so callers use the list only
  // when the result is true.
  out->clear();
  out->reserve(static_cast<size_t>(n) * 2);
  for (int64_t i = 0; i < n; ++i) {
    const platform::Point& p = (*shape)[static_cast<size_t>(i)];
    for (double v : {p.x, p.y}) {
      // The bounds lie one beyond the int range because the cut goes toward zero: 2147483647.5
      // still fits as 2147483647, while 2147483648 is refused.
      if (!std::isfinite(v) || v <= kLow - 1 || v >= kHigh + 1) return false;
      out->push_back(static_cast<int>(v));
    }
  }
  return true;
}

// Pairs up interleaved ints: {10, 20, 30, 40} with count 2 gives (10, 20) and (30, 40). Nothing is
// bounds-checked here, so values must hold at least 2 * count entries.
std::vector<platform::Point> PointsOf(const std::vector<int>& values, size_t count) {
  std::vector<platform::Point> points;
  points.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    points.push_back(platform::MakePoint(values[2 * k], values[2 * k + 1]));
  }
  return points;
}

// Widens each value on its own. Empty inner lists are kept, so list k of the result still belongs
// to list k of the input.
std::vector<std::vector<int64_t>> WideLists(const std::vector<std::vector<int>>& lists) {
  std::vector<std::vector<int64_t>> out;
  out.reserve(lists.size());
  for (const std::vector<int>& l : lists) out.emplace_back(l.begin(), l.end());
  return out;
}

// The side of a square crop of `pixels` pixels, 0 when no square has that
// many.
int SquareSide(size_t pixels) {
  if (pixels == 0) return 0;
  // The floating-point root may land beside the true one for large counts, so the two loops settle
  // on the largest side whose square fits. 12544 pixels give 112; 12545 also settle on 112 and
  // then fail the equality test below.
  size_t side = static_cast<size_t>(std::sqrt(static_cast<double>(pixels)));
  while (side * side > pixels) --side;
  while ((side + 1) * (side + 1) <= pixels) ++side;
  // The side is limited before it is narrowed to int.
  if (side * side != pixels || side > static_cast<size_t>(platform::kMaxBitmapSide)) return 0;
  return static_cast<int>(side);
}

// One registration crop (packed pixels whose bytes read R, G, B, A) as an
// image; empty when it is not a square crop or memory runs out.
platform::Image RegImage(const std::vector<int>& packed) {
  const int side = SquareSide(packed.size());
  if (side == 0) return platform::Image();
  // One int is one pixel of four bytes, so a 112 x 112 crop copies 50176 bytes. The plain copy
  // keeps the byte order as it lies in memory.
  const size_t bytes = packed.size() * sizeof(int);
  // Taken from malloc and not freed here, because the conversion below takes the buffer over.
  char* buffer = static_cast<char*>(std::malloc(bytes));
  if (buffer == nullptr) return platform::Image();
  std::memcpy(buffer, packed.data(), bytes);
  return OXAImageHelper::convertBitmapRGBA8ToUIImage(buffer, side, side);
}

// An image as the request carries it: Base64 text of its JPEG file.
std::optional<std::string> Base64Jpeg(const platform::Image& image) {
  // An empty image, a failed encoding and an empty JPEG all give nil, which the request builder
  // treats as a failure of the whole request.
  if (image.empty()) return std::nullopt;
  std::optional<std::vector<uint8_t>> jpeg = platform::EncodeJpeg(image, kRequestJpegQuality);
  if (!jpeg || jpeg->empty()) return std::nullopt;
  return platform::Base64Encode(*jpeg);
}

// Actions that share a method name are told apart by their params: 2 and 3 both verify, but 3
// carries no user name. An unlisted action gives an empty name, and the request is still built
// with it.
const char* MethodOfAction(int action) {
  switch (action) {
    case 0: return "Delete";
    case 1:
    case 4: return "Register";
    case 2:
    case 3: return "Verify";
    default: return "";
  }
}

}  // namespace

// The static is initialised on the first call, once even if several threads arrive together, so
// that first call bears the cost of loading the models.
FaceVerifier& FaceVerifier::sharedInstance() {
  // Never destroyed: the shared tracker lives as long as the process.
  static FaceVerifier* instance = new FaceVerifier();
  return *instance;
}

FaceVerifier::FaceVerifier() {
  // The tracker has to exist before the loads below, since each of them returns at once without
  // one. The image quality models are not loaded here; setIsCheckQuality does that when checking
  // is first turned on.
  faceTracker_ = create_instance();
  detectType_ = 1;
  LoadOnce(alignModelInited_, [this] { initAligningModelWithType(1); });
  LoadOnce(scoreModelInited_, [this] { initScoreModelWithType(1); });
  LoadOnce(detectModelInited_, [this] { initDetectModelWithType(1); });
}

FaceVerifier::~FaceVerifier() { destroy_instance(faceTracker_); }

// The model file depends on the type, while the mean file is the same one the score model is
// loaded with.
void FaceVerifier::initAligningModelWithType(int type) {
  if (faceTracker_ == nullptr) return;
  trackerAlignModelInit(faceTracker_, PathUtils::cString(PathUtils::alignModelPathWithType(type)),
                        PathUtils::cString(PathUtils::alignMeanPath()), type);
}

void FaceVerifier::initScoreModelWithType(int type) {
  if (faceTracker_ == nullptr) return;
  trackerScoreModelInit(faceTracker_, PathUtils::cString(PathUtils::scorePath(type)),
                        PathUtils::cString(PathUtils::alignMeanPath()), type);
}

void FaceVerifier::initDetectModelWithType(int type) {
  if (faceTracker_ == nullptr) return;
  trackerDetectModelInit(faceTracker_, PathUtils::cString(PathUtils::faceDetect(type)), type);
}

// Takes a single file per type, so the place of the mean file stays null. setIsCheckQuality calls
// this for types 1 and 2.
void FaceVerifier::initImgQualityModelWithType(int type) {
  if (faceTracker_ == nullptr) return;
  trackerImgQualityModelInit(faceTracker_,
                             PathUtils::cString(PathUtils::qualityModelPathWithType(type)),
                             nullptr, type);
}

// Any type other than 2 is looked up as type 1. The methods that take an image ask this before
// converting it, so a missing model file costs a log line rather than a pixel copy.
bool FaceVerifier::existDetectPath(int type) {
  const bool nir = type == 2;
  if (PathUtils::isPresent(PathUtils::faceDetect(nir ? 2 : 1))) return true;
  platform::LogText(nir ? "not exist nirDetectPath" : "not exist detectPath");
  return false;
}

// Writes straight into the tracker's configuration and has no effect without a tracker. The value
// is narrowed to float and stored without a range check.
void FaceVerifier::setNotFaceThr(double thr) {
  if (faceTracker_) faceTracker_->trackerConf.not_face_thr = static_cast<float>(thr);
}

// The order pitch, yaw, roll must match the tracker's own. Each angle keeps its low 32 bits, so
// 4294967311 arrives as 15.
void FaceVerifier::setEulurAngleThrPitch(int64_t pitch, int64_t yaw, int64_t roll) {
  if (faceTracker_) faceTracker_->set_eulur_angle_thr(CutTo32(pitch), CutTo32(yaw), CutTo32(roll));
}

// Whole numbers up to 16777216 survive the conversion to float exactly; larger ones may be
// rounded.
void FaceVerifier::setIllumThr(int64_t thr) {
  if (faceTracker_) faceTracker_->trackerConf.illum_thr = static_cast<float>(thr);
}

void FaceVerifier::setBlurThr(double thr) {
  if (faceTracker_) faceTracker_->trackerConf.blur_thr = static_cast<float>(thr);
}

void FaceVerifier::setOccluThr(double thr) {
  if (faceTracker_) faceTracker_->trackerConf.occlu_thr = static_cast<float>(thr);
}

// Sets two things that must agree: detectType_, which decides the model file the image methods
// insist on, and the tracker's own detection method.
void FaceVerifier::setDetectMethodType(int64_t type) {
  if (type == 2) {
    // Switched before the file is looked for: with the type-2 file missing the type stays 2, and
    // the image methods turn frames away until another type is set.
    detectType_ = 2;
    if (faceTracker_) faceTracker_->trackerConf.detect_method = 2;
    // Loaded on every such call; a pool that holds its instance stays.
    if (existDetectPath(2) && faceTracker_) {
      trackerDetectModelInit(faceTracker_, PathUtils::cString(PathUtils::faceDetect(2)), 2);
    }
  } else {
    // Every value but 2 ends here, 0 and negative ones included. The type-1 model was loaded by
    // the constructor, so switching back needs no load.
    detectType_ = 1;
    if (faceTracker_) faceTracker_->trackerConf.detect_method = 1;
  }
}

// The argument has no name because it is ignored: whatever the host passes, method 1 is set.
void FaceVerifier::setAlignMethodType(int64_t) {
  // The landmark network is the only method the bridge loads a model for.
  if (faceTracker_) faceTracker_->trackerConf.align_method = 1;
}

// Fractions of a millisecond are dropped, so 33.9 stores 33, and NaN keeps the interval set
// before.
void FaceVerifier::setTrackByDetectionInterval(double ms) {
  if (faceTracker_) TruncateInto(ms, faceTracker_->trackerConf.track_by_detection_interval);
}

void FaceVerifier::setDetectInVideoInterval(double ms) {
  if (faceTracker_) TruncateInto(ms, faceTracker_->trackerConf.detect_in_video_interval);
}

void FaceVerifier::setIfNeedFineAlign(bool v) {
  if (faceTracker_) faceTracker_->trackerConf.need_fine_align = v;
}

void FaceVerifier::setIsVerifyLive(bool v) {
  if (faceTracker_) faceTracker_->trackerConf.verify_live = v;
}

// The models are loaded before the flag goes up, so the tracker is not told to check quality ahead
// of them. Turning the check off only lowers the flag.
void FaceVerifier::setIsCheckQuality(bool v) {
  if (v) {
    LoadOnce(imgQualityModelInited_, [this] {
      initImgQualityModelWithType(1);
      initImgQualityModelWithType(2);
    });
  }
  if (faceTracker_) faceTracker_->trackerConf.check_quality = v;
}

// Keeps the low 32 bits instead of stopping at the int limits as the crop size does: 4294967296
// would store 0.
void FaceVerifier::setMinFaceSize(int64_t size) {
  if (faceTracker_) faceTracker_->trackerConf.min_face_size = CutTo32(size);
}

// One number is enough because registration crops are square. NaN leaves the size as it was, and
// an oversized value stops at the int limit.
void FaceVerifier::setCropFaceSizeWithWidth(double width) {
  if (faceTracker_) TruncateInto(width, faceTracker_->trackerConf.crop_face_size);
}

void FaceVerifier::setCropFaceEnlargeRatio(double ratio) {
  if (faceTracker_) faceTracker_->trackerConf.crop_face_enlarge_ratio = static_cast<float>(ratio);
}

void FaceVerifier::setMaxRegImgNum(int64_t num) {
  if (faceTracker_) faceTracker_->trackerConf.max_reg_img_num = CutTo32(num);
}

// Gives 0 when there is no tracker to ask.
int64_t FaceVerifier::getCropFaceSize() const {
  return faceTracker_ ? faceTracker_->trackerConf.crop_face_size : 0;
}

// Both switches are free functions that take no tracker, so this works even when none could be
// created.
void FaceVerifier::setLogVisible(bool visible) {
  init_perf_log(visible ? 1 : 0);
  init_value_log(visible ? 1 : 0);
}

std::string FaceVerifier::getVersion() const { return "3.3.0.0"; }

int FaceVerifier::errorCode() const { return 0; }

// kFrameInvalid stands for a missing model file, no tracker, or an image that yields no pixels;
// otherwise the tracker's own result is passed on.
int FaceVerifier::prepareDataWithImage(const platform::Image& image, int andActionType) {
  if (!existDetectPath(detectType_)) return FaceTracker::kFrameInvalid;
  if (faceTracker_ == nullptr) return FaceTracker::kFrameInvalid;
  // Owns the pixels until this method returns, so the pointer handed to the tracker is good for
  // this call only.
  RgbaBuffer frame(image);
  if (!frame) return FaceTracker::kFrameInvalid;
  return faceTracker_->prepare_data(frame.data(), frame.rows(), frame.cols(), 1, andActionType);
}

// Keeps the guards and failure value of prepareDataWithImage and differs only in the tracker
// function it calls.
int FaceVerifier::prepareDataForMaxFaceWithImage(const platform::Image& image,
                                                 int andActionType) {
  if (!existDetectPath(detectType_)) return FaceTracker::kFrameInvalid;
  if (faceTracker_ == nullptr) return FaceTracker::kFrameInvalid;
  RgbaBuffer frame(image);
  if (!frame) return FaceTracker::kFrameInvalid;
  return faceTracker_->prepare_data_for_max_face(frame.data(), frame.rows(), frame.cols(), 1,
                                                 andActionType);
}

// Has no result to report a refused frame with: on an early return the tracker is not called, and
// the face list stays as it was.
void FaceVerifier::trackWithImage(const platform::Image& image, uint64_t andMaxFaceCount) {
  if (!existDetectPath(detectType_)) return;
  if (faceTracker_ == nullptr) return;
  RgbaBuffer frame(image);
  if (!frame) return;
  // A count beyond int means "as many as the detector gives", not the
  // count's low bits.
  const int maxCount = andMaxFaceCount > static_cast<uint64_t>(std::numeric_limits<int>::max())
                           ? std::numeric_limits<int>::max()
                           : static_cast<int>(andMaxFaceCount);
  faceTracker_->track(frame.data(), frame.rows(), frame.cols(), 1, maxCount);
}

void FaceVerifier::clearTrackedFaces() {
  if (faceTracker_) faceTracker_->clearTrackedFaces();
}

// Without a tracker or without faces the list is empty. Otherwise model k describes entry k of the
// tracker's list, since no face is skipped.
std::vector<TrackedFaceInfoModel> FaceVerifier::getTrackedFace() const {
  std::vector<TrackedFaceInfoModel> models;
  if (faceTracker_ == nullptr) return models;
  // The list is copied first, so the models are built from a snapshot rather than from the
  // tracker's own storage.
  const std::vector<TrackedFaceInfo> faces = faceTracker_->trackedFaces;
  models.reserve(faces.size());
  for (const TrackedFaceInfo& face : faces) {
    TrackedFaceInfoModel model;
    // Two ints make a point, so 144 values become 72 points. A face without landmarks leaves the
    // model's landmarks as they were constructed.
    if (!face.landmarks.empty()) {
      model.setLandMarks(PointsOf(face.landmarks, face.landmarks.size() / 2));
    }
    model.setHeadPose(face.head_pose);
    model.setIsLive(face.is_live);
    model.setRegLandmarks(WideLists(face.reg_landmarks));
    model.setImgDigest(face.img_digests);
    // The tracker stores a centre and one width, the host wants a corner and a size: centre (100,
    // 80) with width 60 gives origin (70, 50) and 60 by 60. The width is held as a double so that
    // half of 61 stays 30.5.
    const double width = face.face_box.width;
    model.setFaceRect(platform::MakeRect(face.face_box.center_x - width / 2,
                                         face.face_box.center_y - width / 2, width, width));
    // The rotation travels as a separate value; the rectangle above is upright and does not
    // include it.
    model.setAngle(face.face_box.angle);
    // Two scores are passed on: this one comes with the face box, while setScore below takes the
    // one stored for the face itself.
    model.setConf(face.face_box.score);
    model.setFaceId(static_cast<int64_t>(face.face_id));
    model.setScore(face.score);
    model.setIsDetect(face.is_detect);
    models.push_back(std::move(model));
  }
  return models;
}

// A filled state needs exactly one tracked face, since the result cannot say which of several it
// describes. With none or several, or with a record that setFromRecord finds too short, the
// default state is returned.
LivenessState FaceVerifier::livenessState() const {
  LivenessState state;
  if (faceTracker_ == nullptr) return state;
  const std::vector<TrackedFaceInfo> faces = faceTracker_->trackedFaces;
  if (faces.size() == 1) state.setFromRecord(faces[0].is_live.data(), faces[0].is_live.size());
  return state;
}

bool FaceVerifier::isUnderTrack() const {
  return faceTracker_ != nullptr && !faceTracker_->trackedFaces.empty();
}

// Faces without landmarks are skipped, so positions here need not match getTrackedFace: if the
// second of three faces has none, shapes[1] belongs to the third.
std::vector<std::vector<platform::Point>> FaceVerifier::faceShapes() const {
  std::vector<std::vector<platform::Point>> shapes;
  if (faceTracker_ == nullptr) return shapes;
  const std::vector<TrackedFaceInfo> faces = faceTracker_->trackedFaces;
  for (const TrackedFaceInfo& face : faces) {
    if (face.landmarks.empty()) continue;
    shapes.push_back(PointsOf(face.landmarks, face.landmarks.size() / 2));
  }
  return shapes;
}

// Looks at the first tracked face alone. Nil means that no face is tracked, while an empty list
// means the face has no crop that could be turned into an image.
std::optional<std::vector<platform::Image>> FaceVerifier::regImages() const {
  if (faceTracker_ == nullptr || faceTracker_->trackedFaces.empty()) return std::nullopt;
  const std::vector<std::vector<int>> crops = faceTracker_->trackedFaces.front().reg_imgs;
  std::vector<platform::Image> images;
  images.reserve(crops.size());
  for (const std::vector<int>& crop : crops) {
    // The crop's own side, read from its pixel count: the crop-size
    // setting may have changed since it was taken.
    platform::Image image = RegImage(crop);
    // Crops that give no image are left out, so the result can be shorter than the crop list.
    if (!image.empty()) images.push_back(std::move(image));
  }
  return images;
}

// Covers the same first face as regImages and is nil under the same condition.
std::optional<std::vector<std::vector<int64_t>>> FaceVerifier::landmarks() const {
  if (faceTracker_ == nullptr || faceTracker_->trackedFaces.empty()) return std::nullopt;
  return WideLists(faceTracker_->trackedFaces.front().reg_landmarks);
}

// Measures blur, light and occlusion for one face shape, without using the tracker. Any output
// pointer may be null, and all outputs are written together at the end, so after an early return
// the caller's values are unchanged.
void FaceVerifier::imageQualityWith(const platform::Image& image,
                                    const std::vector<platform::Point>* andFaceShape,
                                    int64_t andNumOfPoints, double* bluriness, int64_t* illum,
                                    std::vector<float>* occlusion, int64_t* nOccluPart) {
  if (!existDetectPath(detectType_)) return;
  // Guarded by its own flag, apart from the one in setIsCheckQuality: those loads go into the
  // tracker, these take none.
  LoadOnce(trackimgQualityModelInited_, [] {
    imgQualityModelInit(PathUtils::cString(PathUtils::qualityModelPathWithType(1)), nullptr, 1);
    imgQualityModelInit(PathUtils::cString(PathUtils::qualityModelPathWithType(2)), nullptr, 2);
  });
  std::vector<int> points;
  // Checked ahead of the conversion, so an unusable shape costs no pixel copy.
  if (!ShapePoints(andFaceShape, andNumOfPoints, &points)) return;
  RgbaBuffer frame(image);
  if (!frame) return;
  // Results are collected in locals first, so a failed call cannot leave the caller with half of
  // them.
  float blur = 0;
  int light = 0;
  float regions[kOcclusionRoom] = {};
  int count = 0;
  if (imgQuality(gface_blur_box, gface_occlusion_box, 0, frame.data(), frame.length(),
                 frame.rows(), frame.cols(), 1, points.data(), static_cast<int>(andNumOfPoints),
                 &blur, &light, regions, kOcclusionRoom, &count) != 0) {
    return;
  }
  // The count comes back from the call and limits the copy out of regions, so it must lie within
  // the array before it is used.
  if (count < 0 || static_cast<size_t>(count) > kOcclusionRoom) return;
  if (bluriness) *bluriness = blur;
  if (illum) *illum = light;
  if (occlusion) occlusion->assign(regions, regions + count);
  if (nOccluPart) *nOccluPart = count;
}

// Cuts a face out of the image by its landmarks and gives the landmarks' places in the crop. Both
// outputs are optional and are touched only after the crop succeeded.
void FaceVerifier::cropFaceImageWith(const platform::Image& image,
                                     const std::vector<platform::Point>* FaceShape,
                                     int64_t numOfPoints, int64_t faceImageWidth,
                                     int64_t faceImageHeight, platform::Image* cropImage,
                                     std::vector<platform::Point>* cropShaps) {
  if (!existDetectPath(detectType_)) return;
  // Tested while the sizes are still 64 bits wide, before the narrowing to int and the byte count
  // below depend on them.
  if (faceImageWidth < 1 || faceImageHeight < 1 || faceImageWidth > vyzel::crop::kMaxCropSide ||
      faceImageHeight > vyzel::crop::kMaxCropSide) {
    return;
  }
  RgbaBuffer frame(image);
  if (!frame) return;
  std::vector<int> points;
  if (!ShapePoints(FaceShape, numOfPoints, &points)) return;
  const int width = static_cast<int>(faceImageWidth);
  const int height = static_cast<int>(faceImageHeight);
  // Four bytes per pixel, so a 256 x 256 crop takes 262144 bytes. The factors are widened first so
  // that the product is not formed in int.
  const size_t cropBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  char* crop = static_cast<char*>(std::malloc(cropBytes));
  if (crop == nullptr) return;
  // Two ints per point with a lower limit on the room: 5 points still get 144 ints, while 100
  // points get 200.
  std::vector<int> cropPoints(static_cast<size_t>(std::max(numOfPoints, kCropPointRoom)) * 2, 0);
  // Height goes before width here, whereas the image conversion further down takes width first.
  const int result = CropFaceImg(frame.data(), frame.length(), frame.rows(), frame.cols(), 1,
                                 points.data(), static_cast<int>(numOfPoints), height, width,
                                 3.0f, reinterpret_cast<unsigned char*>(crop), cropBytes,
                                 cropPoints.data(), cropPoints.size());
  // The conversion has not taken the buffer over yet, so this path has to free it.
  if (result != 0) {
    std::free(crop);
    return;
  }
  // The conversion takes the crop buffer over and frees it.
  platform::Image cropped = OXAImageHelper::convertBitmapRGBA8ToUIImage(crop, width, height);
  // The conversion runs even when the caller wants no image, because it is what releases the crop
  // buffer.
  if (cropImage) *cropImage = std::move(cropped);
  if (numOfPoints >= 1 && cropShaps) {
    *cropShaps = PointsOf(cropPoints, static_cast<size_t>(numOfPoints));
  }
}

// Builds a JSON-RPC request from the first tracked face and keeps its text in httpString_. Each
// way out sets that member, to the new text or to nil, so the text of an earlier request cannot be
// mistaken for this one.
void FaceVerifier::generateHttpStringWithAction(int action,
                                                const std::optional<std::string>& andUserName,
                                                const std::optional<std::string>& andAppId) {
  using platform::Json;
  Json params = Json::object();
  params["type"] = "st_groupverify";
  if (andAppId) params["appid"] = *andAppId;
  params["cmdid"] = "1010";
  params["clientip"] = DeviceUtil::ipAddress();
  params["versionnum"] = "1.0.0";
  // Action 3 leaves the user name out even when one is given.
  if (action != 3 && andUserName) params["username"] = *andUserName;
  params["groupid"] = "1";

  // Cleared by the lambda below through its reference. A single image that cannot be encoded
  // discards the whole request, so the host does not get one with fewer images than were taken.
  bool encoded = true;
  auto imagesJson = [&encoded](const std::vector<platform::Image>& images) {
    Json list = Json::array();
    for (const platform::Image& image : images) {
      std::optional<std::string> text = Base64Jpeg(image);
      if (!text) {
        encoded = false;
        continue;
      }
      list.push_back(*text);
    }
    return list;
  };
  auto landmarksJson = [](const std::vector<std::vector<int64_t>>& lists) {
    Json list = Json::array();
    for (const std::vector<int64_t>& l : lists) list.push_back(l);
    return list;
  };

  // Registration sends all crops and landmark lists. With no face tracked both keys are absent,
  // whereas the verifying branch writes them even then, as empty arrays.
  if (action == 1) {
    if (std::optional<std::vector<platform::Image>> images = regImages()) {
      params["images"] = imagesJson(*images);
    }
    if (std::optional<std::vector<std::vector<int64_t>>> marks = landmarks()) {
      params["landmarks"] = landmarksJson(*marks);
    }
  } else if (action == 2 || action == 3) {
    // Verification needs just the latest crop and landmark list. Each is wrapped in a list of one,
    // so the fields keep the shape they have for registration.
    std::vector<platform::Image> lastImage;
    std::optional<std::vector<platform::Image>> images = regImages();
    if (images && !images->empty()) lastImage.push_back(images->back());
    params["images"] = imagesJson(lastImage);
    std::vector<std::vector<int64_t>> lastMarks;
    std::optional<std::vector<std::vector<int64_t>>> marks = landmarks();
    if (marks && !marks->empty()) lastMarks.push_back(marks->back());
    params["landmarks"] = landmarksJson(lastMarks);
  }

  Json request = Json::object();
  request["jsonrpc"] = "2.0";
  request["method"] = MethodOfAction(action);
  request["id"] = "faceverifytest";
  // The params object travels as the sole element of an array.
  request["params"] = Json::array({params});

  if (!encoded) {
    httpString_ = std::nullopt;
    return;
  }
  std::optional<std::string> text = platform::WriteJson(request, platform::JsonWriteOptions::Pretty());
  if (!text || text->empty()) {
    httpString_ = std::nullopt;
    return;
  }
  httpString_ = std::move(*text);
}

}  // namespace ios
}  // namespace vyzel
