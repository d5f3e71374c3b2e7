/*
 * Offers liveness checks over one shared model store, where classifiers sit in near-infrared,
 * depth and visible slots beside an aligner and a score model. The init functions load the models,
 * and the tracking and detection functions pass their work to the store. Near-infrared matrices
 * are first turned grey, and depth images are cropped and normalised. The geometry functions
 * forward to LivenessHelp, so changing its crop or depth mapping changes these results too.
 */
#include "live3.hpp"

#include <cmath>
#include <exception>
#include <string>

#include <opencv2/imgproc.hpp>

#include "face_liveness.hpp"
#include "geometry_numeric.hpp"
#include "live.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace LIVENESS3 {

namespace {

// Every slot other than the first two gets the visible ratio; livenessModelInit filters unknown
// slots before calling this.
float SlotRatio(int slot) {
  return slot == kNirSlot ? kNirRatio : slot == kDepthSlot ? kDepthRatio : kVisRatio;
}

}  // namespace

vyzel::live::CheckerModels& models() {
  // Created on the first call, and once only even if several threads make that call together. It
  // is deliberately not deleted, so no destructor runs at exit.
  static auto* m = new vyzel::live::CheckerModels(true);  // outlives workers stopped at exit
  return *m;
}

void livenessModelInit(const char* path, int slot) {
  AutoTimerPrint timer("--perf--", "livenessModelInit", "", __LINE__);
  // An unknown slot is ignored without a log line or a result.
  if (slot != kNirSlot && slot != kDepthSlot && slot != kVisSlot) return;
  models().load_classifier(path, slot, SlotRatio(slot));
}

// The second path is ignored, and the 0 is constant: it says nothing about whether the aligner
// loaded.
int alignModelInit(const char* path, const char*, int method) {
  AutoTimerPrint timer("--perf--", "alignModelInit", "", __LINE__);
  models().load_aligner(path, method);
  return 0;
}

// Here too the result is a fixed 0, and both the second path and the last number go unused.
int scoreModelInit(const char* path, const char*, int) {
  AutoTimerPrint timer("--perf--", "scoreModelInit", "", __LINE__);
  models().load_score(path);
  return 0;
}

int tracking(const mcv::Mat& image, int method, int* landmarks, int n, float* score) {
  return models().tracking(image, method, landmarks, n, score);
}

int tracking(unsigned char* data, int rows, int cols, int type, int method, int* landmarks, int n,
             float* score) {
  return models().tracking(data, rows, cols, type, method, landmarks, n, score);
}

// Refusals here return 0, the value LivenessHelp uses for success, so results of the two
// interfaces must not be tested in the same way.
int livenessDetection_NIR(const mcv::Mat& nir, const int* landmarks, int n, float& score) {
  AutoTimerPrint timer("--perf--", "livenessDetection_NIR", "", __LINE__);
  if (!models().has_classifier(kNirSlot)) {
    VZ_DATA_LOG("caffe_nir_model has not been initialized\n");
    return 0;
  }
  if (nir.empty() || nir.dims != 2) return 0;
  // Other types go on as they are, and the raw form refuses them with its
  // line.
  mcv::Mat grey;
  // Colour input is taken to be in blue, green, red order; other orders would weight the channels
  // wrongly in the grey value.
  if (nir.type() == CV_8UC4) {
    mcv::cvtColor(nir, grey, mcv::COLOR_BGRA2GRAY);
  } else if (nir.type() == CV_8UC3) {
    mcv::cvtColor(nir, grey, mcv::COLOR_BGR2GRAY);
  } else {
    grey = nir;
  }
  // The raw form receives no row stride. A region cut from a wider image has gaps between its
  // rows, and cloning packs them. `grey` must live until the call returns.
  if (!grey.isContinuous()) grey = grey.clone();
  return livenessDetection_NIR(grey.data, grey.rows, grey.cols, grey.type(),
                               const_cast<int*>(landmarks), n, &score);
}

int livenessDetection_NIR(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score) {
  if (!models().has_classifier(kNirSlot)) {
    VZ_DATA_LOG("caffe_nir_model has not been initialized\n");
    return 0;
  }
  if (type != CV_8UC1) {
    VZ_DATA_LOG("img type is not CV_8UC1\n");
    return 0;
  }
  return models().raw_score(kNirSlot, CV_8UC1, 0, data, rows, cols, type, landmarks, n, score);
}

int livenessDetection_VIS(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score) {
  return models().raw_score(kVisSlot, CV_8UC3, 1, data, rows, cols, type, landmarks, n, score);
}

