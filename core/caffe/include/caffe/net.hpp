// The network: built once from a net record, run forward layer by layer.
//
// Construction drops the layers that the record's state excludes, inserts
// Split layers where one blob feeds several consumers, creates every layer
// through the registry, wires bottoms and tops by name and sets each layer
// up. Faults that a net cannot sensibly run past (a layer type that is not
// registered, a bottom that nothing produces, a top produced twice, a layer
// that disabled itself) make the net unusable: is_usable() turns false and
// every pass refuses to run, after one ERROR line, leaving all blobs as
// they are.
#ifndef CAFFE_NET_HPP_
#define CAFFE_NET_HPP_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/common.hpp"
#include "caffe/layer.hpp"
#include "caffe/parameter.hpp"

namespace caffe {

template <typename Dtype>
class ConvolutionLayer;

template <typename Dtype>
class Net {
 public:
  // `root_net` is kept and not otherwise used; callers pass null.
  explicit Net(const NetParameter& param, const Net* root_net = nullptr);
  virtual ~Net() = default;
  DISABLE_COPY_AND_ASSIGN(Net);

  // Runs every layer; stores the summed loss in *loss when given.
  const std::vector<Blob<Dtype>*>& Forward(Dtype* loss = nullptr);
  const std::vector<Blob<Dtype>*>& ForwardPrefilled(Dtype* loss = nullptr) { return Forward(loss); }
  // Copies each given blob into the input blob at its position first.
  const std::vector<Blob<Dtype>*>& Forward(const std::vector<Blob<Dtype>*>& bottom,
                                           Dtype* loss = nullptr);
  // Layers start to end inclusive; only layers inside the net are run.
  Dtype ForwardFromTo(int start, int end);
  Dtype ForwardFrom(int start);
  Dtype ForwardTo(int end);

  // Gradient passes; nothing in the system trains, they mirror the forward
  // pass over the same lists.
  void ClearParamDiffs();
  void Backward();
  void BackwardFromTo(int start, int end);
  void BackwardFrom(int start);
  void BackwardTo(int end);
  Dtype ForwardBackward();
  void Update();

  // Calls every layer's Reshape on its bottoms and tops.
  void Reshape();

  // Copies the stored weights of `param`'s layers into the first layer of
  // the same name.
  void CopyTrainedLayersFrom(const NetParameter& param);
  // Makes the first layer of each name use `other`'s weight data memories
  // (data only; diffs stay separate).
  void ShareTrainedLayersWith(const Net* other);

  bool has_blob(const std::string& blob_name) const;
  // Empty (after a WARNING line) for a name that no blob has.
  const std::shared_ptr<Blob<Dtype>> blob_by_name(const std::string& blob_name) const;
  bool has_layer(const std::string& layer_name) const;
  // The last layer of that name; empty (after a WARNING line) when none.
  const std::shared_ptr<Layer<Dtype>> layer_by_name(const std::string& layer_name) const;

  void set_debug_info(bool value) { debug_info_ = value; }

  // False when construction met a fault that keeps the net from running.
  // True when the last forward pass ran every layer of its range; false
  // after a pass that stopped at a layer that could not run it (its
  // outputs then hold an earlier pass's values).
  bool last_forward_complete() const { return last_forward_complete_; }
  bool is_usable() const;

  const std::string& name() const { return name_; }
  int phase() const { return phase_; }
  // The record exactly as passed to the constructor; a twin net is built
  // from it.
  const NetParameter& record_copy() const { return record_copy_; }
  const std::vector<std::shared_ptr<Layer<Dtype>>>& layers() const { return layers_; }
  const std::vector<std::string>& layer_names() const { return layer_names_; }
  const std::vector<std::shared_ptr<Blob<Dtype>>>& blobs() const { return blobs_; }
  const std::vector<std::string>& blob_names() const { return blob_names_; }
  const std::vector<std::vector<Blob<Dtype>*>>& bottom_vecs() const { return bottom_vecs_; }
  const std::vector<std::vector<Blob<Dtype>*>>& top_vecs() const { return top_vecs_; }
  // Empty (after the check lines) for a layer index outside the net.
  const std::vector<int>& top_ids(int i) const;
  const std::vector<int>& bottom_ids(int i) const;
  const std::vector<std::vector<bool>>& bottom_need_backward() const {
    return bottom_need_backward_;
  }
  const std::vector<Dtype>& blob_loss_weights() const { return blob_loss_weights_; }
  const std::vector<bool>& layer_need_backward() const { return layer_need_backward_; }
  const std::vector<std::shared_ptr<Blob<Dtype>>>& params() const { return params_; }
  const std::vector<Blob<Dtype>*>& learnable_params() const { return learnable_params_; }
  const std::vector<float>& params_lr() const { return params_lr_; }
  const std::vector<bool>& has_params_lr() const { return has_params_lr_; }
  const std::vector<float>& params_weight_decay() const { return params_weight_decay_; }
  const std::vector<bool>& has_params_decay() const { return has_params_decay_; }
  const std::map<std::string, int>& param_names_index() const { return param_names_index_; }
  const std::vector<int>& param_owners() const { return param_owners_; }
  const std::vector<std::string>& param_display_names() const { return param_display_names_; }
  int num_inputs() const { return static_cast<int>(input_blobs_.size()); }
  int num_outputs() const { return static_cast<int>(output_blobs_.size()); }
  const std::vector<Blob<Dtype>*>& input_blobs() const { return input_blobs_; }
  const std::vector<Blob<Dtype>*>& output_blobs() const { return output_blobs_; }
  const std::vector<int>& input_blob_indices() const { return input_blob_indices_; }
  const std::vector<int>& output_blob_indices() const { return output_blob_indices_; }
  // Sum of the element counts of all tops after set-up.
  uint64_t data_count_total() const { return data_count_total_; }

