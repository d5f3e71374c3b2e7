/*
 * Scores a face image with a Caffe network and appends the results to the caller's list. A
 * constructor or init sets the network. Both predict forms then meet in PredictImage, which cuts
 * an upright, scaled face crop of the network's input size and hands it to predict_net for
 * filling, forward pass and reading. The prediction methods return nothing: a failure shows as a
 * list that has not grown, so callers should start with an empty one.
 */
#include "face_liveness.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "caffe/common.hpp"
#include "caffe/face/runner_input.hpp"
#include "utils/logging.hpp"

namespace {

constexpr const char* kWho = "FaceLiveness";
constexpr float kHalfPi = 1.5707963267948966f;

bool Scorable(const mcv::Mat& img) {
  return !img.empty() && img.dims == 2 && img.depth() == CV_8U && img.channels() >= 1 &&
         img.channels() <= 4;
}

// "%d" of the 32-bit word at word index `word` of a buffer of `bytes`
// bytes, or "n/a" when the buffer ends before it. Read bytewise: the pixels
// need not be aligned for an int.
void WordText(const unsigned char* data, long long bytes, int word, char (&out)[16]) {
  // Word 100 ends at byte 404, so a 10 x 10 grey image of 100 bytes gives "n/a" for it. The index
  // is widened before the sum to keep the arithmetic in 64 bits.
  const long long end = (static_cast<long long>(word) + 1) * 4;
  if (bytes < end) {
    std::snprintf(out, sizeof out, "n/a");
    return;
  }
  int32_t value = 0;
  std::memcpy(&value, data + static_cast<size_t>(word) * 4, sizeof value);
  std::snprintf(out, sizeof out, "%d", static_cast<int>(value));
}

}  // namespace

FaceLiveness::FaceLiveness(const std::string& path) {
  AutoTimerPrint timer("--perf--", "FaceLiveness", "", __LINE__);
  vyzel::runner::LoadStatus status = vyzel::runner::LoadStatus::kLoaded;
  set_net(vyzel::runner::LoadRunnerNetFromEncipheredFile(path, vyzel::runner::FloatWeights(),
                                                         &status));
  // A failed decryption is printed but not thrown, so the object still comes into being.
  // PredictImage asks has_net() before it touches the network.
  if (status == vyzel::runner::LoadStatus::kCannotDecipher) {
    std::printf("modefile [%s] decrypted failed\n", path.c_str());
    // Flushed so that the line appears even when stdout is a buffered pipe or file.
    std::fflush(stdout);
  }
}

FaceLiveness::FaceLiveness(const void* data, int length) {
  set_net(vyzel::runner::LoadRunnerNetFromSingleRecord(data, length,
                                                       vyzel::runner::FloatWeights()));
}

void FaceLiveness::init(std::istream& stream) {
  set_net(vyzel::runner::LoadRunnerNetFromStream(stream, vyzel::runner::FloatWeights()));
}

void FaceLiveness::predict(const mcv::Mat& img, std::vector<mcv::Point_<float>> pts,
                           std::vector<float>& scores) {
  PredictImage(img, pts, false, scores);
}

void FaceLiveness::predict(const unsigned char* data, int rows, int cols, int type,
                           const std::vector<float>& landmarks, std::vector<float>& scores) {
  // The matrix header made below cannot check the buffer's length, so the caller must supply rows
  // x cols packed pixels. What can be tested is tested here, before the first read.
  if (data == nullptr || rows <= 0 || cols <= 0 || CV_MAT_DEPTH(type) != CV_8U ||
      CV_MAT_CN(type) > 4) {
    LOG(ERROR) << kWho << ": refused a raw image of " << rows << " x " << cols << ", type "
               << type << (data == nullptr ? ", null pixels" : "");
    return;
  }
  // The product is widened first: 40000 x 40000 x 3 is 4.8 billion, more than an int holds.
  const long long bytes =
      static_cast<long long>(rows) * cols * static_cast<long long>(CV_ELEM_SIZE(type));
  if (LogConfigure::on(LogConfigure::kValue)) {
    char w0[16], w100[16];
    WordText(data, bytes, 0, w0);
    WordText(data, bytes, 100, w100);
    vz_data_log("type:%d  ((int*)pImgData)[0]=%s  ((int*)pImgData)[100]=%s\n", type, w0, w100);
  }
  // This header borrows the caller's pixels without copying and assumes no gap between rows, so
  // the buffer must stay alive until PredictImage returns. The const_cast serves the constructor's
  // signature.
  const mcv::Mat img(rows, cols, type, const_cast<unsigned char*>(data));
  PredictImage(img, face_liveness::landmarklist2ptsVec(landmarks), true, scores);
}

// `raw` selects the log line and nothing else; both callers get the same crop and scoring.
void FaceLiveness::PredictImage(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts,
                                bool raw, std::vector<float>& scores) {
  if (!has_net()) return;
  if (!Scorable(img)) {
    LOG(ERROR) << kWho << ": the image must be a non-empty 8-bit image of 1 to 4 channels";
    return;
  }
  caffe::Net<float>& network = *net();
  vyzel::runner::BlobDims input;
  if (!vyzel::runner::inputDims(network, &input, kWho)) return;
  // The crop is allocated first because getInputImg reads its target size from it.
  mcv::Mat crop(input.height, input.width, img.type());
  if (!face_liveness::getInputImg(img, crop, pts, box_enlarge_ratio_)) return;
  if (raw) {
    VZ_DATA_LOG("box_enlarge_ratio: %f\n", static_cast<double>(box_enlarge_ratio_));
  } else {
    VZ_DATA_LOG("**********box_enlarge_ratio: %f\n", static_cast<double>(box_enlarge_ratio_));
  }
  face_liveness::predict_net(network, crop, scores);
}

