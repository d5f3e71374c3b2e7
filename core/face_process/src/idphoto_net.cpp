#include "idphoto_net.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <istream>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "caffe/common.hpp"
#include "caffe/face/runner_input.hpp"
#include "utils/logging.hpp"

namespace idphoto {

namespace {

// The side the bilinear resize gives a side of n pixels at scale s: it
// rounds n x s (in double) to the nearest integer.
double ScaledSide(int n, float s) { return static_cast<double>(n) * static_cast<double>(s); }

// (canvas - region) / 2, halves away from zero.
int RegionStart(int canvas, int region) {
  return static_cast<int>(std::round(static_cast<double>(canvas - region) * 0.5));
}

}  // namespace

bool PlanPhoto(int rows, int cols, PhotoLayout* layout, const char* who) {
  if (rows < kMinPhotoSide || cols < kMinPhotoSide) {
    LOG(ERROR) << who << ": a photo of " << rows << " x " << cols
               << " pixels is too small; each side needs at least " << kMinPhotoSide;
    return false;
  }
  const float s = static_cast<float>(std::max(static_cast<double>(kCoverRows) / rows,
                                              static_cast<double>(kCoverCols) / cols));
  const double canvas_rows = ScaledSide(rows, s), canvas_cols = ScaledSide(cols, s);
  if (!(canvas_rows <= kMaxCanvasSide && canvas_cols <= kMaxCanvasSide)) {
    LOG(ERROR) << who << ": a photo of " << rows << " x " << cols << " pixels would be scaled to "
               << canvas_rows << " x " << canvas_cols << "; each side may be at most "
               << kMaxCanvasSide;
    return false;
  }
  PhotoLayout l;
  l.scale = s;
  l.canvas = mcv::Size(mcv::saturate_cast<int>(canvas_cols), mcv::saturate_cast<int>(canvas_rows));
  l.region = mcv::Rect(RegionStart(l.canvas.width, kRegionCols),
                       RegionStart(l.canvas.height, kRegionRows), kRegionCols, kRegionRows);
  if (l.region.x < 0 || l.region.y < 0 || l.region.x + l.region.width > l.canvas.width ||
      l.region.y + l.region.height > l.canvas.height) {
    LOG(ERROR) << who << ": the " << l.canvas.width << " x " << l.canvas.height
               << " scaled photo does not hold the network's view";
    return false;
  }
  *layout = l;
  return true;
}

unsigned char PlaneByte(float p) {
  const float sum = p + 1.0f;
  const double v = static_cast<double>(sum) * 127.5;
  if (!(v > 0.0)) return 0;  // below 0, and NaN
  if (v >= 255.0) return 255;
  return static_cast<unsigned char>(v);  // truncated toward zero
}

}  // namespace idphoto

namespace {

constexpr int kPlanesRead = 3;

}  // namespace

IdPhotoNet::IdPhotoNet(const char* who) : who_(who) {}

IdPhotoNet::IdPhotoNet(const char* who, const std::string& path) : who_(who) {
  AutoTimerPrint timer("--perf--", who, "", __LINE__);
  vyzel::runner::LoadStatus status = vyzel::runner::LoadStatus::kLoaded;
  set_net(vyzel::runner::LoadRunnerNetFromEncipheredFile(path, vyzel::runner::FloatWeights(),
                                                         &status));
  if (status == vyzel::runner::LoadStatus::kCannotDecipher) {
    VZ_DATA_LOG("can not open file: %s\n", path.c_str());
  }
}

IdPhotoNet::IdPhotoNet(const char* who, const void* buffer, int length) : who_(who) {
  set_net(vyzel::runner::LoadRunnerNetFromSingleRecord(buffer, length,
                                                       vyzel::runner::FloatWeights()));
}

IdPhotoNet::IdPhotoNet(const IdPhotoNet& other) : CnnRunner(other), who_(other.who_) {}

void IdPhotoNet::init(void* stream) {
  if (stream == nullptr) {
    LOG(ERROR) << who_ << ": no model stream";
    set_net(nullptr);
    return;
  }
  set_net(vyzel::runner::LoadRunnerNetFromStream(*static_cast<std::istream*>(stream),
                                                 vyzel::runner::FloatWeights()));
}

