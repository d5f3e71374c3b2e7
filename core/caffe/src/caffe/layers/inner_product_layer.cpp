/*
 * Computes a fully connected layer: each of M_ samples of K_ features is multiplied by the weights
 * to give N_ outputs, with an optional bias. LayerSetUp fixes N_ and K_ and creates the weights or
 * accepts stored ones, and WeightsFit guards both setup and Reshape. Reshape then sets M_ and the
 * vector of ones that spreads the bias over the samples. Forward_cpu uses a dedicated row kernel
 * for small float batches and a general matrix product otherwise. Backward_cpu adds to the
 * parameter gradients but overwrites the bottom's.
 */
#include "caffe/layers/inner_product_layer.hpp"

#include <algorithm>
#include <exception>
#include <type_traits>
#include <vector>

#include "caffe/filler.hpp"
#include "caffe/kernels/kernels.hpp"
#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"
#include "caffe/util/parallel.hpp"


namespace caffe {

namespace {
// Up to this many samples the weights-once kernel beats the packed product.
constexpr int kDenseMaxSamples = 16;

// The kernel is bound by reading the weights, which one core cannot do at
// the memory's pace: pieces of whole output rows (whole groups of the
// kernel's eight) spread the reading over the cores. Each output is one
// dot product the kernel forms alike whatever rows surround it, so the cut
// changes no bit.
constexpr long long kDensePieces = 32;
constexpr long long kDenseMinRows = 16;
constexpr long long kDenseRowMultiple = 8;

// Splits the outputs, not the samples, into pieces. The weights hold K values per output row, so
// the piece starting at output n0 reads from w + n0 * K.
void DenseByRows(void (*dense)(const float*, const float*, int, int, int, float*), const float* x,
                 const float* w, int M, int N, int K, float* y) {
  const long long grain = GrainFor(N, kDensePieces, kDenseMinRows, kDenseRowMultiple);
  const double work = static_cast<double>(M) * N * K;
  ParallelFor(N, grain, work, [&](long long n0, long long n1) {
    const int rows = static_cast<int>(n1 - n0);
    const float* piece_w = w + static_cast<size_t>(n0) * K;
    // With one sample, the outputs of a piece are contiguous in y and can be written in place. A
    // piece that covers all N rows starts at n0 = 0, so its layout already matches y as well.
    if (rows == N || M == 1) {
      dense(x, piece_w, M, rows, K, y + n0);
      return;
    }
    // Several samples: the kernel writes rows of `rows` outputs, which are
    // then placed among the layer's N.
    thread_local std::vector<float> part;
    try {
      // The buffer belongs to the thread and only grows, so smaller pieces reuse it. Only its
      // first M * rows values take part in a call.
      if (part.size() < static_cast<size_t>(M) * rows) part.resize(static_cast<size_t>(M) * rows);
    } catch (const std::exception&) {
      return;
    }
    dense(x, piece_w, M, rows, K, part.data());
    // With M = 2, N = 24 and the piece of outputs 8 to 15, part holds 2x8 values, and those of
    // sample 1 go to y + 24 + 8.
    for (int m = 0; m < M; ++m) {
      std::copy(part.data() + static_cast<size_t>(m) * rows,
                part.data() + static_cast<size_t>(m + 1) * rows,
                y + static_cast<size_t>(m) * N + n0);
    }
  });
}
}  // namespace


template <typename Dtype>
void InnerProductLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                          const std::vector<Blob<Dtype>*>& top) {
  const InnerProductParameter param = this->layer_param_.inner_product_param();
  N_ = param.num_output();
  bias_term_ = param.bias_term();
  transpose_ = param.transpose();
  const int axis = bottom[0]->CanonicalAxisIndex(param.axis());
  if (!bottom[0]->HasAxis(param.axis())) return this->DisableLayer();
  // All axes from this one on are flattened into features: an 8x3x4x4 bottom with axis 1 gives K_
  // = 48.
  K_ = bottom[0]->count(axis);

  const size_t wanted_blobs = bias_term_ ? 2 : 1;
  // Parameters that already exist are kept, and only their number is checked here; their sizes are
  // checked by WeightsFit at the end.
  if (!this->blobs_.empty()) {
    LOG(INFO) << "Skipping parameter initialization";
    const size_t stored_blobs = this->blobs_.size();
    if (!ENSURE_EQ(stored_blobs, wanted_blobs,
                   "Stored blob count does not match the inner product parameters.")) {
      return this->DisableLayer();
    }
  } else {
    this->blobs_.resize(wanted_blobs);
    // Without transposition one row holds the weights of one output, which is the layout the row
    // kernel reads. The transposed layout has one row per input feature.
    std::vector<int> weight_shape = transpose_ ? std::vector<int>{K_, N_}
                                               : std::vector<int>{N_, K_};
    this->blobs_[0] = std::make_shared<Blob<Dtype>>();
    if (!this->blobs_[0]->Reshape(weight_shape)) return this->DisableLayer();
    std::unique_ptr<Filler<Dtype>> weight_filler(GetFiller<Dtype>(param.weight_filler()));
    if (weight_filler) weight_filler->Fill(this->blobs_[0].get());
    if (bias_term_) {
      this->blobs_[1] = std::make_shared<Blob<Dtype>>();
      if (!this->blobs_[1]->Reshape(std::vector<int>{N_})) return this->DisableLayer();
      std::unique_ptr<Filler<Dtype>> bias_filler(GetFiller<Dtype>(param.bias_filler()));
      if (bias_filler) bias_filler->Fill(this->blobs_[1].get());
    }
  }
  // resize keeps the flags that are already there and sets only the added ones to true.
  this->param_propagate_down_.resize(this->blobs_.size(), true);
  if (!WeightsFit()) this->DisableLayer();
}

