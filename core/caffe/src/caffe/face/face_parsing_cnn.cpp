#include "caffe/face/face_parsing_cnn.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>

#include <opencv2/imgproc.hpp>

#include "caffe/common.hpp"
#include "caffe/face/runner_input.hpp"
#include "utils/logging.hpp"

namespace {

constexpr const char* kWho = "FaceParsing_caffe";

// The 72-point layout that refineSegmentation reads (up to index 71).
constexpr size_t kLandmarks = 72;

// The score a class must beat to win a pixel.
constexpr float kLowestScore = -10000.f;

// A score blob the class helpers can read: four axes (or fewer, read as
// the legacy N x C x H x W), at least one value.
bool ScoreBlob(const caffe::Blob<float>* blob, const char* what) {
  if (blob == nullptr) {
    LOG(ERROR) << what << ": no score blob";
    return false;
  }
  if (blob->num_axes() > 4) {
    LOG(ERROR) << what << ": a score blob of shape " << blob->shape_string()
               << " has more than 4 axes";
    return false;
  }
  return true;
}

// Truncates toward zero into a range whose box arithmetic cannot overflow.
long long TruncClamped(double v) {
  constexpr double kLimit = 1e15;
  if (!(v > -kLimit)) return static_cast<long long>(-kLimit);
  if (!(v < kLimit)) return static_cast<long long>(kLimit);
  return static_cast<long long>(v);
}

// The landmark groups of refineSegmentation, in the order they are written.
struct Component {
  int network_class;
  int first, end;  // landmark indices [first, end)
  unsigned char label;
};
constexpr Component kComponents[] = {
    {1, 47, 58, 1},  // nose
    {2, 22, 30, 2},  // left brow
    {2, 39, 47, 3},  // right brow
    {3, 13, 22, 4},  // left eye
    {3, 30, 39, 5},  // right eye
    {4, 58, 72, 6},  // mouth, three network classes
    {5, 58, 72, 7},
    {6, 58, 72, 8},
};

// The enlarged and clipped box of landmarks [first, end) in an image of
// `size`: the extent (getbbox) enlarged about its centre by 1.8 with the
// halves taken as integers, made to end one before a far edge it reaches,
// moved off negative coordinates and cut to the image. False when nothing
// of it is left. The range must lie inside the list.
bool ComponentBox(const std::vector<mcv::Point_<float>>& pts, int first, int end, mcv::Size size,
                  mcv::Rect* out) {
  const std::vector<mcv::Point_<float>> group(pts.begin() + first, pts.begin() + end);
  const mcv::Rect box = getbbox(group);
  const long long w2 = box.width / 2, h2 = box.height / 2;
  long long x = TruncClamped(static_cast<double>(box.x + w2) - static_cast<double>(w2) * 1.8);
  long long y = TruncClamped(static_cast<double>(box.y + h2) - static_cast<double>(h2) * 1.8);
  long long width = TruncClamped(static_cast<double>(box.width) * 1.8);
  long long height = TruncClamped(static_cast<double>(box.height) * 1.8);
  const long long cols = size.width, rows = size.height;
  if (x + width >= cols) width = cols - x - 1;
  if (y + height >= rows) height = rows - y - 1;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  const long long x_end = std::min(x + width, cols), y_end = std::min(y + height, rows);
  if (x >= x_end || y >= y_end) return false;
  *out = mcv::Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x_end - x),
                   static_cast<int>(y_end - y));
  return true;
}

}  // namespace

FaceParsing_caffe::FaceParsing_caffe(const std::string& path) {
  AutoTimerPrint timer("--perf--", "FaceParsing_caffe", "CNN", __LINE__);
  // This form has never reported a missing file: it opens the file itself
  // and reads both records from the stream when it opened.
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return;
  set_net(vyzel::runner::LoadRunnerNetFromStream(file, vyzel::runner::Quantized()));
}

FaceParsing_caffe::FaceParsing_caffe(const char* data, long length) {
  set_net(vyzel::runner::LoadRunnerNetFromBuffer(data, length, vyzel::runner::Quantized()));
}

