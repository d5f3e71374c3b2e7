// The registration step: one tracked frame, then at most one registration
// crop of the first face after the pose, interval and quality checks.
#include <cstdint>
#include <cstring>
#include <string>

#include "face_crop.hpp"
#include "face_detect_align.hpp"
#include "face_measures.hpp"
#include "face_tracking.hpp"
#include "utils/img_digest.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace {

// The digest samples four rows, so a smaller crop has no digest.
constexpr int kMinCropSide = 4;
constexpr int kMaxOutsidePoints = 3;

// One crop pixel (bytes B, G, R, A) as the int whose bytes read R, G, B, A
// on a little-endian machine.
int PackPixel(const unsigned char* bgra) {
  const uint32_t v = (static_cast<uint32_t>(bgra[3]) << 24) |
                     (static_cast<uint32_t>(bgra[0]) << 16) |
                     (static_cast<uint32_t>(bgra[1]) << 8) | static_cast<uint32_t>(bgra[2]);
  int packed;
  std::memcpy(&packed, &v, sizeof packed);
  return packed;
}

// The code of the quality checks, or -1 when the face passes them.
// The largest-face form tests blur before occlusion.
int QualityCode(const TrackerConf& conf, TrackerObjects& pools, mcv::Mat& image,
                std::vector<mcv::Point_<float>>& points, bool blurFirst) {
  int outside = 0;
  for (const mcv::Point_<float>& p : points) {
    if (p.x < 0 || p.y < 0 || p.x >= image.cols || p.y >= image.rows) ++outside;
  }
  if (outside > kMaxOutsidePoints) return FaceTracker::kOutsideImage;
  float blur = 0;
  int illumination = 0;
  std::vector<float> occlusion;
  imgQuality(pools.blur, pools.occlusion, 0, image, points, blur, illumination, occlusion);
  if (illumination < conf.illum_thr) return FaceTracker::kTooDark;
  if (blurFirst && blur > conf.blur_thr) return FaceTracker::kBlurred;
  float worst = 0;
  int region = -1;
  for (size_t k = 0; k < occlusion.size(); ++k) {
    if (occlusion[k] > worst) {
      worst = occlusion[k];
      region = static_cast<int>(k);
    }
  }
  // With no region above 0 nothing is occluded, whatever the threshold.
  if (region >= 0 && worst > conf.occlu_thr) {
    return region < vyzel::facade::kOcclusionRegions ? FaceTracker::kFirstOccludedRegion + region
                                                     : FaceTracker::kFrameInvalid;
  }
  if (blur > conf.blur_thr) return FaceTracker::kBlurred;
  return -1;
}

// Adds one registration crop to the face; false when no crop can be taken.
bool TakeCrop(const TrackerConf& conf, const mcv::Mat& image,
              const std::vector<mcv::Point_<float>>& points, TrackedFaceInfo& face) {
  const int side = conf.crop_face_size;
  if (side < kMinCropSide || side > vyzel::crop::kMaxCropSide) return false;
  mcv::Mat crop;
  std::vector<mcv::Point_<float>> cropPoints;
  if (!cropFace(image, points, side, side, conf.crop_face_enlarge_ratio, crop, cropPoints) ||
      crop.type() != CV_8UC4 || !crop.isContinuous()) {
    return false;
  }
  std::string digest;
  imgDigest(crop, digest);
  if (digest.empty()) return false;
  std::vector<int> pixels(crop.total());
  const unsigned char* bytes = crop.ptr<unsigned char>(0);
  for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = PackPixel(bytes + 4 * k);
  face.reg_landmarks.push_back(face.landmarks);
  face.img_digests.push_back(std::move(digest));
  face.reg_imgs.push_back(std::move(pixels));
  return true;
}

}  // namespace

int FaceTracker::prepare_data(void* image, int /*unused*/) {
  AutoTimerPrint timer("--perf--", "prepare_data", "", __LINE__);
  if (image == nullptr) return kFrameInvalid;
  mcv::Mat frame = *static_cast<mcv::Mat*>(image);
  return RegisterFrame(frame, false);
}

int FaceTracker::prepare_data(unsigned char* rgba, int rows, int cols, int imageType, int action) {
  AutoTimerPrint timer("--perf--", "prepare_data", "", __LINE__);
  if (action == 0) return kRegistrationComplete;
  if (action < 0 || action > 3) return kFrameInvalid;
  mcv::Mat frame = getBGRImg(rgba, rows, cols, imageType);
  return RegisterFrame(frame, false);
}

int FaceTracker::prepare_data_for_max_face(void* image, int /*unused*/) {
  AutoTimerPrint timer("--perf--", "prepare_data_for_max_face", "", __LINE__);
  if (image == nullptr) return kFrameInvalid;
  mcv::Mat frame = *static_cast<mcv::Mat*>(image);
  return RegisterFrame(frame, true);
}

int FaceTracker::prepare_data_for_max_face(unsigned char* rgba, int rows, int cols, int imageType,
                                           int action) {
  AutoTimerPrint timer("--perf--", "prepare_data_for_max_face", "", __LINE__);
  if (action == 0) return kRegistrationComplete;
  if (action < 0 || action > 3) return kFrameInvalid;
  mcv::Mat frame = getBGRImg(rgba, rows, cols, imageType);
  return RegisterFrame(frame, true);
}

int FaceTracker::RegisterFrame(mcv::Mat& image, bool maxFace) {
  if (!vyzel::facade::IsBGR(image)) return kFrameInvalid;
  const TimePoint t = now();
  const TimePoint last = lastRegImgTime;
  if (maxFace) {
    TrackMaxFaceFrame(image);
  } else {
    TrackFrame(image, 1);
  }
  if (trackedFaces.empty()) {
    if (!maxFace) VZ_DATA_LOG("NO_FACE_DETECTED and return\n");
    return kNoFace;
  }
  TrackedFaceInfo& face = trackedFaces.front();
  const long long limit = trackerConf.max_reg_img_num;
  const long long before = static_cast<long long>(face.reg_imgs.size());
  if (before < limit) {
    const std::vector<float>& thr = trackerConf.eulur_angle_thr;
    face.head_pose.resize(3, 0.0f);
    // A limit the host left out of the list is not checked.
    if (!thr.empty() && face.head_pose[0] > thr[0]) return kPitchTooLarge;
    if (!thr.empty() && face.head_pose[0] < -thr[0]) return kPitchTooSmall;
    if (thr.size() > 1 && face.head_pose[1] > thr[1]) return kYawTooLarge;
    if (thr.size() > 1 && face.head_pose[1] < -thr[1]) return kYawTooSmall;
    const double since = elapsed_ms(last, t);
    if (since > 0 && since <= trackerConf.min_reg_img_interval) return kTooSoon;
    lastRegImgTime = t;
    std::vector<mcv::Point_<float>> points = LandmarkPoints(face.landmarks);
    if (trackerConf.check_quality && points.size() == 72) {
      const int code = QualityCode(trackerConf, Pools(), image, points, maxFace);
      if (code >= 0) return code;
    }
    if (!TakeCrop(trackerConf, image, points, face)) return kFrameInvalid;
  }
  const long long after = static_cast<long long>(face.reg_imgs.size());
  if (after > before) return after == limit ? kLastCropTaken : kCropTaken;
  if (after == limit) return kRegistrationComplete;
  return kFrameInvalid;
}
