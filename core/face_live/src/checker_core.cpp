#include "checker_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include <opencv2/imgproc.hpp>

#include "caffe/face/face_align_cascaded_cnn.hpp"
#include "caffe/face/face_score_cnn.hpp"
#include "face_liveness.hpp"
#include "face_measures.hpp"
#include "geometry_numeric.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace vyzel {
namespace live {

namespace {

bool IsBgr(const mcv::Mat& m) { return !m.empty() && m.type() == CV_8UC3 && m.dims == 2; }

std::vector<mcv::Point_<float>> ToPoints(const int* values, int n) {
  std::vector<mcv::Point_<float>> pts;
  pts.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    pts.emplace_back(static_cast<float>(values[2 * i]), static_cast<float>(values[2 * i + 1]));
  }
  return pts;
}

// Writes the points back only when there are exactly n of them and every
// coordinate fits an int; false otherwise (the list stays).
bool WritePoints(const std::vector<mcv::Point_<float>>& pts, int* landmarks, int n) {
  if (pts.size() != static_cast<size_t>(n)) return false;
  for (const auto& p : pts) {
    if (!(std::fabs(p.x) < 2e9f) || !(std::fabs(p.y) < 2e9f)) return false;
  }
  for (int i = 0; i < n; ++i) {
    landmarks[2 * i] = face_geometry::TruncToInt(pts[static_cast<size_t>(i)].x);
    landmarks[2 * i + 1] = face_geometry::TruncToInt(pts[static_cast<size_t>(i)].y);
  }
  return true;
}

}  // namespace

CheckerModels::CheckerModels(bool sayMethod) : say_method_(sayMethod) {}

CheckerModels::~CheckerModels() = default;

void CheckerModels::load_classifier(const char* path, int slot, float ratio) {
  if (path == nullptr || slot < 0 || slot >= kSlots) return;
  try {
    auto net = std::make_unique<FaceLiveness>(std::string(path));
    net->set_box_enlarge_ratio(ratio);
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[slot] = std::move(net);
  } catch (const std::exception&) {
  }
}

void CheckerModels::load_aligner(const char* path, int method) {
  if (path == nullptr) return;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    if (method == 1) {
      if (!align_) align_ = std::make_unique<FaceAlignCascadedCNN>(std::string(path));
    } else if (method == 0) {
      sdm_model_.load(path);
    } else if (method == 2 || method == 3) {
      sdm_npts_model_.load(path);
    }
  } catch (const std::exception&) {
  }
}

void CheckerModels::load_score(const char* path) {
  if (path == nullptr) return;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!score_) score_ = std::make_unique<FaceScore>(std::string(path));
  } catch (const std::exception&) {
  }
}

int CheckerModels::tracking(const mcv::Mat& image, int method, int* landmarks, int n,
                            float* score) {
  std::lock_guard<std::mutex> lock(mutex_);
  return tracking_locked(image, method, landmarks, n, score);
}

