#include "face_detect_align.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>

#include <opencv2/imgproc.hpp>

#include "cascade_facade.hpp"
#include "face_models.hpp"
#include "fine_align.hpp"
#include "landmark_utils.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace vyzel {
namespace facade {

size_t RawBytes(int rows, int cols, int imageType) {
  size_t bytes = 0;
  return vyzel::pixels::RawImageBytes(rows, cols, imageType, &bytes) ? bytes : 0;
}

mcv::Mat RawToBGR(const unsigned char* rgba, size_t length, int rows, int cols, int imageType) {
  if (rgba == nullptr || RawBytes(rows, cols, imageType) == 0) return mcv::Mat();
  return getBGRImg(rgba, length, rows, cols, imageType);
}

bool IsBGR(const mcv::Mat& image) { return !image.empty() && image.type() == CV_8UC3; }

}  // namespace facade
}  // namespace vyzel

namespace {

using vyzel::facade::IsBGR;
using vyzel::facade::kMaxLandmarks;
using vyzel::facade::RawBytes;
using vyzel::facade::RawToBGR;

// A float truncated toward zero into int; values outside int (and NaN)
// saturate so that a stray coordinate never becomes undefined behaviour.
int Truncate(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

void WritePoints(const std::vector<mcv::Point_<float>>& pts, int* points) {
  for (size_t i = 0; i < pts.size(); ++i) {
    points[2 * i] = Truncate(pts[i].x);
    points[2 * i + 1] = Truncate(pts[i].y);
  }
}

std::vector<mcv::Point_<float>> ReadPoints(const int* points, int count) {
  std::vector<mcv::Point_<float>> pts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    pts[static_cast<size_t>(i)] = mcv::Point_<float>(static_cast<float>(points[2 * i]),
                                                      static_cast<float>(points[2 * i + 1]));
  }
  return pts;
}

// The points of a regression shape (2N x 1, x values then y values).
std::vector<mcv::Point_<float>> ShapePoints(const ShapeVec& shape) {
  std::vector<mcv::Point_<float>> pts;
  if (shape.cols == 1 && shape.rows > 0) shape.toPointList(pts);
  return pts;
}

// The rectangles of one detection, or false for a type that detects
// nothing. A pool without an instance gives no rectangles.
bool DetectRects(FacePool<FaceDetectCNN>& pool, int index, const mcv::Mat& image, int type,
                 int minFace, int maxFace, float minRatio, int maxCount,
                 std::vector<mcv::RotatedRect>& rects) {
  if (minFace <= 0) minFace = vyzel::facade::kDefaultMinFace;
  if (type == 0) {
    faceDetect(image, rects, minFace);
    return true;
  }
  if (type != 1 && type != 2) return false;
  if (FaceDetectCNN* runner = pool.at(index)) {
    runner->detect(image, rects, minFace, maxFace, minRatio, maxCount);
  }
  return true;
}

void LogFaces(const std::vector<mcv::RotatedRect>& rects) {
  VZ_DATA_LOG("face count detected: %d\n", static_cast<int>(rects.size()));
  for (size_t i = 0; i < rects.size(); ++i) {
    VZ_DATA_LOG("face rect [%d] size: %2.1lf\n", static_cast<int>(i),
                static_cast<double>(rects[i].size.width));
  }
}

FacePool<FaceDetectCNN>& DetectorPool(int type) {
  return type == 2 ? gface_detect_nir_big_box : gface_detect_box;
}

bool ValidRect(const int* rect) { return rect != nullptr && rect[2] > 0; }

int DetectImage(FacePool<FaceDetectCNN>& pool, int index, const mcv::Mat& image, int type,
                int minFace, int** faces, int* count, int maxFace, float minRatio) {
  if (faces == nullptr || count == nullptr || !IsBGR(image)) return -1;
  std::vector<mcv::RotatedRect> rects;
  try {
    if (!DetectRects(pool, index, image, type, minFace, maxFace, minRatio, *count, rects)) {
      return -1;
    }
    int* array = new int[4 * rects.size()];
    for (size_t i = 0; i < rects.size(); ++i) {
      array[4 * i] = Truncate(rects[i].center.x);
      array[4 * i + 1] = Truncate(rects[i].center.y);
      array[4 * i + 2] = Truncate(rects[i].size.width);
      array[4 * i + 3] = Truncate(rects[i].angle);
    }
    *faces = array;
    *count = static_cast<int>(rects.size());
  } catch (...) {
    return -1;
  }
  LogFaces(rects);
  return 0;
}

int AlignImage(FacePool<FaceAlignCascadedCNN>& pool, int index, const mcv::Mat& image, int method,
               const int* rect, int* points, int* count, float* score) {
  if (!IsBGR(image) || !ValidRect(rect) || points == nullptr || count == nullptr ||
      score == nullptr || method < 0 || method > 3) {
    return -1;
  }
  const float side = static_cast<float>(rect[2]);
  const mcv::RotatedRect box(mcv::Point2f(static_cast<float>(rect[0]), static_cast<float>(rect[1])),
                             mcv::Size2f(side, side), static_cast<float>(rect[3]));
  try {
    std::vector<mcv::Point_<float>> pts;
    float value = 0.f;
    bool scored = false;
    if (method == 1) {
      if (FaceAlignCascadedCNN* runner = pool.at(index)) {
        std::vector<float> pointScores;
        runner->detect(image, box, pts, pointScores, value);
        scored = true;
        if (!pts.empty()) {
          if (FaceScore* scorer = gface_score_box.at(index)) value = scorer->score(image, pts);
        }
      }
    } else {
      ShapeVec shape;
      std::shared_lock<std::shared_mutex> lock(vyzel::facade::global_aligner_mutex());
      if (method == 0) {
        mcv::Mat grey;
        mcv::cvtColor(image, grey, mcv::COLOR_BGR2GRAY);
        scored = sdm_model.FaceAlign(grey, box, shape, value);
      } else {
        scored = sdm_Npts_model.detect(image, box, shape, value);
      }
      if (scored) pts = ShapePoints(shape);
    }
    if (pts.size() > static_cast<size_t>(kMaxLandmarks)) pts.clear();
    WritePoints(pts, points);
    *count = static_cast<int>(pts.size());
    if (scored) *score = value;
  } catch (...) {
    return -1;
  }
  return 0;
}

// The refinement of fineAlign on float points (72).
void FineAlignPoints(const mcv::Mat& image, std::vector<mcv::Point_<float>>& pts) {
  const FineAlignModel eye(std::string("models\\eyeModel.bin"), false, FineAlignModel::kEye);
  const FineAlignModel mouth(std::string("models\\mouthModel.bin"), false,
                             FineAlignModel::kMouth);
  finetuneLandmark(image, eye, pts, 13, 8);
  finetuneLandmark(image, mouth, pts, 58, 14);
  mcv::Mat mirrored;
  std::vector<mcv::Point_<float>> mirroredPts;
  HFlipsample(image, pts, mirrored, mirroredPts);
  finetuneLandmark(mirrored, eye, mirroredPts, 13, 8);
  mcv::Mat back;
  std::vector<mcv::Point_<float>> backPts;
  HFlipsample(mirrored, mirroredPts, back, backPts);
  if (backPts.size() == pts.size()) pts = backPts;
  auto mean6 = [&pts](int a, int b, int c, int d, int e, int f) {
    const int idx[6] = {a, b, c, d, e, f};
    float x = 0.f, y = 0.f;
    for (int i : idx) {
      x += pts[static_cast<size_t>(i)].x;
      y += pts[static_cast<size_t>(i)].y;
    }
    return mcv::Point_<float>(x / 6.f, y / 6.f);
  };
  pts[21] = mean6(14, 15, 16, 18, 19, 20);
  pts[38] = mean6(31, 32, 33, 35, 36, 37);
}

int TrackingImage(FaceTracker* tracker, const mcv::Mat& image, int method, int* points, int count,
                  float* score) {
  TrackerObjects* objects = tracker_object(tracker);
  if (objects == nullptr || !IsBGR(image) || points == nullptr || score == nullptr ||
      count <= 0 || count > kMaxLandmarks || method < 0 || method > 3) {
    return -1;
  }
  try {
    std::vector<mcv::Point_<float>> previous = ReadPoints(points, count);
    if (method == 1) {
      FaceAlignCascadedCNN* runner = objects->align.at(0);
      if (runner == nullptr) return 0;
      mcv::RotatedRect box;
      if (!previousLandmarkRect(previous, box)) return -1;
      std::vector<mcv::Point_<float>> pts;
      std::vector<float> pointScores;
      float value = 0.f;
      runner->detect(image, box, pts, pointScores, value);
      if (pts.empty() || pts.size() > static_cast<size_t>(kMaxLandmarks)) return 0;
      if (FaceScore* scorer = objects->score.at(0)) value = scorer->score(image, pts);
      WritePoints(pts, points);
      *score = value;
      return 0;
    }
    ShapeVec shape;
    shape.fromPointList(previous);
    float value = 0.f;
    bool ok = false;
    {
      std::shared_lock<std::shared_mutex> lock(vyzel::facade::global_aligner_mutex());
      if (method == 0) {
        mcv::Mat grey;
        mcv::cvtColor(image, grey, mcv::COLOR_BGR2GRAY);
        ok = sdm_model.Tracking(grey, shape, value);
      } else {
        ok = sdm_Npts_model.track(image, shape, value);
      }
    }
    if (!ok) return 0;
    std::vector<mcv::Point_<float>> pts = ShapePoints(shape);
    if (pts.size() > static_cast<size_t>(kMaxLandmarks)) return 0;
    WritePoints(pts, points);
    *score = value;
  } catch (...) {
    return -1;
  }
  return 0;
}

}  // namespace

