/*
 * Fills a blob's CPU data with starting weights by one of several rules, chosen at run time by a
 * name in the filler's parameters. GetFiller turns that name into an object, and the caller then
 * runs Fill on a blob whose shape is already set, since the element count and the fans are read
 * from it. The rules that scale by layer size share fan_of, and the sparsity setting is honoured
 * by the Gaussian rule alone.
 */
#include "caffe/filler.hpp"

#include <cmath>

#include "caffe/util/math_functions.hpp"

namespace caffe {

namespace {
// The fan of Xavier and MSRA: 1 fan-out, 2 average, otherwise fan-in. A
// quotient over a zero-sized axis is taken as 0.
template <typename Dtype>
Dtype fan_of(const Blob<Dtype>* blob, int fan_mode) {
  // For a 64 x 3 x 7 x 7 blob the count is 9408, so fan-in is 9408 / 64 = 147 and fan-out is 9408
  // / 3 = 3136. Mode 2 gives 1641.5; the half survives because the sum is converted to Dtype
  // before it is scaled.
  const int count = blob->count();
  const int num = blob->num();
  const int channels = blob->channels();
  const int fan_in = num != 0 ? count / num : 0;
  const int fan_out = channels != 0 ? count / channels : 0;
  if (fan_mode == 1) return Dtype(fan_out);
  if (fan_mode == 2) return Dtype(fan_in + fan_out) * Dtype(0.5);
  return Dtype(fan_in);
}
}  // namespace

// A sparse value of -1 means that no sparsity was asked for. The macro reads this->filler_param_,
// so it expands only inside a filler's member functions, and the caller supplies the closing
// semicolon.
#define SPARSITY_UNSUPPORTED_CHECK()                 \
  CHECK_EQ(this->filler_param_.sparse(), -1)         \
      << "Sparsity not supported by this Filler."

template <typename Dtype>
void ConstantFiller<Dtype>::Fill(Blob<Dtype>* blob) {
  const int count = blob->count();
  const Dtype value = this->filler_param_.value();
  CHECK(count);
  Dtype* data = count > 0 ? blob->mutable_cpu_data() : nullptr;
  if (data) {
    for (int i = 0; i < count; ++i) data[i] = value;
  }
  SPARSITY_UNSUPPORTED_CHECK();
}

template <typename Dtype>
void UniformFiller<Dtype>::Fill(Blob<Dtype>* blob) {
  CHECK(blob->count());
  if (blob->count() > 0 && blob->mutable_cpu_data()) {
    caffe_rng_uniform<Dtype>(blob->count(), Dtype(this->filler_param_.min()),
                             Dtype(this->filler_param_.max()), blob->mutable_cpu_data());
  }
  SPARSITY_UNSUPPORTED_CHECK();
}

template <typename Dtype>
void GaussianFiller<Dtype>::Fill(Blob<Dtype>* blob) {
  CHECK(blob->count());
  const int count = blob->count();
  Dtype* data = count > 0 ? blob->mutable_cpu_data() : nullptr;
  if (data) {
    caffe_rng_gaussian<Dtype>(count, Dtype(this->filler_param_.mean()),
                              Dtype(this->filler_param_.std()), data);
  }
  // -1 leaves the dense draw as it is, while 0 is a real request: its probability is 0, so the
  // mask clears every weight.
  const int sparse = this->filler_param_.sparse();
  CHECK_GE(sparse, -1);
  if (sparse >= 0) {
    // The sparse step keeps about `sparse` non-zero weights per output.
    if (!ENSURE_GE(blob->num_axes(), 1, "")) return;
    if (!data) return;  // no elements to thin out
    const int num_outputs = blob->shape(0);
    // Each weight is kept or dropped by its own draw, so the number kept varies around count *
    // probability. With sparse = 10 and a 200 x 50 blob the probability is 0.05, and about 500 of
    // the 10000 weights survive.
    const Dtype non_zero_probability = Dtype(sparse) / Dtype(num_outputs);
    // The mask holds one int per weight, and each sparse fill replaces the previous buffer, so its
    // size follows the current blob.
    sparse_mask_ = std::make_shared<SyncedMemory>(static_cast<size_t>(count) * sizeof(int));
    int* mask = static_cast<int*>(sparse_mask_->mutable_cpu_data());
    if (!mask) return;
    caffe_rng_bernoulli(count, non_zero_probability, mask);
    for (int i = 0; i < count; ++i) data[i] *= mask[i];
  }
}

template <typename Dtype>
void PositiveUnitballFiller<Dtype>::Fill(Blob<Dtype>* blob) {
  const int count = blob->count();
  CHECK(blob->count());
  Dtype* data = count > 0 ? blob->mutable_cpu_data() : nullptr;
  if (data) caffe_rng_uniform<Dtype>(count, Dtype(0), Dtype(1), data);
  const int num = blob->num();
  // A quotient over a zero-sized axis is taken as 0.
  const int dim = num != 0 ? count / num : 0;
  CHECK(dim);
  // Each index of the first axis owns dim consecutive values, which are divided by their own sum
  // so that they add up to 1. For example 0.2, 0.6, 0.8 sums to 1.6 and becomes 0.125, 0.375, 0.5.
  // The sum must be complete before the first division overwrites the row.
  for (int i = 0; data && dim > 0 && i < num; ++i) {
    Dtype* row = data + static_cast<size_t>(i) * dim;
    Dtype sum = 0;
    for (int j = 0; j < dim; ++j) sum += row[j];
    for (int j = 0; j < dim; ++j) row[j] /= sum;
  }
  SPARSITY_UNSUPPORTED_CHECK();
}

template <typename Dtype>
void XavierFiller<Dtype>::Fill(Blob<Dtype>* blob) {
  CHECK(blob->count());
  const Dtype n = fan_of(blob, this->filler_param_.fan_mode());
  // A uniform draw on [-s, s] has variance s * s / 3, so this bound gives variance 1 / n. With n =
  // 147 the bound is 1/7.
  const Dtype scale = std::sqrt(Dtype(3) / n);
  if (blob->count() > 0 && blob->mutable_cpu_data()) {
    caffe_rng_uniform<Dtype>(blob->count(), -scale, scale, blob->mutable_cpu_data());
  }
  SPARSITY_UNSUPPORTED_CHECK();
}

template <typename Dtype>
void MSRAFiller<Dtype>::Fill(Blob<Dtype>* blob) {
  CHECK(blob->count());
  const Dtype n = fan_of(blob, this->filler_param_.fan_mode());
  // Here the value is a standard deviation, not a bound, giving variance 2 / n; n = 50 yields 0.2.
  const Dtype std = std::sqrt(Dtype(2) / n);
  if (blob->count() > 0 && blob->mutable_cpu_data()) {
    caffe_rng_gaussian<Dtype>(blob->count(), Dtype(0), std, blob->mutable_cpu_data());
  }
  SPARSITY_UNSUPPORTED_CHECK();
}

template <typename Dtype>
void BilinearFiller<Dtype>::Fill(Blob<Dtype>* blob) {
  CHECK_EQ(blob->num_axes(), 4) << "Blob must be 4 dim.";
  CHECK_EQ(blob->width(), blob->height()) << "Filter must be square";
  const int count = blob->count();
  Dtype* data = count > 0 ? blob->mutable_cpu_data() : nullptr;
  if (data) {
    const int width = blob->width();
    const int height = blob->height();
    // f is half the width rounded up and c is the kernel's centre in units of f. Width 4 gives f =
    // 2 and c = 0.75, so the factors along one axis are 0.25, 0.75, 0.75, 0.25, and the corner
    // weight is 0.0625.
    const int f = static_cast<int>(std::ceil(width * 0.5));
    const Dtype c = static_cast<Dtype>((2 * f - 1 - f % 2) / (2. * f));
    for (int i = 0; i < count; ++i) {
      // The flat index is folded back to a column and a row, so every height x width plane
      // receives the same kernel. With 4 x 4 planes, i = 22 is column 2 of row 1 in the second
      // plane.
      const Dtype x = Dtype(i % width);
      const Dtype y = Dtype((i / width) % height);
      data[i] = (Dtype(1) - std::fabs(x / Dtype(f) - c)) * (Dtype(1) - std::fabs(y / Dtype(f) - c));
    }
  }
  SPARSITY_UNSUPPORTED_CHECK();
}

#undef SPARSITY_UNSUPPORTED_CHECK

template <typename Dtype>
std::unique_ptr<Filler<Dtype>> GetFiller(const FillerParameter& param) {
  // Names are matched exactly, case included. The caller owns the returned filler.
  const std::string& type = param.type();
  if (type == "constant") return std::make_unique<ConstantFiller<Dtype>>(param);
  if (type == "gaussian") return std::make_unique<GaussianFiller<Dtype>>(param);
  if (type == "positive_unitball") return std::make_unique<PositiveUnitballFiller<Dtype>>(param);
  if (type == "uniform") return std::make_unique<UniformFiller<Dtype>>(param);
  if (type == "xavier") return std::make_unique<XavierFiller<Dtype>>(param);
  if (type == "msra") return std::make_unique<MSRAFiller<Dtype>>(param);
  if (type == "bilinear") return std::make_unique<BilinearFiller<Dtype>>(param);
  CHECK(false) << "Unknown filler name: " << type;
  return nullptr;
}

// The template bodies live in this source file, so other sources can link only against the
// instantiations listed here. A new filler needs a line here and a branch in GetFiller.
template class ConstantFiller<float>;
template class UniformFiller<float>;
template class GaussianFiller<float>;
template class PositiveUnitballFiller<float>;
template class XavierFiller<float>;
template class MSRAFiller<float>;
template class BilinearFiller<float>;
template std::unique_ptr<Filler<float>> GetFiller<float>(const FillerParameter&);

}  // namespace caffe