int CheckerModels::tracking_locked(const mcv::Mat& image, int method, int* landmarks, int n,
                                   float* score) {
  if (!IsBgr(image) || landmarks == nullptr || score == nullptr || n < 1 ||
      n > kMaxTrackedPoints) {
    return -1;
  }
  if (say_method_ && method == 0) VZ_DATA_LOG("SDM: tracking\n");
  if (say_method_ && method >= 1 && method <= 3) VZ_DATA_LOG("CDNN: tracking\n");
  try {
    const std::vector<mcv::Point_<float>> previous = ToPoints(landmarks, n);
    if (method == 1) {
      if (!align_) return 0;
      mcv::RotatedRect box;
      // The box runs from point 0 to point 12 of the contour.
      if (n < 13 || !previousLandmarkRect(previous, box)) return -1;
      std::vector<mcv::Point_<float>> pts;
      std::vector<float> pointScores;
      float value = 0.f;
      align_->detect(image, box, pts, pointScores, value);
      if (pts.size() != static_cast<size_t>(n)) return 0;
      if (score_) value = score_->score(image, pts);
      if (WritePoints(pts, landmarks, n)) *score = value;
      return 0;
    }
    if (method != 0 && method != 2 && method != 3) return 0;
    ShapeVec shape;
    shape.fromPointList(previous);
    float value = 0.f;
    bool ok = false;
    if (method == 0) {
      mcv::Mat grey;
      mcv::cvtColor(image, grey, mcv::COLOR_BGR2GRAY);
      ok = sdm_model_.Tracking(grey, shape, value);
    } else {
      ok = sdm_npts_model_.track(image, shape, value);
    }
    if (!ok) return 0;
    std::vector<mcv::Point_<float>> pts;
    shape.toPointList(pts);
    if (WritePoints(pts, landmarks, n)) *score = value;
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

int CheckerModels::tracking(unsigned char* data, int rows, int cols, int type, int method,
                            int* landmarks, int n, float* score) {
  const mcv::Mat image = getBGRImg(data, rows, cols, type);
  if (image.empty()) return -1;
  return tracking(image, method, landmarks, n, score);
}

bool CheckerModels::has_classifier(int slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  return has_classifier_locked(slot);
}

bool CheckerModels::has_classifier_locked(int slot) const {
  return slot >= 0 && slot < kSlots && slots_[slot] != nullptr;
}

bool CheckerModels::score(int slot, const mcv::Mat& image, const std::vector<int>& landmarks,
                          size_t index, float& score) {
  std::lock_guard<std::mutex> lock(mutex_);
  return score_locked(slot, image, landmarks, index, score);
}

bool CheckerModels::score_locked(int slot, const mcv::Mat& image,
                                 const std::vector<int>& landmarks, size_t index, float& score) {
  if (!has_classifier_locked(slot) || image.empty() || image.dims != 2) return false;
  try {
    // The raw form reads rows one after another: a view into a larger image
    // is copied first.
    const mcv::Mat pixels = image.isContinuous() ? image : image.clone();
    std::vector<float> values(landmarks.begin(), landmarks.end());
    std::vector<float> scores;
    slots_[slot]->predict(pixels.data, pixels.rows, pixels.cols, pixels.type(), values, scores);
    // A classifier that cannot score appends nothing: no value is read then.
    if (scores.size() <= index) return false;
    score = scores[index];
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int CheckerModels::raw_score(int slot, int requiredType, size_t index, const unsigned char* data,
                             int rows, int cols, int type, const int* landmarks, int n,
                             float* score) {
  if (type != requiredType || !WrappableRaw(data, rows, cols, type) || landmarks == nullptr ||
      score == nullptr || n <= 0 || n > kMaxTrackedPoints) {
    return 0;
  }
  const mcv::Mat image(rows, cols, type, const_cast<unsigned char*>(data));
  return this->score(slot, image, std::vector<int>(landmarks, landmarks + 2 * n), index, *score)
             ? 1
             : 0;
}

bool WrappableRaw(const unsigned char* data, int rows, int cols, int type) {
  size_t bytes = 0;
  return data != nullptr && rows > 0 && cols > 0 &&
         vyzel::pixels::CheckedProduct(static_cast<size_t>(rows), static_cast<size_t>(cols),
                                       static_cast<size_t>(CV_ELEM_SIZE(type)), &bytes);
}

PersonChecker::PersonChecker() {
  init(1, 1);
  start();
}

PersonChecker::~PersonChecker() { stop(); }

int PersonChecker::get_state(int personId) const {
  return personId == person_id_.load() ? state_.load() : kChecking;
}

bool PersonChecker::begin_person_frame(DebugLog& log, int personId, int liveState,
                                       int gaveUpState, bool& gate) {
  const bool newPerson = personId != person_id_.load();
  gate = log.begin_frame(newPerson);
  if (!newPerson) {
    const int s = state_.load();
    return s != liveState && s != gaveUpState;
  }
  live_detected_count_.store(0);
  tested_time_.store(0);
  person_id_.store(personId);
  state_.store(kChecking);
  return true;
}

bool PersonChecker::reject_by_size_and_pose(const std::vector<int>& landmarks,
                                            const FrameLimits& limits) {
  std::vector<int> copy = landmarks;
  float angles[3] = {0.f, 0.f, 0.f};
  bool turned = false;
  if (copy.size() == 2 * static_cast<size_t>(kCheckerLandmarks) &&
      headPoseEstimation(copy.data(), kCheckerLandmarks, angles) == 0) {
    // Written so that an angle that is not a number counts as turned.
    for (float a : angles) turned = turned || !(std::abs(a) <= limits.max_pose_degrees);
  }
  const int width = get_width(landmarks);
  if (width < limits.min_width || width > limits.max_width) {
    state_.store(width < limits.min_width ? limits.too_small_state : limits.too_large_state);
    VZ_DATA_LOG("face size: %d, \n\n", width);
    return true;
  }
  if (turned) {
    state_.store(limits.turned_state);
    VZ_DATA_LOG("pose: %f, %f, %f \n\n", static_cast<double>(angles[0]),
                static_cast<double>(angles[1]), static_cast<double>(angles[2]));
    return true;
  }
  return false;
}

bool PersonChecker::begin_judged_frame(DebugLog& log, int personId,
                                       const std::vector<int>& landmarks,
                                       const FrameLimits& limits, const CounterRule& rule,
                                       bool& gate) {
  if (!begin_person_frame(log, personId, rule.live_state, rule.gave_up_state, gate)) return false;
  if (reject_by_size_and_pose(landmarks, limits)) return false;
  state_.store(kChecking);
  tested_time_.fetch_add(1);
  return true;
}

int get_width(const std::vector<int>& landmarks) {
  int maxX = -1000000, maxY = -1000000, minX = 1000000, minY = 1000000;
  for (size_t i = 0; i + 1 < landmarks.size(); i += 2) {
    maxX = std::max(maxX, landmarks[i]);
    minX = std::min(minX, landmarks[i]);
    maxY = std::max(maxY, landmarks[i + 1]);
    minY = std::min(minY, landmarks[i + 1]);
  }
  // In 64 bits: landmarks far apart must not overflow the sum.
  const long long sum =
      (static_cast<long long>(maxX) - minX) + (static_cast<long long>(maxY) - minY);
  return static_cast<int>(std::max<long long>(std::min<long long>(sum / 2, INT32_MAX), INT32_MIN));
}

namespace {

// The outline of the 72-point layout: contour, left eye with its centre,
// left brow, right eye with its centre, right brow, nose, nose bridge,
// outer lip, inner lip.
const std::vector<std::vector<int>>& OutlineGroups() {
  static const std::vector<std::vector<int>> groups = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
      {13, 14, 15, 16, 17, 18, 19, 20, 13, 21},
      {22, 23, 24, 25, 26, 27, 28, 29, 22},
      {30, 31, 32, 33, 34, 35, 36, 37, 30, 38},
      {39, 40, 41, 42, 43, 44, 45, 46, 39},
      {47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 47},
      {51, 57, 52},
      {58, 59, 60, 61, 62, 63, 64, 65, 58},
      {58, 66, 67, 68, 62, 69, 70, 71, 58}};
  return groups;
}

}  // namespace

void drawShape2(const std::vector<int>& landmarks, mcv::Mat& image, const mcv::Scalar& colour) {
  std::vector<mcv::Point> points;
  points.reserve(landmarks.size() / 2);
  for (size_t i = 0; i + 1 < landmarks.size(); i += 2) {
    points.emplace_back(landmarks[i], landmarks[i + 1]);
  }
  drawShape2(points, image, colour);
  if (points.size() != static_cast<size_t>(kCheckerLandmarks) || image.empty()) return;
  for (const std::vector<int>& group : OutlineGroups()) {
    for (size_t k = 0; k + 1 < group.size(); ++k) {
      mcv::line(image, points[static_cast<size_t>(group[k])],
                points[static_cast<size_t>(group[k + 1])], mcv::Scalar(255, 0, 0), 1, mcv::LINE_8);
    }
  }
}

void drawShape2(const std::vector<mcv::Point>& points, mcv::Mat& image, const mcv::Scalar& colour) {
  if (image.empty()) return;
  for (const mcv::Point& p : points) {
    mcv::circle(image, p, 2, colour, mcv::FILLED, mcv::LINE_8);
  }
}

}  // namespace live
}  // namespace vyzel
