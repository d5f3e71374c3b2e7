/*
 * Checks and prepares visible, near-infrared and depth images, then returns the first score a
 * FaceLiveness gives for them. For each kind, a form without lengths works them out and calls the
 * form with lengths, which tests classifier, image type, buffer and landmarks in that order.
 * Visible images lose a fourth channel, near-infrared ones pass unchanged, and depth ones are
 * rotated, cropped and mapped to 8 bits together with their landmarks. The result is 0 on success;
 * on a negative result the score is left as it was.
 */
#include "live.hpp"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>

#include <opencv2/imgproc.hpp>

#include "caffe/common.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace {

constexpr const char* kWho = "LivenessHelp";

// The bytes rows x cols pixels of `type` take, or 0 for a size that is
// not positive or that the core cannot index safely.
size_t ImageBytes(int rows, int cols, int type) {
  size_t bytes = 0;
  // The signs are tested before the casts, because a negative int would become a huge size_t. A
  // 480 x 640 image of three 8-bit channels gives 921600 bytes.
  if (rows <= 0 || cols <= 0 ||
      !vyzel::pixels::CheckedProduct(static_cast<size_t>(rows), static_cast<size_t>(cols),
                                     static_cast<size_t>(CV_ELEM_SIZE(type)), &bytes)) {
    return 0;
  }
  return bytes;
}

// The ints n points take, 0 for a negative count.
size_t LandmarkValues(int n) { return n > 0 ? 2 * static_cast<size_t>(n) : 0; }

// A longer buffer is accepted and its tail ignored. Rows must be packed, because no row stride is
// passed on.
bool Wrappable(const unsigned char* data, size_t length, int rows, int cols, int type,
               const char* what) {
  const size_t bytes = ImageBytes(rows, cols, type);
  if (data == nullptr || bytes == 0 || length < bytes) {
    LOG(ERROR) << kWho << ": no " << what << " image of " << rows << " x " << cols << " in "
               << (data == nullptr ? "a null buffer" : std::to_string(length) + " bytes");
    return false;
  }
  return true;
}

// Any count is taken: the crops have rules for 2, 9, 72 and 76 points and
// fall back to the image centre and width for the others.
bool PlaceableLandmarks(const int* landmarks, size_t values, int n) {
  // Zero points with a non-null list pass; 72 points need 144 values. This must come before
  // FloatLandmarks, which reads 2 x n ints without a test of its own.
  if (landmarks == nullptr || n < 0 || values < LandmarkValues(n)) {
    LOG(ERROR) << kWho << ": " << n << " landmarks" << (landmarks == nullptr ? " (null list)" : "")
               << " in " << values << " values cannot place a face";
    return false;
  }
  return true;
}

// The classifier's first value on the image as it stands. -1 when it gives
// no value at all: a classifier without a network, or one that refused the
// crop, appends nothing.
int FirstScore(FaceLiveness& classifier, const unsigned char* data, int rows, int cols, int type,
               const std::vector<float>& landmarks, float& score) {
  // Starts empty because predict appends; only then does an empty list afterwards mean that
  // nothing was scored.
  std::vector<float> scores;
  classifier.predict(data, rows, cols, type, landmarks, scores);
  if (scores.empty()) {
    LOG(ERROR) << kWho << ": the liveness network gave no score";
    return -1;
  }
  score = scores[0];
  return 0;
}

std::vector<float> FloatLandmarks(const int* landmarks, int n) {
  return std::vector<float>(landmarks, landmarks + LandmarkValues(n));
}

}  // namespace

// The length handed on comes from the same formula as the later check, so here that check can
// catch a null buffer or a bad size, but not a buffer that is too short. The near-infrared and
// depth forms work alike.
int LivenessHelp::liveness_detection_vis(FaceLiveness* classifier, const unsigned char* data,
                                         int rows, int cols, int imgType, const int* landmarks,
                                         int n, float& score) {
  return liveness_detection_vis(classifier, data, ImageBytes(rows, cols, imgType), rows, cols,
                                imgType, landmarks, LandmarkValues(n), n, score);
}

int LivenessHelp::liveness_detection_ir(FaceLiveness* classifier, const unsigned char* data,
                                        int rows, int cols, int imgType, const int* landmarks,
                                        int n, float& score) {
  return liveness_detection_ir(classifier, data, ImageBytes(rows, cols, imgType), rows, cols,
                               imgType, landmarks, LandmarkValues(n), n, score);
}