namespace face_liveness {

// The centre is the middle of the bounding box, not the mean, and the scale is the box width.
// Points (10, 20) and (50, 80) give centre (30, 50) and scale 40. If no point is used, the start
// values give centre (5000, 5000) and scale 10000.
void getPointSetCenterScale_inline(const std::vector<mcv::Point_<float>>& pts,
                                   mcv::Point_<float>& centre, float& scale) {
  float min_x = 10000.f, min_y = 10000.f, max_x = 0.f, max_y = 0.f;
  for (const mcv::Point_<float>& p : pts) {
    // Negated so that a NaN coordinate, which fails every comparison, is skipped along with
    // negative ones.
    if (!(p.x >= 0.f && p.y >= 0.f)) continue;
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  centre = mcv::Point_<float>((min_x + max_x) / 2.f, (min_y + max_y) / 2.f);
  scale = std::fabs(max_x - min_x);
}

// The angle is in radians, and 0 means an upright face. For a count without a rule the three
// outputs keep the caller's values, so they must be set before the call.
void getPointSetCenterScaleOri_inline(const std::vector<mcv::Point_<float>>& pts,
                                      mcv::Point_<float>& centre, float& scale, float& angle) {
  const size_t n = pts.size();
  if (n == 2) {
    angle = std::atan2(pts[1].y - pts[0].y, pts[1].x - pts[0].x);
  } else if (n == 9) {
    angle = std::atan2(pts[4].y - pts[0].y, pts[4].x - pts[0].x);
  } else if (n == 72 || n == 76) {
    const float mx = (pts[47].x + pts[56].x) / 2.f;
    const float my = (pts[47].y + pts[56].y) / 2.f;
    // Point 6 to the middle of points 47 and 56 points upwards on an upright face, hence the added
    // quarter turn. From (50, 90) to (50, 40), atan2(-50, 0) is -pi/2 and the angle becomes 0.
    angle = std::atan2(my - pts[6].y, mx - pts[6].x) + kHalfPi;
  } else {
    VZ_DATA_LOG("pts size: %d\n", static_cast<int>(n));
    VZ_DATA_LOG("the method getPointSetCenterScaleOri not implemented for pts num not equal to "
                "72\n");
    return;
  }
  getPointSetCenterScale_inline(pts, centre, scale);
}

bool getInputImg(const mcv::Mat& img, mcv::Mat& crop,
                 const std::vector<mcv::Point_<float>>& pts, float ratio) {
  // Fallback for landmark counts without a rule: the image centre, the full width and no rotation.
  mcv::Point_<float> centre(static_cast<float>(img.cols / 2), static_cast<float>(img.rows / 2));
  float scale = static_cast<float>(img.cols);
  float angle = 0.f;
  getPointSetCenterScaleOri_inline(pts, centre, scale, angle);
  // Image pixels per crop pixel: a face 100 wide with ratio 2 and a crop 128 wide gives 1.5625. A
  // crop width of 0 yields infinity or NaN here, which the next test catches.
  const float s = scale * ratio / static_cast<float>(crop.cols);
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(angle) ||
      !std::isfinite(s) || crop.cols <= 0) {
    LOG(ERROR) << kWho << ": the landmarks give no finite face box";
    crop.release();
    return false;
  }
  SimilarityTrans t;
  t.setTransMatrix(centre, cropCentre(crop.cols, crop.rows), -angle, s);
  return cutFaceCrop(img, t, crop.size(), img.type(), kCropBilinear, crop);
}

// Coordinates lose their fraction, so 10.9 becomes 10, and an odd last value is dropped. The
// point-list form of predict does not pass through here and keeps its fractions.
std::vector<mcv::Point_<float>> landmarklist2ptsVec(const std::vector<float>& values) {
  std::vector<mcv::Point_<float>> pts;
  pts.reserve(values.size() / 2);
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    pts.emplace_back(std::trunc(values[i]), std::trunc(values[i + 1]));
  }
  return pts;
}

bool predict_net(caffe::Net<float>& net, const mcv::Mat& crop, std::vector<float>& scores) {
  AutoTimerPrint timer("--perf--", "predict_net", "", __LINE__);
  // The shared filler normalises every plane; a fourth plane (alpha) is
  // read as value / 256, which adding 0.5 back gives exactly (v / 256 is a
  // multiple of 1/256 below 1).
  if (!setImg(net, crop)) return false;
  if (crop.channels() > 3) {
    // Planes lie one after another, so the fourth starts after 3 x rows x cols floats: at 37632
    // for a 112 x 112 crop.
    float* plane = net.input_blobs()[0]->mutable_cpu_data() +
                   static_cast<size_t>(3) * crop.rows * crop.cols;
    for (int i = 0; i < crop.rows * crop.cols; ++i) plane[i] += 0.5f;
  }
  if (!vyzel::runner::runForward(net, kWho)) return false;
  // The output is looked up twice: first to learn its channel count, then with that count as the
  // required width, before n floats are read from it.
  const caffe::Blob<float>* first = vyzel::runner::checkedOutput(net, 0, 1, kWho);
  if (first == nullptr) return false;
  const int n = first->channels();
  const caffe::Blob<float>* out = vyzel::runner::checkedOutput(net, 0, n, kWho);
  if (out == nullptr) return false;
  scores.insert(scores.end(), out->cpu_data(), out->cpu_data() + n);
  return true;
}

}  // namespace face_liveness
