/*
 * Reduces each face frame to a head pose and three small states, then reads motion out of the last
 * few of them. A frame given to addOneFrame is warped to the reference face, described at three
 * points per eye or mouth, scored by a linear model, thresholded to a state and pushed on the
 * window; predict later recomputes its decisions from that window alone. The four deques form one
 * table, so they must be pushed and popped together. checkOneFrame scores a single frame and
 * touches neither window nor decisions. The constructor fills the linear models, so tables and
 * networks can be loaded at any time after it.
 */
#include "liveness.hpp"

#include <linear.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "descriptor.hpp"
#include "liveness_tables.hpp"
#include "utils/logging.hpp"

// The model constructor copies kWeights floats through a bare pointer and cannot see the table's
// length, so a size mismatch has to stop the build here.
static_assert(liveeye::kWeights == LinearStateModel::kWeights, "eye table size");
static_assert(livemouth::kWeights == LinearStateModel::kWeights, "mouth table size");

namespace {

// The state thresholds.
constexpr double kSure = 0.53;          // a class this probable decides the state
constexpr double kMouthNeutral = 0.5;   // mouth class 3 above this is state 0
constexpr float kYawTurn = 10.f;        // degrees, both turns
constexpr float kPitchUp = 8.f;         // degrees, head raised (pitch below -8)
constexpr float kPitchDown = 5.f;       // degrees, head lowered (pitch above +5)
constexpr float kCnnRatio = 2.0f;       // box enlarge ratio of the eye and mouth networks

// Key-point indices of the supported layouts: left eye corners, right eye
// corners, nose tip, mouth corners.
constexpr int kKeys72[7] = {13, 17, 30, 34, 57, 58, 62};
// The three lists name the points in the order of ref_shape_data, because Normalise pairs key k
// with reference point k. Callers also rely on the positions: 0 and 1 are one eye, 2 and 3 the
// other, 5 and 6 the mouth.
constexpr int kKeys15[7] = {0, 1, 4, 5, 10, 11, 13};
constexpr int kKeys7[7] = {0, 1, 2, 3, 4, 5, 6};

// Indices are not range-checked; callers pass constants up to 6, and only after the seven key
// points have been filled.
std::vector<mcv::Point_<float>> Pair(const std::vector<mcv::Point_<float>>& pts, int a, int b) {
  return {pts[static_cast<size_t>(a)], pts[static_cast<size_t>(b)]};
}

// Smallest and largest value of one pose angle over the window, and the
// difference of their magnitudes.
struct Span {
  // Both ends start beyond any angle in degrees, and crossed, so the first pose replaces them.
  float lo = 360.f;
  float hi = -360.f;
  // Measures how one-sided the movement is, not how wide. From -25 to 3 gives 22, from -12 to 9
  // only 3, and a head held between -30 and -25 gives 5, so a steady turn does not count as a
  // movement.
  float delta() const { return std::fabs(std::fabs(hi) - std::fabs(lo)); }
};

}  // namespace

// ---------------------------------------------------------------------------

LinearStateModel::LinearStateModel()
    : weights_(static_cast<size_t>(kWeights), 0.0), labels_{{1, 2, 3}} {}

// Neither pointer is checked: weights must hold 1155 floats and labels three ints. Both are
// copied, so the caller's tables need not outlive the call.
LinearStateModel::LinearStateModel(const float* weights, const int* labels)
    : weights_(static_cast<size_t>(kWeights)), labels_{{labels[0], labels[1], labels[2]}} {
  for (int i = 0; i < kWeights; ++i) weights_[static_cast<size_t>(i)] = weights[i];
}