int detect(FacePool<FaceDetectCNN>& pool, int index, mcv::Mat& image, int type, int minFace,
           int** faces, int* count, int maxFace, float minRatio) {
  AutoTimerPrint timer("--perf--", "detect", "face-whole", __LINE__);
  return DetectImage(pool, index, image, type, minFace, faces, count, maxFace, minRatio);
}

int detect(int index, mcv::Mat& image, int type, int minFace, int** faces, int* count,
           int maxFace, float minRatio) {
  return detect(DetectorPool(type), index, image, type, minFace, faces, count, maxFace, minRatio);
}

int detect(mcv::Mat& image, int type, int minFace, int** faces, int* count, int maxFace,
           float minRatio) {
  return detect(0, image, type, minFace, faces, count, maxFace, minRatio);
}

int detect(FacePool<FaceDetectCNN>& pool, int index, const unsigned char* rgba, size_t length,
           int rows, int cols, int imageType, int type, int minFace, int** faces, int* count,
           int maxFace, float minRatio) {
  AutoTimerPrint timer("--perf--", "detect", "", __LINE__);
  if (faces == nullptr || count == nullptr) return -1;
  const mcv::Mat image = RawToBGR(rgba, length, rows, cols, imageType);
  if (image.empty()) return -1;
  return DetectImage(pool, index, image, type, minFace, faces, count, maxFace, minRatio);
}