int LivenessHelp::liveness_detection_depth(FaceLiveness* classifier, const unsigned char* data,
                                           int rows, int cols, int imgType, const int* landmarks,
                                           int n, float& score) {
  return liveness_detection_depth(classifier, data, ImageBytes(rows, cols, imgType), rows, cols,
                                  imgType, landmarks, LandmarkValues(n), n, score);
}

// Returns -1 for a missing classifier, a wrong type, an unusable buffer or no score, and -3 for
// bad landmarks. The other two kinds report type and buffer problems as -2.
int LivenessHelp::liveness_detection_vis(FaceLiveness* classifier, const unsigned char* data,
                                         size_t dataLength, int rows, int cols, int imgType,
                                         const int* landmarks, size_t landmarkValues, int n,
                                         float& score) {
  if (classifier == nullptr) {
    VZ_DATA_LOG("caffe_vis_model has not been initialized\n");
    return -1;
  }
  if (imgType != kLiveImage8UC3 && imgType != kLiveImage8UC4) {
    VZ_DATA_LOG("imgType is not 8UC3 or 8UC4\n");
    return -1;
  }
  if (!Wrappable(data, dataLength, rows, cols, imgType, "visible-light")) return -1;
  if (!PlaceableLandmarks(landmarks, landmarkValues, n)) return -3;
  const mcv::Mat image(rows, cols, imgType, const_cast<unsigned char*>(data));
  // Holds either a new three-channel image or a second header on the caller's pixels. It must
  // outlive the FirstScore call, which receives just its data pointer.
  mcv::Mat bgr;
  if (imgType == kLiveImage8UC4) {
    mcv::cvtColor(image, bgr, mcv::COLOR_BGRA2BGR);
  } else {
    bgr = image;
  }
  return FirstScore(*classifier, bgr.data, rows, cols, kLiveImage8UC3, FloatLandmarks(landmarks, n),
                    score);
}

int LivenessHelp::liveness_detection_ir(FaceLiveness* classifier, const unsigned char* data,
                                        size_t dataLength, int rows, int cols, int imgType,
                                        const int* landmarks, size_t landmarkValues, int n,
                                        float& score) {
  if (classifier == nullptr) {
    VZ_DATA_LOG("caffe_nir_model has not been initialized\n");
    return -1;
  }
  // Nothing is converted here: a colour image is refused, whereas LIVENESS3's matrix form turns it
  // grey first.
  if (imgType != kLiveImage8UC1) {
    VZ_DATA_LOG("img type is not CV_8UC1\n");
    return -2;
  }
  if (!Wrappable(data, dataLength, rows, cols, imgType, "near-infrared")) return -2;
  if (!PlaceableLandmarks(landmarks, landmarkValues, n)) return -3;
  return FirstScore(*classifier, data, rows, cols, kLiveImage8UC1, FloatLandmarks(landmarks, n),
                    score);
}

int LivenessHelp::liveness_detection_depth(FaceLiveness* classifier, const unsigned char* data,
                                           size_t dataLength, int rows, int cols, int imgType,
                                           const int* landmarks, size_t landmarkValues, int n,
                                           float& score) {
  AutoTimerPrint timer("--perf--", "liveness_detection_depth", "", __LINE__);
  if (classifier == nullptr) {
    VZ_DATA_LOG("caffe_depth_model has not been initialized\n");
    return -1;
  }
  if (imgType != kLiveImage16UC1) {
    VZ_DATA_LOG("depth src format is not 16UC1 = 2\n");
    return -2;
  }
  if (!Wrappable(data, dataLength, rows, cols, imgType, "depth")) return -2;
  if (!PlaceableLandmarks(landmarks, landmarkValues, n)) return -3;
  // The crop is a new image: the caller's pixels are only read.
  mcv::Mat image(rows, cols, imgType, const_cast<unsigned char*>(data));
  // Must start empty, since landmarklist2ptsVec appends.
  std::vector<mcv::Point_<float>> points;
  landmarklist2ptsVec(landmarks, LandmarkValues(n), points);
  // Replaces `image` with a square crop and moves the points into its coordinates. It has to run
  // before the normalising step, which samples the depth under the moved points.
  rotate_img_with_shape(image, points, kDepthCropRatio);
  mcv::Mat out;
  const int bad = normaliize_depth_img(image, out, points);
  // A refused image (-1) and too many points without depth both end as -3. Exactly
  // kMaxBadDepthLandmarks bad points are still accepted.
  if (bad < 0 || bad > kMaxBadDepthLandmarks) return -3;
  std::vector<float> rotated;
  rotated.reserve(LandmarkValues(n));
  for (const mcv::Point_<float>& p : points) {
    rotated.push_back(p.x);
    rotated.push_back(p.y);
  }
  // The classifier makes a second crop of its own around these landmarks, so they must be in the
  // coordinates of `out`, not of the original image.
  return FirstScore(*classifier, out.data, out.rows, out.cols, kLiveImage8UC1, rotated, score);
}