bool LinearStateModel::probabilities(const float* features, double out[kClasses]) const {
  // The size is tested on each call because set_weights accepts a vector of any length, and
  // liblinear would read past the end of a short one.
  if (features == nullptr || out == nullptr || weights_.size() != static_cast<size_t>(kWeights)) {
    return false;
  }
  // The record borrows the weights and labels for this call only, so it must not be passed to
  // liblinear's freeing functions.
  struct model record;
  std::memset(&record, 0, sizeof record);
  // liblinear gives probabilities only for logistic solvers; with another type predict_probability
  // would leave out unwritten.
  record.param.solver_type = L2R_LR;
  record.nr_class = kClasses;
  record.nr_feature = kFeatures;
  // liblinear reads the tables only.
  record.w = const_cast<double*>(weights_.data());
  record.label = const_cast<int*>(labels_.data());
  // A bias of zero or more makes liblinear count one feature beyond nr_feature; a negative one
  // would make it skip the last weight row.
  record.bias = 1.0;
  feature_node nodes[kFeatures + 2];
  for (int k = 0; k < kFeatures; ++k) {
    // liblinear numbers features from 1, so node index k + 1 selects the weight row of feature k.
    nodes[k].index = k + 1;
    nodes[k].value = static_cast<double>(features[k]);
  }
  nodes[kFeatures].index = kFeatures + 1;  // the bias node
  nodes[kFeatures].value = 1.0;
  // Index -1 ends the list; liblinear has no other way to know where the nodes stop.
  nodes[kFeatures + 1].index = -1;
  nodes[kFeatures + 1].value = 0.0;
  // Each class score goes through a sigmoid and the three results are divided by their sum. Scores
  // 2, -2, -2 give 0.88, 0.12, 0.12 and so 0.79 for the first class, while 2, 0, 0 gives only
  // 0.47, below kSure: the other classes must be voted down as well.
  predict_probability(&record, nodes, out);
  return true;
}

const char* DescribeStateTableStatus(StateTableStatus status) {
  switch (status) {
    case StateTableStatus::kLoaded: return "loaded";
    case StateTableStatus::kCannotOpen: return "the file cannot be opened or read";
    // The number is kStateTableBytes written out, 1155 x 4, and has to follow any change of the
    // table size.
    case StateTableStatus::kSizeMismatch: return "the table is not 4620 bytes";
    case StateTableStatus::kBadWeight: return "a weight is not finite";
    case StateTableStatus::kUnknownModel: return "no such state model";
  }
  return "unknown";
}

// ---------------------------------------------------------------------------

const float liveness::ref_shape_data[14] = {
    31.8891f, 51.7472f, 76.0956f, 96.0011f, 63.3541f, 46.7226f, 81.5064f,
    37.6755f, 37.6817f, 37.7371f, 37.6777f, 59.6815f, 91.1433f, 90.4883f,
};

liveness::liveness() {
  initModel();
  reSet();
}

// Also undoes loadStateModel: tables loaded earlier are overwritten by the built-in ones. Both
// eyes share one label order, the mouth has its own.
void liveness::initModel() {
  AutoTimerPrint timer("--perf--", "initModel", "live OLD", __LINE__);
  left_eye_model_ = LinearStateModel(liveeye::lefteye_w.data(), liveeye::label_eye.data());
  right_eye_model_ = LinearStateModel(liveeye::righteye_w.data(), liveeye::label_eye.data());
  mouth_model_ = LinearStateModel(livemouth::w_mouth.data(), livemouth::label_mouth.data());
  cnn_loaded_ = false;
}

// Null for a value outside the enum, which a cast can produce; the loader reports it as
// kUnknownModel.
LinearStateModel* liveness::Model(StateModel which) {
  switch (which) {
    case kLeftEye: return &left_eye_model_;
    case kRightEye: return &right_eye_model_;
    case kMouth: return &mouth_model_;
  }
  return nullptr;
}

// Decodes into a local vector and hands it to the model only after the last weight has passed, so
// a refusal halfway leaves the old weights whole. An unknown model is reported before a wrong
// size.
bool liveness::loadStateModelFromMemory(StateModel which, const void* data, size_t length,
                                        StateTableStatus* status) {
  StateTableStatus result = StateTableStatus::kLoaded;
  LinearStateModel* target = Model(which);
  std::vector<double> weights;
  if (target == nullptr) {
    result = StateTableStatus::kUnknownModel;
  } else if (data == nullptr || length != kStateTableBytes) {
    result = StateTableStatus::kSizeMismatch;
  } else {
    const auto* bytes = static_cast<const unsigned char*>(data);
    weights.resize(static_cast<size_t>(LinearStateModel::kWeights));
    for (size_t i = 0; i < weights.size() && result == StateTableStatus::kLoaded; ++i) {
      const unsigned char* p = bytes + 4 * i;
      // Building the word from single bytes works for any host byte order and any alignment of
      // data: 00 00 80 3F becomes 0x3F800000, which is 1.0.
      const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) |
                            (static_cast<uint32_t>(p[3]) << 24);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      // One NaN or infinite weight could turn the probabilities into NaN, and since NaN fails
      // every threshold test the state would silently stay 0.
      if (!std::isfinite(value)) result = StateTableStatus::kBadWeight;
      weights[i] = static_cast<double>(value);
    }
  }
  if (status) *status = result;
  if (result != StateTableStatus::kLoaded) {
    VZ_DATA_LOG("liveness: state table %d refused: %s\n", static_cast<int>(which),
                DescribeStateTableStatus(result));
    return false;
  }
  target->set_weights(weights);
  return true;
}

