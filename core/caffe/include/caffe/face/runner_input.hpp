// What the face model runners share between loading their network and
// reading its outputs: the face-axis rectangle of a landmark set, the upright
// face crop, the input fillers, and the checks of input and output blobs
// that come before any read or write of a blob.
//
// Every function here refuses what it cannot do safely (an image that is
// not 8-bit, a blob of another shape, a batch item outside the blob, too few
// landmarks) with one engine "ERROR" line and writes nothing.
#ifndef VYZEL_CAFFE_FACE_RUNNER_INPUT_HPP_
#define VYZEL_CAFFE_FACE_RUNNER_INPUT_HPP_

#include <string>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/net.hpp"
#include "mcv.hpp"
#include "shape_vec.hpp"

// ---------------------------------------------------------------------------
// Input fillers. An 8-bit image goes into a float buffer plane by plane: all
// rows x cols values of channel 0 (row-major), then channel 1, and so on, in
// the image's own channel order (B, G, R for a BGR image). Normalised, each
// value v becomes v / 256 - 0.5 (0 -> -0.5, 255 -> 0.49609375), which is
// (v - 128) / 256 exactly.

// Writes rows x cols x channels values at dst, normalised when `normalize`
// is set, else the plain values. False (nothing written) for an empty
// image, one that is not 8-bit, or a null dst.
template <typename Dtype>
bool setImg(Dtype* dst, const mcv::Mat& img, bool normalize);

// Reshapes the network's first input blob to 1 x channels x rows x cols of
// the image and fills it normalised. False (blob untouched) when the net
// has no input, the image cannot be filled, or the blob refuses the shape.
template <typename Dtype>
bool setImg(caffe::Net<Dtype>& net, const mcv::Mat& img);

// Fills batch item `item` of a blob that already has the image's channels,
// rows and columns, normalised, starting at element item x rows x cols x
// channels; the blob is not reshaped. An item outside 0 .. num - 1
// (negative too), or a blob of another shape, writes nothing: an index not
// below num gives the line "(blob.num()) > (item_id)the item_id must
// smaller than blob's num!".
template <typename Dtype>
bool setImg(caffe::Blob<Dtype>& blob, const mcv::Mat& img, int item);

// ---------------------------------------------------------------------------
// The face-axis rectangle of a 72-point landmark set: its height runs along
// the axis from the chin (point 6) to the nose (the midpoint of points 47
// and 56), its width across it, so an upright face has an angle near 0.
// Points within FLT_EPSILON of (-1, -1), the mark of a missing point, are
// skipped; width and height are truncated to whole numbers. Returns 0.
// Fewer than 57 points (points 6, 47 and 56 are read), or no point that is
// not marked missing, leave rect unchanged and return -1.
int getRotRect(const std::vector<mcv::Point_<float>>& pts, mcv::RotatedRect& rect);

// ---------------------------------------------------------------------------
// The face crop. Crop pixel p shows the image point
//   M(p) = centre + s R(a) (p - q),
// with the rectangle's centre and angle a (degrees, R(a) the rotation in
// image axes, y down), q the crop's centre and s = k x rect.width / W image
// pixels per crop pixel for a crop W pixels wide and the runner's enlarge
// factor k. The crop's x axis runs along the rectangle's width edge, so the
// face comes out upright, k rectangle widths across the crop.
namespace crop_factor {
constexpr float kLandmark = 1.75f;        // the cascaded landmark aligner
constexpr float kFaceScore = 1.2f;        // face score, whole-face network
constexpr float kFaceScorePatch = 1.5f;   // face score, patch network (128 x 128 crop)
constexpr float kBlur = 1.2f;             // blur network
constexpr float kOcclusion = 1.5f;        // occlusion network (192 x 192 crop)
}  // namespace crop_factor

// The crop's centre q with integer halving: (W / 2, H / 2).
mcv::Point2f cropCentre(int width, int height);

// The transform M of a W-pixel-wide crop centred at q (M maps crop pixels
// into the image, invM image points into the crop).
SimilarityTrans faceCropTransform(const mcv::RotatedRect& rect, float k, int width,
                                  const mcv::Point2f& q);
inline SimilarityTrans faceCropTransform(const mcv::RotatedRect& rect, float k, int width,
                                         int height) {
  return faceCropTransform(rect, k, width, cropCentre(width, height));
}

// Interpolations of the crop warp.
constexpr int kCropNearest = 0;
constexpr int kCropBilinear = 1;

// Warps the image into a crop of `size` and `type` through `transform`:
// every crop pixel p takes the image value at M p, 0 outside the image.
// `crop` is (re)created with that size and type. False (crop emptied) for
// an empty image, a type other than the image's, or an empty size.
bool cutFaceCrop(const mcv::Mat& img, const SimilarityTrans& transform, mcv::Size size,
                 int type, int interpolation, mcv::Mat& crop);

// Landmarks between image and crop: intoCrop applies invM, intoImage M.
std::vector<mcv::Point2f> pointsIntoCrop(const SimilarityTrans& transform,
                                         const std::vector<mcv::Point2f>& pts);
std::vector<mcv::Point2f> pointsIntoImage(const SimilarityTrans& transform,
                                          const std::vector<mcv::Point2f>& pts);

// ---------------------------------------------------------------------------
// Blob checks. `who` names the runner in the lines ("FaceScore").
namespace vyzel {
namespace runner {

// The four legacy dimensions of a blob.
struct BlobDims {
  int num = 0;
  int channels = 0;
  int height = 0;
  int width = 0;
  long long count() const {
    return static_cast<long long>(num) * channels * height * width;
  }
};

// The dimensions of the network's first input blob. False (with a line)
// when the net has no input blob, or it has more than four axes or a
// height or width below 1, so that no crop can be cut for it.
bool inputDims(const caffe::Net<float>& net, BlobDims* dims, const char* who);

// Reshapes the first input blob to n x c x h x w. False (with a line) when
// the net has no input or the blob refuses the shape.
bool reshapeInput(caffe::Net<float>& net, int n, int c, int h, int w, const char* who);

// Runs the network forward. False (with a line) when the pass did not run
// every layer, so its outputs must not be read.
bool runForward(caffe::Net<float>& net, const char* who);

// Output blob `index`, when the net has it and it holds at least
// `min_count` values; null (with a line) otherwise.
const caffe::Blob<float>* checkedOutput(const caffe::Net<float>& net, int index,
                                        long long min_count, const char* who);

// The index among the net's outputs of the output whose blob is named
// `name`, or -1 when none is.
int outputIndexByName(const caffe::Net<float>& net, const std::string& name);

}  // namespace runner
}  // namespace vyzel

#endif  // VYZEL_CAFFE_FACE_RUNNER_INPUT_HPP_
