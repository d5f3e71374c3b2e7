/*
 * Keeps an n-dimensional array as two equally sized memories, values (data) and gradients (diff),
 * and gives checked access, sharing, record conversion and whole-array arithmetic over them. A
 * shape passes through CheckShape, which only judges it, and then ApplyShape, which changes the
 * blob, so a refused shape leaves the old state standing. The memories are held by shared
 * pointers, so after ShareData or ShareDiff two blobs write into the same block until one of them
 * needs a larger one. Many failed checks do not end the call: the code after them still clips,
 * returns a neutral value or copies nothing.
 */
#include "caffe/blob.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <type_traits>

#include "caffe/util/math_functions.hpp"

namespace caffe {

// Reshape's result is dropped here, so after a refused shape the blob simply keeps the state its
// member initialisers gave it.
template <typename Dtype>
Blob<Dtype>::Blob(int num, int channels, int height, int width) {
  Reshape(num, channels, height, width);
}

template <typename Dtype>
Blob<Dtype>::Blob(const std::vector<int>& shape) {
  Reshape(shape);
}

// Always makes four axes, even where sizes are 1, so the resulting shape differs from a shorter
// list with the same count.
template <typename Dtype>
bool Blob<Dtype>::Reshape(int num, int channels, int height, int width) {
  return Reshape(std::vector<int>{num, channels, height, width});
}

// Writes the product of the dimensions to count, and only on success; callers keep their old value
// otherwise. An empty shape gives 1, the product of nothing, so a blob without axes holds one
// element.
template <typename Dtype>
bool Blob<Dtype>::CheckShape(const std::vector<int>& shape, int* count) {
  CHECK_LE(shape.size(), kMaxBlobAxes);
  // Every dimension is checked, in order, before anything changes. After a
  // failure the count stops growing, so later dimensions are judged against
  // the product of the sound ones before it.
  bool ok = true;
  long long product = 1;
  for (size_t i = 0; i < shape.size(); ++i) {
    // The check stands left of && so that it runs, and reports, for each dimension even after an
    // earlier one has failed.
    ok = ENSURE_GE(shape[i], 0, "") && ok;
    // A product of 0 must not become a divisor, and the total stays 0 whatever follows. Dividing
    // the limit instead of multiplying tests the size before it is formed: for {65536, 32768},
    // 2147483647 / 65536 is 32767, and 32768 exceeds it, so the shape is refused.
    if (product != 0) {
      ok = internal::Ensure(shape[i] <= 2147483647 / product,
                            "(shape[i]) <= (2147483647 / count_)",
                            [](std::ostream& os) { os << "blob size exceeds INT_MAX"; }) &&
           ok;
    }
    if (ok) product *= shape[i];
  }
  if (ok) *count = static_cast<int>(product);
  return ok;
}

// Expects a shape and count that CheckShape has accepted; nothing is tested again here. The
// dimensions are kept twice, in dims_ for host code and in shape_data_ for gpu_shape().
template <typename Dtype>
void Blob<Dtype>::ApplyShape(const std::vector<int>& shape, int count) {
  const size_t shape_bytes = shape.size() * sizeof(int);
  // The shape memory only grows: a shape with fewer axes reuses the larger block, so its size does
  // not tell the number of axes.
  if (!shape_data_ || shape_data_->size() < shape_bytes) {
    shape_data_ = std::make_shared<SyncedMemory>(shape_bytes);
  }
  if (!shape.empty()) {
    int* shape_data = static_cast<int*>(shape_data_->mutable_cpu_data());
    if (shape_data) std::copy(shape.begin(), shape.end(), shape_data);
  }
  dims_ = shape;
  count_ = count;
  // Growing past the allocated count replaces both memories and carries no old values over. Going
  // from 6 elements to 4 and back to 6 keeps the blocks, while 8 makes new ones. The null tests
  // give a fresh blob its memories even when its count is 0.
  if (count_ > allocated_count_ || !data_ || !diff_) {
    allocated_count_ = std::max(allocated_count_, count_);
    data_ = std::make_shared<SyncedMemory>(static_cast<size_t>(allocated_count_) * sizeof(Dtype));
    diff_ = std::make_shared<SyncedMemory>(static_cast<size_t>(allocated_count_) * sizeof(Dtype));
    return;
  }
  // A memory taken from another blob (ShareData, ShareDiff) was made for
  // that blob's count, which may be below this blob's allocated count:
  // growing back within the allocated count must not reach past it.
  const size_t needed = static_cast<size_t>(count_) * sizeof(Dtype);
  // A replacement gets the full allocated count, not just the present need, to keep the rule that
  // own memory covers allocated_count_. Say 10 elements are allocated, the blob shrinks to 4 and
  // shares a memory made for 4: growing to 8 stays below 10, finds the shared block too small and
  // makes one for 10.
  const size_t own_size = static_cast<size_t>(allocated_count_) * sizeof(Dtype);
  if (data_->size() < needed) data_ = std::make_shared<SyncedMemory>(own_size);
  if (diff_->size() < needed) diff_ = std::make_shared<SyncedMemory>(own_size);
}

// False means nothing has changed, neither dimensions nor memories, because the check is complete
// before ApplyShape starts.
template <typename Dtype>
bool Blob<Dtype>::Reshape(const std::vector<int>& shape) {
  int count = 0;
  if (!CheckShape(shape, &count)) return false;
  ApplyShape(shape, count);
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

// Each dimension is followed by a space, then the count in brackets: a 2 x 3 blob gives "2 3 (6)".
template <typename Dtype>
std::string Blob<Dtype>::shape_string() const {
  std::ostringstream stream;
  for (int d : dims_) stream << d << " ";
  stream << "(" << count_ << ")";
  return stream.str();
}

// Negative indices count from the end: with 4 axes, -1 becomes 3 and -4 becomes 0. The value
// returned after a failed check can still lie outside the axes (-5 gives -1), which is why shape()
// tests it again.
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
  // Guards the dims_ access below when the index was refused; 1 is the neutral size in a product.
  if (axis < 0 || axis >= num_axes()) return 1;
  return dims_[axis];
}

// Multiplies the axes from start_axis up to but not including end_axis: for {2, 3, 4}, count(1, 3)
// is 12, and an empty range such as count(2, 2) gives 1.
template <typename Dtype>
int Blob<Dtype>::count(int start_axis, int end_axis) const {
  CHECK_LE(start_axis, end_axis);
  CHECK_GE(start_axis, 0);
  CHECK_GE(end_axis, 0);
  CHECK_LE(start_axis, num_axes());
  CHECK_LE(end_axis, num_axes());
  // A range outside the axes is clipped to them. Reshape stops checking the
  // size once a dimension is 0, so the axes behind a 0 may multiply past
  // INT_MAX: such a product is reported and saturates.
  const int lo = std::max(0, start_axis);
  const int hi = std::min(num_axes(), end_axis);
  long long product = 1;
  for (int i = lo; i < hi; ++i) {
    if (dims_[i] == 0) return 0;
    // Cannot overflow the 64-bit product: both factors are at most 2147483647 at this point, as a
    // larger product leaves the loop at once.
    product *= dims_[i];
    if (product > 2147483647) {
      // A 0 further on makes the true product 0, so it has to be looked for before an overflow is
      // reported. With {0, 65536, 65536, 0}, count(1, 4) is 0, whereas count(1, 3) is reported and
      // saturates.
      for (int j = i + 1; j < hi; ++j) {
        if (dims_[j] == 0) return 0;
      }
      internal::Ensure(false, "(product) <= (2147483647)",
                       [](std::ostream& os) { os << "blob size exceeds INT_MAX"; });
      return 2147483647;
    }
  }
  return static_cast<int>(product);
}

template <typename Dtype>
int Blob<Dtype>::LegacyShape(int index) const {
  CHECK_LE(num_axes(), 4) << "Cannot use legacy accessors on Blobs with > 4 axes.";
  CHECK_LT(index, 4);
  CHECK_GE(index, -4);
  // Axes the blob lacks read as size 1, and the sign of the index decides where they are missing.
  // For {3, 5}, indices 0 to 3 give 3, 5, 1, 1, but -4 to -1 give 1, 1, 3, 5.
  if (index >= num_axes() || index < -num_axes()) return 1;
  return shape(index);
}

template <typename Dtype>
int Blob<Dtype>::offset(int n, int c, int h, int w) const {
  // Inclusive bounds: layers take offset(0, 1) as the size of one plane.
  CHECK_GE(n, 0);
  CHECK_LE(n, num());
  CHECK_GE(channels(), 0);
  CHECK_LE(c, channels());
  CHECK_GE(height(), 0);
  CHECK_LE(h, height());
  CHECK_GE(width(), 0);
  CHECK_LE(w, width());
  // Wrapping arithmetic: equal to the exact offset for every index inside
  // the blob, and never undefined for the indices that failed a check.
  using U = uint64_t;
  // Row-major order with the width running fastest. In a 2 x 3 x 4 x 5 blob, (1, 2, 3, 4) gives
  // ((1 * 3 + 2) * 4 + 3) * 5 + 4 = 119, the last of 120 elements.
  const U off = ((static_cast<U>(n) * static_cast<U>(channels()) + static_cast<U>(c)) *
                     static_cast<U>(height()) +
                 static_cast<U>(h)) *
                    static_cast<U>(width()) +
                static_cast<U>(w);
  return static_cast<int>(static_cast<uint32_t>(off));
}

// Takes one index per axis with exclusive upper bounds, unlike the four-index form. Missing
// trailing indices count as 0, because the multiplication goes on over all axes: {1} in a {2, 3,
// 4} blob gives 1, then 3, then 12, the start of the second 3 x 4 block.
template <typename Dtype>
int Blob<Dtype>::offset(const std::vector<int>& indices) const {
  CHECK_LE(indices.size(), num_axes());
  uint64_t off = 0;  // wrapping, as above
  for (int i = 0; i < num_axes(); ++i) {
    off *= static_cast<uint64_t>(shape(i));
    if (indices.size() > static_cast<size_t>(i)) {
      CHECK_GE(indices[i], 0);
      CHECK_LT(indices[i], shape(i));
      off += static_cast<uint64_t>(indices[i]);
    }
  }
  return static_cast<int>(static_cast<uint32_t>(off));
}

namespace {
// The accessors' check line names the missing memory ("data_", "diff_",
// "shape_data_").
template <typename T>
T* checked_block(const std::shared_ptr<SyncedMemory>& mem, const char* name, bool for_write,
                 bool on_device = false) {
  if (!mem) {
    LogMessage("ERROR").stream() << name;
    return nullptr;
  }
  if (on_device) {
    // The read and write accessors are kept apart because SyncedMemory tracks which side holds the
    // current values, and a writable request marks this side as changed. The const_cast only lets
    // both cases share one return type; the read-only callers hand the pointer on as const.
    return static_cast<T*>(for_write ? mem->mutable_gpu_data()
                                     : const_cast<void*>(mem->gpu_data()));
  }
  return static_cast<T*>(for_write ? mem->mutable_cpu_data()
                                   : const_cast<void*>(mem->cpu_data()));
}
}  // namespace

template <typename Dtype>
const Dtype* Blob<Dtype>::cpu_data() const {
  return checked_block<Dtype>(data_, "data_", false);
}

template <typename Dtype>
const Dtype* Blob<Dtype>::cpu_diff() const {
  return checked_block<Dtype>(diff_, "diff_", false);
}

template <typename Dtype>
Dtype* Blob<Dtype>::mutable_cpu_data() {
  return checked_block<Dtype>(data_, "data_", true);
}

template <typename Dtype>
Dtype* Blob<Dtype>::mutable_cpu_diff() {
  return checked_block<Dtype>(diff_, "diff_", true);
}

template <typename Dtype>
void Blob<Dtype>::set_cpu_data(Dtype* data) {
  // The blob's own "data" line, then the memory's, which refuses a null
  // pointer and keeps its block.
  CHECK(data);
  if (!data_) {
    LogMessage("ERROR").stream() << "data_";
    return;
  }
  // Acts on the memory object itself, so a blob that shares this memory sees the new block as
  // well.
  data_->set_cpu_data(data);
}

template <typename Dtype>
const int* Blob<Dtype>::gpu_shape() const {
  return checked_block<int>(shape_data_, "shape_data_", false, true);
}

template <typename Dtype>
const Dtype* Blob<Dtype>::gpu_data() const {
  return checked_block<Dtype>(data_, "data_", false, true);
}

template <typename Dtype>
const Dtype* Blob<Dtype>::gpu_diff() const {
  return checked_block<Dtype>(diff_, "diff_", false, true);
}

template <typename Dtype>
Dtype* Blob<Dtype>::mutable_gpu_data() {
  return checked_block<Dtype>(data_, "data_", true, true);
}

template <typename Dtype>
Dtype* Blob<Dtype>::mutable_gpu_diff() {
  return checked_block<Dtype>(diff_, "diff_", true, true);
}

// Returns a reference to the member, not a copy of the pointer: it may be null, and it shows the
// new memory after a later Reshape replaces it.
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

// The common end of the data_at and diff_at reads. The value comes from the host copy, and a
// missing memory, a bad index or a null block gives 0, which a caller cannot tell from a stored 0.
template <typename Dtype>
Dtype Blob<Dtype>::element_at(const std::shared_ptr<SyncedMemory>& mem, const char* name,
                              long long index) const {
  if (!mem) {
    LogMessage("ERROR").stream() << name;
    return Dtype(0);
  }
  // The last guard: an offset that overflowed or a count of zero.
  if (!ENSURE(index >= 0 && index < count_, "")) return Dtype(0);
  const Dtype* p = static_cast<const Dtype*>(mem->cpu_data());
  return p ? p[index] : Dtype(0);
}

template <typename Dtype>
Dtype Blob<Dtype>::legacy_element(const std::shared_ptr<SyncedMemory>& mem, const char* name,
                                  int n, int c, int h, int w) const {
  const int off = offset(n, c, h, w);
  // offset() has written a line for a negative index; an index equal to the
  // extent passes its inclusive checks but names no element.
  if (n < 0 || c < 0 || h < 0 || w < 0) return Dtype(0);
  // Each index is tested on its own because a wrong one can still give an offset inside the blob:
  // in 2 x 3 x 4 x 5, (0, 0, 0, 5) has offset 5, which is really element (0, 0, 1, 0).
  if (!ENSURE(n < num() && c < channels() && h < height() && w < width(), "")) {
    return Dtype(0);
  }
  return element_at(mem, name, off);
}

template <typename Dtype>
Dtype Blob<Dtype>::indexed_element(const std::shared_ptr<SyncedMemory>& mem, const char* name,
                                   const std::vector<int>& index) const {
  const int off = offset(index);
  // offset() has written the line for every index outside the blob.
  if (index.size() > dims_.size()) return Dtype(0);
  // The size test above keeps dims_[i] within its bounds here. A list shorter than the axes is
  // accepted and reads the first element of the block it names.
  for (size_t i = 0; i < index.size(); ++i) {
    if (index[i] < 0 || index[i] >= dims_[i]) return Dtype(0);
  }
  return element_at(mem, name, off);
}

template <typename Dtype>
Dtype Blob<Dtype>::data_at(int n, int c, int h, int w) const {
  return legacy_element(data_, "data_", n, c, h, w);
}

template <typename Dtype>
Dtype Blob<Dtype>::diff_at(int n, int c, int h, int w) const {
  return legacy_element(diff_, "diff_", n, c, h, w);
}

template <typename Dtype>
Dtype Blob<Dtype>::data_at(const std::vector<int>& index) const {
  return indexed_element(data_, "data_", index);
}

template <typename Dtype>
Dtype Blob<Dtype>::diff_at(const std::vector<int>& index) const {
  return indexed_element(diff_, "diff_", index);
}

// Only the counts have to agree, not the shapes. Afterwards both blobs own the block together and
// each sees the other's writes; this blob's former memory is released unless someone else holds
// it. A null memory in the other blob leaves this one's in place.
template <typename Dtype>
void Blob<Dtype>::ShareData(const Blob& other) {
  // A memory made for another count would let this blob read or write past
  // it, so a mismatch shares nothing.
  if (!ENSURE_EQ(count_, other.count(), "")) return;
  const std::shared_ptr<SyncedMemory>& memory = other.data();
  if (memory) data_ = memory;
}

template <typename Dtype>
void Blob<Dtype>::ShareDiff(const Blob& other) {
  if (!ENSURE_EQ(count_, other.count(), "")) return;
  const std::shared_ptr<SyncedMemory>& memory = other.diff();
  if (memory) diff_ = memory;
}

namespace {
// Decides at compile time between the integer and the real branches below, so the branch not taken
// is never instantiated.
template <typename T>
constexpr bool kIntegral = std::is_integral<T>::value;

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
template <typename T, typename S>
T convert_element(S v) {
  if constexpr (kIntegral<T>) {
    // Only NaN differs from itself. It must be sorted out first, since it fails both limit
    // comparisons and would reach the cast.
    if (!(v == v)) return T(0);
    const S t = std::trunc(v);
    if (t <= static_cast<S>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    // The comparison includes equality because the limit may round up when converted: as a float,
    // 2147483647 becomes 2147483648, which no longer fits an int. Values at or above it saturate,
    // so the cast only sees values that fit; 2.9 becomes 2 and -2.9 becomes -2.
    if (t >= static_cast<S>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(t);
  } else {
    return static_cast<T>(v);
  }
}

// Reads count elements without testing the list's size; FromProto compares the two beforehand.
template <typename T, typename S>
void copy_converted(const std::vector<S>& src, int count, T* dst) {
  for (int i = 0; i < count; ++i) dst[i] = convert_element<T>(src[i]);
}

// The count check of FromProto against the stored list it copies.
bool stored_count_matches(int count, size_t stored, const char* condition_text) {
  return internal::Ensure(static_cast<size_t>(count) == stored, condition_text,
                          [](std::ostream&) {});
}
}  // namespace

template <typename Dtype>
bool Blob<Dtype>::ShapeEquals(const BlobProto& other) const {
  // A record with any legacy size is compared as four axes, aligned at the last one, so a {3, 5}
  // blob equals a 1 x 1 x 3 x 5 record. Without them the dimension lists must be identical, and
  // {3, 5} differs from {1, 1, 3, 5}.
  if (other.has_num() || other.has_channels() || other.has_height() || other.has_width()) {
    return num_axes() <= 4 && LegacyShape(-4) == other.num() &&
           LegacyShape(-3) == other.channels() && LegacyShape(-2) == other.height() &&
           LegacyShape(-1) == other.width();
  }
  return dims_ == other.shape().dim_;
}

// Loads values, and gradients if stored, from a record. The order is shape, list sizes,
// ApplyShape, then copying, so a false from the checks comes before any change.
template <typename Dtype>
bool Blob<Dtype>::FromProto(const BlobProto& proto, bool reshape) {
  // Everything is checked before anything changes: a record whose lists do
  // not hold the blob's count leaves the blob as it was.
  std::vector<int> new_shape;
  int new_count = count_;
  if (reshape) {
    if (proto.has_num() || proto.has_channels() || proto.has_height() || proto.has_width()) {
      new_shape = {proto.num(), proto.channels(), proto.height(), proto.width()};
    } else {
      new_shape = proto.shape().dim_;
    }
    if (!CheckShape(new_shape, &new_count)) return false;
  } else {
    // Without reshape new_count stays the blob's own count, and the list sizes are still compared
    // with it below before anything is copied.
    CHECK(ShapeEquals(proto)) << "shape mismatch (reshape not set)";
  }
  // A non-empty double list takes precedence over the float list, separately for data and diff,
  // whatever Dtype is.
  const bool double_data = !proto.double_data_.empty();
  const bool double_diff = !proto.double_diff_.empty();
  const bool float_diff = !double_diff && !proto.diff_.empty();
  // The data list is compared even when it is empty, so a record without stored data passes only
  // for a count of 0. Missing gradients, in contrast, are no failure.
  bool ok = double_data ? stored_count_matches(new_count, proto.double_data_.size(),
                                               "(count_) == (proto.double_data_.size())")
                        : stored_count_matches(new_count, proto.data_.size(),
                                               "(count_) == (proto.data_.size())");
  if (double_diff) {
    ok = stored_count_matches(new_count, proto.double_diff_.size(),
                              "(count_) == (proto.double_diff_.size())") && ok;
  } else if (float_diff) {
    ok = stored_count_matches(new_count, proto.diff_.size(), "(count_) == (proto.diff_.size())") &&
         ok;
  }
  if (!ok) return false;

  if (reshape) ApplyShape(new_shape, new_count);
  Dtype* data_vec = mutable_cpu_data();
  // A null block is acceptable only when there is nothing to copy.
  if (!data_vec) return count_ == 0;
  if (double_data) {
    copy_converted(proto.double_data_, count_, data_vec);
  } else {
    copy_converted(proto.data_, count_, data_vec);
  }
  // Without stored gradients diff is not written, so it is not cleared either.
  if (double_diff || float_diff) {
    Dtype* diff_vec = mutable_cpu_diff();
    if (!diff_vec) return count_ == 0;
    if (double_diff) {
      copy_converted(proto.double_diff_, count_, diff_vec);
    } else {
      copy_converted(proto.diff_, count_, diff_vec);
    }
  }
  return true;
}

// Double blobs fill the double lists, the other types the float lists. The lists of the other kind
// and the legacy sizes are not touched, so a reused record keeps them. Without write_diff the
// matching diff list ends up empty.
template <typename Dtype>
void Blob<Dtype>::ToProto(BlobProto* proto, bool write_diff) const {
  if (!proto) return;
  proto->shape_.dim_ = dims_;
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
      // Integers pass through float here and are exact up to 16777216; 16777217 is stored as
      // 16777216.
      for (int i = 0; i < count_; ++i) proto->data_.push_back(static_cast<float>(data_vec[i]));
    }
    if (diff_vec) {
      for (int i = 0; i < count_; ++i) proto->diff_.push_back(static_cast<float>(diff_vec[i]));
    }
  }
}

// Copies either data or diff in one call, never both. When reshape makes this blob grow, both
// memories are replaced, so the one that is not copied loses its former values.
template <typename Dtype>
void Blob<Dtype>::CopyFrom(const Blob& source, bool copy_diff, bool reshape) {
  if (source.count() != count_ || source.shape() != dims_) {
    if (reshape) {
      // A refused shape ends the call before the copy, with the blob unchanged.
      if (!ReshapeLike(source)) return;
    } else {
      LOG(FATAL) << "Trying to copy blobs of different sizes.";
      // Equal counts (a different shape) copy as they are; other counts
      // would read or write past one of the two memories.
      if (source.count() != count_) return;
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
// Reduces the memory's state to what the arithmetic needs: a missing and a never-used memory both
// count as none, and every state other than these and host counts as device.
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

// Subtracts the gradient from the values in place: a value of 1 with a gradient of 0.25 becomes
// 0.75. The state of data alone picks the branch; diff is fetched for the host, and a null diff
// leaves the values as they are.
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

// The expression argument is pasted in where p, the host pointer, is in scope, so it can only use
// p and members. A memory without contents sums to 0 without being touched, whereas Update reports
// it as fatal.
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
          return p ? (expr) : Dtype(0);                                    \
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
// For the values 3 and -4 the absolute sum is 7, and the sum of squares, taken as the dot product
// of the array with itself, is 25.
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
// The member definitions are only visible in this source file, so another element type needs its
// own line here or its users will not link.
template class Blob<double>;
// The integer blobs can be instantiated because if constexpr drops the calls to the real-valued
// routines; their Update, sums and scaling only run NOT_IMPLEMENTED.
template class Blob<int>;
template class Blob<unsigned int>;

}  // namespace caffe
