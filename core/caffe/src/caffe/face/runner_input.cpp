#include "caffe/face/runner_input.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include <opencv2/imgproc.hpp>

#include "caffe/common.hpp"

namespace {

// The image can be written plane by plane as floats.
bool Fillable(const mcv::Mat& img) {
  if (img.empty() || img.dims != 2 || img.depth() != CV_8U) {
    LOG(ERROR) << "setImg: the image must be a non-empty 8-bit image (type " << img.type()
               << ", " << img.rows << " x " << img.cols << ")";
    return false;
  }
  return true;
}

// v / 256 - 0.5: the same as (v - 128) / 256, and exact in float.
template <typename Dtype>
inline Dtype Normalised(unsigned char v) {
  return static_cast<Dtype>(static_cast<float>(v) / 256.0f - 0.5f);
}

template <typename Dtype>
void FillPlanes(Dtype* dst, const mcv::Mat& img, bool normalize) {
  const int rows = img.rows, cols = img.cols, channels = img.channels();
  const size_t plane = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  for (int r = 0; r < rows; ++r) {
    const unsigned char* src = img.ptr<unsigned char>(r);
    const size_t row_start = static_cast<size_t>(r) * static_cast<size_t>(cols);
    for (int c = 0; c < cols; ++c) {
      for (int k = 0; k < channels; ++k) {
        const unsigned char v = src[static_cast<size_t>(c) * channels + k];
        dst[static_cast<size_t>(k) * plane + row_start + c] =
            normalize ? Normalised<Dtype>(v) : static_cast<Dtype>(v);
      }
    }
  }
}

}  // namespace

template <typename Dtype>
bool setImg(Dtype* dst, const mcv::Mat& img, bool normalize) {
  if (dst == nullptr) {
    LOG(ERROR) << "setImg: no buffer to fill";
    return false;
  }
  if (!Fillable(img)) return false;
  FillPlanes(dst, img, normalize);
  return true;
}

template <typename Dtype>
bool setImg(caffe::Net<Dtype>& net, const mcv::Mat& img) {
  if (net.input_blobs().empty() || net.input_blobs()[0] == nullptr) {
    LOG(ERROR) << "setImg: the network has no input blob";
    return false;
  }
  if (!Fillable(img)) return false;
  caffe::Blob<Dtype>& blob = *net.input_blobs()[0];
  if (!blob.Reshape(1, img.channels(), img.rows, img.cols)) {
    LOG(ERROR) << "setImg: the input blob refuses the shape 1 x " << img.channels() << " x "
               << img.rows << " x " << img.cols;
    return false;
  }
  FillPlanes(blob.mutable_cpu_data(), img, true);
  return true;
}

template <typename Dtype>
bool setImg(caffe::Blob<Dtype>& blob, const mcv::Mat& img, int item) {
  const int item_id = item;
  if (blob.num_axes() > 4) {
    LOG(ERROR) << "setImg: a blob of shape " << blob.shape_string() << " has no batch items";
    return false;
  }
  if (!ENSURE_GT(blob.num(), item_id, "the item_id must smaller than blob's num!")) return false;
  if (item_id < 0) {
    LOG(ERROR) << "setImg: batch item " << item_id << " is negative; nothing written";
    return false;
  }
  if (!Fillable(img)) return false;
  if (blob.channels() != img.channels() || blob.height() != img.rows ||
      blob.width() != img.cols) {
    LOG(ERROR) << "setImg: a blob of shape " << blob.shape_string() << " has no item for a "
               << img.channels() << " x " << img.rows << " x " << img.cols << " image";
    return false;
  }
  const size_t per_item = static_cast<size_t>(blob.count(1));
  FillPlanes(blob.mutable_cpu_data() + static_cast<size_t>(item_id) * per_item, img, true);
  return true;
}

