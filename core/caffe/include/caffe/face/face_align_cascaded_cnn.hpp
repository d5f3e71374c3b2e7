// FaceAlignCascadedCNN: 72 facial landmarks, with a score per point, from
// one network run on an upright face crop. The crop is cut from a face
// rectangle (the detector's, or one around the face's previous landmarks)
// 1.75 rectangle widths across, bilinear, of the network input's size; the
// points the network predicts in crop pixels are mapped back into the
// image through the same transform.
//
// The network has either one output, the point coordinates (x, y of point
// 0, then of point 1, ...), or two outputs named "landmark_predict"
// (coordinates) and "landmark_score" (two confidences per point, whose mean
// is the point's score); an output without one of these names falls back
// to output 0. Each face of a batch reads its own item of every output:
// item i starts at i times the values per item of that output.
//
// Quantised two-record model (see cnn_runner.hpp). A runner without a
// network returns with every output untouched. An image that is not
// non-empty 8-bit three-channel, a rectangle that is not finite with a
// positive width (in a batch: that face only), previous landmarks with
// fewer than 13 points, a network with neither one nor two outputs, or outputs with too
// few values for the points they announce leave the landmarks and point
// scores as they were (one ERROR line where something was refused); the
// single-face form then reports a face score of 0.
#ifndef VYZEL_CAFFE_FACE_FACE_ALIGN_CASCADED_CNN_HPP_
#define VYZEL_CAFFE_FACE_FACE_ALIGN_CASCADED_CNN_HPP_

#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "caffe/net.hpp"
#include "mcv.hpp"

class FaceAlignCascadedCNN : public vyzel::runner::CnnRunner {
 public:
  // Loads the model file through init (a missing file writes
  // "can not open file: <path>" and leaves the runner without a network).
  explicit FaceAlignCascadedCNN(const std::string& path);
  // Loads a deciphered model of `length` bytes at `data`.
  FaceAlignCascadedCNN(const char* data, long length);
  FaceAlignCascadedCNN(const FaceAlignCascadedCNN&) = default;
  FaceAlignCascadedCNN& operator=(const FaceAlignCascadedCNN&) = default;

  void init(const std::string& path);

  // One face. With `pts` empty the crop comes from `rect`; otherwise from
  // the rectangle around the previous landmarks in `pts` (axis through
  // points 0 and 12), and `rect` is not used. Writes the new landmarks,
  // their point scores and the landmark-shape score of the new landmarks.
  void detect(const mcv::Mat& img, const mcv::RotatedRect& rect,
              std::vector<mcv::Point_<float>>& pts, std::vector<float>& scores,
              float& faceScore);

  // Several faces in one batched pass: face i starts from rects[i], or from
  // ptsList[i] when that holds previous landmarks (entries missing at the
  // end of ptsList count as empty). ptsList and scoresList are brought to
  // one entry per rectangle, faceScores too (entries it gains are 0; no
  // shape score is computed here).
  void detect(const mcv::Mat& img, const std::vector<mcv::RotatedRect>& rects,
              std::vector<std::vector<mcv::Point_<float>>>& ptsList,
              std::vector<std::vector<float>>& scoresList, std::vector<float>& faceScores);

  // The crop's enlarge factor: the crop spans this many rectangle widths.
  static constexpr float kEnlarge = 1.75f;
};

// The rectangle a face is re-aligned from: the rectangle around previous
// landmarks whose width runs from point 0 to point 12. False (rect
// unchanged) for fewer than 13 points.
bool previousLandmarkRect(const std::vector<mcv::Point_<float>>& pts, mcv::RotatedRect& rect);

// Runs the network on one crop; `pts` in crop pixels. True when it wrote
// the points (and scores); false leaves both as they were.
bool align(caffe::Net<float>& net, const mcv::Mat& crop, std::vector<mcv::Point_<float>>& pts,
           std::vector<float>& scores);

// One face from one rectangle with enlarge factor k; points in image
// pixels. True when it wrote the points.
bool landmark_detect(caffe::Net<float>& net, const mcv::Mat& img, const mcv::RotatedRect& rect,
                     float k, std::vector<mcv::Point_<float>>& pts, std::vector<float>& scores);

// Every rectangle in one batch, face i in batch item i. True when it wrote
// the lists (brought to one entry per rectangle).
bool landmark_detect(caffe::Net<float>& net, const mcv::Mat& img,
                     const std::vector<mcv::RotatedRect>& rects, float k,
                     std::vector<std::vector<mcv::Point_<float>>>& ptsList,
                     std::vector<std::vector<float>>& scoresList);

#endif  // VYZEL_CAFFE_FACE_FACE_ALIGN_CASCADED_CNN_HPP_
