// The face geometry on arbitrary numbers: matrices, image sizes, channel
// counts, modes and landmark coordinates (huge, infinite and NaN values
// included) come from the input. Nothing may read or write outside a
// buffer, and the results that must stay finite do.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "descriptor.hpp"
#include "face_score.hpp"
#include "head_pose.hpp"
#include "landmark_utils.hpp"
#include "shape_vec.hpp"

namespace {

// Reads past the end give zeros, so an input of any length, even an empty one, can drive the whole
// target.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The four bytes are taken as raw float bits, so NaN and infinity can appear. With fewer than
  // four left it returns 0 and consumes nothing: the remaining bytes still go to later byte()
  // calls.
  float number() {
    float v = 0;
    if (at_ + sizeof v <= size_) {
      std::memcpy(&v, data_ + at_, sizeof v);
      at_ += sizeof v;
    }
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // Either side can be 0, so empty images are tried too.
  const int rows = in.byte() % 48;
  const int cols = in.byte() % 48;
  const int channels = 1 + in.byte() % 4;
  const int mode = in.byte() % 3;
  const int points = in.byte() % 80;

  cv::Mat image(rows, cols, CV_8UC(channels));
  for (size_t k = 0; k < image.total() * image.elemSize(); ++k) image.data[k] = in.byte();
  cv::Mat_<float> a(2, 3);
  for (int k = 0; k < 6; ++k) a(k / 3, k % 3) = in.number();
  std::vector<cv::Point2f> pts;
  for (int k = 0; k < points; ++k) pts.emplace_back(in.number(), in.number());
  ShapeVec shape;
  shape.fromPointList(pts);
  // Same row count as shape, but with fixed finite values from 0 to 30: row 1 gives 37 % 11 = 4,
  // so 12. Only shape carries the input's wild numbers.
  ShapeVec ref = ShapeVec(static_cast<int>(pts.size()) * 2, 1, 1.0f);
  for (int k = 0; k < ref.rows; ++k) ref(k, 0) = static_cast<float>((k * 37) % 11) * 3.0f;

  cv::Mat warped;
  // An odd byte hands mAffineWarp a destination that already has memory, of a different width than
  // the image; an even one hands it an empty destination.
  if (in.byte() & 1) warped = cv::Mat(rows / 2 + 1, cols + 3, image.type(), cv::Scalar::all(1));
  mAffineWarp(a, image, warped, mode);

  cv::Mat flipped;
  std::vector<cv::Point2f> mirrored;
  HFlipsample(image, pts, flipped, mirrored);

  const cv::Mat_<float> w = getWarpingMap(shape, ref);
  ShapeVec mapped;
  Affine_Shape(w, shape, mapped);
  // Moderate coordinates must give finite transforms, degenerate or not.
  const bool moderate = shape.empty() || cv::checkRange(shape, true, nullptr, -1e6, 1e6);
  if (moderate && !cv::checkRange(w)) __builtin_trap();

  SimilarityTrans t;
  t.setTransMatrix(shape, ref);
  if (moderate && (!cv::checkRange(t.M) || !cv::checkRange(t.invM))) __builtin_trap();
  t.transShape(shape, mapped, 1);
  cv::RotatedRect rect;
  // The indices range over 0 to 79 whatever the point count, so they may name points the shape
  // lacks.
  shape.getRotRect({in.byte() % 80, in.byte() % 80}, rect);

  HeadPose pose;
  if (EstimateHeadPose(shape, pose)) {
    if (!std::isfinite(pose.pitch) || !std::isfinite(pose.yaw) || !std::isfinite(pose.roll)) {
      __builtin_trap();
    }
  }

  cv::Mat grey;
  // An empty image leaves grey empty, and the descriptor calls below still get it.
  if (!image.empty()) cv::extractChannel(image, grey, 0);
  const cv::Mat mask(1, static_cast<int>(pts.size()), CV_16U, cv::Scalar(1));
  cv::Mat out;
  descriptor::desc.Compute(grey, shape, ref, mask, out);
  SIFT_Desc desc;
  cv::Mat mag, ori;
  if (desc.initImg(grey, mag, ori)) desc.SIFT_descriptor(mag, ori, shape, ref, out);

  if (channels == 3) {
    const float score = FaceScoreModel::scoring(image, pts);
    // Written as a negated range test because comparisons with NaN are false, so a NaN score traps
    // too.
    if (!(score >= 0.0f && score <= 1.0f)) __builtin_trap();
  }
  return 0;
}