bool FaceParsing_caffe::parsing(const mcv::Mat& img, const mcv::RotatedRect& rect, float scale,
                                float cx, float cy, mcv::Mat& out, int& classCount) {
  AutoTimerPrint timer("--perf--", "parsing", "CNN", __LINE__);
  out.release();
  classCount = 0;
  if (!has_net()) return false;
  caffe::Net<float>& network = *net();
  vyzel::runner::BlobDims input;
  if (!vyzel::runner::inputDims(network, &input, kWho)) return false;
  if (img.empty() || img.type() != CV_8UC3) {
    LOG(ERROR) << kWho << ": the image must be a non-empty 8-bit BGR image";
    return false;
  }
  if (!(rect.size.width > 0.f) || !std::isfinite(rect.size.width) || !(scale > 0.f) ||
      !std::isfinite(scale) || !std::isfinite(rect.center.x) || !std::isfinite(rect.center.y) ||
      !std::isfinite(rect.angle) || !std::isfinite(cx) || !std::isfinite(cy)) {
    LOG(ERROR) << kWho << ": no crop for a rectangle " << rect.size.width << " wide at ("
               << rect.center.x << ", " << rect.center.y << "), scale " << scale;
    return false;
  }
  const int w = input.width, h = input.height;
  const mcv::Point2f q(static_cast<float>(w) * cx, static_cast<float>(h) * cy);
  const SimilarityTrans t = faceCropTransform(rect, scale, w, q);
  mcv::Mat crop;
  if (!cutFaceCrop(img, t, mcv::Size(w, h), CV_8UC3, kCropBilinear, crop)) return false;

  std::vector<mcv::Mat_<unsigned char>> masks;
  if (!predict_parsing(network, crop, masks)) return false;
  const int channels = network.output_blobs()[0]->channels();
  if (channels > kMaxClasses) {
    LOG(ERROR) << kWho << ": " << channels << " classes do not fit a class-index image";
    return false;
  }
  // The masks are disjoint and only the first `channels` can be set, so the
  // class-index crop holds each pixel's class; warping it back once with
  // nearest-neighbour gives what warping every mask back and adding
  // mask / 255 x class would.
  mcv::Mat index_crop = mcv::Mat::zeros(h, w, CV_8UC1);
  for (int i = 1; i < channels; ++i) index_crop.setTo(mcv::Scalar(i), masks[static_cast<size_t>(i)]);
  mcv::Mat labels = mcv::Mat::zeros(img.rows, img.cols, CV_8UC1);
  if (!t.transImage(index_crop, labels, kCropNearest, 1)) {
    LOG(ERROR) << kWho << ": the class image could not be warped back";
    return false;
  }
  out = labels;
  classCount = static_cast<int>(masks.size());
  return true;
}

bool FaceParsing_caffe::refineSegmentation(mcv::Mat_<unsigned char>& labels,
                                           const std::vector<mcv::Point_<float>>& pts,
                                           int classCount) {
  if (classCount != 7) return true;
  if (labels.empty()) {
    LOG(ERROR) << kWho << ": no class-index image to refine";
    return false;
  }
  if (pts.size() != kLandmarks) {
    LOG(ERROR) << kWho << ": " << pts.size() << " landmarks; the refinement reads the "
               << kLandmarks << "-point layout";
    return false;
  }
  mcv::Mat_<unsigned char> refined = mcv::Mat_<unsigned char>::zeros(labels.rows, labels.cols);
  mcv::Mat_<unsigned char> in_class;
  for (const Component& c : kComponents) {
    // Only the box is read: the class mask outside it is cleared anyway.
    mcv::Rect box;
    if (!ComponentBox(pts, c.first, c.end, labels.size(), &box)) continue;
    mcv::compare(labels(box), mcv::Scalar(c.network_class), in_class, mcv::CMP_EQ);
    mcv::Mat_<unsigned char> target = refined(box);
    target.setTo(mcv::Scalar(c.label), in_class);
  }
  refined.copyTo(labels);
  return true;
}

bool FaceParsing_caffe::refineComponentMask(const mcv::Mat_<unsigned char>& classMask,
                                            mcv::Mat_<unsigned char>& labels,
                                            const std::vector<mcv::Point_<float>>& pts,
                                            int first, int end, unsigned char label) {
  if (classMask.size() != labels.size() || labels.empty()) {
    LOG(ERROR) << kWho << ": a class mask of " << classMask.cols << " x " << classMask.rows
               << " for labels of " << labels.cols << " x " << labels.rows;
    return false;
  }
  if (first < 0 || end <= first || static_cast<size_t>(end) > pts.size()) {
    LOG(ERROR) << kWho << ": landmarks " << first << " to " << end << " of " << pts.size();
    return false;
  }
  mcv::Rect inside;
  if (!ComponentBox(pts, first, end, labels.size(), &inside)) return true;  // the box misses
  mcv::Mat_<unsigned char> target = labels(inside);
  target.setTo(mcv::Scalar(label), classMask(inside));
  return true;
}

