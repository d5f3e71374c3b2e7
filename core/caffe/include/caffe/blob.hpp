// The engine's tensor: up to 32 axes (more are tolerated with a warning
// line), row-major, with a data and a diff array held in shared
// SyncedMemory blocks that are allocated on first access.
//
// Checks never stop the program. Where a failed check guards a size, an
// index or a count, the blob writes the line and stays as it was (Reshape,
// ShareData, CopyFrom, FromProto), or answers a neutral value (data_at out of
// range gives 0), so that nothing reads or writes outside its memory.
//
// Storage only grows: a reshape within the allocated count keeps the
// memories and their values, so a net that reshapes on every pass
// allocates nothing once its blobs have reached their size.
#ifndef CAFFE_BLOB_HPP_
#define CAFFE_BLOB_HPP_

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "caffe/common.hpp"
#include "caffe/parameter.hpp"
#include "caffe/syncedmem.hpp"

namespace caffe {

constexpr int kMaxBlobAxes = 32;

template <typename Dtype>
class Blob {
 public:
  Blob() = default;
  Blob(int num, int channels, int height, int width);
  explicit Blob(const std::vector<int>& shape);
  DISABLE_COPY_AND_ASSIGN(Blob);

  // Returns false (blob unchanged) when a dimension is negative or the
  // element count would exceed INT_MAX.
  bool Reshape(int num, int channels, int height, int width);
  bool Reshape(const std::vector<int>& shape);
  bool Reshape(const BlobShape& shape);
  bool ReshapeLike(const Blob& other);

  std::string shape_string() const;
  const std::vector<int>& shape() const { return dims_; }
  // The dimension at CanonicalAxisIndex(index); 1 for an axis outside the
  // blob (after the check line).
  int shape(int index) const;
  int num_axes() const { return static_cast<int>(dims_.size()); }
  int count() const { return count_; }
  int count(int start_axis, int end_axis) const;
  int count(int start_axis) const { return count(start_axis, num_axes()); }
  int CanonicalAxisIndex(int axis_index) const;
  // True when `axis_index` names an axis of this blob (no line written).
  bool HasAxis(int axis_index) const {
    return axis_index >= -num_axes() && axis_index < num_axes();
  }

  int LegacyShape(int index) const;
  int num() const { return LegacyShape(0); }
  int channels() const { return LegacyShape(1); }
  int height() const { return LegacyShape(2); }
  int width() const { return LegacyShape(3); }

  int offset(int n, int c = 0, int h = 0, int w = 0) const;
  int offset(const std::vector<int>& indices) const;

  // Copies count() values. Without `reshape`, blobs of different shapes get
  // the FATAL line; nothing is copied when their counts differ.
  void CopyFrom(const Blob<Dtype>& source, bool copy_diff = false, bool reshape = false);

  // 0, after a line, for an element outside the blob (an index equal to the
  // extent included, which offset() itself accepts).
  Dtype data_at(int n, int c, int h, int w) const;
  Dtype diff_at(int n, int c, int h, int w) const;
  Dtype data_at(const std::vector<int>& index) const;
  Dtype diff_at(const std::vector<int>& index) const;

  const std::shared_ptr<SyncedMemory>& data() const;
  const std::shared_ptr<SyncedMemory>& diff() const;

  // Null (after the check line) when the blob has no memory yet or the host
  // allocation failed.
  const Dtype* cpu_data() const;
  void set_cpu_data(Dtype* data);
  const int* gpu_shape() const;
  const Dtype* gpu_data() const;
  const Dtype* cpu_diff() const;
  const Dtype* gpu_diff() const;
  Dtype* mutable_cpu_data();
  Dtype* mutable_gpu_data();
  Dtype* mutable_cpu_diff();
  Dtype* mutable_gpu_diff();

  void Update();
  // Returns false, with the blob unchanged, when the stored shape is unsound
  // or a stored list does not hold count() values.
  bool FromProto(const BlobProto& proto, bool reshape = true);
  void ToProto(BlobProto* proto, bool write_diff = false) const;

  Dtype asum_data() const;
  Dtype asum_diff() const;
  Dtype sumsq_data() const;
  Dtype sumsq_diff() const;
  void scale_data(Dtype scale_factor);
  void scale_diff(Dtype scale_factor);

  // A memory of a blob of another count is not taken (the line is written).
  void ShareData(const Blob& other);
  void ShareDiff(const Blob& other);

  bool ShapeEquals(const BlobProto& other) const;

 private:
  // Writes the reshape lines for `shape`; true, with the element count in
  // *count, when every dimension is sound.
  static bool CheckShape(const std::vector<int>& shape, int* count);
  // Takes a checked shape.
  void ApplyShape(const std::vector<int>& shape, int count);
  // The element at a flat index, 0 (after a line) outside the memory.
  Dtype element_at(const std::shared_ptr<SyncedMemory>& mem, const char* name,
                   long long index) const;
  Dtype legacy_element(const std::shared_ptr<SyncedMemory>& mem, const char* name, int n,
                       int c, int h, int w) const;
  Dtype indexed_element(const std::shared_ptr<SyncedMemory>& mem, const char* name,
                        const std::vector<int>& index) const;

  std::shared_ptr<SyncedMemory> data_;
  std::shared_ptr<SyncedMemory> diff_;
  std::shared_ptr<SyncedMemory> shape_data_;
  std::vector<int> dims_;
  int count_ = 0;
  int allocated_count_ = 0;
};

}  // namespace caffe

#endif  // CAFFE_BLOB_HPP_
