#include "caffe/blob.hpp"

#include <cmath>
#include <limits>
#include <sstream>
#include <type_traits>

#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
Blob<Dtype>::Blob(int num, int channels, int height, int width) {
  Reshape(num, channels, height, width);
}

template <typename Dtype>
Blob<Dtype>::Blob(const std::vector<int>& shape) {
  Reshape(shape);
}

template <typename Dtype>
bool Blob<Dtype>::Reshape(int num, int channels, int height, int width) {
  return Reshape(std::vector<int>{num, channels, height, width});
}

template <typename Dtype>
bool Blob<Dtype>::Reshape(const std::vector<int>& shape) {
  CHECK_LE(shape.size(), kMaxBlobAxes);
  // All lines first, in the order of the dimensions; the blob changes only
  // when every dimension is sound.
  bool ok = true;
  long long count = 1;
  for (size_t i = 0; i < shape.size(); ++i) {
    ok = ENSURE_GE(shape[i], 0, "") && ok;
    if (count != 0) {
      ok = ENSURE_LE(shape[i], 2147483647 / count, "blob size exceeds INT_MAX") && ok;
    }
    if (!ok) continue;
    count *= shape[i];
  }
  if (!ok) return false;

  const size_t shape_bytes = shape.size() * sizeof(int);
  if (!shape_data_ || shape_data_->size() < shape_bytes) {
    shape_data_ = std::make_shared<SyncedMemory>(shape_bytes);
  }
  if (!shape.empty()) {
    int* shape_data = static_cast<int*>(shape_data_->mutable_cpu_data());
    if (shape_data) std::copy(shape.begin(), shape.end(), shape_data);
  }
  shape_ = shape;
  count_ = static_cast<int>(count);
  // A memory taken from another blob by ShareData/ShareDiff may be smaller
  // than this blob's capacity; it must still hold the new count.
  const size_t needed_bytes = static_cast<size_t>(count_) * sizeof(Dtype);
  if (count_ > capacity_ || !data_ || !diff_ || data_->size() < needed_bytes ||
      diff_->size() < needed_bytes) {
    capacity_ = std::max(capacity_, count_);
    data_ = std::make_shared<SyncedMemory>(static_cast<size_t>(capacity_) * sizeof(Dtype));
    diff_ = std::make_shared<SyncedMemory>(static_cast<size_t>(capacity_) * sizeof(Dtype));
  }
  return true;
}

template <typename Dtype>
bool Blob<Dtype>::Reshape(const BlobShape& shape) {
  return Reshape(shape.dim_);
}

template <typename Dtype>
bool Blob<Dtype>::ReshapeLike(const Blob<Dtype>& other) {
  return Reshape(other.shape());
}

template <typename Dtype>
std::string Blob<Dtype>::shape_string() const {
  std::ostringstream stream;
  for (int d : shape_) stream << d << " ";
  stream << "(" << count_ << ")";
  return stream.str();
}

template <typename Dtype>
int Blob<Dtype>::CanonicalAxisIndex(int axis_index) const {
  CHECK_GE(axis_index, -num_axes()) << "axis " << axis_index << " out of range for "
                                    << num_axes() << "-D Blob with shape " << shape_string();
  CHECK_LT(axis_index, num_axes()) << "axis " << axis_index << " out of range for "
                                   << num_axes() << "-D Blob with shape " << shape_string();
  if (axis_index < 0) return axis_index + num_axes();
  return axis_index;
}

template <typename Dtype>
int Blob<Dtype>::shape(int index) const {
  const int axis = CanonicalAxisIndex(index);
  if (axis < 0 || axis >= num_axes()) return 1;
  return shape_[axis];
}

template <typename Dtype>
int Blob<Dtype>::count(int start_axis, int end_axis) const {
  CHECK_LE(start_axis, end_axis);
  CHECK_GE(start_axis, 0);
  CHECK_GE(end_axis, 0);
  CHECK_LE(start_axis, num_axes());
  CHECK_LE(end_axis, num_axes());
  // A range outside the axes is clipped to them.
  const int lo = std::max(0, start_axis);
  const int hi = std::min(num_axes(), end_axis);
  long long c = 1;
  for (int i = lo; i < hi; ++i) c *= shape_[i];
  return static_cast<int>(c);
}

template <typename Dtype>
int Blob<Dtype>::LegacyShape(int index) const {
  CHECK_LE(num_axes(), 4) << "Cannot use legacy accessors on Blobs with > 4 axes.";
  CHECK_LT(index, 4);
  CHECK_GE(index, -4);
  if (index >= num_axes() || index < -num_axes()) return 1;
  return shape(index);
}

