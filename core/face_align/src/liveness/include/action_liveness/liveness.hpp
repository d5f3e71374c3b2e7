// Action liveness: from a window of the last 8 video frames of one face,
// decides whether the person blinked, opened and closed the mouth, turned
// the head to either side, or raised or lowered it.
//
// Each frame adds its head pose and three states, left eye, right eye and
// mouth, each -1, 0 or +1. The states come from three 3-class logistic
// models (liblinear's prediction side) over patch descriptors at the two
// corners of the eye or mouth and their midpoint, on the face normalised
// into a 128 x 128 grey frame by a similarity onto seven reference points.
// +1 is the model's class 1, -1 its class 2, 0 class 3 or no class sure
// enough; the decisions need both +1 and -1 in the window, so they hold
// whichever of open and closed the training called +1.
//
// Optional eye-state and mouth-state networks (FaceLiveness, ratio 2.0)
// replace the linear models in the probabilities of one frame
// (checkOneFrame); the window always uses the linear models.
//
// The built-in weight tables are placeholders (liveness_tables.hpp): until
// trained tables are loaded with loadStateModel, every state is 0 and no
// eye or mouth decision is ever made; the head-movement decisions do not
// depend on them.
//
// The classifier links the liveness runner of core/face_live, whose runners
// link the geometry of face_align, so it is a library of its own
// (vyzel_action_liveness) beside face_align's sources rather than part of
// vyzel_face_align.
#ifndef VYZEL_FACE_ALIGN_LIVENESS_HPP_
#define VYZEL_FACE_ALIGN_LIVENESS_HPP_

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "face_liveness.hpp"
#include "head_pose.hpp"
#include "mcv.hpp"
#include "shape_vec.hpp"

// One 3-class logistic model: 384 descriptor features and the bias 1.0,
// weights in liblinear's feature-major layout (the weight of feature j for
// class c at j x 3 + c, the bias row last), and the class labels in the
// order the probabilities come out.
class LinearStateModel {
 public:
  static constexpr int kFeatures = 384;
  static constexpr int kClasses = 3;
  static constexpr int kWeights = (kFeatures + 1) * kClasses;  // 1155

  // All-zero weights (every probability 1/3) and labels {1, 2, 3}.
  LinearStateModel();
  // kWeights single-precision weights, converted to double, and kClasses
  // labels.
  LinearStateModel(const float* weights, const int* labels);

  // liblinear's probabilities of the 384 features, in label order. False
  // (out untouched) for a null pointer.
  bool probabilities(const float* features, double out[kClasses]) const;

  const std::vector<double>& weights() const { return weights_; }
  const std::array<int, kClasses>& labels() const { return labels_; }
  // Replaces the weights (kWeights values); the labels stay.
  void set_weights(const std::vector<double>& weights) { weights_ = weights; }

 private:
  std::vector<double> weights_;
  std::array<int, kClasses> labels_;
};

// Why a trained table was refused.
enum class StateTableStatus {
  kLoaded = 0,
  kCannotOpen,     // the file is missing or unreadable
  kSizeMismatch,   // not exactly kStateTableBytes bytes (a null buffer too)
  kBadWeight,      // a value that is not finite
  kUnknownModel,   // not one of the three models
};

// A trained table file: the kWeights weights of one model as little-endian
// float32 in the layout above, nothing else.
constexpr size_t kStateTableBytes = static_cast<size_t>(LinearStateModel::kWeights) * 4;

const char* DescribeStateTableStatus(StateTableStatus status);

class liveness {
 public:
  // The window.
  static constexpr size_t kWindow = 8;
  // Decisions need more than this many frames.
  static constexpr size_t kMinFrames = 3;
  // The side of the normalised face frame.
  static constexpr int kFrameSide = 128;

  enum StateModel { kLeftEye = 0, kRightEye = 1, kMouth = 2 };

  // Seven points of the 128 x 128 frame, x values then y values: the two
  // corners of the eye on the image's left, the two of the other eye, the
  // nose tip, the two mouth corners.
  static const float ref_shape_data[14];

  liveness();
  liveness(const liveness&) = delete;
  liveness& operator=(const liveness&) = delete;
  liveness(liveness&&) noexcept = default;
  liveness& operator=(liveness&&) noexcept = default;
  ~liveness() = default;

  // Fills the three linear models from the built-in tables and clears
  // cnn_loaded.
  void initModel();

  // Trained tables for one model, from a file or from memory (see
  // kStateTableBytes). A refused table leaves the model as it was.
  bool loadStateModel(StateModel which, const std::string& path,
                      StateTableStatus* status = nullptr);
  bool loadStateModelFromMemory(StateModel which, const void* data, size_t length,
                                StateTableStatus* status = nullptr);

  // Optional networks: an enciphered model file (path) or the memory form
  // of FaceLiveness (buffer). When the slot is empty, builds the network
  // with ratio 2.0 and keeps it if it loaded, setting cnn_loaded; a slot
  // that holds a network is left as it is. True when the slot holds a
  // network afterwards. A network that did not load is not kept, so the
  // linear models go on serving and a later call may load another file.
  bool init_eye_caffe_model(const char* path);
  bool init_eye_caffe_model(const void* buffer, int length);
  bool init_mouth_caffe_model(const char* path);
  bool init_mouth_caffe_model(const void* buffer, int length);