  // Copies `param` without the layers that its state excludes.
  static void FilterNet(const NetParameter& param, NetParameter* param_filtered);
  // Whether `state` meets `rule`; the first failing field writes its INFO
  // line.
  static bool StateMeetsRule(const NetState& state, const NetStateRule& rule,
                             const std::string& layer_name);

 protected:
  void Init(const NetParameter& in_param);
  // Returns the blob index, or -1 when the bottom is not available.
  int AppendBottom(const NetParameter& param, int layer_id, int bottom_id,
                   std::set<std::string>* available_blobs,
                   std::map<std::string, int>* blob_name_to_idx);
  // Returns false when the top was not wired (produced twice).
  bool AppendTop(const NetParameter& param, int layer_id, int top_id,
                 std::set<std::string>* available_blobs,
                 std::map<std::string, int>* blob_name_to_idx);
  void AppendParam(const NetParameter& param, int layer_id, int param_id);
  void ShareWeights();
  void ForwardDebugInfo(int layer_id);
  void BackwardDebugInfo(int layer_id);
  void UpdateDebugInfo(int param_id);
  // Layer i when it is a Convolution with one bottom and one top that
  // layer i + 1, a ReLU without a loss weight, rectifies in place; null
  // otherwise.
  ConvolutionLayer<Dtype>* RectifiedConvolution(int i) const;
  // Writes the refusal line and returns false when the net cannot run.
  bool ReadyToRun() const;
  // The first layer named like a source layer whose weights are to be
  // taken, after its "Copying source layer" line; layer_names_.size() after
  // an "Ignoring source layer" line when there is none.
  size_t TargetLayerFor(const std::string& source_layer_name) const;

  std::string name_;
  int phase_ = 0;
  std::vector<std::shared_ptr<Layer<Dtype>>> layers_;
  std::vector<std::string> layer_names_;
  std::map<std::string, int> layer_names_index_;
  std::vector<bool> layer_need_backward_;
  std::vector<std::shared_ptr<Blob<Dtype>>> blobs_;
  std::vector<std::string> blob_names_;
  std::map<std::string, int> blob_names_index_;
  std::vector<bool> blob_need_backward_;
  std::vector<std::vector<Blob<Dtype>*>> bottom_vecs_;
  std::vector<std::vector<int>> bottom_id_vecs_;
  std::vector<std::vector<bool>> bottom_need_backward_;
  std::vector<std::vector<Blob<Dtype>*>> top_vecs_;
  std::vector<std::vector<int>> top_id_vecs_;
  std::vector<Dtype> blob_loss_weights_;
  std::vector<std::vector<int>> layer_param_ids_;
  std::vector<int> param_owners_;
  std::vector<std::string> param_display_names_;
  std::vector<std::pair<int, int>> param_origins_;
  std::map<std::string, int> param_names_index_;
  std::vector<int> input_blob_indices_;
  std::vector<int> output_blob_indices_;
  std::vector<Blob<Dtype>*> input_blobs_;
  std::vector<Blob<Dtype>*> output_blobs_;
  std::vector<std::shared_ptr<Blob<Dtype>>> params_;
  std::vector<Blob<Dtype>*> learnable_params_;
  std::vector<int> learnable_param_ids_;
  std::vector<float> params_lr_;
  std::vector<bool> has_params_lr_;
  std::vector<float> params_weight_decay_;
  std::vector<bool> has_params_decay_;
  uint64_t data_count_total_ = 0;
  bool debug_info_ = false;
  const Net* const root_net_;
  NetParameter record_copy_;
  // Cleared by a construction fault; see is_usable().
  bool usable_ = true;
  bool last_forward_complete_ = false;
  // Returned by top_ids/bottom_ids for an index outside the net.
  const std::vector<int> no_ids_;
};

}  // namespace caffe

#endif  // CAFFE_NET_HPP_