bool liveness::loadStateModel(StateModel which, const std::string& path,
                              StateTableStatus* status) {
  // The deleter closes the file on every return below and is not called for a null handle.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    if (status) *status = StateTableStatus::kCannotOpen;
    return false;
  }
  // One byte more than a table tells a longer file from a whole one.
  std::vector<unsigned char> bytes(kStateTableBytes + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  // Tells a read error from a file that is merely short; the short one goes on and is refused for
  // its size.
  if (std::ferror(file.get())) {
    if (status) *status = StateTableStatus::kCannotOpen;
    return false;
  }
  return loadStateModelFromMemory(which, bytes.data(), got, status);
}

// Owns made from here on: it moves into the slot if it has a network and is destroyed on return
// otherwise, leaving the slot empty.
bool liveness::InitCnn(std::unique_ptr<FaceLiveness>& slot, std::unique_ptr<FaceLiveness> made) {
  if (!made || !made->has_net()) return false;
  made->set_box_enlarge_ratio(kCnnRatio);
  slot = std::move(made);
  cnn_loaded_ = true;
  return true;
}

bool liveness::init_eye_caffe_model(const char* path) {
  // Tested before the path, so a filled slot answers true even for a null path.
  if (eye_cnn_) return true;
  if (path == nullptr) return false;
  return InitCnn(eye_cnn_, std::make_unique<FaceLiveness>(std::string(path)));
}

bool liveness::init_eye_caffe_model(const void* buffer, int length) {
  if (eye_cnn_) return true;
  // Buffer and length are passed on unchecked; has_net in InitCnn decides whether the result is
  // kept.
  return InitCnn(eye_cnn_, std::make_unique<FaceLiveness>(buffer, length));
}

bool liveness::init_mouth_caffe_model(const char* path) {
  if (mouth_cnn_) return true;
  if (path == nullptr) return false;
  return InitCnn(mouth_cnn_, std::make_unique<FaceLiveness>(std::string(path)));
}

bool liveness::init_mouth_caffe_model(const void* buffer, int length) {
  if (mouth_cnn_) return true;
  return InitCnn(mouth_cnn_, std::make_unique<FaceLiveness>(buffer, length));
}

// ---------------------------------------------------------------------------

bool liveness::keyPoints(const ShapeVec& shape, std::vector<mcv::Point_<float>>& points) {
  if (shape.empty() || shape.cols != 1) return false;
  const int* keys = nullptr;
  switch (shape.points()) {
    case 72: keys = kKeys72; break;
    case 15: keys = kKeys15; break;
    case 7: keys = kKeys7; break;
    default: return false;
  }
  // The coordinates must be one column of all x values followed by all y values, 144 rows for 72
  // points.
  if (shape.rows != 2 * shape.points()) return false;
  // Cleared only after the last check, so a refused shape leaves the caller's list alone.
  points.clear();
  for (int k = 0; k < 7; ++k) points.emplace_back(shape.x(keys[k]), shape.y(keys[k]));
  return true;
}

bool liveness::Normalise(const ShapeVec& shape, const mcv::Mat& grey, mcv::Mat& frame,
                         std::vector<mcv::Point_<float>>& points) const {
  std::vector<mcv::Point_<float>> keys;
  // GreyOf returns an empty image for formats it does not take, and that refusal is caught here.
  if (!keyPoints(shape, keys) || grey.empty() || grey.type() != CV_8UC1) return false;
  for (const mcv::Point_<float>& p : keys) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  ShapeVec source;
  source.fromPointList(keys);
  const ShapeVec reference = ShapeVec(14, 1, const_cast<float*>(ref_shape_data)).clone();
  SimilarityTrans t;
  if (!t.setTransMatrix(source, reference)) return false;
  frame = mcv::Mat::zeros(kFrameSide, kFrameSide, CV_8UC1);
  if (!t.transImage(grey, frame, 1, 0)) return false;
  // A similarity has four degrees of freedom against fourteen coordinates, so the keys land near
  // the reference points, not on them. The descriptors therefore need these mapped points rather
  // than ref_shape_data.
  ShapeVec inFrame;
  t.transShape(source, inFrame, 1);
  inFrame.toPointList(points);
  return true;
}