template <typename Dtype>
bool InnerProductLayer<Dtype>::WeightsFit() const {
  const size_t wanted_blobs = bias_term_ ? 2 : 1;
  if (this->blobs_.size() < wanted_blobs) return false;
  for (size_t i = 0; i < wanted_blobs; ++i) {
    if (!this->blobs_[i]) return false;
  }
  const long long weight_count = this->blobs_[0]->count();
  // Only the total is compared, so one check serves both layouts: 10x48 and 48x10 weights each
  // hold 480 values. The product is widened first to keep it from overflowing an int.
  const long long expected_weights = static_cast<long long>(N_) * K_;
  bool ok = ENSURE_EQ(weight_count, expected_weights,
                      "Stored weights do not match the inner product parameters.");
  if (bias_term_) {
    const int bias_count = this->blobs_[1]->count();
    ok = ENSURE_EQ(bias_count, N_, "Stored bias does not match the inner product parameters.") &&
         ok;
  }
  return ok;
}

template <typename Dtype>
void InnerProductLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                       const std::vector<Blob<Dtype>*>& top) {
  if (this->disabled()) return;
  const int param_axis = this->layer_param_.inner_product_param().axis();
  const int axis = bottom[0]->CanonicalAxisIndex(param_axis);
  if (!bottom[0]->HasAxis(param_axis)) return this->BlockForward();
  const int new_K = bottom[0]->count(axis);
  CHECK_EQ(K_, new_K) << "Input size incompatible with inner product parameters.";
  // With more features than at setup the pass goes on with the K_ of setup,
  // over the first M_ x K_ input values (inside the input); with fewer it
  // would read past the input.
  if (new_K < K_) return this->BlockForward();
  if (!WeightsFit()) return this->BlockForward();
  M_ = bottom[0]->count(0, axis);
  // Takes the axes before the flattened one plus one more entry, which is then replaced by N_. An
  // 8x3x4x4 bottom with axis 1 and 10 outputs gives an 8x10 top and M_ = 8.
  std::vector<int> top_shape(bottom[0]->shape().begin(), bottom[0]->shape().begin() + axis + 1);
  top_shape[axis] = N_;
  if (!top[0]->Reshape(top_shape)) return this->BlockForward();
  if (bias_term_) {
    if (!bias_ones_.Reshape(std::vector<int>{M_})) return this->BlockForward();
    // The ones are filled here once per reshape; both passes only read them.
    if (M_ > 0) caffe_set(M_, Dtype(1), bias_ones_.mutable_cpu_data());
  }
}

