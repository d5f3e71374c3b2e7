/*
 * Computes gradient histograms of 4 x 4 spatial bins by 8 orientations around face landmarks, 128
 * floats per landmark in one row. The descriptor::SIFT path warps a 32 x 32 patch for each
 * selected landmark, which takes out rotation and size, and describes that patch. The SIFT_Desc
 * path computes gradient maps once for the whole image and turns the sampling grid instead, with
 * landmarks, orientation and scale held as members. Both bin through Spread, then normalise, clip
 * at 0.2 and normalise again.
 */
#include "descriptor.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "geometry_numeric.hpp"
#include "utils/logging.hpp"

using face_geometry::Dot;
using face_geometry::FastInvSqrt;

namespace descriptor {

float expLut[kExpLutSize];

namespace {

// Fills the exponential table during static initialisation, before any
// descriptor can be computed.
struct ExpLutInit {
  ExpLutInit() {
    for (int i = 0; i < kExpLutSize; ++i) {
      // Entry i holds exp(-i / 1000), so entry 1000 is about 0.368. SIFT::descr_hist scales its
      // exponent by the same 1000 to find the index.
      expLut[i] = static_cast<float>(std::exp(static_cast<double>(-static_cast<float>(i) / 1000.0f)));
    }
  }
} const exp_lut_init;

}  // namespace

const SIFT desc{};

}  // namespace descriptor

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kBinsPerRadian = 1.2732395f;  // 8 orientation bins per turn
constexpr float kEpsilon = 1.1920929e-7f;     // 2^-23
constexpr int kDescriptorLength = 128;

// The dimension counts are tested before size(), which is meant for two-dimensional matrices.
bool IsMapPair(const mcv::Mat& magnitude, const mcv::Mat& orientation) {
  return !magnitude.empty() && magnitude.type() == CV_32FC1 && orientation.type() == CV_32FC1 &&
         magnitude.dims == 2 && orientation.dims == 2 && magnitude.size() == orientation.size();
}

// An empty map, or one of another size or type, becomes zeros of the size.
void PrepareMap(mcv::Mat& map, mcv::Size size) {
  // A map that already fits is kept with its contents, not cleared; the initImg functions then
  // overwrite inner pixels only.
  if (map.empty() || map.size() != size || map.type() != CV_32FC1 || map.dims != 2) {
    map = mcv::Mat::zeros(size, CV_32FC1);
  }
}

// An empty row fails even when zero values are asked for, so a call without landmarks takes the
// allocating branch in Compute and CopyOut.
bool HoldsRow(const mcv::Mat& row, int values) {
  return !row.empty() && row.type() == CV_32FC1 && row.isContinuous() &&
         row.total() == static_cast<size_t>(values);
}

// One correction into [0, 2 pi).
float WrapOnce(float t) {
  // One correction is enough for angles within one turn of the range. For example -pi/2 becomes 3
  // pi/2, about 4.712, which is orientation bin 6.
  if (t < 0) {
    t += kTwoPi;
  } else if (t >= kTwoPi) {
    t -= kTwoPi;
  }
  return t;
}

// Trilinear spreading of m into the 4 x 4 x 8 block at row bin position
// rb, column bin position cb (both inside (-1, 4)) and orientation bin
// position ob. Orientations far outside one turn (possible only for maps
// a caller filled itself) are skipped.
void Spread(float* hist, float rb, float cb, float ob, float m) {
  // The negated comparison also rejects NaN, and the limit keeps the later conversion to int in
  // range.
  if (!(std::fabs(ob) < 1e6f)) return;
  const float rf = std::floor(rb), cf = std::floor(cb), of = std::floor(ob);
  const int r0 = static_cast<int>(rf), c0 = static_cast<int>(cf), o0 = static_cast<int>(of);
  const float fr = rb - rf, fc = cb - cf, fo = ob - of;
  for (int a = 0; a < 2; ++a) {
    const int r = r0 + a;
    // Shares that fall outside the grid are dropped, not moved to the edge bin. At rb = -0.5 half
    // of m belongs to row -1 and is lost, and the other half goes to row 0.
    if (r < 0 || r > 3) continue;
    const float m1 = m * (a == 1 ? fr : 1 - fr);
    for (int b = 0; b < 2; ++b) {
      const int c = c0 + b;
      if (c < 0 || c > 3) continue;
      const float m2 = m1 * (b == 1 ? fc : 1 - fc);
      for (int e = 0; e < 2; ++e) {
        // Orientation is circular, unlike the spatial bins. The second remainder makes negative
        // bins positive: -1 becomes 7 and 8 becomes 0, so ob = 7.25 gives three quarters to bin 7
        // and one quarter to bin 0.
        const int o = ((o0 + e) % 8 + 8) % 8;
        // Row bin, then column bin, then orientation: r = 1, c = 2, o = 3 is element 51.
        hist[r * 32 + c * 8 + o] += m2 * (e == 1 ? fo : 1 - fo);
      }
    }
  }
}

}  // namespace