// Reads x, y pairs. A null list adds nothing and an odd last value is dropped. Writing i + 1 <
// count avoids count - 1, which would wrap around for a count of 0.
void LivenessHelp::landmarklist2ptsVec(const int* values, unsigned long count,
                                       std::vector<mcv::Point_<float>>& points) {
  if (values == nullptr) return;
  for (unsigned long i = 0; i + 1 < count; i += 2) {
    points.emplace_back(static_cast<float>(values[i]), static_cast<float>(values[i + 1]));
  }
}

void LivenessHelp::getPointSetCenterScale_inline2(const mcv::Mat_<float>& shape,
                                                  mcv::Point_<float>& centre, float& scale) {
  // Centre and scale keep the caller's values in this case, so they need sensible ones beforehand.
  if (shape.empty()) {
    std::cerr << "the imput shape is empty!" << std::endl;
    return;
  }
  std::vector<mcv::Point_<float>> points;
  const size_t values = shape.total();
  points.reserve(values / 2);
  for (size_t i = 0; i + 1 < values; i += 2) {
    points.emplace_back(shape(static_cast<int>(i)), shape(static_cast<int>(i + 1)));
  }
  face_liveness::getPointSetCenterScale_inline(points, centre, scale);
}

// Follows the rules of getPointSetCenterScaleOri_inline except that two points have no rule here:
// they take the last branch and leave all three outputs unchanged.
void LivenessHelp::getPointSetCenterScaleOri_inline2(const std::vector<mcv::Point_<float>>& points,
                                                     mcv::Point_<float>& centre, float& scale,
                                                     float& angle) {
  const size_t n = points.size();
  if (n == 9) {
    angle = std::atan2(points[4].y - points[0].y, points[4].x - points[0].x);
  } else if (n == 72 || n == 76) {
    const float mx = (points[47].x + points[56].x) / 2.f;
    const float my = (points[47].y + points[56].y) / 2.f;
    // The quarter turn makes an upright face 0: if point 6 lies straight below the middle of
    // points 47 and 56, atan2 gives -pi/2.
    angle = std::atan2(my - points[6].y, mx - points[6].x) + static_cast<float>(CV_PI / 2);
  } else {
    std::cerr << "pts size:" << n << std::endl;
    std::cerr << "the method getPointSetCenterScaleOri not implemented for pts num not equal to 72"
              << std::endl;
    return;
  }
  // Packs the points as one row x0, y0, x1, y1 and so on, 144 values for 72 points, the layout
  // getPointSetCenterScale_inline2 unpacks.
  mcv::Mat_<float> shape(1, static_cast<int>(2 * n));
  for (size_t i = 0; i < n; ++i) {
    shape(static_cast<int>(2 * i)) = points[i].x;
    shape(static_cast<int>(2 * i + 1)) = points[i].y;
  }
  getPointSetCenterScale_inline2(shape, centre, scale);
}

