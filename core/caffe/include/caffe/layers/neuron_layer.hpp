// The base of the element-wise layers: one bottom, one top of the same
// shape, each output element computed from the input element at the same
// index. Every member reads element i before it writes element i, so all of
// them may run in place (top and bottom the same blob).
#ifndef CAFFE_LAYERS_NEURON_LAYER_HPP_
#define CAFFE_LAYERS_NEURON_LAYER_HPP_

#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"
#include "caffe/util/parallel.hpp"

namespace caffe {

template <typename Dtype>
class NeuronLayer : public Layer<Dtype> {
 public:
  explicit NeuronLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  // The top takes the bottom's shape; a top that cannot take it blocks the
  // pass.
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

 protected:
  // The cut of ForwardEach: about this many pieces of at least this many
  // elements (whole cache lines); an element counts as this many steps
  // against the parallel loop's threshold, since the loop is bound by
  // memory rather than by its arithmetic.
  static constexpr long long kEachPieces = 64;
  static constexpr long long kEachPieceElements = 4096;
  static constexpr long long kEachPieceMultiple = 16;
  static constexpr double kEachElementSteps = 16;

  // True when bottom 0 and top 0 exist and the layer is not disabled, so
  // that a public Reshape called out of order stays inside the lists.
  bool Usable(const std::vector<Blob<Dtype>*>& bottom,
              const std::vector<Blob<Dtype>*>& top) const {
    return !this->disabled() && !bottom.empty() && !top.empty() && bottom[0] && top[0];
  }

  // The operands of a forward pass over the bottom's elements: false (and
  // nothing touched) for an empty bottom.
  static bool ForwardOperands(const std::vector<Blob<Dtype>*>& bottom,
                              const std::vector<Blob<Dtype>*>& top, int& count, const Dtype*& x,
                              Dtype*& y) {
    count = bottom[0]->count();
    if (count <= 0) return false;
    x = bottom[0]->cpu_data();
    y = top[0]->mutable_cpu_data();
    return true;
  }

  // y[i] = f(x[i]) for every element of the bottom; a large blob is
  // spread over the cores in pieces of whole elements (each element being
  // its own result, any cut gives the same bits).
  template <typename F>
  static void ForwardEach(const std::vector<Blob<Dtype>*>& bottom,
                          const std::vector<Blob<Dtype>*>& top, F f) {
    int count;
    const Dtype* x;
    Dtype* y;
    if (!ForwardOperands(bottom, top, count, x, y)) return;
    ParallelFor(count, GrainFor(count, kEachPieces, kEachPieceElements, kEachPieceMultiple),
                static_cast<double>(count) * kEachElementSteps, [&](long long b, long long e) {
                  for (long long i = b; i < e; ++i) y[i] = f(x[i]);
                });
  }

  // Which data a derivative reads besides the top's diff.
  enum class GradientReads { kNothing, kInput, kOutput };

  struct GradientOperands {
    int count = 0;
    const Dtype* data = nullptr;  // the bottom's or the top's data, or null
    const Dtype* top_diff = nullptr;
    Dtype* bottom_diff = nullptr;
  };

  // The operands of a backward pass: false when the bottom is not to be
  // propagated to, is empty, has more elements than the top, or a buffer
  // is missing.
  static bool BackwardOperands(const std::vector<Blob<Dtype>*>& top,
                               const std::vector<bool>& propagate_down,
                               const std::vector<Blob<Dtype>*>& bottom, GradientReads reads,
                               GradientOperands& g) {
    if (propagate_down.empty() || !propagate_down[0]) return false;
    g.count = bottom[0]->count();
    if (g.count <= 0 || top[0]->count() < g.count) return false;
    if (reads == GradientReads::kInput) g.data = bottom[0]->cpu_data();
    if (reads == GradientReads::kOutput) g.data = top[0]->cpu_data();
    g.top_diff = top[0]->cpu_diff();
    g.bottom_diff = bottom[0]->mutable_cpu_diff();
    return (reads == GradientReads::kNothing || g.data) && g.top_diff && g.bottom_diff;
  }

  // bottom_diff[i] = d(top_diff[i], v[i]) for every element, v the input
  // (kInput) or the output (kOutput).
  template <typename D>
  static void BackwardEach(const std::vector<Blob<Dtype>*>& top,
                           const std::vector<bool>& propagate_down,
                           const std::vector<Blob<Dtype>*>& bottom, GradientReads reads, D d) {
    GradientOperands g;
    if (!BackwardOperands(top, propagate_down, bottom, reads, g) || !g.data) return;
    for (int i = 0; i < g.count; ++i) g.bottom_diff[i] = d(g.top_diff[i], g.data[i]);
  }
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_NEURON_LAYER_HPP_