namespace descriptor {

// Takes central differences over the inner pixels and leaves the one-pixel border of the maps
// unwritten. An image with fewer than 3 rows or columns has no inner pixels, yet still succeeds.
bool initImg(const mcv::Mat& image, mcv::Mat& magnitude, mcv::Mat& orientation) {
  AutoTimerPrint timer("--perf--", "initImg", "descriptor OLD", __LINE__);
  if (image.empty() || image.channels() != 1 || image.dims != 2) {
    VZ_DATA_LOG("initImg: image is empty or not single-channel\n");
    return false;
  }
  mcv::Mat_<float> img;
  image.convertTo(img, CV_32F);
  PrepareMap(magnitude, image.size());
  PrepareMap(orientation, image.size());
  for (int r = 1; r < img.rows - 1; ++r) {
    float* mag = magnitude.ptr<float>(r);
    float* ori = orientation.ptr<float>(r);
    for (int c = 1; c < img.cols - 1; ++c) {
      const float dx = img(r, c + 1) - img(r, c - 1);
      // Row above minus row below, so angles run counter-clockwise with y pointing up, in the
      // range -pi to pi.
      const float dy = img(r - 1, c) - img(r + 1, c);
      mag[c] = std::sqrt(dx * dx + dy * dy);
      ori[c] = std::atan2(dy, dx);
    }
  }
  return true;
}

// Finds the scale and rotation that best take the centred shape onto the mean shape in the
// least-squares sense. With a and b as the real and imaginary parts of one complex factor, scale
// is its length and angle its argument. A centred mean shape twice as large and not turned gives a
// = 2, b = 0, so scale 2 and angle 0. On failure both outputs keep their old values, which Compute
// relies on.
bool shape_ori(const ShapeVec& shape, const ShapeVec& meanShape, float& scale, float& angle) {
  if (shape.rows != meanShape.rows || shape.cols != meanShape.cols || shape.rows < 2) {
    VZ_DATA_LOG("shape_ori: shapes of %d and %d values\n", shape.rows, meanShape.rows);
    return false;
  }
  ShapeVec s = shape.clone();
  s.zeroGravity();
  const double ss = Dot(s, s);
  if (!(ss > 0.0) || !std::isfinite(ss)) {
    VZ_DATA_LOG("shape_ori: all points of the shape coincide\n");
    return false;
  }
  const int n = meanShape.rows / 2;
  const float a = static_cast<float>(Dot(meanShape, s) / ss);
  float cross = 0.0f;
  // Sum of cross products x * meanY - y * meanX; the first half of a shape holds x values and the
  // second half y values.
  for (int k = 0; k < n; ++k) cross += s(k, 0) * meanShape(n + k, 0) - s(n + k, 0) * meanShape(k, 0);
  const float b = static_cast<float>(cross / ss);
  const float sc = std::sqrt(a * a + b * b);
  if (!(sc > 0.0f) || !std::isfinite(sc)) {
    VZ_DATA_LOG("shape_ori: similarity to the mean shape has no scale\n");
    return false;
  }
  scale = sc;
  angle = std::atan2(b, a);
  return true;
}

// Adds the weighted gradients around the map centre to hist without clearing it, so the caller
// decides what the row starts from.
bool SIFT::descr_hist(const mcv::Mat& magnitude, const mcv::Mat& orientation,
                      mcv::Mat& hist) const {
  AutoTimerPrint timer("--perf--", "descr_hist", "descriptor OLD", __LINE__);
  if (!IsMapPair(magnitude, orientation) || !HoldsRow(hist, kDescriptorLength)) {
    VZ_DATA_LOG("descr_hist: maps of unequal size or a row that does not hold 128 values\n");
    return false;
  }
  float* h = hist.ptr<float>();
  const int rows = magnitude.rows, cols = magnitude.cols;
  const int radius = std::min(cols / 2, 21);
  for (int i = -radius; i < radius; ++i) {
    const float u = static_cast<float>(i) * 0.16583748f;  // one bin is 6.03 pixels
    // The offset 1.5 puts the centre between bins 1 and 2. For a 32 x 32 patch i runs from -16 to
    // 15: -16 gives about -1.15 and is skipped, while -15 gives about -0.99 and still feeds row 0.
    const float rb = u + 2 - 0.5f;
    if (!(rb > -1 && rb < 4)) continue;
    const int y = i + rows / 2;
    if (y < 1 || y > rows - 2) continue;
    const float* mag = magnitude.ptr<float>(y);
    const float* ori = orientation.ptr<float>(y);
    for (int j = -radius; j < radius; ++j) {
      const float v = static_cast<float>(j) * 0.16583748f;
      const float cb = v + 2 - 0.5f;
      if (!(cb > -1 && cb < 4)) continue;
      const int x = j + cols / 2;
      if (x < 1 || x > cols - 2) continue;
      // Gaussian weight exp(-(u * u + v * v) / 8), looked up with rounding. At u = v = 2 the
      // exponent is -1 and the index 1000. The bin limits keep u and v within 2.5, so the index
      // does not pass about 1563.
      int index = static_cast<int>(static_cast<double>((u * u + v * v) * 0.125f * 1000.0f) + 0.5);
      if (index >= descriptor::kExpLutSize) index = descriptor::kExpLutSize - 1;
      const float w = expLut[index];
      const float ob = WrapOnce(ori[x]) * kBinsPerRadian;
      const float m = w * mag[x];
      Spread(h, rb, cb, ob, m);
    }
  }
  return true;
}

void SIFT::normalize_descr(mcv::Mat& hist) const {
  if (hist.empty() || hist.type() != CV_32FC1 || !hist.isContinuous()) return;
  float* h = hist.ptr<float>();
  const size_t n = hist.total();
  float s = 0.0f;
  for (size_t k = 0; k < n; ++k) s += h[k] * h[k];
  // An almost empty histogram, such as that of a flat patch, is left as it is, because its inverse
  // root would be infinite or huge.
  if (std::fabs(s) <= kEpsilon) return;
  const float y = FastInvSqrt(s);
  for (size_t k = 0; k < n; ++k) h[k] *= y;
}

// The clip between the two normalisations limits how much a few strong gradients can dominate.
// Final values can exceed 0.2 again, since the second pass scales them up.
bool SIFT::sift(const mcv::Mat& patch, mcv::Mat& hist) const {
  AutoTimerPrint timer("--perf--", "sift", "descriptor OLD", __LINE__);
  mcv::Mat magnitude, orientation;
  if (!initImg(patch, magnitude, orientation)) return false;
  // A row that already fits is not cleared and descr_hist adds to it. Compute passes a new empty
  // matrix for each landmark, so its histograms start at zero.
  if (!HoldsRow(hist, kDescriptorLength)) hist = mcv::Mat::zeros(1, kDescriptorLength, CV_32FC1);
  descr_hist(magnitude, orientation, hist);
  normalize_descr(hist);
  float* h = hist.ptr<float>();
  for (int k = 0; k < kDescriptorLength; ++k) {
    if (h[k] > 0.2f) h[k] = 0.2f;
  }
  normalize_descr(hist);
  return true;
}

// Fills 128 floats for each landmark whose mask entry is not zero; the others keep zeros, so
// positions in the row do not depend on the mask. Landmark 2, for example, always starts at
// element 256.
bool SIFT::Compute(const mcv::Mat& image, const ShapeVec& shape, const ShapeVec& meanShape,
                   const mcv::Mat& mask, mcv::Mat& out) const {
  AutoTimerPrint timer("--perf--", "Compute", "descriptor OLD", __LINE__);
  const int n = shape.rows / 2;
  if (image.empty() || image.type() != CV_8UC1 || image.dims != 2) {
    VZ_DATA_LOG("Compute: image is not 8-bit single-channel\n");
    return false;
  }
  if (mask.type() != CV_16UC1 || mask.total() < static_cast<size_t>(n)) {
    VZ_DATA_LOG("Compute: mask needs %d unsigned 16-bit entries\n", n);
    return false;
  }
  const mcv::Mat maskValues = mask.isContinuous() ? mask : mask.clone();
  // The null pointer is never read: an empty mask passes the size test only when there are no
  // landmarks.
  const ushort* selected = maskValues.empty() ? nullptr : maskValues.ptr<ushort>();

  if (HoldsRow(out, kDescriptorLength * n)) {
    out.setTo(0);
  } else {
    out = mcv::Mat::zeros(1, kDescriptorLength * n, CV_32FC1);
  }
  float scale = 1.0f, angle = 0.0f;
  // The result is not checked because the presets above, unit scale and no rotation, stand when
  // the fit fails.
  shape_ori(shape, meanShape, scale, angle);
  // Image pixels per patch pixel. A face twice the size of the mean shape has scale 0.5 and factor
  // 2, so its patch spans 64 image pixels. A tiny scale such as 1e-39 overflows to infinity here,
  // hence the test.
  float factor = 1.0f / scale;
  if (!std::isfinite(factor)) {
    VZ_DATA_LOG("Compute: shape is too small against the mean shape, unit scale used\n");
    factor = 1.0f;
  }

  float* row = out.empty() ? nullptr : out.ptr<float>();
  mcv::Mat patch(32, 32, CV_8UC1);
  for (int k = 0; k < n; ++k) {
    if (selected[k] == 0) continue;
    const float x = shape(k, 0), y = shape(n + k, 0);
    // Every patch pixel samples within 16 sqrt(2) factor (< 23 factor) of
    // the landmark, and a bilinear sample reads the image only within one
    // pixel of it; past 24 factor + 2 (a pixel to spare for the warp's
    // fixed-point coordinates) the patch is provably all border zeros, and
    // so is its descriptor, so such landmarks are left at zero unwarped.
    // Nearer ones are warped: at a small factor a landmark just outside the
    // image still sees the edge pixels through the bilinear border.
    const float reach = 24.0f * factor + 2.0f;
    if (!(x > -reach && x < image.cols + reach && y > -reach && y < image.rows + reach)) continue;
    SimilarityTrans trans;
    trans.setTransMatrix(mcv::Point2f(x, y), mcv::Point2f(16, 16), angle, factor);
    // Without WARP_INVERSE_MAP, warpAffine reads the matrix as image to patch and inverts it
    // itself. Each pixel of the patch is written, so one buffer can serve all landmarks.
    mcv::warpAffine(image, patch, trans.invM, mcv::Size(32, 32), mcv::INTER_LINEAR,
                    mcv::BORDER_CONSTANT, mcv::Scalar(0));
    mcv::Mat hist;
    sift(patch, hist);
    const float* h = hist.ptr<float>();
    for (int d = 0; d < kDescriptorLength; ++d) row[kDescriptorLength * k + d] = h[d];
  }
  return true;
}

}  // namespace descriptor