int detect(FacePool<FaceDetectCNN>& pool, int index, unsigned char* rgba, int rows, int cols,
           int imageType, int type, int minFace, int** faces, int* count, int maxFace,
           float minRatio) {
  return detect(pool, index, rgba, RawBytes(rows, cols, imageType), rows, cols, imageType, type,
                minFace, faces, count, maxFace, minRatio);
}

int detectAt(int index, unsigned char* rgba, int rows, int cols, int imageType, int type,
             int minFace, int** faces, int* count, int maxFace, float minRatio) {
  return detect(DetectorPool(type), index, rgba, rows, cols, imageType, type, minFace, faces,
                count, maxFace, minRatio);
}

int detect(unsigned char* rgba, int rows, int cols, int imageType, int type, int minFace,
           int** faces, int* count, int maxFace, float minRatio) {
  return detectAt(0, rgba, rows, cols, imageType, type, minFace, faces, count, maxFace, minRatio);
}

void releaseface(int** faces) {
  if (faces != nullptr && *faces != nullptr) delete[] * faces;
}

int detect2(FacePool<FaceDetectCNN>& pool, int index, mcv::Mat& image, int type, int minFace,
            std::vector<int>& out, int maxFace, float minRatio) {
  AutoTimerPrint timer("--perf--", "detect2", "face-whole", __LINE__);
  if (!IsBGR(image)) return -1;
  try {
    std::vector<mcv::RotatedRect> rects;
    if (!DetectRects(pool, index, image, type, minFace, maxFace, minRatio, 0, rects)) return -1;
    VZ_DATA_LOG("face count detected: %d\n", static_cast<int>(rects.size()));
    out.reserve(out.size() + 4 * rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      out.push_back(Truncate(rects[i].center.x));
      out.push_back(Truncate(rects[i].center.y));
      out.push_back(Truncate(rects[i].size.width));
      out.push_back(Truncate(rects[i].angle));
      VZ_DATA_LOG("face rect [%d] size: %2.1lf\n", static_cast<int>(i),
                  static_cast<double>(rects[i].size.width));
    }
  } catch (...) {
    return -1;
  }
  return 0;
}

