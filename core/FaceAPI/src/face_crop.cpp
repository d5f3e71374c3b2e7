/*
 * Aligns a face to a fixed seven-point reference with a similarity transform, and separately
 * measures how bright a face is. cropFace does the alignment and yields BGRA. The CropFaceImg
 * forms are layers over it: the outermost derives buffer lengths, the next checks them and
 * converts the channel order on the way in and out, and the innermost copies the result into the
 * caller's memory. KeyPointIndexes decides which landmark counts can be cropped at all.
 * getIllumination takes another path, through boundingBox, and needs no particular landmark count.
 * No state is kept between calls.
 */
#include "face_crop.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shape_vec.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace vyzel {
namespace crop {

// Outer and inner corner of each eye, nose tip, mouth corners of the
// reference face.
const float kReferenceKeyX[7] = {41.4761f, 54.9705f, 72.0294f, 85.4776f,
                                 63.6055f, 51.8480f, 76.1561f};
const float kReferenceKeyY[7] = {43.4211f, 44.1610f, 43.9156f, 42.8209f,
                                 59.7836f, 76.3486f, 75.7728f};

namespace {

// Entry k of a key table is paired with entry k of the reference arrays, so the order matters as
// much as the indexes. Each index must stay below its layout's point count, because cropFace reads
// the landmarks with no further check.
const int kKeys72[7] = {13, 17, 30, 34, 57, 58, 62};
// Point 8 is the key point of the 15-point layout that older callers and
// their stored crops were made with; it stays.
const int kKeys15[7] = {0, 1, 4, 5, 8, 11, 13};
const int kKeys7[7] = {0, 1, 2, 3, 4, 5, 6};

// ToBgra treats whatever is neither one nor three channels as BGRA, so the channel test here is
// what keeps a two-channel image away from it.
bool EightBitImage(const mcv::Mat& image) {
  const int channels = image.channels();
  return !image.empty() && image.dims == 2 && image.depth() == CV_8U &&
         (channels == 1 || channels == 3 || channels == 4);
}

// True for an empty list; cropFace has already refused that by its count.
bool FinitePoints(const std::vector<mcv::Point_<float>>& points) {
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  return true;
}

// The warped colour frame as BGRA with alpha 255, into dst (in place when
// dst already has the size and type).
void ToBgra(const mcv::Mat& warped, mcv::Mat& dst) {
  switch (warped.channels()) {
    case 1:
      mcv::cvtColor(warped, dst, mcv::COLOR_GRAY2BGRA);
      break;
    case 3:
      mcv::cvtColor(warped, dst, mcv::COLOR_BGR2BGRA);
      break;
    default: {
      // The source's own alpha is not the crop's: outside the image it
      // would be 0. Every crop pixel is opaque.
      mcv::Mat bgr;
      mcv::cvtColor(warped, bgr, mcv::COLOR_BGRA2BGR);
      mcv::cvtColor(bgr, dst, mcv::COLOR_BGR2BGRA);
      break;
    }
  }
}

}  // namespace

// Doubles as the test for a supported landmark count: null means that the layout cannot be
// cropped.
const int* KeyPointIndexes(int count) {
  switch (count) {
    case 72:
      return kKeys72;
    case 15:
      return kKeys15;
    case 7:
      return kKeys7;
    default:
      return nullptr;
  }
}

}  // namespace crop
}  // namespace vyzel

using vyzel::crop::kMaxCropSide;

