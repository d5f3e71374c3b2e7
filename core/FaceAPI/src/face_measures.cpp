#include "face_measures.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "face_crop.hpp"
#include "face_detect_align.hpp"
#include "face_models.hpp"
#include "head_pose.hpp"
#include "utils/logging.hpp"

namespace {

using vyzel::facade::IsBGR;
using vyzel::facade::kLivenessRecordSize;
using vyzel::facade::kMaxLandmarks;
using vyzel::facade::kOcclusionRegions;
using vyzel::facade::RawBytes;
using vyzel::facade::RawToBGR;

bool ValidPoints(const int* points, int count) {
  return points != nullptr && count > 0 && count <= kMaxLandmarks;
}

std::vector<mcv::Point_<float>> FloatPoints(const int* points, int count) {
  std::vector<mcv::Point_<float>> pts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    pts[static_cast<size_t>(i)] = mcv::Point_<float>(static_cast<float>(points[2 * i]),
                                                      static_cast<float>(points[2 * i + 1]));
  }
  return pts;
}

ShapeVec ShapeOf(const int* points, int count) {
  ShapeVec shape;
  shape.fromPointList(FloatPoints(points, count));
  return shape;
}

int TruncateAngle(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(v);
}

int ParsingImage(FacePool<FaceParsing_caffe>& parsing7, FacePool<FaceParsing_caffe>& parsing3,
                 int index, const mcv::Mat& image, int type, const int* points, int count,
                 unsigned char* mask) {
  if (!IsBGR(image) || points == nullptr || mask == nullptr || count != kMaxLandmarks ||
      (type != 1 && type != 2)) {
    return -1;
  }
  FaceParsing_caffe* runner = (type == 1 ? parsing3 : parsing7).at(index);
  if (runner == nullptr) return -1;
  const std::vector<mcv::Point_<float>> pts = FloatPoints(points, count);
  ShapeVec shape;
  shape.fromPointList(pts);
  mcv::RotatedRect rect;
  shape.getRotRect({0, 12}, rect);
  mcv::Mat labels;
  int classes = 0;
  if (type == 1) {
    if (!runner->parsing(image, rect, 3.0f, 0.5f, 0.5f, labels, classes)) return -1;
  } else {
    if (!runner->parsing(image, rect, 1.2f, 0.5f, 0.5f, labels, classes)) return -1;
    mcv::Mat_<unsigned char> refined = labels;
    if (!FaceParsing_caffe::refineSegmentation(refined, pts, classes)) return -1;
    labels = refined;
  }
  if (labels.type() != CV_8UC1 || labels.rows != image.rows || labels.cols != image.cols) {
    return -1;
  }
  for (int r = 0; r < labels.rows; ++r) {
    std::memcpy(mask + static_cast<size_t>(r) * static_cast<size_t>(labels.cols), labels.ptr(r),
                static_cast<size_t>(labels.cols));
  }
  return 0;
}

int QualityImage(FacePool<Faceblur>& blurPool, FacePool<FaceOcclusion>& occlusionPool, int index,
                 const mcv::Mat& image, const std::vector<mcv::Point_<float>>& landmarks,
                 float& blur, int& illumination, std::vector<float>& occlusion) {
  if (!IsBGR(image) || landmarks.empty() ||
      landmarks.size() > static_cast<size_t>(kMaxLandmarks)) {
    return -1;
  }
  illumination = getIllumination(image, landmarks);
  if (Faceblur* runner = blurPool.at(index)) runner->detect(image, landmarks, blur);
  if (FaceOcclusion* runner = occlusionPool.at(index)) runner->detect(image, landmarks, occlusion);
  LogFaceQaulity{&blur, &illumination, &occlusion}.print();
  return 0;
}