// ------------------------------------------------------------------ SIFT_Desc

bool SIFT_Desc::initImg(const mcv::Mat& image, mcv::Mat& magMap, mcv::Mat& oriMap) {
  AutoTimerPrint timer("--perf--", "initImg", "OLD", __LINE__);
  if (image.empty() || image.type() != CV_8UC1 || image.dims != 2) {
    VZ_DATA_LOG("initImg: image is not 8-bit single-channel\n");
    return false;
  }
  PrepareMap(magMap, image.size());
  PrepareMap(oriMap, image.size());
  for (int i = 1; i < image.rows - 1; ++i) {
    const uchar* up = image.ptr<uchar>(i - 1);
    const uchar* mid = image.ptr<uchar>(i);
    const uchar* down = image.ptr<uchar>(i + 1);
    float* mag = magMap.ptr<float>(i);
    float* ori = oriMap.ptr<float>(i);
    // The horizontal difference spans columns j and j + 2 while the
    // vertical one and the stored position are at column j.
    for (int j = 0; j < image.cols - 2; ++j) {
      const float dx = static_cast<float>(mid[j + 2] - mid[j]);
      const float dy = static_cast<float>(up[j] - down[j]);
      mag[j] = std::sqrt(dx * dx + dy * dy);
      // fastAtan2 returns degrees from 0 to 360, so these angles are not negative, unlike those of
      // descriptor::initImg.
      ori[j] = static_cast<float>(mcv::fastAtan2(dy, dx) * CV_PI / 180);
    }
  }
  return true;
}