int align(FacePool<FaceAlignCascadedCNN>& pool, int index, mcv::Mat& image, int method,
          int* rect, int* points, int* count, float* score) {
  AutoTimerPrint timer("--perf--", "align", "", __LINE__);
  return AlignImage(pool, index, image, method, rect, points, count, score);
}

int align(int index, mcv::Mat& image, int method, int* rect, int* points, int* count,
          float* score) {
  return align(gface_align_box, index, image, method, rect, points, count, score);
}

int align(mcv::Mat& image, int method, int* rect, int* points, int* count, float* score) {
  return align(0, image, method, rect, points, count, score);
}

int align(FacePool<FaceAlignCascadedCNN>& pool, int index, const unsigned char* rgba,
          size_t length, int rows, int cols, int imageType, int method, int* rect, int* points,
          int* count, float* score) {
  AutoTimerPrint timer("--perf--", "align", "", __LINE__);
  if (!ValidRect(rect) || points == nullptr || count == nullptr || score == nullptr ||
      method < 0 || method > 3) {
    return -1;
  }
  const mcv::Mat image = RawToBGR(rgba, length, rows, cols, imageType);
  if (image.empty()) return -1;
  return AlignImage(pool, index, image, method, rect, points, count, score);
}

int align(FacePool<FaceAlignCascadedCNN>& pool, int index, unsigned char* rgba, int rows, int cols,
          int imageType, int method, int* rect, int* points, int* count, float* score) {
  return align(pool, index, rgba, RawBytes(rows, cols, imageType), rows, cols, imageType, method,
               rect, points, count, score);
}

int alignAt(int index, unsigned char* rgba, int rows, int cols, int imageType, int method,
            int* rect, int* points, int* count, float* score) {
  return align(gface_align_box, index, rgba, rows, cols, imageType, method, rect, points, count,
               score);
}

int align(unsigned char* rgba, int rows, int cols, int imageType, int method, int* rect,
          int* points, int* count, float* score) {
  return alignAt(0, rgba, rows, cols, imageType, method, rect, points, count, score);
}

int fineAlign(mcv::Mat& image, int /*method*/, int* points, int count) {
  AutoTimerPrint timer("--perf--", "fineAlign", "", __LINE__);
  if (!IsBGR(image) || points == nullptr || count != kMaxLandmarks) return -1;
  try {
    std::vector<mcv::Point_<float>> pts = ReadPoints(points, count);
    FineAlignPoints(image, pts);
    WritePoints(pts, points);
  } catch (...) {
    return -1;
  }
  return 0;
}

int fineAlign(unsigned char* rgba, int rows, int cols, int imageType, int method, int* points,
              int count) {
  if (points == nullptr || count != kMaxLandmarks) return -1;
  mcv::Mat image = RawToBGR(rgba, RawBytes(rows, cols, imageType), rows, cols, imageType);
  if (image.empty()) return -1;
  return fineAlign(image, method, points, count);
}

int tracking(FaceTracker* tracker, mcv::Mat& image, int method, int* points, int count,
             float* score) {
  AutoTimerPrint timer("--perf--", "tracking", "", __LINE__);
  return TrackingImage(tracker, image, method, points, count, score);
}

int tracking(FaceTracker* tracker, unsigned char* rgba, int rows, int cols, int imageType,
             int method, int* points, int count, float* score) {
  if (tracker_object(tracker) == nullptr || points == nullptr || score == nullptr) return -1;
  mcv::Mat image = RawToBGR(rgba, RawBytes(rows, cols, imageType), rows, cols, imageType);
  if (image.empty()) return -1;
  return tracking(tracker, image, method, points, count, score);
}