// One step on an instance; the image is only looked at for a non-zero flag.
int LivenessStep(liveness* instance, const mcv::Mat& image, const int* points, int count,
                 int flag, int* state) {
  if (flag == 0) {
    instance->reSet();
    return 0;
  }
  mcv::Mat grey;
  mcv::cvtColor(image, grey, mcv::COLOR_BGR2GRAY);
  const ShapeVec shape = ShapeOf(points, count);
  HeadPose pose;
  if (!EstimateHeadPose(shape, pose)) return -1;
  if (!instance->addOneFrame(shape, grey, pose)) return -1;
  instance->set_blink(instance->predict() != 0);
  if (instance->frames() == 0 || instance->head_poses().empty() ||
      instance->right_eye_states().empty() || instance->mouth_states().empty()) {
    return vyzel::facade::kNoDecision;
  }
  const HeadPose& newest = instance->head_poses().back();
  const int record[kLivenessRecordSize] = {
      instance->blink() ? 1 : 0,
      instance->left_eye_states().back(),
      instance->right_eye_states().back(),
      instance->mouth_open() ? 1 : 0,
      instance->mouth_states().back(),
      instance->yaw_left() ? 1 : 0,
      instance->yaw_right() ? 1 : 0,
      TruncateAngle(newest.yaw),
      instance->pitch_up() ? 1 : 0,
      instance->pitch_down() ? 1 : 0,
      TruncateAngle(newest.pitch),
  };
  std::memcpy(state, record, sizeof(record));
  LogFaceLiveness{state, static_cast<unsigned>(kLivenessRecordSize)}.print();
  return 0;
}

bool LivenessArgs(const int* points, int count, int flag, const int* state, size_t stateRoom) {
  if (flag == 0) return true;
  return ValidPoints(points, count) && state != nullptr &&
         stateRoom >= static_cast<size_t>(kLivenessRecordSize);
}

}  // namespace

void LogFaceQaulity::print() const {
  if (!LogConfigure::on(LogConfigure::kQuality) || blur == nullptr || illumination == nullptr ||
      occlusion == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_for_log());
  std::printf("face bluriness: %f\n", static_cast<double>(*blur));
  std::printf("face illumination: %d\n", *illumination);
  std::printf("face occlusion size: %u\n", static_cast<unsigned>(occlusion->size()));
  if (occlusion->size() >= static_cast<size_t>(kOcclusionRegions)) {
    const std::vector<float>& o = *occlusion;
    std::printf("face occlusion : L eye:%f R eye:%f nose:%f mouth:%f\n",
                static_cast<double>(o[0]), static_cast<double>(o[1]), static_cast<double>(o[2]),
                static_cast<double>(o[3]));
    std::printf("face occlusion : L contour:%f R contour:%f chin contour:%f\n",
                static_cast<double>(o[4]), static_cast<double>(o[5]), static_cast<double>(o[6]));
  }
  std::fflush(stdout);
}

void LogFaceLiveness::print() const {
  if (!LogConfigure::on(LogConfigure::kLiveness) || state == nullptr ||
      count < static_cast<unsigned>(kLivenessRecordSize)) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_for_log());
  const int* s = state;
  std::printf("live size  : %u\n", count);
  std::printf("live eye   : ?:%d L:%d R:%d\n", s[0], s[1], s[2]);
  std::printf("live mouth : ?:%d status:%d\n", s[3], s[4]);
  std::printf("live yaw   : L?:%d R?:%d angle:%d\n", s[5], s[6], s[7]);
  std::printf("live pitch : UP?:%d DOWN?:%d angle:%d\n", s[8], s[9], s[10]);
  std::fflush(stdout);
}

int parsing(FacePool<FaceParsing_caffe>& parsing7, FacePool<FaceParsing_caffe>& parsing3,
            int index, mcv::Mat& image, int type, int* points, int count, unsigned char* mask) {
  AutoTimerPrint timer("--perf--", "parsing", "", __LINE__);
  try {
    return ParsingImage(parsing7, parsing3, index, image, type, points, count, mask);
  } catch (...) {
    return -1;
  }
}

int parsing(int index, mcv::Mat& image, int type, int* points, int count, unsigned char* mask) {
  return parsing(gface_parsing7_box, gface_parsing3_box, index, image, type, points, count, mask);
}

int parsing(mcv::Mat& image, int type, int* points, int count, unsigned char* mask) {
  return parsing(0, image, type, points, count, mask);
}