void SIFT_Desc::normalize_descr(Feature& feature) const {
  float s = 0.0f;
  for (float v : feature.descriptor) s += v * v;
  // Using 1 as the sum leaves a near-zero descriptor about unchanged instead of blowing it up.
  if (std::fabs(s) <= kEpsilon) s = 1.0f;
  const float y = FastInvSqrt(s);
  for (float& v : feature.descriptor) v *= y;
}

// Adds gradients to the descriptor of each feature, on a grid turned by orientation and sized by
// base_scale. Both apply to all features, so bin position and weight are worked out once per
// offset and reused in the inner loop.
bool SIFT_Desc::descr_hist(const mcv::Mat& magMap, const mcv::Mat& oriMap) {
  if (!IsMapPair(magMap, oriMap)) {
    VZ_DATA_LOG("descr_hist: gradient maps of unequal size or type\n");
    return false;
  }
  const float hw = 3 * base_scale;  // pixels per spatial bin
  if (!(hw > 0.0f) || !(hw <= 100.0f)) {
    VZ_DATA_LOG("descr_hist: base scale %g out of range\n", static_cast<double>(base_scale));
    return false;
  }
  // Half the diagonal of a square 5 bins wide, enough to cover the grid at any rotation. With
  // base_scale 1.5, hw is 4.5 and the radius 16.
  const int radius = static_cast<int>(hw * 1.414 * 5 * 0.5 + 0.5);
  const float so = std::sin(orientation), co = std::cos(orientation);
  const int rows = magMap.rows, cols = magMap.cols;
  const float maxRow = static_cast<float>(rows - 1), maxCol = static_cast<float>(cols - 1);
  for (Feature& f : features) {
    if (f.descriptor.size() != static_cast<size_t>(kDescriptorLength)) {
      f.descriptor.resize(kDescriptorLength, 0.0f);
    }
  }
  for (int i = -radius; i <= radius; ++i) {
    const float fi = static_cast<float>(i);
    for (int j = -radius; j <= radius; ++j) {
      const float fj = static_cast<float>(j);
      const float cr = (fj * co - fi * so) / hw;
      const float rr = (fj * so + fi * co) / hw;
      const float rb = rr + 2 - 0.5f;
      const float cb = cr + 2 - 0.5f;
      if (!(rb > -1 && rb < 4 && cb > -1 && cb < 4)) continue;
      // The bin limits keep t between -1.5625 and 0, where the polynomial stays within 0.001 of
      // exp(t). At t = -1 it gives 0.36786 against 0.36788.
      const float t = (cr * cr + rr * rr) * -0.125f;
      // exp(t) by its degree-7 Taylor polynomial.
      const float w =
          (((((((t + 7) * t + 42) * t + 210) * t + 840) * t + 2520) * t + 5040) * t + 5040) *
          0.00019841269f;
      for (Feature& f : features) {
        const float py = fi + f.y;
        const float px = fj + f.x;
        // trunc(py) in 1 .. rows - 2, tested before any conversion.
        if (!(py >= 1.0f && py < maxRow && px >= 1.0f && px < maxCol)) continue;
        const int y = static_cast<int>(py);
        const int x = static_cast<int>(px);
        const float m = w * magMap.ptr<float>(y)[x];
        // Angles are taken relative to the face orientation, so a gradient pointing along it lands
        // in bin 0 however the face is turned.
        const float ob = WrapOnce(oriMap.ptr<float>(y)[x] - this->orientation) * kBinsPerRadian;
        Spread(f.descriptor.data(), rb, cb, ob, m);
      }
    }
  }
  return true;
}