// Fits the seven key points to the scaled reference, warps the image and sends all the landmarks
// through the same transform. The two outputs are handed over last, after the steps that can
// refuse. The landmarks must be in the image's own pixel coordinates.
bool cropFace(const mcv::Mat& image, const std::vector<mcv::Point_<float>>& landmarks, int rows,
              int cols, float enlargeRatio, mcv::Mat& crop,
              std::vector<mcv::Point_<float>>& cropLandmarks) {
  AutoTimerPrint timer("--perf--", "cropFace", "", __LINE__);
  const int count = static_cast<int>(landmarks.size());
  const int* keys = vyzel::crop::KeyPointIndexes(count);
  if (keys == nullptr || !vyzel::crop::EightBitImage(image) ||
      !vyzel::crop::FinitePoints(landmarks) || rows < 1 || cols < 1 || rows > kMaxCropSide ||
      cols > kMaxCropSide || !std::isfinite(enlargeRatio) || !(enlargeRatio > 0.0f)) {
    return false;
  }
  try {
    ShapeVec ref(14, 1);
    ShapeVec src(14, 1);
    for (int k = 0; k < 7; ++k) {
      ref.x(k) = vyzel::crop::kReferenceKeyX[k];
      ref.y(k) = vyzel::crop::kReferenceKeyY[k];
      src.x(k) = landmarks[static_cast<size_t>(keys[k])].x;
      src.y(k) = landmarks[static_cast<size_t>(keys[k])].y;
    }
    ref.zeroGravity();
    // The scale comes from rows alone; cols only moves the centre. With 256 rows and a ratio of 3
    // it is 256 / 3 / 64 = 1.33, so the 44 reference units between the outer eye corners become
    // about 59 pixels. A larger ratio gives a smaller face with more surroundings.
    ref.doScale(static_cast<float>(rows) / enlargeRatio / 64.0f);
    ref.doTranslate(static_cast<float>(cols / 2), static_cast<float>(rows / 2));

    SimilarityTrans trans;
    // Fails for key points that all coincide or a fit that is not finite.
    if (!trans.setTransMatrix(src, ref)) return false;

    mcv::Mat warped = mcv::Mat::zeros(rows, cols, image.type());
    if (!trans.transImage(image, warped, mcv::INTER_LINEAR, 0)) return false;

    ShapeVec all;
    all.fromPointList(landmarks);
    ShapeVec mapped;
    trans.transShape(all, mapped, 1);
    std::vector<mcv::Point_<float>> points;
    mapped.toPointList(points);

    // This copies the header, not the pixels: a crop that already has the right size and type is
    // overwritten in place, and other headers on the same pixels see the change. Otherwise a new
    // buffer is made and the old pixels stay as they were.
    mcv::Mat out = crop;
    if (out.rows != rows || out.cols != cols || out.type() != CV_8UC4) out = mcv::Mat();
    vyzel::crop::ToBgra(warped, out);
    crop = out;
    cropLandmarks.swap(points);
    return true;
  } catch (...) {
    // Allocation failure inside the image library: no crop.
    return false;
  }
}