bool IdPhotoNet::predict(const mcv::Mat& bgr, mcv::Mat& result) {
  if (!has_net()) return false;
  if (bgr.empty() || bgr.dims != 2 || bgr.type() != CV_8UC3) {
    LOG(ERROR) << who_ << ": the photo must be a non-empty 8-bit BGR image (type " << bgr.type()
               << ")";
    return false;
  }
  idphoto::PhotoLayout layout;
  if (!idphoto::PlanPhoto(bgr.rows, bgr.cols, &layout, who_)) return false;
  mcv::Mat scaled;
  mcv::resize(bgr, scaled, mcv::Size(), layout.scale, layout.scale, mcv::INTER_LINEAR);
  if (scaled.size() != layout.canvas) {
    LOG(ERROR) << who_ << ": the photo was scaled to " << scaled.cols << " x " << scaled.rows
               << ", not " << layout.canvas.width << " x " << layout.canvas.height;
    return false;
  }
  const mcv::Mat region = scaled(layout.region).clone();

  std::vector<mcv::Mat_<float>> planes;
  {
    std::lock_guard<std::mutex> lock(forward_mutex_);
    if (!predict_net(*net(), region, planes)) return false;
  }
  if (planes.size() < static_cast<size_t>(kPlanesRead)) {
    LOG(ERROR) << who_ << ": the network's first output has " << planes.size() << " planes; "
               << kPlanesRead << " (B, G, R) are read";
    return false;
  }
  const int rows = planes[0].rows, cols = planes[0].cols;
  mcv::Mat image = mcv::Mat::zeros(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y) {
    const float* b = planes[0].ptr<float>(y);
    const float* g = planes[1].ptr<float>(y);
    const float* r = planes[2].ptr<float>(y);
    unsigned char* dst = image.ptr<unsigned char>(y);
    for (int x = 0; x < cols; ++x) {
      dst[3 * x] = idphoto::PlaneByte(b[x]);
      dst[3 * x + 1] = idphoto::PlaneByte(g[x]);
      dst[3 * x + 2] = idphoto::PlaneByte(r[x]);
    }
  }
  result = image.clone();
  return true;
}

bool IdPhotoNet::predict_net(caffe::Net<float>& net, const mcv::Mat& crop,
                             std::vector<mcv::Mat_<float>>& planes) {
  AutoTimerPrint timer("--perf--", "predict_net", "", __LINE__);
  if (!set_img_inline(net, crop)) return false;
  if (!vyzel::runner::runForward(net, who_)) return false;
  std::vector<mcv::Mat_<float>> masks;
  if (!get_mask_my(net.output_blobs(), masks)) return false;
  planes.clear();
  planes.reserve(masks.size());
  for (const mcv::Mat_<float>& m : masks) planes.push_back(m.clone());
  return true;
}

bool IdPhotoNet::set_img_inline(caffe::Net<float>& net, const mcv::Mat& img) {
  if (img.empty() || img.dims != 2 || img.depth() != CV_8U) {
    LOG(ERROR) << "set_img_inline: the image must be a non-empty 8-bit image";
    return false;
  }
  if (!vyzel::runner::reshapeInput(net, 1, img.channels(), img.rows, img.cols, "set_img_inline")) {
    return false;
  }
  return set_img_inline(net.input_blobs()[0]->mutable_cpu_data(), img, true);
}

bool IdPhotoNet::set_img_inline(float* data, const mcv::Mat& img, bool scale) {
  if (data == nullptr || img.empty() || img.dims != 2 || img.depth() != CV_8U) {
    LOG(ERROR) << "set_img_inline: no buffer, or an image that is not 8-bit";
    return false;
  }
  const int rows = img.rows, cols = img.cols, channels = img.channels();
  const size_t plane = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  for (int y = 0; y < rows; ++y) {
    const unsigned char* src = img.ptr<unsigned char>(y);
    const size_t row_start = static_cast<size_t>(y) * static_cast<size_t>(cols);
    for (int x = 0; x < cols; ++x) {
      for (int c = 0; c < channels; ++c) {
        const float v = static_cast<float>(src[static_cast<size_t>(x) * channels + c]);
        data[static_cast<size_t>(c) * plane + row_start + x] = scale ? v / 127.5f - 1.0f : v;
      }
    }
  }
  return true;
}

bool IdPhotoNet::get_mask_my(const std::vector<caffe::Blob<float>*>& outputs,
                             std::vector<mcv::Mat_<float>>& planes) {
  if (outputs.empty() || outputs[0] == nullptr) {
    LOG(ERROR) << "get_mask_my: the network has no output";
    return false;
  }
  const caffe::Blob<float>& blob = *outputs[0];
  if (blob.num_axes() > 4 || blob.height() < 1 || blob.width() < 1) {
    LOG(ERROR) << "get_mask_my: the output " << blob.shape_string() << " holds no planes";
    return false;
  }
  const int count = blob.num() * blob.channels();
  const int rows = blob.height(), cols = blob.width();
  const size_t plane = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  const float* data = blob.cpu_data();
  std::vector<mcv::Mat_<float>> out;
  out.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    mcv::Mat_<float> m(rows, cols);
    std::memcpy(m.ptr<float>(0), data + static_cast<size_t>(i) * plane, plane * sizeof(float));
    out.push_back(m);
  }
  planes = std::move(out);
  return true;
}
