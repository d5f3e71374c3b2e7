// The dense-box face search over an image pyramid.
//
// A dense-box network is fully convolutional: for every cell of a 4-pixel
// grid over its input it predicts a face score and the offsets of two
// opposite corners of a square face box. The image is searched at a few
// scales a factor 4 apart, so that the faces wanted come out near the
// 24-pixel template; each level sits in a black border of 24 pixels on a
// canvas whose sides are multiples of 8. The smallest level (largest faces)
// is searched first, and a search for at most n faces stops as soon as n
// boxes are in hand. The boxes of all levels are merged by the rotated-box
// suppression of bbox_util.hpp.
//
// PyramidDenseBox is the parameter record of one search: FaceDetectCNN
// fills a fresh one for every call. Its fields, in their order, are part of
// the record; the defaults are the detector's own.
#ifndef CAFFE_UTIL_PYRAMID_DENSE_BOX_HPP_
#define CAFFE_UTIL_PYRAMID_DENSE_BOX_HPP_

#include <vector>

#include "caffe/net.hpp"
#include "caffe/util/bbox_util.hpp"
#include "mcv.hpp"

namespace caffe {

class PyramidDenseBox {
 public:
  int maxFaceNum = 0;               // stop once this many boxes are in hand; <= 0 no limit
  int template_size = 24;           // face side the pyramid scales faces to
  int minFaceSide = 0;              // input pixels
  int maxFaceSide = -1;             // input pixels; negative = no limit
  int minPyramidShortSide = 24;     // smallest level's short side
  int maxPyramidLongSide = 4096;    // largest level's long side
  float minScaleFaceToImg = 0.02f;  // smallest face over the image's long side
  float maxScaleFaceToImg = 0.8f;   // largest face over the image's short side
  float scaleStep = 4.0f;           // divisor between consecutive levels
  float cellStride = 4.0f;          // level pixels per output cell
  float anchorOffset = 2.0f;        // a cell's centre from its corner
  float channelMean[3] = {94.7109f, 99.1183f, 95.7652f};  // R, G, B (image channels 2, 1, 0)
  float mvnPower = 1.0f;            // must be 1
  float inputScale = 0.01f;
  float inputShift = 0.0f;
  int padX = 24;                    // black border left and right of a level
  int padY = 24;                    // above and below
  int sizeAlign = 8;                // canvas sides round up to a multiple of this
  int anchorKinds = 1;              // box lists kept apart before suppression
  int valuesPerAnchor = 5;          // score and four corner offsets per box
  float scoreThreshold = 0.5f;      // cells below give no box
  float nmsThreshold = 0.5f;
  float nmsMaxCount = 100.0f;       // most boxes a suppression keeps

  // The whole search. False, with `boxes` untouched, when the image is
  // smaller than minFaceSide either way, holds no pixels or is not 8-bit
  // three-channel, or no pyramid can be built; else `boxes` receives the
  // merged boxes in image coordinates, highest score first.
  bool predictPyramidDenseBox(Net<float>& net, mcv::Mat& img, std::vector<RotateBBox<float>>& boxes);

  // The levels, largest first (level i has scale maxScale / scaleStep^i),
  // resized bilinearly. False when setDetSize refuses.
  bool constructPyramidImgs(mcv::Mat& img, std::vector<mcv::Mat>& levels);

  // The range of scales for a width x height image. Returns 1; 0, with the
  // outputs untouched, when width or height is not positive or (after an
  // ERROR line) template_size is not positive or minScaleFaceToImg is not in
  // (0, maxScaleFaceToImg].
  int setDetSize(int width, int height, int template_size, int minFace, int maxFace,
                 int minPyramidShortSide, int maxPyramidLongSide, float minScaleFaceToImg,
                 float maxScaleFaceToImg, float& minScale, float& maxScale);

  // The boxes of one level, in that level's coordinates. False (boxes
  // emptied) when the network cannot take the canvas or its last output is
  // not a score-and-corners map (fewer than valuesPerAnchor channels).
  bool predictDenseBox(Net<float>& net, mcv::Mat& level, std::vector<RotateBBox<float>>& boxes);

  // Fills the network's first input, reshaped to 1 x channels x rows x
  // cols, with (pixel x scale + shift) - scale x mean per channel, plane by
  // plane. False (nothing written) for a canvas that is not 8-bit
  // three-channel, mvnPower other than 1, or an input that refuses the
  // shape.
  template <typename Dtype>
  bool setImgDenseBox(Net<Dtype>& net, mcv::Mat& canvas, mcv::Scalar_<double> mean,
                      float mvnPower, float scale, float shift);

  // The box of output cell (row r, column c) of a level with score and
  // offsets d1..d4: corners 0 and 2 are the predicted diagonal, 1 and 3
  // complete the square (for an upright box 0 is the top left and 1 the
  // top right).
  RotateBBox<float> cellBox(int r, int c, float score, float d1, float d2, float d3,
                            float d4) const;
};

// A result box as a face rectangle: centre the mean of the corners,
// truncated toward zero; width and height the side from corner 0 to corner
// 1; angle that side's direction in whole degrees, halves away from zero.
void RotatedBBox2RotatedRect(RotateBBox<float> box, mcv::RotatedRect& rect);

}  // namespace caffe

#endif  // CAFFE_UTIL_PYRAMID_DENSE_BOX_HPP_