  // Adds one frame: a shape of 72, 15 or 7 points (others add nothing), an
  // 8-bit image (a colour image is converted to grey for the descriptors)
  // and the frame's head pose. A ninth frame pops the oldest. False when
  // nothing was added.
  bool addOneFrame(const ShapeVec& shape, const mcv::Mat& grey, const HeadPose& pose);
  // Adds one frame of given states, as addOneFrame does after classifying.
  void addFrameStates(const HeadPose& pose, int left_eye, int right_eye, int mouth);

  // Updates the decisions from the window and returns blink (0 or 1). With
  // kMinFrames or fewer frames nothing changes.
  int predict();

  // Six probabilities of one frame: the first two of the left eye, the
  // right eye and the mouth. False (nothing written) for an unsupported
  // point count, a null out, or an image that cannot be described.
  bool checkOneFrame(const ShapeVec& shape, const mcv::Mat& image, const HeadPose& pose,
                     double* out);

  // States of one eye or the mouth with a linear model on an 8-bit image
  // (grey, or colour converted to grey), at the two given corners.
  int blinkDetection(const LinearStateModel& m, const mcv::Mat& image,
                     const std::vector<mcv::Point_<float>>& corners);
  int mouthStatusDetection(const LinearStateModel& m, const mcv::Mat& image,
                           const std::vector<mcv::Point_<float>>& corners);
  // Three probabilities: the eye (or mouth) network's first scores when it
  // is loaded, else the linear model's. A network that gives fewer than
  // three scores leaves the missing ones 0 (no class sure); more are cut.
  // False (nothing written) when neither could score the image.
  bool blinkDetection(const LinearStateModel& m, const mcv::Mat& image,
                      const std::vector<mcv::Point_<float>>& corners, double* probabilities);
  bool mouthStatusDetection(const LinearStateModel& m, const mcv::Mat& image,
                            const std::vector<mcv::Point_<float>>& corners,
                            double* probabilities);

  void popOneFrame();
  // Empties the window and clears the six decisions; models stay.
  void reSet();

  // The state rules on a model's three probabilities (label order).
  static int eyeStateOf(const double p[3]);
  static int mouthStateOf(const double p[3]);
  // The seven key points of a shape of 72, 15 or 7 points; false for any
  // other count.
  static bool keyPoints(const ShapeVec& shape, std::vector<mcv::Point_<float>>& points);

  // The window, oldest first, and the decisions.
  const std::deque<HeadPose>& head_poses() const { return head_poses_; }
  const std::deque<int>& left_eye_states() const { return left_eye_states_; }
  const std::deque<int>& right_eye_states() const { return right_eye_states_; }
  const std::deque<int>& mouth_states() const { return mouth_states_; }
  size_t frames() const { return left_eye_states_.size(); }
  bool blink() const { return blink_; }
  bool mouth_open() const { return mouth_open_; }
  bool yaw_left() const { return yaw_left_; }
  bool yaw_right() const { return yaw_right_; }
  bool pitch_up() const { return pitch_up_; }
  bool pitch_down() const { return pitch_down_; }
  bool cnn_loaded() const { return cnn_loaded_; }
  void set_blink(bool value) { blink_ = value; }

  const LinearStateModel& left_eye_model() const { return left_eye_model_; }
  const LinearStateModel& right_eye_model() const { return right_eye_model_; }
  const LinearStateModel& mouth_model() const { return mouth_model_; }
  FaceLiveness* eye_cnn() { return eye_cnn_.get(); }
  FaceLiveness* mouth_cnn() { return mouth_cnn_.get(); }

 private:
  // The face warped into the 128 x 128 grey frame and the key points
  // there; false when the key points cannot be fitted.
  bool Normalise(const ShapeVec& shape, const mcv::Mat& grey, mcv::Mat& frame,
                 std::vector<mcv::Point_<float>>& points) const;
  LinearStateModel* Model(StateModel which);
  bool InitCnn(std::unique_ptr<FaceLiveness>& slot, std::unique_ptr<FaceLiveness> made);
  bool CnnProbabilities(FaceLiveness* cnn, const mcv::Mat& image,
                        const std::vector<mcv::Point_<float>>& corners, double* probabilities);

  std::deque<HeadPose> head_poses_;
  std::deque<int> left_eye_states_;
  std::deque<int> right_eye_states_;
  std::deque<int> mouth_states_;
  bool blink_ = false;
  bool mouth_open_ = false;
  bool yaw_left_ = false;
  bool yaw_right_ = false;
  bool pitch_up_ = false;
  bool pitch_down_ = false;
  bool cnn_loaded_ = false;
  LinearStateModel left_eye_model_;
  LinearStateModel right_eye_model_;
  LinearStateModel mouth_model_;
  std::unique_ptr<FaceLiveness> eye_cnn_;
  std::unique_ptr<FaceLiveness> mouth_cnn_;
};

namespace liveness_detail {

// liblinear's probabilities for a state model over the 384 features of the
// three points (corners and truncated midpoint) of an 8-bit grey image.
// False when the image is not 8-bit grey or fewer than two corners are
// given.
bool StateProbabilities(const LinearStateModel& m, const mcv::Mat& grey,
                        const std::vector<mcv::Point_<float>>& corners, double out[3]);

// An 8-bit grey view of an 8-bit image of 1, 3 or 4 channels (BGR or BGRA
// converted); empty for anything else.
mcv::Mat GreyOf(const mcv::Mat& image);

}  // namespace liveness_detail

#endif  // VYZEL_FACE_ALIGN_LIVENESS_HPP_
