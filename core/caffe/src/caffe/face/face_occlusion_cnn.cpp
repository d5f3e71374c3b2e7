#include "caffe/face/face_occlusion_cnn.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "caffe/common.hpp"
#include "caffe/face/face_parsing_cnn.hpp"
#include "caffe/face/runner_input.hpp"
#include "utils/logging.hpp"

namespace {

constexpr const char* kWho = "FaceOcclusion";
constexpr size_t kLandmarks = 72;

bool FiniteLandmarks(const std::vector<mcv::Point_<float>>& pts) {
  return std::all_of(pts.begin(), pts.end(), [](const mcv::Point_<float>& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
  });
}

// Truncated toward zero, kept where the polygon filler's fixed-point edge
// arithmetic is exact; vertices that far out are clipped anyway.
int PolygonCoordinate(float v) {
  constexpr float kLimit = 1 << 24;
  return static_cast<int>(std::max(-kLimit, std::min(kLimit, std::trunc(v))));
}

// The crop, the network and the region ratios, once the inputs are known
// to be sound.
bool occlu_predict(caffe::Net<float>& net, const mcv::Mat& img,
                   const std::vector<mcv::Point_<float>>& pts, std::vector<float>& result) {
  mcv::RotatedRect rect;
  if (getRotRect(pts, rect) != 0) return false;
  const int side = FaceOcclusion::kCropSide;
  const SimilarityTrans t = faceCropTransform(rect, FaceOcclusion::kCropFactor, side, side);
  mcv::Mat crop;
  if (!cutFaceCrop(img, t, mcv::Size(side, side), CV_8UC3, kCropBilinear, crop)) return false;
  const std::vector<mcv::Point_<float>> in_crop = pointsIntoCrop(t, pts);

  std::vector<mcv::Mat_<unsigned char>> masks;
  if (!predict_parsing(net, crop, masks)) return false;
  const int classes = net.output_blobs()[0]->channels();
  if (classes <= FaceOcclusion::kFaceClass) {
    LOG(ERROR) << kWho << ": the segmentation has " << classes << " classes; class "
               << FaceOcclusion::kFaceClass << " (uncovered face) is read";
    return false;
  }
  return face_occlusion::regionRatios(masks[FaceOcclusion::kFaceClass], in_crop, result);
}

}  // namespace

FaceOcclusion::FaceOcclusion(const std::string& path) {
  AutoTimerPrint timer("--perf--", "FaceOcclusion", "", __LINE__);
  init(path);
}

FaceOcclusion::FaceOcclusion(const char* data, long length) {
  AutoTimerPrint timer("--perf--", "FaceOcclusion", "", __LINE__);
  set_net(vyzel::runner::LoadRunnerNetFromBuffer(data, length, vyzel::runner::Quantized()));
}

void FaceOcclusion::init(const std::string& path) {
  AutoTimerPrint timer("--perf--", "init", "occl CNN", __LINE__);
  set_net(vyzel::runner::LoadRunnerNetFromFile(path, vyzel::runner::Quantized()));
}

bool FaceOcclusion::detect(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts,
                           std::vector<float>& result) {
  AutoTimerPrint timer("--perf--", "detect", "occl CNN", __LINE__);
  result.clear();
  if (!has_net()) return false;
  if (img.empty() || img.type() != CV_8UC3) {
    LOG(ERROR) << kWho << ": the image must be a non-empty 8-bit BGR image";
    return false;
  }
  if (pts.size() != kLandmarks || !FiniteLandmarks(pts)) {
    LOG(ERROR) << kWho << ": " << pts.size() << " landmarks; the regions need the " << kLandmarks
               << "-point layout with finite coordinates";
    return false;
  }
  if (!occlu_predict(*net(), img, pts, result)) {
    result.clear();
    return false;
  }
  return true;
}

namespace face_occlusion {

const std::vector<Region>& kRegions() {
  static const std::vector<Region> regions = {
      {"lefteye", {22, 23, 24, 25, 26, 17, 18, 19, 20, 13}},
      {"righteye", {39, 40, 41, 42, 43, 34, 35, 36, 37, 30}},
      {"nose", {47, 48, 49, 50, 51, 52, 53, 54, 55, 56}},
      {"mouth", {58, 59, 60, 61, 62, 63, 64, 65}},
      {"leftcontour", {0, 1, 2, 3, 4, 50}},
      {"rightcontour", {8, 9, 10, 11, 12, 53}},
      {"chincontour", {4, 5, 6, 7, 8, 62, 63, 64, 65, 58}},
  };
  return regions;
}

bool regionRatios(const mcv::Mat_<unsigned char>& face,
                  const std::vector<mcv::Point_<float>>& pts, std::vector<float>& result) {
  result.clear();
  if (face.empty() || pts.size() < kLandmarks || !FiniteLandmarks(pts)) {
    LOG(ERROR) << kWho << ": no region ratios for a " << face.cols << " x " << face.rows
               << " mask and " << pts.size() << " landmarks";
    return false;
  }
  mcv::Mat_<unsigned char> region(face.rows, face.cols);
  mcv::Mat_<unsigned char> both;
  for (const Region& r : kRegions()) {
    region.setTo(mcv::Scalar(0));
    std::vector<mcv::Point> polygon;
    polygon.reserve(r.points.size());
    for (int i : r.points) {
      const mcv::Point_<float>& p = pts[static_cast<size_t>(i)];
      polygon.emplace_back(PolygonCoordinate(p.x), PolygonCoordinate(p.y));
    }
    const mcv::Point* contour = polygon.data();
    const int count = static_cast<int>(polygon.size());
    mcv::fillPoly(region, &contour, &count, 1, mcv::Scalar(255), mcv::LINE_8, 0);
    mcv::bitwise_and(face, region, both);
    const double uncovered = mcv::countNonZero(both);
    const double total = mcv::countNonZero(region);
    // A region the crop does not show at all cannot be seen: covered.
    result.push_back(total > 0.0 ? static_cast<float>(1.0 - uncovered / total) : 1.0f);
  }
  return true;
}

}  // namespace face_occlusion
