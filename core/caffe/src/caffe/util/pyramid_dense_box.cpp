/*
 * Finds faces of many sizes by running one fixed-template network over a pyramid of resized copies
 * of the image. predictPyramidDenseBox drives the work: constructPyramidImgs turns the scale range
 * from setDetSize into levels, then predictDenseBox pads each level onto a canvas, fills the
 * network input through setImgDenseBox, runs the network and decodes its score map with cellBox.
 * Boxes start in level pixels, are stretched back to image pixels and go through a last
 * suppression across levels. All levels share one Net, whose input is reshaped each time, so they
 * run one after another.
 */
#include "caffe/util/pyramid_dense_box.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "caffe/common.hpp"
#include "caffe/face/runner_input.hpp"

namespace caffe {
namespace {

const char kWho[] = "FaceDetectCNN";

// Levels above this side are skipped: no network input can be that large
// (a blob holds at most 2^31 - 1 values), and a scale that large only comes
// from a search whose limits were switched off.
constexpr double kMaxLevelSide = 32767;

}  // namespace

// Writes minScale and maxScale only when it returns 1. With template 40, a 640 x 480 image, faces
// 20 to 400 and ratios 0.01 to 1, the range is 40/400 = 0.1 to 40/20 = 2. A long-side cap of 640
// then lowers the top to 1, and a short-side floor of 96 raises the bottom to 0.2.
int PyramidDenseBox::setDetSize(int width, int height, int template_size, int minFace,
                                int maxFace, int minPyramidShortSide, int maxPyramidLongSide,
                                float minScaleFaceToImg, float maxScaleFaceToImg,
                                float& minScale, float& maxScale) {
  // Callers hand in the face ratio; a ratio outside (0, largest ratio] (NaN
  // included) gives no pyramid rather than a scale range that means
  // nothing.
  if (!ENSURE(template_size > 0, "")) return 0;
  if (!ENSURE(minScaleFaceToImg > 0 && minScaleFaceToImg <= maxScaleFaceToImg, "")) return 0;
  if (width <= 0 || height <= 0) return 0;
  const float shortSide = static_cast<float>(std::min(width, height));
  const float longSide = static_cast<float>(std::max(width, height));
  const float T = static_cast<float>(template_size);

  const float largest = maxScaleFaceToImg * shortSide;
  const float m = (static_cast<float>(maxFace) < largest) ? static_cast<float>(maxFace) : largest;
  float lo = T / m;
  // With no minimum face set, the tiny positive value lets the ratio decide and keeps the divisor
  // above zero.
  const float f = minFace > 0 ? static_cast<float>(minFace) : FLT_MIN;
  float hi = T / std::max(minScaleFaceToImg * longSide, f);
  if (minPyramidShortSide > 0) {
    lo = std::max(lo, static_cast<float>(minPyramidShortSide) / shortSide);
  }
  if (maxPyramidLongSide > 0) {
    hi = std::min(hi, static_cast<float>(maxPyramidLongSide) / longSide);
  }
  // When the limits contradict each other the upper one wins, and the range collapses to a single
  // scale.
  if (hi < lo) lo = hi;
  minScale = lo;
  maxScale = hi;
  return 1;
}

// Levels are stored from largest to smallest, an order predictPyramidDenseBox relies on. A true
// result can still come with no levels.
bool PyramidDenseBox::constructPyramidImgs(mcv::Mat& img, std::vector<mcv::Mat>& levels) {
  float minScale = 0, maxScale = 0;
  if (!setDetSize(img.cols, img.rows, template_size, minFaceSide, maxFaceSide,
                  minPyramidShortSide, maxPyramidLongSide, minScaleFaceToImg, maxScaleFaceToImg,
                  minScale, maxScale)) {
    return false;
  }
  levels.clear();
  // An unbounded largest scale (a vanishing face ratio with the long-side
  // cap switched off) would never shrink to a level.
  for (float s = maxScale; std::isfinite(s) && s >= minScale; s /= scaleStep) {
    const double w = static_cast<double>(img.cols) * s;
    const double h = static_cast<double>(img.rows) * s;
    // Tested before the casts, because converting a double outside the range of int is undefined.
    // An oversized level is skipped and the walk goes on to smaller scales.
    if (w < kMaxLevelSide && h < kMaxLevelSide) {
      const int cols = static_cast<int>(w);
      const int rows = static_cast<int>(h);
      // Smaller scales would be empty too.
      if (cols == 0 || rows == 0) break;
      mcv::Mat level;
      mcv::resize(img, level, mcv::Size(cols, rows), 0, 0, mcv::INTER_LINEAR);
      levels.push_back(level);
    }
    // A step that does not shrink would never end the walk.
    if (!(scaleStep > 1)) break;
  }
  return true;
}

// Spreads interleaved pixels into three consecutive planes, keeping the canvas channel order. The
// reshape must precede taking the data pointer, since it can move the blob's storage.
template <typename Dtype>
bool PyramidDenseBox::setImgDenseBox(Net<Dtype>& net, mcv::Mat& canvas, mcv::Scalar_<double> mean,
                                     float power, float scale, float shift) {
  if (!ENSURE(power == 1.0f, "mvnPower==1.0f")) return false;
  if (!ENSURE_EQ(canvas.type(), CV_8UC3, " the detector canvas must be 8-bit three-channel")) {
    return false;
  }
  if (!vyzel::runner::reshapeInput(net, 1, 3, canvas.rows, canvas.cols, kWho)) return false;
  Dtype* dst = net.input_blobs()[0]->mutable_cpu_data();
  if (dst == nullptr) return false;
  const size_t plane = static_cast<size_t>(canvas.rows) * canvas.cols;
  for (int ch = 0; ch < 3; ++ch) {
    // Scaling the mean as well makes the result (pixel - mean) * scale + shift: pixel 200, mean
    // 100, scale 0.5 and shift 0 give 50.
    const double shifted_mean = scale * mean[ch];
    Dtype* out = dst + ch * plane;
    for (int r = 0; r < canvas.rows; ++r) {
      const unsigned char* row = canvas.ptr<unsigned char>(r);
      for (int c = 0; c < canvas.cols; ++c) {
        const float v = static_cast<float>(row[3 * c + ch]) * scale + shift;
        *out++ = static_cast<Dtype>(v - shifted_mean);
      }
    }
  }
  return true;
}

// Offsets count in strides and are subtracted from the cell's anchor point, with the border
// removed. For c = 10, stride 4, anchorOffset 1.5 and padX 12, cx is 29.5, and d1 = 2 puts x0 at
// 21.5.
RotateBBox<float> PyramidDenseBox::cellBox(int r, int c, float score, float d1, float d2,
                                           float d3, float d4) const {
  const float cx = static_cast<float>(c) * cellStride + anchorOffset - static_cast<float>(padX);
  const float cy = static_cast<float>(r) * cellStride + anchorOffset - static_cast<float>(padY);
  RotateBBox<float> b;
  b.score = score;
  b.x0 = cx - cellStride * d1;
  b.y0 = cy - cellStride * d2;
  b.x2 = cx - cellStride * d3;
  b.y2 = cy - cellStride * d4;
  // The network gives two opposite corners; the other two complete a square. From (0,0) and
  // (10,10) come (10,0) and (0,10).
  b.x1 = (b.x0 + b.x2 + b.y2 - b.y0) / 2;
  b.y1 = (b.x0 - b.x2 + b.y0 + b.y2) / 2;
  b.x3 = (b.x0 + b.x2 - b.y2 + b.y0) / 2;
  b.y3 = (b.x2 - b.x0 + b.y0 + b.y2) / 2;
  return b;
}

// Clears boxes first, so a false return leaves it empty.
bool PyramidDenseBox::predictDenseBox(Net<float>& net, mcv::Mat& level,
                                      std::vector<RotateBBox<float>>& boxes) {
  boxes.clear();
  if (!ENSURE(padX >= 0 && padY >= 0, " the canvas border cannot be negative")) return false;
  const int align = std::max(1, sizeAlign);
  // Rounds up to the alignment: 101 rows with padY 12 and align 16 need 125, so the canvas gets
  // 128. The surplus falls at the bottom and right.
  const int rows = (level.rows + 2 * padY + align - 1) / align * align;
  const int cols = (level.cols + 2 * padX + align - 1) / align * align;
  mcv::Mat canvas(rows, cols, CV_8UC3, mcv::Scalar::all(0));
  // A level of another type stays out: the network then sees black.
  if (level.type() == CV_8UC3 && !level.empty()) {
    level.copyTo(canvas(mcv::Rect(padX, padY, level.cols, level.rows)));
  }
  // channelMean is stored in the reverse of the canvas channel order.
  const mcv::Scalar_<double> mean(channelMean[2], channelMean[1], channelMean[0], 0);
  if (!setImgDenseBox(net, canvas, mean, mvnPower, inputScale, inputShift)) return false;
  if (!vyzel::runner::runForward(net, kWho)) return false;
  const int last = static_cast<int>(net.output_blobs().size()) - 1;
  const Blob<float>* map = vyzel::runner::checkedOutput(net, last, 0, kWho);
  if (map == nullptr) return false;
  const int per = std::max(1, valuesPerAnchor);
  if (map->num_axes() != 4 || map->num() < 1 || map->channels() < per) {
    LOG(ERROR) << kWho << ": the score map " << map->shape_string() << " is not 1 x C x H x W"
               << " with at least " << per << " channels; no boxes";
    return false;
  }
  const int H = map->height(), W = map->width();
  // Each group holds the score plane first, then the four corner offsets; channels left over after
  // the last whole group are ignored.
  const int groups = map->channels() / per;
  const float* data = map->cpu_data();
  if (data == nullptr) return false;

  // Cells lying in the border are dropped below. With padY 12, stride 8 and H = 16 the border is
  // 1.5 cells, so rows 2 to 14 stay.
  const float borderRows = static_cast<float>(padY) / cellStride;
  const float borderCols = static_cast<float>(padX) / cellStride;
  const size_t plane = static_cast<size_t>(H) * W;
  std::vector<RotateBBox<float>> found;
  for (int g = 0; g < groups; ++g) {
    const float* ch = data + static_cast<size_t>(g) * per * plane;
    for (int r = 0; r < H; ++r) {
      for (int c = 0; c < W; ++c) {
        const size_t i = static_cast<size_t>(r) * W + c;
        const float score = ch[i];
        // Written as a negation so that a NaN score is dropped too.
        if (!(score >= scoreThreshold)) continue;
        const float fr = static_cast<float>(r), fc = static_cast<float>(c);
        if (fr < borderRows || fr >= static_cast<float>(H) - borderRows) continue;
        if (fc < borderCols || fc >= static_cast<float>(W) - borderCols) continue;
        found.push_back(cellBox(r, c, score, ch[plane + i], ch[2 * plane + i], ch[3 * plane + i],
                                ch[4 * plane + i]));
      }
    }
  }
  nms(found, boxes, 0.5f, static_cast<int>(nmsMaxCount), false);
  return true;
}

// When it returns false, boxes keeps whatever the caller passed in.
bool PyramidDenseBox::predictPyramidDenseBox(Net<float>& net, mcv::Mat& img,
                                             std::vector<RotateBBox<float>>& boxes) {
  if (img.rows < minFaceSide || img.cols < minFaceSide) return false;
  if (img.empty() ||
      !ENSURE_EQ(img.type(), CV_8UC3, " the detector takes 8-bit three-channel images")) {
    return false;
  }
  std::vector<mcv::Mat> levels;
  if (!constructPyramidImgs(img, levels)) return false;

  std::vector<RotateBBox<float>> collected;
  std::vector<RotateBBox<float>> found;
  // Goes from the smallest level up, so the largest faces are found first.
  for (size_t n = levels.size(); n-- > 0;) {
    const mcv::Mat& level = levels[n];
    // The result can be ignored: a failed level leaves found empty and the other levels still
    // count.
    predictDenseBox(net, levels[n], found);
    // Each axis needs its own factor because level sides were truncated: 101 columns at scale 0.5
    // become 50, so the way back is 2.02.
    const float sx = static_cast<float>(img.cols) / static_cast<float>(level.cols);
    const float sy = static_cast<float>(img.rows) / static_cast<float>(level.rows);
    for (RotateBBox<float>& b : found) {
      b.x0 *= sx, b.x1 *= sx, b.x2 *= sx, b.x3 *= sx;
      b.y0 *= sy, b.y1 *= sy, b.y2 *= sy, b.y3 *= sy;
      collected.push_back(b);
    }
    // Counts boxes before the final suppression, so repeats of one face across levels count
    // towards the limit, and stopping here skips the finer levels.
    if (maxFaceNum > 0 && collected.size() >= static_cast<size_t>(maxFaceNum)) break;
  }
  int keep = static_cast<int>(nmsMaxCount);
  if (maxFaceNum > 0) keep = std::min(keep, maxFaceNum);
  nms(collected, boxes, nmsThreshold, keep, false);
  return true;
}

// Takes the box as a square: side and angle come from the edge between corners 0 and 1 alone. An
// edge of (3, 4) gives side 5 and 53 degrees.
void RotatedBBox2RotatedRect(RotateBBox<float> box, mcv::RotatedRect& rect) {
  const float cx = (box.x0 + box.x1 + box.x2 + box.x3) / 4;
  const float cy = (box.y0 + box.y1 + box.y2 + box.y3) / 4;
  rect.center = mcv::Point2f(std::trunc(cx), std::trunc(cy));
  const float dx = box.x1 - box.x0, dy = box.y1 - box.y0;
  const float side = std::sqrt(dx * dx + dy * dy);
  rect.size = mcv::Size2f(side, side);
  const double degrees = std::atan2(dy, dx) * 180 / 3.141592653589793;
  // Rounds to whole degrees, halves away from zero: 12.6 becomes 13 and -12.6 becomes -13.
  rect.angle = static_cast<float>(std::trunc(degrees > 0 ? degrees + 0.5 : degrees - 0.5));
}

// The template body lives in this source file, so other translation units can link only to the
// instantiation made here.
template bool PyramidDenseBox::setImgDenseBox<float>(Net<float>&, mcv::Mat&, mcv::Scalar_<double>,
                                                     float, float, float);

}  // namespace caffe