template bool setImg<float>(float*, const mcv::Mat&, bool);
template bool setImg<float>(caffe::Net<float>&, const mcv::Mat&);
template bool setImg<float>(caffe::Blob<float>&, const mcv::Mat&, int);

int getRotRect(const std::vector<mcv::Point_<float>>& pts, mcv::RotatedRect& rect) {
  constexpr size_t kPointsRead = 57;  // points 6, 47 and 56
  if (pts.size() < kPointsRead) {
    LOG(ERROR) << "getRotRect: " << pts.size() << " landmarks; at least " << kPointsRead
               << " are needed";
    return -1;
  }
  const mcv::Point2f chin = pts[6];
  const mcv::Point2f nose((pts[47].x + pts[56].x) * 0.5f, (pts[47].y + pts[56].y) * 0.5f);
  const float phi = std::atan2(nose.y - chin.y, nose.x - chin.x);
  const mcv::Point2f middle((chin.x + nose.x) * 0.5f, (chin.y + nose.y) * 0.5f);
  // M takes the image into a frame in which the face axis points straight
  // up; the frame's centre (200, 200) does not affect the result.
  SimilarityTrans t;
  t.setTransMatrix(mcv::Point2f(200.f, 200.f), middle,
                   static_cast<float>(phi + 1.5707963267948966), 1.0f);
  const mcv::Mat_<float>& m = t.M;
  float xmin = 1e11f, ymin = 1e11f, xmax = -1e11f, ymax = -1e11f;
  bool any = false;
  for (const mcv::Point2f& p : pts) {
    if (std::fabs(p.x + 1.0f) < FLT_EPSILON && std::fabs(p.y + 1.0f) < FLT_EPSILON) continue;
    const float x = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2);
    const float y = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2);
    if (!(std::isfinite(x) && std::isfinite(y))) continue;
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
    any = true;
  }
  if (!any) {
    LOG(ERROR) << "getRotRect: every landmark is marked missing";
    return -1;
  }
  const mcv::Mat_<float>& inv = t.invM;
  auto back = [&inv](float x, float y) {
    return mcv::Point2f(inv(0, 0) * x + inv(0, 1) * y + inv(0, 2),
                        inv(1, 0) * x + inv(1, 1) * y + inv(1, 2));
  };
  const mcv::Point2f c0 = back(xmin, ymin), c1 = back(xmax, ymin), c2 = back(xmax, ymax);
  const float width = std::trunc(std::hypot(c1.x - c0.x, c1.y - c0.y));
  const float height = std::trunc(std::hypot(c2.x - c1.x, c2.y - c1.y));
  const float angle =
      static_cast<float>(std::atan2(c1.y - c0.y, c1.x - c0.x) * 180.0 / 3.141592653589793);
  rect = mcv::RotatedRect(mcv::Point2f((c0.x + c2.x) * 0.5f, (c0.y + c2.y) * 0.5f),
                          mcv::Size2f(width, height), angle);
  return 0;
}

mcv::Point2f cropCentre(int width, int height) {
  return mcv::Point2f(static_cast<float>(width / 2), static_cast<float>(height / 2));
}

SimilarityTrans faceCropTransform(const mcv::RotatedRect& rect, float k, int width,
                                  const mcv::Point2f& q) {
  SimilarityTrans t;
  const float s = width > 0 ? k * rect.size.width / static_cast<float>(width) : 0.0f;
  t.setTransMatrix(rect.center, q, static_cast<float>(-rect.angle * 3.141592653589793 / 180.0),
                   s);
  return t;
}

bool cutFaceCrop(const mcv::Mat& img, const SimilarityTrans& transform, mcv::Size size,
                 int type, int interpolation, mcv::Mat& crop) {
  if (img.empty() || img.type() != type || size.width <= 0 || size.height <= 0) {
    LOG(ERROR) << "face crop: cannot cut a " << size.width << " x " << size.height
               << " crop of type " << type << " from a " << img.cols << " x " << img.rows
               << " image of type " << img.type();
    crop.release();
    return false;
  }
  crop = mcv::Mat::zeros(size, type);
  if (!transform.transImage(img, crop, interpolation, 0)) {
    LOG(ERROR) << "face crop: the warp was refused";
    crop.release();
    return false;
  }
  return true;
}