mcv::Rect getbbox(const std::vector<mcv::Point_<float>>& pts) {
  if (pts.empty()) return mcv::Rect();
  float min_x = FLT_MAX, min_y = FLT_MAX, max_x = 0.f, max_y = 0.f;
  for (const mcv::Point_<float>& p : pts) {
    if (std::isnan(p.x) || std::isnan(p.y)) continue;
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  // Kept inside the int range whatever the points were: boxes this large
  // are clipped to the image by every user.
  constexpr double kLimit = 1 << 29;
  auto trunc_int = [kLimit](double v) {
    return static_cast<int>(std::max(-kLimit, std::min(kLimit, std::trunc(v))));
  };
  return mcv::Rect(trunc_int(min_x), trunc_int(min_y),
                   trunc_int(static_cast<double>(max_x) - static_cast<double>(min_x)),
                   trunc_int(static_cast<double>(max_y) - static_cast<double>(min_y)));
}

bool getFeatureMaps(const caffe::Blob<float>* blob, std::vector<mcv::Mat_<float>>& maps) {
  maps.clear();
  if (!ScoreBlob(blob, "getFeatureMaps")) return false;
  const int n = blob->num(), c = blob->channels(), h = blob->height(), w = blob->width();
  const size_t plane = static_cast<size_t>(h) * static_cast<size_t>(w);
  const float* data = blob->cpu_data();
  maps.resize(static_cast<size_t>(n) * static_cast<size_t>(c));
  for (size_t k = 0; k < maps.size(); ++k) {
    maps[k].create(h, w);
    if (plane > 0) std::memcpy(maps[k].ptr<float>(), data + k * plane, plane * sizeof(float));
  }
  return true;
}

bool getClassMask(const caffe::Blob<float>* blob, std::vector<mcv::Mat_<unsigned char>>& masks) {
  masks.clear();
  if (!ScoreBlob(blob, "getClassMask")) return false;
  const int n = blob->num(), c = blob->channels(), h = blob->height(), w = blob->width();
  if (n < 1 || c < 1 || h < 1 || w < 1) {
    LOG(ERROR) << "getClassMask: a score blob of shape " << blob->shape_string()
               << " has no pixels";
    return false;
  }
  masks.resize(static_cast<size_t>(n) * static_cast<size_t>(c));
  for (mcv::Mat_<unsigned char>& m : masks) m = mcv::Mat_<unsigned char>::zeros(h, w);
  // Item 0's planes, read in place one after the other: the running best
  // score and its class per pixel.
  const size_t plane = static_cast<size_t>(h) * static_cast<size_t>(w);
  const float* data = blob->cpu_data();
  std::vector<float> best(plane, kLowestScore);
  std::vector<int> winner(plane, 0);
  for (int k = 0; k < c; ++k) {
    const float* scores = data + static_cast<size_t>(k) * plane;
    for (size_t i = 0; i < plane; ++i) {
      const bool higher = scores[i] > best[i];
      best[i] = higher ? scores[i] : best[i];
      winner[i] = higher ? k : winner[i];
    }
  }
  for (int y = 0; y < h; ++y) {
    const int* row = winner.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) masks[static_cast<size_t>(row[x])](y, x) = 255;
  }
  return true;
}

bool predict_parsing(caffe::Net<float>& net, const mcv::Mat& crop,
                     std::vector<mcv::Mat_<unsigned char>>& masks) {
  masks.clear();
  if (!setImg(net, crop)) return false;
  if (!vyzel::runner::runForward(net, kWho)) return false;
  const std::vector<caffe::Blob<float>*>& outBlob = net.output_blobs();
  ENSURE_EQ(outBlob.size(), 1, "the number of out blob not match! " << outBlob.size());
  const caffe::Blob<float>* scores = vyzel::runner::checkedOutput(net, 0, 1, kWho);
  if (scores == nullptr) return false;
  std::vector<mcv::Mat_<unsigned char>> at_output;
  if (!getClassMask(scores, at_output)) return false;
  masks.resize(at_output.size());
  for (size_t i = 0; i < at_output.size(); ++i) {
    if (at_output[i].size() == crop.size()) {
      masks[i] = at_output[i];
    } else {
      mcv::resize(at_output[i], masks[i], crop.size(), 0, 0, mcv::INTER_NEAREST);
    }
  }
  return true;
}