// Carries no buffer lengths, so the caller must provide 2 x count ints in points and in outPoints,
// and rows x cols x 4 bytes in out. The pixels are written as BGRA.
int CropFaceImg(const mcv::Mat& image, const int* points, int count, int rows, int cols,
                float enlargeRatio, unsigned char* out, int* outPoints) {
  if (points == nullptr || out == nullptr || outPoints == nullptr ||
      vyzel::crop::KeyPointIndexes(count) == nullptr || rows < 1 || cols < 1 ||
      rows > kMaxCropSide || cols > kMaxCropSide) {
    return -1;
  }
  try {
    std::vector<mcv::Point_<float>> landmarks;
    landmarks.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      landmarks.emplace_back(static_cast<float>(points[2 * i]),
                             static_cast<float>(points[2 * i + 1]));
    }
    // Cropped aside, so that a refusal leaves the caller's buffer as it was.
    mcv::Mat crop;
    std::vector<mcv::Point_<float>> mapped;
    if (!cropFace(image, landmarks, rows, cols, enlargeRatio, crop, mapped)) return -1;
    // The view wraps the caller's memory with tightly packed rows. Its size and type equal the
    // crop's, so copyTo fills it instead of allocating a new buffer.
    mcv::Mat view(rows, cols, CV_8UC4, out, static_cast<size_t>(cols) * 4);
    crop.copyTo(view);
    for (int i = 0; i < count; ++i) {
      outPoints[2 * i] = face_geometry::TruncToInt(mapped[static_cast<size_t>(i)].x);
      outPoints[2 * i + 1] = face_geometry::TruncToInt(mapped[static_cast<size_t>(i)].y);
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int CropFaceImg(const unsigned char* rgba, size_t rgbaLength, int imageRows, int imageCols,
                int imageType, const int* points, int count, int rows, int cols,
                float enlargeRatio, unsigned char* out, size_t outLength, int* outPoints,
                size_t outPointsCount) {
  AutoTimerPrint timer("--perf--", "CropFaceImg", "", __LINE__);
  size_t outBytes = 0;
  // The output sizes are tested before the frame is converted, so a refused request costs no
  // conversion. A 256 x 256 crop with 7 points needs 262144 bytes and 14 ints.
  if (vyzel::crop::KeyPointIndexes(count) == nullptr || rows < 1 || cols < 1 ||
      rows > kMaxCropSide || cols > kMaxCropSide ||
      !vyzel::pixels::CheckedProduct(static_cast<size_t>(rows), static_cast<size_t>(cols), 4,
                                     &outBytes) ||
      outLength < outBytes || outPointsCount < 2 * static_cast<size_t>(count)) {
    return -1;
  }
  const mcv::Mat bgr = getBGRImg(rgba, rgbaLength, imageRows, imageCols, imageType);
  if (bgr.empty()) return -1;
  if (CropFaceImg(bgr, points, count, rows, cols, enlargeRatio, out, outPoints) != 0) return -1;
  // Swaps the first and third byte of each pixel, turning BGRA into RGBA. The loop ends at
  // outBytes, not outLength, so spare bytes behind the crop are not touched.
  for (size_t p = 0; p < outBytes; p += 4) {
    const unsigned char b = out[p];
    out[p] = out[p + 2];
    out[p + 2] = b;
  }
  return 0;
}

int CropFaceImg(unsigned char* rgba, int imageRows, int imageCols, int imageType, int* points,
                int count, int rows, int cols, float enlargeRatio, unsigned char* out,
                int* outPoints) {
  size_t rgbaBytes = 0;
  size_t outBytes = 0;
  // The lengths are computed from the stated dimensions, so the buffers must really be that large.
  // Negative values are refused before the casts to size_t, which would turn them into huge
  // counts.
  if (!vyzel::pixels::RawImageBytes(imageRows, imageCols, imageType, &rgbaBytes) || rows < 1 ||
      cols < 1 ||
      !vyzel::pixels::CheckedProduct(static_cast<size_t>(rows), static_cast<size_t>(cols), 4,
                                     &outBytes) ||
      count < 0) {
    return -1;
  }
  return CropFaceImg(rgba, rgbaBytes, imageRows, imageCols, imageType, points, count, rows, cols,
                     enlargeRatio, out, outBytes, outPoints, 2 * static_cast<size_t>(count));
}

// Corner and size are truncated separately: x from 10.6 to 20.4 gives left 10 and width 9. A
// single point gives a box of size 0 and still returns true; on false the box is unchanged.
bool boundingBox(const std::vector<mcv::Point_<float>>& points, mcv::Rect_<int>& box) {
  if (points.empty()) return false;
  // The starting values lie outside int's range, so coordinates beyond them still fail the range
  // test below.
  double minX = 1e11, minY = 1e11, maxX = -1e11, maxY = -1e11;
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    minX = std::min(minX, static_cast<double>(p.x));
    minY = std::min(minY, static_cast<double>(p.y));
    maxX = std::max(maxX, static_cast<double>(p.x));
    maxY = std::max(maxY, static_cast<double>(p.y));
  }
  const double lo = std::numeric_limits<int>::min();
  const double hi = std::numeric_limits<int>::max();
  const double w = static_cast<double>(static_cast<float>(maxX - minX));
  const double h = static_cast<double>(static_cast<float>(maxY - minY));
  // Converting an out-of-range double to int is undefined, hence the test first. The extents need
  // their own: corners at -2e9 and 2e9 both fit, but their distance of 4e9 does not.
  if (minX < lo || minY < lo || maxX > hi || maxY > hi || w > hi || h > hi) return false;
  box = mcv::Rect_<int>(static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(w),
                        static_cast<int>(h));
  return true;
}

// Returns the mean grey level, 0 to 255, of the middle of the face, or -1 on failure, which no
// real level can equal.
int getIllumination(const mcv::Mat& image, const std::vector<mcv::Point_<float>>& landmarks) {
  AutoTimerPrint timer("--perf--", "getIllumination", "", __LINE__);
  mcv::Rect_<int> box;
  if (!vyzel::crop::EightBitImage(image) || !boundingBox(landmarks, box)) return -1;
  // Held in 64 bits so that the sums below cannot overflow.
  const long long w = box.width, h = box.height;
  // Only a box with both sides 0 stops here, as its scale would be 0; a box with one zero side is
  // still measured.
  if (w + h <= 0) return -1;
  // The box centre may lie past int's range only for boxes of more than a
  // billion pixels; such a box has no face to measure.
  const long long cx = box.x + w / 2, cy = box.y + h / 2;
  if (cx > std::numeric_limits<int>::max() || cy > std::numeric_limits<int>::max()) return -1;
  try {
    SimilarityTrans trans;
    // This is 0.9 of the mean box side over the 64-pixel frame: a 100 x 140 box gives 108 / 64 =
    // 1.6875.
    const float scale = static_cast<float>(static_cast<double>(w + h) * 0.9 * 0.5 / 64.0);
    trans.setTransMatrix(mcv::Point_<int>(static_cast<int>(cx), static_cast<int>(cy)),
                         mcv::Point_<int>(32, 32), 0.0f, scale);
    mcv::Mat frame = mcv::Mat::zeros(64, 64, image.type());
    if (!trans.transImage(image, frame, mcv::INTER_LINEAR, 0)) return -1;
    mcv::Mat grey;
    if (frame.channels() == 1) {
      grey = frame;
    } else {
      mcv::cvtColor(frame, grey, frame.channels() == 3 ? mcv::COLOR_BGR2GRAY
                                                        : mcv::COLOR_BGRA2GRAY);
    }
    // Only the central 32 x 32 pixels count, which keeps the frame's outer parts, such as
    // background, out of the mean. The fraction is cut off: 127.9 gives 127.
    const double mean = mcv::mean(grey(mcv::Rect(16, 16, 32, 32)))[0];
    return static_cast<int>(mean);
  } catch (...) {
    return -1;
  }
}