void SIFT_Desc::NormaliseAll() {
  for (Feature& f : features) {
    f.length = static_cast<int>(f.descriptor.size());
    normalize_descr(f);
    for (int k = 0; k < f.length; ++k) {
      if (f.descriptor[static_cast<size_t>(k)] > 0.2f) f.descriptor[static_cast<size_t>(k)] = 0.2f;
    }
    normalize_descr(f);
  }
}

// Needs 128 values in each descriptor, which descr_hist ensures by resizing. All elements of the
// row are overwritten, so it needs no clearing.
void SIFT_Desc::CopyOut(mcv::Mat& out) const {
  const int n = static_cast<int>(features.size());
  if (!HoldsRow(out, kDescriptorLength * n)) out.create(1, kDescriptorLength * n, CV_32FC1);
  if (n == 0) return;
  float* row = out.ptr<float>();
  for (int k = 0; k < n; ++k) {
    const std::vector<float>& d = features[static_cast<size_t>(k)].descriptor;
    for (int v = 0; v < kDescriptorLength; ++v) row[kDescriptorLength * k + v] = d[static_cast<size_t>(v)];
  }
}

// Works with the features, orientation and base_scale the object holds at the call, which have to
// be set beforehand.
bool SIFT_Desc::compute(const mcv::Mat& magMap, const mcv::Mat& oriMap) {
  AutoTimerPrint timer("--perf--", "compute", "OLD", __LINE__);
  if (!descr_hist(magMap, oriMap)) return false;
  NormaliseAll();
  return true;
}

