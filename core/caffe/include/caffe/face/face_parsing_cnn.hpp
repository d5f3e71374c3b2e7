// FaceParsing_caffe: labels every pixel of a face with a face-part class.
//
// The face is cut from a rotated rectangle into the network's input size
// (bilinear), the network scores every output pixel per class, the class of
// highest score wins (getClassMask), and the class-index crop is warped back
// into an image of the input's size with nearest-neighbour interpolation, so
// that every image pixel carries exactly one class and pixels outside the
// crop are 0. refineSegmentation then splits and cleans a seven-class result
// with the landmarks (see below).
//
// The per-pixel class helpers (getFeatureMaps, getClassMask, predict_parsing)
// are shared with the occlusion runner.
//
// Quantised two-record model (see cnn_runner.hpp). A runner without a
// network, or an input it cannot label (an empty or non-BGR image, a
// rectangle without area, a network output that is not one 4-axis score
// blob of 1 to 256 classes), leaves an empty output and a class count of 0.
#ifndef VYZEL_CAFFE_FACE_FACE_PARSING_CNN_HPP_
#define VYZEL_CAFFE_FACE_FACE_PARSING_CNN_HPP_

#include <string>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/face/cnn_runner.hpp"
#include "caffe/net.hpp"
#include "mcv.hpp"

class FaceParsing_caffe : public vyzel::runner::CnnRunner {
 public:
  // Reads both records from the file. A file that cannot be opened leaves
  // the runner without a network and writes nothing.
  explicit FaceParsing_caffe(const std::string& path);
  // Loads a deciphered model of `length` bytes at `data`.
  FaceParsing_caffe(const char* data, long length);
  FaceParsing_caffe(const FaceParsing_caffe&) = default;
  FaceParsing_caffe& operator=(const FaceParsing_caffe&) = default;

  // The class-index image of `img` (8-bit BGR) for the face in `rect`: the
  // crop has the network's input size W x H, its point (W x cx, H x cy)
  // lies on the rectangle's centre, its x axis along the rectangle's width
  // edge, and it spans `scale` rectangle widths. `out` becomes an 8-bit
  // single-channel image of the input's size; `classCount` the number of
  // class masks the network produced. False (out emptied, classCount 0)
  // when nothing could be labelled.
  bool parsing(const mcv::Mat& img, const mcv::RotatedRect& rect, float scale, float cx,
               float cy, mcv::Mat& out, int& classCount);

  // Splits and cleans a seven-class result with the 72 landmarks `pts`
  // (image pixels): each network class keeps only the pixels inside the
  // enlarged box of its landmark group, and the brows and eyes get a label
  // per side:
  //
  //   class 1 nose (47-57)        -> 1
  //   class 2 left brow (22-29)   -> 2, right brow (39-46) -> 3
  //   class 3 left eye (13-21)    -> 4, right eye (30-38)  -> 5
  //   classes 4, 5, 6 mouth (58-71) -> 6, 7, 8
  //
  // Everything else becomes 0; where a left and a right box overlap, the
  // right side wins. Any other class count leaves `labels` unchanged and
  // returns true. False (labels unchanged) for a seven-class result with
  // an empty image or a landmark list that is not the 72-point layout.
  static bool refineSegmentation(mcv::Mat_<unsigned char>& labels,
                                 const std::vector<mcv::Point_<float>>& pts, int classCount);

  // Writes `label` into `labels` at the pixels of the 0/255 `classMask`
  // that lie inside the box of landmarks [first, end), enlarged 1.8 times
  // about its centre and clipped so that it ends before the last column and
  // row. False (nothing written) when the sizes differ or the range is not
  // inside the list.
  static bool refineComponentMask(const mcv::Mat_<unsigned char>& classMask,
                                  mcv::Mat_<unsigned char>& labels,
                                  const std::vector<mcv::Point_<float>>& pts, int first, int end,
                                  unsigned char label);

  // The most classes a class-index image can number (its values are bytes).
  static constexpr int kMaxClasses = 256;
};

// The integer extent of the points: x, y the truncated minimum, width and
// height the truncated spans to the maximum. The maximum starts at 0, so a
// set with every coordinate negative still reaches the origin; points with a
// NaN coordinate are skipped. An empty set gives an empty rectangle.
mcv::Rect getbbox(const std::vector<mcv::Point_<float>>& pts);

// One H x W float map per item and channel of a 4-axis score blob (map k is
// a copy of item k / C, channel k mod C). False (maps emptied) for a blob
// of another number of axes.
bool getFeatureMaps(const caffe::Blob<float>* blob, std::vector<mcv::Mat_<float>>& maps);

// One 0/255 mask per map of getFeatureMaps: at every pixel the channel of
// item 0 with the strictly greatest score, starting from -10000, gets 255;
// so a tie goes to the lower class and scores all at or below -10000 give
// class 0. The masks of later items stay 0. False (masks emptied) for a
// blob that is not 4-axis or has no pixels.
bool getClassMask(const caffe::Blob<float>* blob, std::vector<mcv::Mat_<unsigned char>>& masks);

// Fills the network input from the 8-bit crop, runs the network and turns
// its first output into class masks at the crop's size (nearest-neighbour).
// A network with more than one output has the line "(outBlob.size()) == (1)
// the number of out blob not match! <n>" written and is read from its
// first. False (masks emptied) when the crop cannot be filled, the pass
// does not complete, or the output holds no scores.
bool predict_parsing(caffe::Net<float>& net, const mcv::Mat& crop,
                     std::vector<mcv::Mat_<unsigned char>>& masks);

#endif  // VYZEL_CAFFE_FACE_FACE_PARSING_CNN_HPP_