bool liveness::addOneFrame(const ShapeVec& shape, const mcv::Mat& grey, const HeadPose& pose) {
  mcv::Mat frame;
  std::vector<mcv::Point_<float>> keys;
  if (!Normalise(shape, liveness_detail::GreyOf(grey), frame, keys)) return false;
  // A feature that cannot be scored comes back as state 0, so the frame still enters the window;
  // only a failed Normalise rejects it. Key 4, the nose tip, serves the fit alone.
  const int left = blinkDetection(left_eye_model_, frame, Pair(keys, 0, 1));
  const int right = blinkDetection(right_eye_model_, frame, Pair(keys, 2, 3));
  const int mouth = mouthStatusDetection(mouth_model_, frame, Pair(keys, 5, 6));
  addFrameStates(pose, left, right, mouth);
  return true;
}

void liveness::addFrameStates(const HeadPose& pose, int left_eye, int right_eye, int mouth) {
  // A pose's matrices share their data with the caller's, who may estimate
  // the next pose into them.
  HeadPose kept = pose;
  kept.rotation = pose.rotation.clone();
  kept.reserved = pose.reserved.clone();
  head_poses_.push_back(kept);
  left_eye_states_.push_back(left_eye);
  right_eye_states_.push_back(right_eye);
  mouth_states_.push_back(mouth);
  // One push can exceed the limit by one at most, so a single pop restores eight frames.
  if (frames() > kWindow) popOneFrame();
}

int liveness::predict() {
  AutoTimerPrint timer("--perf--", "predict", "live OLD", __LINE__);
  // Too short a window returns the last blink value, including one put there by set_blink.
  if (frames() <= kMinFrames) return blink_ ? 1 : 0;

  int both_up = 0, both_down = 0, mouth_up = 0, mouth_down = 0;
  for (size_t i = 0; i < frames(); ++i) {
    const int l = left_eye_states_[i], r = right_eye_states_[i], m = mouth_states_[i];
    // Frames where the eyes disagree are left out, so a wink, +1 on one side and -1 on the other,
    // counts for neither.
    if (l == r) {
      both_up += l == 1;
      both_down += l == -1;
    }
    mouth_up += m == 1;
    mouth_down += m == -1;
  }
  // One frame of each kind is enough for a blink, in either order, while the mouth needs three of
  // each and so at least six frames. Both are recomputed on each call and lapse once the frames
  // that proved them leave the window.
  blink_ = both_up > 0 && both_down > 0;
  mouth_open_ = mouth_up > 2 && mouth_down > 2;

  Span yaw, pitch;
  for (const HeadPose& pose : head_poses_) {
    // The running value must stay the first argument: std::min and std::max then keep it when the
    // pose angle is NaN.
    yaw.lo = std::min(yaw.lo, pose.yaw);
    yaw.hi = std::max(yaw.hi, pose.yaw);
    pitch.lo = std::min(pitch.lo, pose.pitch);
    pitch.hi = std::max(pitch.hi, pose.pitch);
  }
  // Yaw from -18 to 2 passes: -18 is below -10, 2 is below 10 and the magnitudes differ by 16. A
  // swing from -20 to 15 sets neither side, because each rule needs the opposite end to stay
  // within 10 degrees; so left and right are never both true.
  yaw_right_ = yaw.lo < -kYawTurn && yaw.hi < kYawTurn && yaw.delta() > kYawTurn;
  yaw_left_ = yaw.hi > kYawTurn && yaw.lo > -kYawTurn && yaw.delta() > kYawTurn;
  // Same rule with 8 degrees: -12 to 1 differs by 11 and counts, -9 to 3 differs by 6 and does
  // not.
  pitch_up_ = pitch.lo < -kPitchUp && pitch.hi < kPitchUp && pitch.delta() > kPitchUp;
  // Needs only 5 degrees, so -2 to 9, a difference of 7, counts as lowered.
  pitch_down_ = pitch.hi > kPitchDown && pitch.lo > -kPitchDown && pitch.delta() > kPitchDown;
  return blink_ ? 1 : 0;
}

// ---------------------------------------------------------------------------

int liveness::eyeStateOf(const double p[3]) {
  // The probabilities sum to 1, so at most one can exceed 0.53 and the order of the tests does not
  // matter. Exactly 0.53 is not enough.
  if (p[0] > kSure) return 1;
  if (p[1] > kSure) return -1;
  return 0;
}