int parsing(const unsigned char* rgba, size_t length, int rows, int cols, int imageType, int type,
            const int* points, int count, unsigned char* mask, size_t maskLength) {
  AutoTimerPrint timer("--perf--", "parsing", "", __LINE__);
  if (mask == nullptr || rows <= 0 || cols <= 0 ||
      maskLength / static_cast<size_t>(cols) < static_cast<size_t>(rows)) {
    return -1;
  }
  const mcv::Mat image = RawToBGR(rgba, length, rows, cols, imageType);
  if (image.empty()) return -1;
  try {
    return ParsingImage(gface_parsing7_box, gface_parsing3_box, 0, image, type, points, count,
                        mask);
  } catch (...) {
    return -1;
  }
}

int parsing(unsigned char* rgba, int rows, int cols, int imageType, int type, int* points,
            int count, unsigned char* mask) {
  const size_t bytes = RawBytes(rows, cols, imageType);
  if (bytes == 0) return -1;
  return parsing(rgba, bytes, rows, cols, imageType, type, points, count, mask,
                 static_cast<size_t>(rows) * static_cast<size_t>(cols));
}

int imgQuality(FacePool<Faceblur>& blurPool, FacePool<FaceOcclusion>& occlusionPool, int index,
               mcv::Mat& image, std::vector<mcv::Point_<float>>& landmarks, float& blur,
               int& illumination, std::vector<float>& occlusion) {
  AutoTimerPrint timer("--perf--", "imgQuality", "", __LINE__);
  try {
    return QualityImage(blurPool, occlusionPool, index, image, landmarks, blur, illumination,
                        occlusion);
  } catch (...) {
    return -1;
  }
}

int imgQuality(int index, mcv::Mat& image, std::vector<mcv::Point_<float>>& landmarks, float& blur,
               int& illumination, std::vector<float>& occlusion) {
  return imgQuality(gface_blur_box, gface_occlusion_box, index, image, landmarks, blur,
                    illumination, occlusion);
}

int imgQuality(mcv::Mat& image, std::vector<mcv::Point_<float>>& landmarks, float& blur,
               int& illumination, std::vector<float>& occlusion) {
  return imgQuality(0, image, landmarks, blur, illumination, occlusion);
}

int imgQuality(FacePool<Faceblur>& blurPool, FacePool<FaceOcclusion>& occlusionPool, int index,
               const unsigned char* rgba, size_t length, int rows, int cols, int imageType,
               const int* points, int count, float* blur, int* illumination, float* occlusion,
               size_t occlusionRoom, int* occlusionCount) {
  AutoTimerPrint timer("--perf--", "imgQuality", "", __LINE__);
  if (!ValidPoints(points, count) || blur == nullptr || illumination == nullptr ||
      occlusion == nullptr || occlusionCount == nullptr ||
      occlusionRoom < static_cast<size_t>(kOcclusionRegions)) {
    return -1;
  }
  const mcv::Mat image = RawToBGR(rgba, length, rows, cols, imageType);
  if (image.empty()) return -1;
  try {
    std::vector<mcv::Point_<float>> landmarks = FloatPoints(points, count);
    std::vector<float> regions;
    float blurValue = *blur;
    int light = 0;
    if (QualityImage(blurPool, occlusionPool, index, image, landmarks, blurValue, light,
                     regions) != 0) {
      return -1;
    }
    if (regions.size() > static_cast<size_t>(kOcclusionRegions)) regions.clear();
    *blur = blurValue;
    *illumination = light;
    for (size_t i = 0; i < regions.size(); ++i) occlusion[i] = regions[i];
    *occlusionCount = static_cast<int>(regions.size());
  } catch (...) {
    return -1;
  }
  return 0;
}

int imgQuality(FacePool<Faceblur>& blurPool, FacePool<FaceOcclusion>& occlusionPool, int index,
               unsigned char* rgba, int rows, int cols, int imageType, int* points, int count,
               float* blur, int* illumination, float* occlusion, int* occlusionCount) {
  return imgQuality(blurPool, occlusionPool, index, rgba, RawBytes(rows, cols, imageType), rows,
                    cols, imageType, points, count, blur, illumination, occlusion,
                    static_cast<size_t>(kOcclusionRegions), occlusionCount);
}