void LivenessHelp::rotate_img_with_shape(mcv::Mat& image, std::vector<mcv::Point_<float>>& points,
                                         float ratio) {
  // These defaults stay in force for landmark counts without a rule, so the crop is then taken
  // around the image centre without rotation.
  mcv::Point_<float> centre(static_cast<float>(image.cols / 2), static_cast<float>(image.rows / 2));
  float scale = static_cast<float>(image.cols);
  float angle = 0.f;
  const std::vector<mcv::Point_<float>> copy = points;
  getPointSetCenterScaleOri_inline2(copy, centre, scale, angle);

  // M: crop pixels to image pixels, the crop centre onto the face centre.
  constexpr float kHalf = kDepthCropSide / 2.f;
  // Image pixels per crop pixel: when scale x ratio is twice the crop side, s is 2 and the crop
  // shows the face at half size.
  const float s = scale * ratio / static_cast<float>(kDepthCropSide);
  const float a = s * std::cos(angle), d = a;
  const float b = -s * std::sin(angle), c = s * std::sin(angle);
  // Chosen so that M sends (kHalf, kHalf) to the face centre: a x kHalf + b x kHalf + tx equals
  // centre.x, and likewise for y.
  const float tx = centre.x - kHalf * (a + b);
  const float ty = centre.y - kHalf * (c + d);
  // Its inverse, image to crop; a singular M (a face of no width) gives the
  // zero map.
  const float det = a * d - b * c;
  const float k = det != 0.f ? 1.f / det : 0.f;
  mcv::Mat_<float> inverse(2, 3);
  // For s = 2, no rotation and a centre at x = 300, tx is 300 - 2 x kHalf, the x factor is 0.5 and
  // the offset is kHalf - 150. The centre then lands on 150 + kHalf - 150 = kHalf, the middle of
  // the crop.
  inverse(0, 0) = k * d;
  inverse(0, 1) = -k * b;
  inverse(0, 2) = k * b * ty - k * d * tx;
  inverse(1, 0) = -k * c;
  inverse(1, 1) = k * a;
  inverse(1, 2) = k * c * tx - k * a * ty;

  mcv::Mat crop;
  if (!image.empty()) {
    // Without the inverse-map flag, warpAffine expects the map from source to target, which is why
    // the image-to-crop matrix is passed. Areas beyond the image become 0, which
    // normaliize_depth_img counts as no depth.
    mcv::warpAffine(image, crop, inverse, mcv::Size(kDepthCropSide, kDepthCropSide),
                    mcv::INTER_LINEAR, mcv::BORDER_CONSTANT, mcv::Scalar::all(0));
  } else {
    crop = mcv::Mat::zeros(kDepthCropSide, kDepthCropSide, image.type());
  }
  for (mcv::Point_<float>& p : points) {
    // Both coordinates are copied first, because p.x is overwritten before p.y is computed from
    // the old x. Using the image's own matrix keeps each point on its pixel.
    const float x = p.x, y = p.y;
    p.x = inverse(0, 0) * x + inverse(0, 1) * y + inverse(0, 2);
    p.y = inverse(1, 0) * x + inverse(1, 1) * y + inverse(1, 2);
  }
  // Rebinds the header only; the pixels it pointed to before are left untouched.
  image = crop;
}

// Returns how many inner points have no depth reading, or -1 for an image of the wrong kind. The
// caller decides how many are too many.
int LivenessHelp::normaliize_depth_img(const mcv::Mat& depth, mcv::Mat& out,
                                       const std::vector<mcv::Point_<float>>& points) {
  if (depth.empty() || depth.dims != 2 || depth.type() != CV_16UC1) {
    LOG(ERROR) << kWho << ": a depth image must be 16-bit with one channel";
    out.release();
    return -1;
  }
  // A separate output: the caller may pass the depth image's own header.
  mcv::Mat result(depth.rows, depth.cols, CV_8UC1);
  const float rows = static_cast<float>(depth.rows), cols = static_cast<float>(depth.cols);
  double sum = 0.0;
  int usable = 0, bad = 0;
  constexpr size_t kFirstInnerPoint = 13;  // after the face contour
  // With 13 points or fewer nothing is sampled and the bad count stays 0, so lists of 2 or 9
  // points cannot be refused for missing depth.
  if (points.size() > kFirstInnerPoint) {
    for (size_t i = kFirstInnerPoint; i < points.size(); ++i) {
      const float x = points[i].x, y = points[i].y;
      // Written as "inside" so that a point that is not a number is outside.
      const bool inside = y >= 0.f && y < rows && x >= 0.f && x < cols;
      // The cast to int happens only for inside points, as converting NaN or a far value would be
      // undefined. A pixel of 0 counts as bad, the same as a point outside the crop.
      const uint16_t g = inside ? depth.at<uint16_t>(static_cast<int>(y), static_cast<int>(x)) : 0;
      if (g == 0) {
        ++bad;
      } else {
        sum += g;
        ++usable;
      }
    }
  }
  // The mean depth under the usable points: readings of 800 and 1000 give about 900. The small
  // terms avoid 0 / 0; with no usable point c becomes 1.
  const double c = (sum + 1e-8) / (usable + 1e-8);
  const int d = static_cast<int>(c - 127);
  // The width of the window around c, close to 254 and so never 0 as a divisor below.
  const int f = static_cast<int>(c + 127) - d;
  for (int r = 0; r < depth.rows; ++r) {
    const uint16_t* in = depth.ptr<uint16_t>(r);
    unsigned char* o = result.ptr<unsigned char>(r);
    for (int col = 0; col < depth.cols; ++col) {
      const double g = in[col];
      // Blanks whatever lies more than 127 depth units from the face's mean. With c near 900, a
      // background pixel at 1100 becomes 0.
      if (std::fabs(g - c) > 127) {
        o[col] = 0;
      } else {
        const int v = static_cast<int>(g * 255 / f - d);
        o[col] = static_cast<unsigned char>(static_cast<unsigned>(v) & 0xFFu);
      }
    }
  }
  out = result;
  return bad;
}