template <typename Dtype>
void InnerProductLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                           const std::vector<Blob<Dtype>*>& top) {
  if (M_ == 0 || N_ == 0) return;
  const Dtype* bottom_data = bottom[0]->cpu_data();
  Dtype* top_data = top[0]->mutable_cpu_data();
  const Dtype* weight = this->blobs_[0]->cpu_data();
  // With no features there is nothing to read, so null pointers matter only when K_ is above zero.
  if (K_ > 0 && (!bottom_data || !weight)) return;
  const auto dense = kernels::Active().dense;
  // The kernel works on floats and on weights stored by output row, so another type or transposed
  // weights take the general product, as does a build or processor for which no kernel is set.
  if (std::is_same<Dtype, float>::value && dense && !transpose_ && M_ <= kDenseMaxSamples &&
      K_ > 0) {
    // The casts let this branch compile for every Dtype; it runs only when Dtype is float, where
    // they change nothing.
    DenseByRows(dense, reinterpret_cast<const float*>(bottom_data),
                reinterpret_cast<const float*>(weight), M_, N_, K_,
                reinterpret_cast<float*>(top_data));
  } else
  {
    // The product needs the weights as K_ x N_: stored that way when transpose_ is set, otherwise
    // turned by CblasTrans. The final factor of 0 discards the top's old values.
    caffe_cpu_gemm<Dtype>(CblasNoTrans, transpose_ ? CblasNoTrans : CblasTrans, M_, N_, K_,
                          Dtype(1), bottom_data, weight, Dtype(0), top_data);
  }
  if (bias_term_) {
    const Dtype* bias = this->blobs_[1]->cpu_data();
    const Dtype* ones = bias_ones_.cpu_data();
    if (!bias || !ones) return;
    // An M_ x 1 column of ones times the 1 x N_ bias adds the bias to each sample's row. The
    // factor 1 on the top keeps the product computed above, so this step must come second.
    caffe_cpu_gemm<Dtype>(CblasNoTrans, CblasNoTrans, M_, N_, 1, Dtype(1), ones, bias, Dtype(1),
                          top_data);
  }
}

template <typename Dtype>
void InnerProductLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                           const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

template <typename Dtype>
void InnerProductLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                            const std::vector<bool>& propagate_down,
                                            const std::vector<Blob<Dtype>*>& bottom) {
  if (M_ == 0 || N_ == 0 || K_ == 0) return;
  // The counts are compared with the sizes of the last Reshape, since the products below read M_ *
  // N_ and M_ * K_ values whatever the blobs hold.
  if (top[0]->count() < static_cast<long long>(M_) * N_) return;
  if (bottom[0]->count() < static_cast<long long>(M_) * K_) return;
  const Dtype* top_diff = top[0]->cpu_diff();
  const Dtype* bottom_data = bottom[0]->cpu_data();
  if (!top_diff || !bottom_data) return;
  if (this->param_propagate_down(0)) {
    Dtype* weight_diff = this->blobs_[0]->mutable_cpu_diff();
    if (!weight_diff) return;
    // Either way the weight gradient pairs features with output gradients, summed over the
    // samples; the order of the factors gives K_ x N_ or N_ x K_ to match the stored layout. The
    // factor 1 on weight_diff adds to what is there, so clearing it is up to the caller.
    if (transpose_) {
      caffe_cpu_gemm<Dtype>(CblasTrans, CblasNoTrans, K_, N_, M_, Dtype(1), bottom_data, top_diff,
                            Dtype(1), weight_diff);
    } else {
      caffe_cpu_gemm<Dtype>(CblasTrans, CblasNoTrans, N_, K_, M_, Dtype(1), top_diff, bottom_data,
                            Dtype(1), weight_diff);
    }
  }
  if (bias_term_ && this->param_propagate_down(1)) {
    Dtype* bias_diff = this->blobs_[1]->mutable_cpu_diff();
    const Dtype* ones = bias_ones_.cpu_data();
    if (!bias_diff || !ones) return;
    // Multiplying the transposed top gradient by the ones sums each output's column over the M_
    // samples: gradients 0.5 and 0.25 for one output add 0.75 to its bias gradient.
    caffe_cpu_gemv<Dtype>(CblasTrans, M_, N_, Dtype(1), top_diff, ones, Dtype(1), bias_diff);
  }
  if (!propagate_down.empty() && propagate_down[0]) {
    Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
    const Dtype* weight = this->blobs_[0]->cpu_data();
    if (!bottom_diff || !weight) return;
    // The weights are used the other way round than in the forward pass, which takes M_ x N_ back
    // to M_ x K_. The factor 0 overwrites the bottom's gradient instead of adding to it.
    caffe_cpu_gemm<Dtype>(CblasNoTrans, transpose_ ? CblasTrans : CblasNoTrans, M_, K_, N_,
                          Dtype(1), top_diff, weight, Dtype(0), bottom_diff);
  }
}

template <typename Dtype>
void InnerProductLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                            const std::vector<bool>& propagate_down,
                                            const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(InnerProductLayer);
REGISTER_LAYER_CLASS(InnerProduct)

std::shared_ptr<Layer<float>> GetInnerProductLayer(const LayerParameter& param) {
  return std::make_shared<InnerProductLayer<float>>(param);
}

}  // namespace caffe