int liveness::mouthStateOf(const double p[3]) {
  // The mouth rule reads the probabilities in single precision.
  const double p0 = static_cast<float>(p[0]);
  const double p1 = static_cast<float>(p[1]);
  const double p2 = static_cast<float>(p[2]);
  if (p2 > kMouthNeutral) return 0;
  // The signs are the reverse of eyeStateOf because the mouth labels run 2, 1, 3. The rule goes by
  // position and does not read labels(), so a table with another class order would need a change
  // here.
  if (p1 > kSure) return 1;
  if (p0 > kSure) return -1;
  return 0;
}

int liveness::blinkDetection(const LinearStateModel& m, const mcv::Mat& image,
                             const std::vector<mcv::Point_<float>>& corners) {
  AutoTimerPrint timer("--perf--", "blinkDetection", "live OLD", __LINE__);
  double p[3];
  // A failure gives the same 0 as an uncertain class; callers who must tell them apart use the
  // overload that returns bool.
  if (!liveness_detail::StateProbabilities(m, liveness_detail::GreyOf(image), corners, p)) {
    return 0;
  }
  return eyeStateOf(p);
}

int liveness::mouthStatusDetection(const LinearStateModel& m, const mcv::Mat& image,
                                   const std::vector<mcv::Point_<float>>& corners) {
  AutoTimerPrint timer("--perf--", "mouthStatusDetection", "live OLD", __LINE__);
  double p[3];
  // As for the eyes, an image or corners that cannot be scored give state 0.
  if (!liveness_detail::StateProbabilities(m, liveness_detail::GreyOf(image), corners, p)) {
    return 0;
  }
  return mouthStateOf(p);
}

// cnn must not be null; both callers test their slot first.
bool liveness::CnnProbabilities(FaceLiveness* cnn, const mcv::Mat& image,
                                const std::vector<mcv::Point_<float>>& corners,
                                double* probabilities) {
  std::vector<float> scores;
  cnn->predict(image, corners, scores);
  if (scores.size() < 3) {
    VZ_DATA_LOG("liveness: the state network gave %d scores of 3; the rest count as 0\n",
                static_cast<int>(scores.size()));
  }
  // Writes three values whatever the network returned, since checkOneFrame passes uninitialised
  // arrays and reads them on success.
  for (size_t i = 0; i < 3; ++i) {
    probabilities[i] = i < scores.size() ? static_cast<double>(scores[i]) : 0.0;
  }
  return true;
}

bool liveness::blinkDetection(const LinearStateModel& m, const mcv::Mat& image,
                              const std::vector<mcv::Point_<float>>& corners,
                              double* probabilities) {
  AutoTimerPrint timer("--perf--", "blinkDetection", "live OLD", __LINE__);
  if (probabilities == nullptr) return false;
  // The filled slot makes the choice, and m is then ignored. The network receives the image as
  // given, while the linear model gets a grey one.
  if (eye_cnn_) return CnnProbabilities(eye_cnn_.get(), image, corners, probabilities);
  return liveness_detail::StateProbabilities(m, liveness_detail::GreyOf(image), corners,
                                             probabilities);
}

bool liveness::mouthStatusDetection(const LinearStateModel& m, const mcv::Mat& image,
                                    const std::vector<mcv::Point_<float>>& corners,
                                    double* probabilities) {
  AutoTimerPrint timer("--perf--", "mouthStatusDetection", "live OLD", __LINE__);
  if (probabilities == nullptr) return false;
  if (mouth_cnn_) return CnnProbabilities(mouth_cnn_.get(), image, corners, probabilities);
  return liveness_detail::StateProbabilities(m, liveness_detail::GreyOf(image), corners,
                                             probabilities);
}

