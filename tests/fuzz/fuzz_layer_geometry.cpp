// Builds one Pooling, LRN, InnerProduct, Softmax or Resize layer from
// arbitrary record values and input shapes, and runs it forward and
// backward over two inputs. Whatever the values, the layer must stay inside
// its blobs: a bad geometry may write lines and refuse to run, nothing more.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/common.hpp"
#include "caffe/layer.hpp"
#include "caffe/layer_factory.hpp"
#include "caffe/syncedmem.hpp"

namespace {

// Blob memory for one input is capped, so that a geometry asking for huge
// blobs meets a failed allocation instead of exhausting memory. The cap
// also bounds one input's work: a window of a huge kernel (with a padding
// just under it) covers the whole small input for each of up to a block's
// outputs, and under the fuzzer's instrumentation 2M such outputs took
// seconds each way.
constexpr size_t kMaxBlock = size_t{2} << 20;
constexpr size_t kMaxTotal = size_t{16} << 20;
size_t g_allocated = 0;

void* CappedAllocator(size_t size) {
  if (size > kMaxBlock || g_allocated + size > kMaxTotal) return nullptr;
  g_allocated += size;
  return std::malloc(size);
}

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Mostly small values, sometimes the extremes of the type.
  int Int() {
    static const int kEdges[] = {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                                 1 << 20, -(1 << 20), 46341, 65536, 1000, -1000};
    const uint8_t b = Next();
    if (b < 224) return static_cast<int>(b % 14) - 3;
    return kEdges[b % 8];
  }
  float Real() {
    static const float kEdges[] = {std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), 1e30f, -1e30f,
                                   1e-30f, 0.f, -0.f};
    const uint8_t b = Next();
    if (b < 224) return (static_cast<float>(b) - 112.f) / 16.f;
    return kEdges[b % 8];
  }
  std::vector<int> Shape() {
    const int axes = Next() % 6;
    std::vector<int> shape;
    for (int i = 0; i < axes; ++i) shape.push_back(Next() % 10);
    return shape;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

caffe::LayerParameter Record(Bytes& in) {
  static const char* kTypes[] = {"Pooling", "LRN", "InnerProduct", "Softmax", "Resize"};
  caffe::LayerParameter p;
  p.name_ = "fuzz";
  p.type_ = kTypes[in.Next() % 5];
  caffe::PoolingParameter& pool = p.pooling_param_;
  pool.pool_ = in.Int();
  pool.pad_ = in.Int();
  pool.pad_h_ = in.Int();
  pool.pad_w_ = in.Int();
  pool.kernel_size_ = in.Int();
  pool.kernel_h_ = in.Int();
  pool.kernel_w_ = in.Int();
  pool.stride_ = in.Int();
  pool.stride_h_ = in.Int();
  pool.stride_w_ = in.Int();
  pool.whole_plane_ = in.Next() & 1;
  caffe::LRNParameter& lrn = p.lrn_param_;
  lrn.local_size_ = in.Int();
  lrn.alpha_ = in.Real();
  lrn.beta_ = in.Real();
  lrn.region_mode_ = in.Int();
  lrn.k_ = in.Real();
  caffe::InnerProductParameter& ip = p.inner_product_param_;
  ip.num_output_ = in.Int();
  ip.bias_term_ = in.Next() & 1;
  ip.axis_ = in.Int();
  ip.transpose_ = in.Next() & 1;
  ip.weight_filler_.type_ = (in.Next() & 1) ? "uniform" : "";
  ip.weight_filler_.min_ = -1;
  ip.weight_filler_.max_ = 1;
  ip.weight_filler_.sparse_ = -1;
  if (in.Next() & 1) {
    // Stored weights of an arbitrary shape.
    const int blobs = in.Next() % 3;
    for (int b = 0; b < blobs; ++b) {
      caffe::BlobProto proto;
      proto.shape_.dim_ = in.Shape();
      long long count = 1;
      for (int d : proto.shape_.dim_) count *= d;
      proto.data_.assign(static_cast<size_t>(count), 0.5f);
      p.blobs_.push_back(proto);
    }
  }
  p.softmax_param_.axis_ = in.Int();
  caffe::ResizeParameter& resize = p.resize_param_;
  resize.out_height_ = in.Int();
  resize.out_width_ = in.Int();
  resize.use_scale_ = in.Next() & 1;
  resize.height_scale_ = in.Real();
  resize.width_scale_ = in.Real();
  return p;
}

void Fill(caffe::Blob<float>* blob, Bytes& in) {
  float* d = blob->count() > 0 ? blob->mutable_cpu_data() : nullptr;
  if (!d) return;
  for (int i = 0; i < blob->count(); ++i) d[i] = in.Real();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  caffe::LogMessage::enable = false;
  caffe::internal::SetHostAllocator(&CappedAllocator);
  g_allocated = 0;
  {
    Bytes in(data, size);
    const caffe::LayerParameter record = Record(in);
    std::shared_ptr<caffe::Layer<float>> layer = caffe::LayerRegistry<float>::CreateLayer(record);
    if (layer) {
      caffe::Blob<float> bottom(in.Shape()), top, mask;
      Fill(&bottom, in);
      std::vector<caffe::Blob<float>*> bottoms{&bottom};
      std::vector<caffe::Blob<float>*> tops{&top};
      if (in.Next() & 1) tops.push_back(&mask);
      layer->SetUp(bottoms, tops);
      for (int pass = 0; pass < 2; ++pass) {
        layer->Forward(bottoms, tops);
        if (top.count() > 0 && top.mutable_cpu_diff()) {
          float* diff = top.mutable_cpu_diff();
          for (int i = 0; i < top.count(); ++i) diff[i] = 1.f;
        }
        layer->Backward(tops, std::vector<bool>{true}, bottoms);
        bottom.Reshape(in.Shape());
        Fill(&bottom, in);
      }
    }
  }
  caffe::internal::SetHostAllocator(nullptr);
  return 0;
}
