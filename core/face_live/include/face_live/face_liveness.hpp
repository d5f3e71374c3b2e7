// FaceLiveness: a convolutional classifier over a landmark-aligned face crop.
// It serves silent liveness (visible-light, near-infrared and depth images)
// and, with ratio 2.0, the optional eye-state and mouth-state networks of
// action liveness.
//
// Model: an enciphered file of two net records (structure, then weights)
// with plain 32-bit float weights, deciphered in memory; see
// caffe/face/cnn_runner.hpp.
//
// The crop is chosen by the number of landmarks N (face_liveness::
// getPointSetCenterScaleOri_inline): N = 2 (two corners of an eye or of the
// mouth), 9, 72 or 76 give an angle from the points and a box from those
// points that have no negative coordinate; any other N falls back to the
// whole image. The box's width times the enlarge ratio spans the crop's
// width; the crop has the network input's size and the image's type.
//
// Scores: the first `channels` values of the first output, appended to the
// caller's list (never cleared). Nothing is appended when there is nothing
// to score: no network (a model that did not decipher or load), an image
// that is not 8-bit with 1 to 4 channels, a raw buffer that is null or has
// no pixels, landmarks that are not finite, or a network that refuses the
// crop. Callers must therefore be ready for an empty (or shorter) list.
#ifndef VYZEL_FACE_LIVE_FACE_LIVENESS_HPP_
#define VYZEL_FACE_LIVE_FACE_LIVENESS_HPP_

#include <istream>
#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "mcv.hpp"

class FaceLiveness : public vyzel::runner::CnnRunner {
 public:
  // The ratio a classifier has until its owner sets one.
  static constexpr float kDefaultBoxEnlargeRatio = 3.0f;

  // No network.
  FaceLiveness() = default;
  // Deciphers the model file in memory and loads it. A file that is
  // missing, empty or cannot be deciphered writes
  // "modefile [<path>] decrypted failed" on standard output (whatever the
  // log switches) and leaves the classifier without a network.
  explicit FaceLiveness(const std::string& path);
  // One net record at `data` that holds structure and weights (the record
  // serves as both), read within `length` bytes.
  FaceLiveness(const void* data, int length);
  FaceLiveness(const FaceLiveness&) = default;
  FaceLiveness& operator=(const FaceLiveness&) = default;

  // Two consecutive records (structure, then weights) from the stream.
  void init(std::istream& stream);

  void set_box_enlarge_ratio(float ratio) { box_enlarge_ratio_ = ratio; }
  float box_enlarge_ratio() const { return box_enlarge_ratio_; }

  // Image form: landmarks in image pixels, used as given.
  void predict(const mcv::Mat& img, std::vector<mcv::Point_<float>> pts,
               std::vector<float>& scores);
  // Raw form: rows x cols pixels of OpenCV type `type` at `data` (rows of
  // cols x element-size bytes, wrapped in place, not copied), landmarks as
  // x0, y0, x1, y1, ... (an odd last value is ignored), each coordinate
  // truncated toward zero.
  void predict(const unsigned char* data, int rows, int cols, int type,
               const std::vector<float>& landmarks, std::vector<float>& scores);

 private:
  // The crop and the network pass shared by both forms.
  void PredictImage(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts,
                    bool raw, std::vector<float>& scores);

  float box_enlarge_ratio_ = kDefaultBoxEnlargeRatio;
};

namespace face_liveness {

// Centre, scale and angle (radians) of a point list by its count, with the
// caller's defaults already in the outputs (see the header comment). For a
// count other than 2, 9, 72 or 76 the outputs keep their values and, with
// the value-log switch on, two data lines say so.
void getPointSetCenterScaleOri_inline(const std::vector<mcv::Point_<float>>& pts,
                                      mcv::Point_<float>& centre, float& scale, float& angle);

// Centre and width of the bounding box of the points with no negative
// coordinate (minima start at 10000, maxima at 0, so a list without such a
// point gives (5000, 5000) and 10000).
void getPointSetCenterScale_inline(const std::vector<mcv::Point_<float>>& pts,
                                   mcv::Point_<float>& centre, float& scale);

// Warps the image into `crop`, which already has its size (the network
// input's) and the image's type: the face centre at the crop centre (integer
// halves), rotated upright, scale x ratio image pixels across the crop's
// width; bilinear, 0 outside the image. False (crop released) for landmarks
// that give a centre, scale or angle that is not finite, or an image or
// crop that cannot be warped.
bool getInputImg(const mcv::Mat& img, mcv::Mat& crop,
                 const std::vector<mcv::Point_<float>>& pts, float ratio);

// Points from a flat x, y list: one per pair (an odd last value is
// ignored), each coordinate truncated toward zero.
std::vector<mcv::Point_<float>> landmarklist2ptsVec(const std::vector<float>& values);

// Fills the network's first input (reshaped to 1 x C x H x W of the crop)
// as value / 256 - 0.5 on the first three channels and value / 256 on a
// fourth, plane by plane; runs the network; appends the first output's
// `channels` values. False (nothing appended) when a step is refused.
bool predict_net(caffe::Net<float>& net, const mcv::Mat& crop, std::vector<float>& scores);

}  // namespace face_liveness

#endif  // VYZEL_FACE_LIVE_FACE_LIVENESS_HPP_