template <typename Dtype>
int Blob<Dtype>::offset(int n, int c, int h, int w) const {
  CHECK_GE(n, 0);
  CHECK_LE(n, num());
  CHECK_GE(channels(), 0);
  CHECK_LE(c, channels());
  CHECK_GE(height(), 0);
  CHECK_LE(h, height());
  CHECK_GE(width(), 0);
  CHECK_LE(w, width());
  const long long off =
      ((static_cast<long long>(n) * channels() + c) * height() + h) * width() + w;
  return static_cast<int>(off);
}

template <typename Dtype>
int Blob<Dtype>::offset(const std::vector<int>& indices) const {
  CHECK_LE(indices.size(), num_axes());
  long long off = 0;
  for (int i = 0; i < num_axes(); ++i) {
    off *= shape(i);
    if (indices.size() > static_cast<size_t>(i)) {
      CHECK_GE(indices[i], 0);
      CHECK_LT(indices[i], shape(i));
      off += indices[i];
    }
  }
  return static_cast<int>(off);
}

namespace {
// The accessors' check line names the missing memory ("data_", "diff_").
template <typename T>
T* host_block(const std::shared_ptr<SyncedMemory>& mem, const char* name, bool for_write) {
  if (!mem) {
    LogMessage("ERROR").stream() << name;
    return nullptr;
  }
  return static_cast<T*>(for_write ? mem->mutable_cpu_data()
                                   : const_cast<void*>(mem->cpu_data()));
}
}  // namespace

template <typename Dtype>
const Dtype* Blob<Dtype>::cpu_data() const {
  return host_block<Dtype>(data_, "data_", false);
}

template <typename Dtype>
const Dtype* Blob<Dtype>::cpu_diff() const {
  return host_block<Dtype>(diff_, "diff_", false);
}

template <typename Dtype>
Dtype* Blob<Dtype>::mutable_cpu_data() {
  return host_block<Dtype>(data_, "data_", true);
}

template <typename Dtype>
Dtype* Blob<Dtype>::mutable_cpu_diff() {
  return host_block<Dtype>(diff_, "diff_", true);
}


template <typename Dtype>
void Blob<Dtype>::set_cpu_data(Dtype* data) {
  if (!ENSURE(data, "")) return;
  if (!data_) {
    LogMessage("ERROR").stream() << "data_";
    return;
  }
  data_->set_cpu_data(data);
}

template <typename Dtype>
const int* Blob<Dtype>::gpu_shape() const {
  if (!shape_data_) {
    LogMessage("ERROR").stream() << "shape_data_";
    return nullptr;
  }
  return static_cast<const int*>(shape_data_->gpu_data());
}

template <typename Dtype>
const Dtype* Blob<Dtype>::gpu_data() const {
  if (!data_) {
    LogMessage("ERROR").stream() << "data_";
    return nullptr;
  }
  return static_cast<const Dtype*>(data_->gpu_data());
}

template <typename Dtype>
const Dtype* Blob<Dtype>::gpu_diff() const {
  if (!diff_) {
    LogMessage("ERROR").stream() << "diff_";
    return nullptr;
  }
  return static_cast<const Dtype*>(diff_->gpu_data());
}

template <typename Dtype>
Dtype* Blob<Dtype>::mutable_gpu_data() {
  if (!data_) {
    LogMessage("ERROR").stream() << "data_";
    return nullptr;
  }
  return static_cast<Dtype*>(data_->mutable_gpu_data());
}

template <typename Dtype>
Dtype* Blob<Dtype>::mutable_gpu_diff() {
  if (!diff_) {
    LogMessage("ERROR").stream() << "diff_";
    return nullptr;
  }
  return static_cast<Dtype*>(diff_->mutable_gpu_data());
}

template <typename Dtype>
const std::shared_ptr<SyncedMemory>& Blob<Dtype>::data() const {
  if (!data_) LogMessage("ERROR").stream() << "data_";
  return data_;
}

template <typename Dtype>
const std::shared_ptr<SyncedMemory>& Blob<Dtype>::diff() const {
  if (!diff_) LogMessage("ERROR").stream() << "diff_";
  return diff_;
}

template <typename Dtype>
Dtype Blob<Dtype>::element_at(const std::shared_ptr<SyncedMemory>& mem, const char* name,
                              long long index) const {
  if (!mem) {
    LogMessage("ERROR").stream() << name;
    return Dtype(0);
  }
  // offset() accepts an index equal to the extent; reading there would be
  // past the end.
  if (!ENSURE(index >= 0 && index < count_, "element index " << index << " outside "
                                                             << shape_string())) {
    return Dtype(0);
  }
  const Dtype* p = static_cast<const Dtype*>(mem->cpu_data());
  return p ? p[index] : Dtype(0);
}

template <typename Dtype>
Dtype Blob<Dtype>::data_at(int n, int c, int h, int w) const {
  return element_at(data_, "data_", offset(n, c, h, w));
}