namespace {
std::vector<mcv::Point2f> MapPoints(const mcv::Mat_<float>& a,
                                    const std::vector<mcv::Point2f>& pts) {
  std::vector<mcv::Point2f> out;
  out.reserve(pts.size());
  for (const mcv::Point2f& p : pts) {
    out.emplace_back(a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2),
                     a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2));
  }
  return out;
}
}  // namespace

std::vector<mcv::Point2f> pointsIntoCrop(const SimilarityTrans& transform,
                                         const std::vector<mcv::Point2f>& pts) {
  return MapPoints(transform.invM, pts);
}

std::vector<mcv::Point2f> pointsIntoImage(const SimilarityTrans& transform,
                                          const std::vector<mcv::Point2f>& pts) {
  return MapPoints(transform.M, pts);
}

namespace vyzel {
namespace runner {

bool inputDims(const caffe::Net<float>& net, BlobDims* dims, const char* who) {
  if (net.input_blobs().empty() || net.input_blobs()[0] == nullptr) {
    LOG(ERROR) << who << ": the network has no input blob";
    return false;
  }
  const caffe::Blob<float>& blob = *net.input_blobs()[0];
  if (blob.num_axes() > 4) {
    LOG(ERROR) << who << ": the input blob " << blob.shape_string() << " has more than 4 axes";
    return false;
  }
  BlobDims d;
  d.num = blob.num();
  d.channels = blob.channels();
  d.height = blob.height();
  d.width = blob.width();
  if (d.height < 1 || d.width < 1 || d.channels < 1) {
    LOG(ERROR) << who << ": the input blob " << blob.shape_string() << " has no pixels";
    return false;
  }
  if (dims) *dims = d;
  return true;
}

bool reshapeInput(caffe::Net<float>& net, int n, int c, int h, int w, const char* who) {
  if (net.input_blobs().empty() || net.input_blobs()[0] == nullptr) {
    LOG(ERROR) << who << ": the network has no input blob";
    return false;
  }
  if (!net.input_blobs()[0]->Reshape(n, c, h, w)) {
    LOG(ERROR) << who << ": the input blob refuses the shape " << n << " x " << c << " x " << h
               << " x " << w;
    return false;
  }
  return true;
}

bool runForward(caffe::Net<float>& net, const char* who) {
  net.Forward(nullptr);
  if (!net.last_forward_complete()) {
    LOG(ERROR) << who << ": the forward pass did not complete; no result";
    return false;
  }
  return true;
}

const caffe::Blob<float>* checkedOutput(const caffe::Net<float>& net, int index,
                                        long long min_count, const char* who) {
  const std::vector<caffe::Blob<float>*>& outputs = net.output_blobs();
  if (index < 0 || static_cast<size_t>(index) >= outputs.size() || outputs[index] == nullptr) {
    LOG(ERROR) << who << ": the network has no output " << index << " (it has "
               << outputs.size() << ")";
    return nullptr;
  }
  const caffe::Blob<float>* blob = outputs[index];
  if (static_cast<long long>(blob->count()) < min_count) {
    LOG(ERROR) << who << ": output " << index << " holds " << blob->count()
               << " values; at least " << min_count << " are read";
    return nullptr;
  }
  return blob;
}

int outputIndexByName(const caffe::Net<float>& net, const std::string& name) {
  const std::vector<int>& indices = net.output_blob_indices();
  const std::vector<std::string>& names = net.blob_names();
  for (size_t i = 0; i < indices.size(); ++i) {
    const int b = indices[i];
    if (b >= 0 && static_cast<size_t>(b) < names.size() && names[b] == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace runner
}  // namespace vyzel