bool livenessDetection_VIS_L(const mcv::Mat& vis, const std::vector<int>& landmarks,
                             float& score) {
  AutoTimerPrint timer("--perf--", "livenessDetection_VIS_L", "", __LINE__);
  if (!models().has_classifier(kVisSlot)) {
    VZ_DATA_LOG("caffe_vis_model has not been initialized\n");
    return false;
  }
  // No conversion is made: a four-channel image returns false, although LivenessHelp accepts one.
  if (vis.empty() || vis.dims != 2 || vis.type() != CV_8UC3) return false;
  return models().score(kVisSlot, vis, landmarks, 0, score);
}

// `landmarks` is both input and output: it arrives in image coordinates and leaves in crop
// coordinates. A caller that needs the originals, or wants to call again with the same image, must
// keep a copy.
bool livenessDetection_depth(const mcv::Mat& depth, mcv::Mat& crop, std::vector<int>& landmarks,
                             int n, float& score, int& bad) {
  AutoTimerPrint timer("--perf--", "livenessDetection_depth", "", __LINE__);
  if (!models().has_classifier(kDepthSlot)) {
    VZ_DATA_LOG("caffe_depth_model has not been initialized\n");
    return false;
  }
  // n is tested for sign before the cast to size_t. The list must match exactly: 72 points need
  // 144 ints, no more and no fewer.
  if (depth.empty() || depth.dims != 2 || depth.type() != CV_16UC1 || n <= 0 ||
      landmarks.size() != 2 * static_cast<size_t>(n)) {
    return false;
  }
  std::vector<mcv::Point_<float>> points;
  landmarklist2ptsVec(landmarks, points);
  mcv::Mat image = depth;  // the crop replaces the header, never the caller's pixels
  // The points move with the image, so the next step samples the depth at the same facial spots.
  rotate_img_with_shape(image, points, kDepthStepCropRatio);
  const int count = normaliize_depth_img(image, crop, points);
  if (count < 0) return false;
  // Reported but not judged here: there is no upper limit as in
  // LivenessHelp::liveness_detection_depth, so the caller has to weigh the count.
  bad = count;
  // The classifier's raw form truncates its landmarks anyway, so the list
  // handed back (truncated) is what it reads.
  std::vector<int> rotated;
  rotated.reserve(landmarks.size());
  for (const mcv::Point_<float>& p : points) {
    // Saturated: a point far outside the crop (counted unusable already)
    // keeps a defined int.
    rotated.push_back(face_geometry::TruncToInt(p.x));
    rotated.push_back(face_geometry::TruncToInt(p.y));
  }
  landmarks = rotated;
  // By now crop, landmarks and bad have been updated, so a false result from this last step does
  // not mean that they are unchanged.
  return models().score(kDepthSlot, crop, landmarks, 0, score);
}

// Works on a temporary helper, as do the three functions after it; results travel back through the
// reference parameters.
void rotate_img_with_shape(mcv::Mat& image, std::vector<mcv::Point_<float>>& points, float ratio) {
  LivenessHelp().rotate_img_with_shape(image, points, ratio);
}

int normaliize_depth_img(const mcv::Mat& depth, mcv::Mat& out,
                         const std::vector<mcv::Point_<float>>& points) {
  return LivenessHelp().normaliize_depth_img(depth, out, points);
}

void getPointSetCenterScale_inline2(const mcv::Mat_<float>& shape, mcv::Point_<float>& centre,
                                    float& scale) {
  LivenessHelp().getPointSetCenterScale_inline2(shape, centre, scale);
}

void getPointSetCenterScaleOri_inline2(const std::vector<mcv::Point_<float>>& points,
                                       mcv::Point_<float>& centre, float& scale, float& angle) {
  LivenessHelp().getPointSetCenterScaleOri_inline2(points, centre, scale, angle);
}

// Takes the angle from the line between two chosen points instead of a rule per point count. With
// values 10, 10, 20, 20 and a = 0, b = 1 it is atan2(10, 10), or pi/4.
void getPointSetCenterScaleOri_inline2(const mcv::Mat_<float>& shape, int a, int b,
                                       mcv::Point_<float>& centre, float& scale, float& angle) {
  const int points = static_cast<int>(shape.total() / 2);
  // An index outside the list leaves the angle as the caller set it, while centre and scale are
  // still computed.
  if (a >= 0 && b >= 0 && a < points && b < points) {
    angle = std::atan2(shape(2 * b + 1) - shape(2 * a + 1), shape(2 * b) - shape(2 * a));
  }
  getPointSetCenterScale_inline2(shape, centre, scale);
}

}  // namespace LIVENESS3