bool SIFT_Desc::SIFT_descriptor(const mcv::Mat& magMap, const mcv::Mat& oriMap,
                                const ShapeVec& shape, const ShapeVec& meanShape, mcv::Mat& out) {
  if (!IsMapPair(magMap, oriMap)) {
    VZ_DATA_LOG("SIFT_descriptor: gradient maps of unequal size or type\n");
    return false;
  }
  const int n = shape.rows / 2;
  features.resize(static_cast<size_t>(n));
  SimilarityTrans trans;
  this->orientation = trans.calculateOri(shape, meanShape);
  base_scale = 1.5f;
  for (int k = 0; k < n; ++k) {
    features[static_cast<size_t>(k)].x = shape(k, 0);
    features[static_cast<size_t>(k)].y = shape(n + k, 0);
  }
  // The result can be ignored: the maps were checked above and a base_scale of 1.5 lies within the
  // accepted range, so neither failure can occur.
  descr_hist(magMap, oriMap);
  NormaliseAll();
  CopyOut(out);
  return true;
}

bool SIFT_Desc::compute(const mcv::Mat& image) {
  AutoTimerPrint timer("--perf--", "compute", "OLD", __LINE__);
  mcv::Mat magMap, oriMap;
  if (!initImg(image, magMap, oriMap)) return false;
  return compute(magMap, oriMap);
}

bool SIFT_Desc::SIFT_descriptor(const mcv::Mat& image, const ShapeVec& shape,
                                const ShapeVec& meanShape, mcv::Mat& out) {
  AutoTimerPrint timer("--perf--", "SIFT_descriptor", "OLD", __LINE__);
  mcv::Mat magMap, oriMap;
  if (!initImg(image, magMap, oriMap)) return false;
  return SIFT_descriptor(magMap, oriMap, shape, meanShape, out);
}

// There is no mean shape to compare with, so the grid stays unrotated and the points are taken as
// they are.
bool SIFT_Desc::SIFT_descriptor(const mcv::Mat& image, const std::vector<mcv::Point_<int>>& points,
                                mcv::Mat& out) {
  AutoTimerPrint timer("--perf--", "SIFT_descriptor", "OLD", __LINE__);
  mcv::Mat magMap, oriMap;
  if (!initImg(image, magMap, oriMap)) return false;
  features.resize(points.size());
  this->orientation = 0.0f;
  base_scale = 1.5f;
  for (size_t k = 0; k < points.size(); ++k) {
    features[k].x = static_cast<float>(points[k].x);
    features[k].y = static_cast<float>(points[k].y);
  }
  descr_hist(magMap, oriMap);
  NormaliseAll();
  CopyOut(out);
  return true;
}