template <typename Dtype>
Dtype Blob<Dtype>::diff_at(int n, int c, int h, int w) const {
  return element_at(diff_, "diff_", offset(n, c, h, w));
}

template <typename Dtype>
Dtype Blob<Dtype>::data_at(const std::vector<int>& index) const {
  return element_at(data_, "data_", offset(index));
}

template <typename Dtype>
Dtype Blob<Dtype>::diff_at(const std::vector<int>& index) const {
  return element_at(diff_, "diff_", offset(index));
}

template <typename Dtype>
void Blob<Dtype>::ShareData(const Blob& other) {
  if (!ENSURE_EQ(count_, other.count(), "")) return;
  if (other.data_) data_ = other.data_;
}

template <typename Dtype>
void Blob<Dtype>::ShareDiff(const Blob& other) {
  if (!ENSURE_EQ(count_, other.count(), "")) return;
  if (other.diff_) diff_ = other.diff_;
}

namespace {
template <typename T>
constexpr bool kIntegral = std::is_integral<T>::value;

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
template <typename T, typename S>
T convert_element(S v) {
  if constexpr (kIntegral<T>) {
    if (!(v == v)) return T(0);
    const S t = std::trunc(v);
    if (t <= static_cast<S>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    if (t >= static_cast<S>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(t);
  } else {
    return static_cast<T>(v);
  }
}

template <typename T, typename S>
void copy_converted(const std::vector<S>& src, int count, T* dst) {
  for (int i = 0; i < count; ++i) dst[i] = convert_element<T>(src[i]);
}
}  // namespace

template <typename Dtype>
bool Blob<Dtype>::ShapeEquals(const BlobProto& other) const {
  if (other.has_num() || other.has_channels() || other.has_height() || other.has_width()) {
    return num_axes() <= 4 && LegacyShape(-4) == other.num() &&
           LegacyShape(-3) == other.channels() && LegacyShape(-2) == other.height() &&
           LegacyShape(-1) == other.width();
  }
  return shape_ == other.shape().dim_;
}

template <typename Dtype>
bool Blob<Dtype>::FromProto(const BlobProto& proto, bool reshape) {
  if (reshape) {
    std::vector<int> shape;
    if (proto.has_num() || proto.has_channels() || proto.has_height() || proto.has_width()) {
      shape = {proto.num(), proto.channels(), proto.height(), proto.width()};
    } else {
      shape = proto.shape().dim_;
    }
    if (!Reshape(shape)) return false;
  } else {
    CHECK(ShapeEquals(proto)) << "shape mismatch (reshape not set)";
  }
  bool ok = true;
  if (proto.double_data_.empty()) {
    if (ENSURE_EQ(count_, proto.data_.size(), "")) {
      Dtype* data_vec = mutable_cpu_data();
      if (data_vec) copy_converted(proto.data_, count_, data_vec);
    } else {
      ok = false;
    }
  } else {
    if (ENSURE_EQ(count_, proto.double_data_.size(), "")) {
      Dtype* data_vec = mutable_cpu_data();
      if (data_vec) copy_converted(proto.double_data_, count_, data_vec);
    } else {
      ok = false;
    }
  }
  if (!proto.double_diff_.empty()) {
    if (ENSURE_EQ(count_, proto.double_diff_.size(), "")) {
      Dtype* diff_vec = mutable_cpu_diff();
      if (diff_vec) copy_converted(proto.double_diff_, count_, diff_vec);
    } else {
      ok = false;
    }
  } else if (!proto.diff_.empty()) {
    if (ENSURE_EQ(count_, proto.diff_.size(), "")) {
      Dtype* diff_vec = mutable_cpu_diff();
      if (diff_vec) copy_converted(proto.diff_, count_, diff_vec);
    } else {
      ok = false;
    }
  }
  return ok;
}

template <typename Dtype>
void Blob<Dtype>::ToProto(BlobProto* proto, bool write_diff) const {
  proto->shape_.dim_ = shape_;
  const Dtype* data_vec = cpu_data();
  const Dtype* diff_vec = write_diff ? cpu_diff() : nullptr;
  if constexpr (std::is_same<Dtype, double>::value) {
    proto->double_data_.clear();
    proto->double_diff_.clear();
    if (data_vec) proto->double_data_.assign(data_vec, data_vec + count_);
    if (diff_vec) proto->double_diff_.assign(diff_vec, diff_vec + count_);
  } else {
    proto->data_.clear();
    proto->diff_.clear();
    if (data_vec) {
      for (int i = 0; i < count_; ++i) proto->data_.push_back(static_cast<float>(data_vec[i]));
    }
    if (diff_vec) {
      for (int i = 0; i < count_; ++i) proto->diff_.push_back(static_cast<float>(diff_vec[i]));
    }
  }
}

template <typename Dtype>
void Blob<Dtype>::CopyFrom(const Blob& source, bool copy_diff, bool reshape) {
  if (source.count() != count_ || source.shape() != shape_) {
    if (reshape) {
      if (!ReshapeLike(source)) return;
    } else {
      LOG(FATAL) << "Trying to copy blobs of different sizes.";
      return;
    }
  }
  switch (Caffe::mode()) {
    case Caffe::CPU: {
      const Dtype* src = copy_diff ? source.cpu_diff() : source.cpu_data();
      Dtype* dst = copy_diff ? mutable_cpu_diff() : mutable_cpu_data();
      if (src && dst) caffe_copy(count_, src, dst);
      break;
    }
    case Caffe::GPU:
      if (copy_diff) {
        source.gpu_diff();
        mutable_gpu_diff();
      } else {
        source.gpu_data();
        mutable_gpu_data();
      }
      break;
    default:
      LOG(FATAL) << "Unknown caffe mode.";
      return;
  }
}

namespace {
// The whole-array arithmetic looks at the memory's head first.
enum class HeadState { kNone, kHost, kDevice };
inline HeadState head_of(const std::shared_ptr<SyncedMemory>& mem) {
  if (!mem) return HeadState::kNone;
  switch (mem->head()) {
    case SyncedMemory::UNINITIALIZED:
      return HeadState::kNone;
    case SyncedMemory::HEAD_AT_CPU:
      return HeadState::kHost;
    default:
      return HeadState::kDevice;
  }
}
}  // namespace

template <typename Dtype>
void Blob<Dtype>::Update() {
  if constexpr (kIntegral<Dtype>) {
    NOT_IMPLEMENTED;
  } else {
    switch (head_of(data_)) {
      case HeadState::kHost: {
        const Dtype* d = static_cast<const Dtype*>(diff_ ? diff_->cpu_data() : nullptr);
        Dtype* x = static_cast<Dtype*>(data_->mutable_cpu_data());
        if (d && x) caffe_axpy<Dtype>(count_, Dtype(-1), d, x);
        break;
      }
      case HeadState::kDevice:
        NO_GPU;
        break;
      case HeadState::kNone:
        LOG(FATAL) << "Syncedmem not initialized.";
        break;
    }
  }
}

#define BLOB_SUM(method, mem, expr)                                        \
  template <typename Dtype>                                                \
  Dtype Blob<Dtype>::method() const {                                      \
    if constexpr (kIntegral<Dtype>) {                                      \
      NOT_IMPLEMENTED;                                                     \
      return Dtype(0);                                                     \
    } else {                                                               \
      switch (head_of(mem)) {                                              \
        case HeadState::kHost: {                                           \
          const Dtype* p = static_cast<const Dtype*>(mem->cpu_data());     \
          return p && count_ > 0 ? (expr) : Dtype(0);                      \
        }                                                                  \
        case HeadState::kDevice:                                           \
          NO_GPU;                                                          \
          return Dtype(0);                                                 \
        case HeadState::kNone:                                             \
          break;                                                           \
      }                                                                    \
      return Dtype(0);                                                     \
    }                                                                      \
  }
BLOB_SUM(asum_data, data_, caffe_cpu_asum(count_, p))
BLOB_SUM(asum_diff, diff_, caffe_cpu_asum(count_, p))
BLOB_SUM(sumsq_data, data_, caffe_cpu_dot(count_, p, p))
BLOB_SUM(sumsq_diff, diff_, caffe_cpu_dot(count_, p, p))
#undef BLOB_SUM

#define BLOB_SCALE(method, mem)                                            \
  template <typename Dtype>                                                \
  void Blob<Dtype>::method(Dtype scale_factor) {                           \
    if constexpr (kIntegral<Dtype>) {                                      \
      NOT_IMPLEMENTED;                                                     \
    } else {                                                               \
      switch (head_of(mem)) {                                              \
        case HeadState::kHost: {                                           \
          Dtype* p = static_cast<Dtype*>(mem->mutable_cpu_data());         \
          if (p) caffe_scal(count_, scale_factor, p);                      \
          break;                                                           \
        }                                                                  \
        case HeadState::kDevice:                                           \
          NO_GPU;                                                          \
          break;                                                           \
        case HeadState::kNone:                                             \
          break;                                                           \
      }                                                                    \
    }                                                                      \
  }
BLOB_SCALE(scale_data, data_)
BLOB_SCALE(scale_diff, diff_)
#undef BLOB_SCALE

template class Blob<float>;
template class Blob<double>;
template class Blob<int>;
template class Blob<unsigned int>;

}  // namespace caffe