bool liveness::checkOneFrame(const ShapeVec& shape, const mcv::Mat& image, const HeadPose& pose,
                             double* out) {
  (void)pose;  // the probabilities of one frame do not depend on the pose
  if (out == nullptr) return false;
  std::vector<mcv::Point_<float>> keys;
  double left[3], right[3], mouth[3];
  if (mouth_cnn_) {
    // The networks cut their own crops from the image as given.
    if (!keyPoints(shape, keys) || !blinkDetection(left_eye_model_, image, Pair(keys, 0, 1), left) ||
        !blinkDetection(right_eye_model_, image, Pair(keys, 2, 3), right) ||
        !mouthStatusDetection(mouth_model_, image, Pair(keys, 5, 6), mouth)) {
      return false;
    }
  } else {
    mcv::Mat frame;
    // Normalise must come first: it fills frame and keys, and these keys are positions in that
    // frame, so they cannot be used with image.
    if (!Normalise(shape, liveness_detail::GreyOf(image), frame, keys) ||
        !liveness_detail::StateProbabilities(left_eye_model_, frame, Pair(keys, 0, 1), left) ||
        !liveness_detail::StateProbabilities(right_eye_model_, frame, Pair(keys, 2, 3), right) ||
        !liveness_detail::StateProbabilities(mouth_model_, frame, Pair(keys, 5, 6), mouth)) {
      return false;
    }
  }
  // Collected first and copied in one go, so a failure above leaves out untouched. With the
  // built-in mouth labels the linear model's pair is class 2 then class 1, so out[4] speaks for
  // state -1 and out[5] for +1, the reverse of the eye pairs.
  const double six[6] = {left[0], left[1], right[0], right[1], mouth[0], mouth[1]};
  std::memcpy(out, six, sizeof six);
  return true;
}

void liveness::popOneFrame() {
  // pop_front on an empty deque is undefined; testing one deque suffices because all four have the
  // same length.
  if (frames() == 0) return;
  head_poses_.pop_front();
  left_eye_states_.pop_front();
  right_eye_states_.pop_front();
  mouth_states_.pop_front();
}

void liveness::reSet() {
  head_poses_.clear();
  left_eye_states_.clear();
  right_eye_states_.clear();
  mouth_states_.clear();
  blink_ = mouth_open_ = yaw_left_ = yaw_right_ = pitch_up_ = pitch_down_ = false;
}

// ---------------------------------------------------------------------------

namespace liveness_detail {

mcv::Mat GreyOf(const mcv::Mat& image) {
  if (image.empty() || image.dims != 2 || image.depth() != CV_8U) return mcv::Mat();
  switch (image.channels()) {
    // Shares the caller's pixels instead of copying them, so the result must be treated as
    // read-only.
    case 1: return image;
    case 3: {
      mcv::Mat grey;
      mcv::cvtColor(image, grey, mcv::COLOR_BGR2GRAY);
      return grey;
    }
    case 4: {
      mcv::Mat grey;
      mcv::cvtColor(image, grey, mcv::COLOR_BGRA2GRAY);
      return grey;
    }
    default: return mcv::Mat();
  }
}

bool StateProbabilities(const LinearStateModel& m, const mcv::Mat& grey,
                        const std::vector<mcv::Point_<float>>& corners, double out[3]) {
  if (grey.empty() || grey.type() != CV_8UC1 || corners.size() < 2) return false;
  const mcv::Point_<float>& a = corners[0];
  const mcv::Point_<float>& b = corners[1];
  // The midpoint: sums in single precision, halved in double, truncated.
  const float sx = a.x + b.x, sy = a.y + b.y;
  // Only the midpoint loses its fraction: x values 31.5 and 51.25 sum to 82.75, halve to 41.375
  // and give 41, while the corners keep theirs.
  const double mx = std::trunc(static_cast<double>(sx) * 0.5);
  const double my = std::trunc(static_cast<double>(sy) * 0.5);
  ShapeVec three(6, 1);
  three(0, 0) = a.x;
  three(1, 0) = b.x;
  three(2, 0) = static_cast<float>(mx);
  three(3, 0) = a.y;
  three(4, 0) = b.y;
  three(5, 0) = static_cast<float>(my);
  // Checked after the midpoint is made, so a sum that overflows is caught along with bad corners.
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(three(i, 0))) return false;
  }
  // One non-zero entry for each of the three points.
  const mcv::Mat mask(1, 3, CV_16UC1, mcv::Scalar::all(1));
  mcv::Mat features;
  if (!descriptor::desc.Compute(grey, three, three, mask, features)) return false;
  // Extra values would be ignored, but fewer than 384 would make the model read past the end.
  if (features.type() != CV_32FC1 || features.total() < LinearStateModel::kFeatures) return false;
  // The model reads 384 floats in a row through one pointer, so a matrix with gaps between rows is
  // packed by cloning first.
  const mcv::Mat row = features.isContinuous() ? features : features.clone();
  return m.probabilities(row.ptr<float>(), out);
}

}  // namespace liveness_detail
