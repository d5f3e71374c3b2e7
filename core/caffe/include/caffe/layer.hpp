// The abstract layer: keeps a copy of its record, owns its weight blobs,
// checks blob counts and runs its type's operations in a fixed order.
//
// Checks never stop the program, so a layer that meets a problem it cannot
// go past says so: DisableLayer() (a permanent fault, e.g. wrong blob counts
// or stored weights of the wrong shape) or BlockForward() (a fault of this
// pass, e.g. an input shape that does not fit). A disabled or blocked layer
// leaves its tops as they are and contributes no loss.
#ifndef CAFFE_LAYER_HPP_
#define CAFFE_LAYER_HPP_

#include <memory>
#include <string>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/common.hpp"
#include "caffe/parameter.hpp"

namespace caffe {

template <typename Dtype>
class Layer {
 public:
  explicit Layer(const LayerParameter& param);
  virtual ~Layer() = default;
  DISABLE_COPY_AND_ASSIGN(Layer);

  // CheckBlobCounts, LayerSetUp, Reshape, SetLossWeights.
  void SetUp(const std::vector<Blob<Dtype>*>& bottom, const std::vector<Blob<Dtype>*>& top);

  virtual void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                          const std::vector<Blob<Dtype>*>& top) {}
  virtual bool ShareInParallel() const { return false; }
  bool IsShared() const { return is_shared_; }
  void SetShared(bool is_shared);
  virtual void Reshape(const std::vector<Blob<Dtype>*>& bottom,
                       const std::vector<Blob<Dtype>*>& top) = 0;

  // Reshape, then the CPU pass; returns the weighted loss of the tops.
  Dtype Forward(const std::vector<Blob<Dtype>*>& bottom, const std::vector<Blob<Dtype>*>& top);
  void Backward(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                const std::vector<Blob<Dtype>*>& bottom);

  std::vector<std::shared_ptr<Blob<Dtype>>>& blobs() { return blobs_; }
  const std::vector<std::shared_ptr<Blob<Dtype>>>& blobs() const { return blobs_; }
  const LayerParameter& layer_param() const { return layer_param_; }

  Dtype loss(int top_index) const;
  void set_loss(int top_index, Dtype value);

  virtual const char* type() const { return ""; }
  virtual int ExactNumBottomBlobs() const { return -1; }
  virtual int MinBottomBlobs() const { return -1; }
  virtual int MaxBottomBlobs() const { return -1; }
  virtual int ExactNumTopBlobs() const { return -1; }
  virtual int MinTopBlobs() const { return -1; }
  virtual int MaxTopBlobs() const { return -1; }
  virtual bool EqualNumBottomTopBlobs() const { return false; }
  virtual bool AutoTopBlobs() const { return false; }
  virtual bool AllowForceBackward(int bottom_index) const { return true; }

  bool param_propagate_down(int param_id) const;
  void set_param_propagate_down(int param_id, bool value);

  void InitMutex() {}
  void Lock() {}
  void Unlock() {}

  // True when a permanent fault keeps the layer from running.
  bool disabled() const { return disabled_; }
  // True when the last Forward did not run the pass (disabled, or a fault
  // of that pass), so its tops were not written.
  bool refused_last_pass() const { return blocked_ || disabled_; }

 protected:
  virtual void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                           const std::vector<Blob<Dtype>*>& top) = 0;
  virtual void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                           const std::vector<Blob<Dtype>*>& top) {
    Forward_cpu(bottom, top);
  }
  virtual void Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                            const std::vector<bool>& propagate_down,
                            const std::vector<Blob<Dtype>*>& bottom) = 0;
  virtual void Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                            const std::vector<bool>& propagate_down,
                            const std::vector<Blob<Dtype>*>& bottom) {
    Backward_cpu(top, propagate_down, bottom);
  }
  // Writes a line per failed count test; a failure disables the layer,
  // since every layer indexes its bottoms and tops by position.
  virtual void CheckBlobCounts(const std::vector<Blob<Dtype>*>& bottom,
                               const std::vector<Blob<Dtype>*>& top);

  void SetLossWeights(const std::vector<Blob<Dtype>*>& top);

  void DisableLayer() { disabled_ = true; }
  void BlockForward() { blocked_ = true; }
  bool forward_blocked() const { return blocked_ || disabled_; }

  LayerParameter layer_param_;
  int phase_;
  std::vector<std::shared_ptr<Blob<Dtype>>> blobs_;
  std::vector<bool> param_propagate_down_;
  std::vector<Dtype> loss_;
  bool is_shared_ = false;

 private:
  bool disabled_ = false;
  bool blocked_ = false;
};

}  // namespace caffe

#endif  // CAFFE_LAYER_HPP_