int imgQuality(int index, unsigned char* rgba, int rows, int cols, int imageType, int* points,
               int count, float* blur, int* illumination, float* occlusion, int* occlusionCount) {
  return imgQuality(gface_blur_box, gface_occlusion_box, index, rgba, rows, cols, imageType,
                    points, count, blur, illumination, occlusion, occlusionCount);
}

int imgQuality(unsigned char* rgba, int rows, int cols, int imageType, int* points, int count,
               float* blur, int* illumination, float* occlusion, int* occlusionCount) {
  return imgQuality(0, rgba, rows, cols, imageType, points, count, blur, illumination, occlusion,
                    occlusionCount);
}

int headPoseEstimation(int* points, int count, float* angles) {
  AutoTimerPrint timer("--perf--", "headPoseEstimation", "", __LINE__);
  if (!ValidPoints(points, count) || angles == nullptr) return -1;
  try {
    HeadPose pose;
    if (!EstimateHeadPose(ShapeOf(points, count), pose)) return -1;
    angles[0] = pose.pitch;
    angles[1] = pose.yaw;
    angles[2] = pose.roll;
  } catch (...) {
    return -1;
  }
  return 0;
}

int checkEyeMouthStatus(FacePool<liveness>& pool, int index, mcv::Mat& image, int* points,
                        int count, double* probabilities) {
  AutoTimerPrint timer("--perf--", "checkEyeMouthStatus", "", __LINE__);
  if (!IsBGR(image) || !ValidPoints(points, count) || probabilities == nullptr) return -1;
  liveness* instance = pool.at(index);
  if (instance == nullptr) return -1;
  try {
    mcv::Mat grey;
    mcv::cvtColor(image, grey, mcv::COLOR_BGR2GRAY);
    const ShapeVec shape = ShapeOf(points, count);
    HeadPose pose;
    if (!EstimateHeadPose(shape, pose)) return -1;
    double out[6];
    if (!instance->checkOneFrame(shape, instance->cnn_loaded() ? image : grey, pose, out)) {
      return -1;
    }
    std::memcpy(probabilities, out, sizeof(out));
  } catch (...) {
    return -1;
  }
  return 0;
}

int livenessDetection(FacePool<liveness>& pool, int index, mcv::Mat& image, int* points, int count,
                      int flag, int* state) {
  AutoTimerPrint timer("--perf--", "livenessDetection", "", __LINE__);
  if (!LivenessArgs(points, count, flag, state, static_cast<size_t>(kLivenessRecordSize))) {
    return -1;
  }
  if (flag != 0 && !IsBGR(image)) return -1;
  liveness* instance = pool.at(index);
  if (instance == nullptr) return -1;
  try {
    return LivenessStep(instance, image, points, count, flag, state);
  } catch (...) {
    return -1;
  }
}

int livenessDetection(FacePool<liveness>& pool, int index, const unsigned char* rgba,
                      size_t length, int rows, int cols, int imageType, const int* points,
                      int count, int flag, int* state, size_t stateRoom) {
  AutoTimerPrint timer("--perf--", "livenessDetection", "", __LINE__);
  if (!LivenessArgs(points, count, flag, state, stateRoom)) return -1;
  liveness* instance = pool.at(index);
  if (instance == nullptr) return -1;
  try {
    if (flag == 0) return LivenessStep(instance, mcv::Mat(), points, count, flag, state);
    const mcv::Mat image = RawToBGR(rgba, length, rows, cols, imageType);
    if (image.empty()) return -1;
    return LivenessStep(instance, image, points, count, flag, state);
  } catch (...) {
    return -1;
  }
}

int livenessDetection(FacePool<liveness>& pool, int index, unsigned char* rgba, int rows, int cols,
                      int imageType, int* points, int count, int flag, int* state) {
  return livenessDetection(pool, index, rgba, RawBytes(rows, cols, imageType), rows, cols,
                           imageType, points, count, flag, state,
                           static_cast<size_t>(kLivenessRecordSize));
}

int livenessDetection(unsigned char* rgba, int rows, int cols, int imageType, int* points,
                      int count, int flag, int* state) {
  return livenessDetection(gface_liveness_box, 0, rgba, rows, cols, imageType, points, count, flag,
                           state);
}
