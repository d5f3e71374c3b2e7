/*
 * Builds a network from a parameter record and runs it. Init filters the layers, inserts splits
 * and wires each layer by blob name in record order, so a layer must come after those whose
 * outputs it reads. Blobs, layers and parameters are then known by their index in parallel lists,
 * which the passes walk upwards for forward and downwards for backward. A layer or blob that
 * cannot be wired, or weights that cannot be loaded, clear usable_, and ReadyToRun then keeps the
 * passes from running any layer.
 */
#include "caffe/net.hpp"

#include <algorithm>
#include <sstream>

#include "caffe/layer_factory.hpp"
#include "caffe/layers/conv_layer.hpp"
#include "caffe/layers/relu_layer.hpp"
#include "caffe/util/insert_splits.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

// Construction happens entirely in Init. Wiring failures are recorded in usable_ and not returned,
// so a caller has to ask is_usable before relying on the net.
template <typename Dtype>
Net<Dtype>::Net(const NetParameter& param, const Net* root_net)
    : root_net_(root_net), record_copy_(param) {
  Init(param);
}

// The order of the stages matters: the backward analysis reads the loss weights and need flags
// that the layer loop sets, the output list reads what that loop left unconsumed, and weight
// sharing needs the complete list of parameter owners.
template <typename Dtype>
void Net<Dtype>::Init(const NetParameter& in_param) {
  phase_ = in_param.state().phase();
  NetParameter filtered_param;
  FilterNet(in_param, &filtered_param);
  LOG_IF(INFO, Caffe::root_solver()) << "Initializing net from parameters: "
                                     << "\n";
  NetParameter param;
  // Gives a blob with several readers one split output for each of them. AppendBottom depends on
  // this, because it takes a blob out of the available set at its first use.
  InsertSplits(filtered_param, &param);

  name_ = param.name();
  data_count_total_ = 0;
  const size_t num_layers = param.layer_.size();
  // Sized ahead so that AppendTop, AppendBottom and AppendParam can index them by layer_id. The
  // remaining lists grow as layers and blobs are created.
  bottom_vecs_.resize(num_layers);
  top_vecs_.resize(num_layers);
  bottom_id_vecs_.resize(num_layers);
  layer_param_ids_.resize(num_layers);
  top_id_vecs_.resize(num_layers);
  bottom_need_backward_.resize(num_layers);
  std::set<std::string> available_blobs;
  std::map<std::string, int> blob_name_to_idx;

  for (int layer_id = 0; layer_id < param.layer_size(); ++layer_id) {
    // Phase 0 counts as unset here and takes the net's phase. This must happen before the layer is
    // created from the record.
    if (param.layer_[layer_id].phase_ == 0) param.layer_[layer_id].phase_ = phase_;
    const LayerParameter& layer_param = param.layer(layer_id);
    std::shared_ptr<Layer<Dtype>> layer = LayerRegistry<Dtype>::CreateLayer(layer_param);
    if (!layer) {
      // Nothing further can be wired sensibly: later layers would read
      // blobs that this one was to produce.
      usable_ = false;
      break;
    }
    // Registered before wiring, because AppendBottom reads layer_names_ and AppendParam reads
    // layers_ at this index.
    layers_.push_back(layer);
    layer_names_.push_back(layer_param.name());
    LOG_IF(INFO, Caffe::root_solver()) << "Creating Layer " << layer_param.name();
    bool need_backward = false;

    // Bottoms must be wired before tops. For an in-place layer this takes the blob's name out of
    // the available set and AppendTop puts it back; the other order would leave the result
    // unavailable to the next layer.
    for (int bottom_id = 0; bottom_id < layer_param.bottom_size(); ++bottom_id) {
      const int blob_id =
          AppendBottom(param, layer_id, bottom_id, &available_blobs, &blob_name_to_idx);
      // The loop goes on after an unknown input, so that further wiring errors are reported in the
      // same run.
      if (blob_id < 0) {
        usable_ = false;
        continue;
      }
      need_backward = need_backward || blob_need_backward_[blob_id];
    }
    int num_top = layer_param.top_size();
    for (int top_id = 0; top_id < num_top; ++top_id) {
      if (!AppendTop(param, layer_id, top_id, &available_blobs, &blob_name_to_idx)) {
        usable_ = false;
      }
      // AppendTop puts a new blob at the end of blobs_, so the last index is the input just
      // created.
      if (layer_param.type() == "Input" && !blobs_.empty()) {
        const int blob_id = static_cast<int>(blobs_.size()) - 1;
        input_blob_indices_.push_back(blob_id);
        input_blobs_.push_back(blobs_[blob_id].get());
      }
    }
    if (layer->AutoTopBlobs()) {
      // Unnamed tops fill the gap up to the larger requirement: with one named top and a minimum
      // of two, one is added. The null maps keep such blobs from being found by later layers or
      // listed as outputs.
      const int needed_num_top = std::max(layer->MinTopBlobs(), layer->ExactNumTopBlobs());
      for (; num_top < needed_num_top; ++num_top) {
        AppendTop(param, layer_id, num_top, nullptr, nullptr);
      }
    }

    // SetUp needs the complete bottom and top lists, and the shapes, loss weights and parameter
    // blobs read below are those it leaves.
    layer->SetUp(bottom_vecs_[layer_id], top_vecs_[layer_id]);
    if (layer->disabled()) usable_ = false;
    LOG_IF(INFO, Caffe::root_solver()) << "Setting up " << layer_names_[layer_id];
    for (size_t top_id = 0; top_id < top_vecs_[layer_id].size(); ++top_id) {
      const size_t blob_id = static_cast<size_t>(top_id_vecs_[layer_id][top_id]);
      // Blob ids may run past the end of this list, so it is widened with zeros first. An in-place
      // layer writes to the id it reuses and so replaces the weight noted for the layer before it.
      if (blob_loss_weights_.size() <= blob_id) blob_loss_weights_.resize(blob_id + 1, Dtype(0));
      const Dtype loss_weight = layer->loss(static_cast<int>(top_id));
      blob_loss_weights_[blob_id] = loss_weight;
      LOG_IF(INFO, Caffe::root_solver())
          << "Top shape: " << top_vecs_[layer_id][top_id]->shape_string();
      if (loss_weight != Dtype(0)) {
        LOG_IF(INFO, Caffe::root_solver()) << "    with loss weight " << loss_weight;
      }
      data_count_total_ += static_cast<uint64_t>(top_vecs_[layer_id][top_id]->count());
    }
    LOG_IF(INFO, Caffe::root_solver())
        << "Memory required for data: " << data_count_total_ * sizeof(Dtype);

    const int param_size = layer_param.param_size();
    const size_t num_param_blobs = layer->blobs().size();
    CHECK_LE(param_size, num_param_blobs)
        << "Too many params specified for layer " << layer_param.name();
    // A blob without a parameter entry learns at rate 0: networks here only
    // run forward.
    const ParamSpec default_param_spec;
    for (size_t param_id = 0; param_id < num_param_blobs; ++param_id) {
      const ParamSpec& param_spec = (param_id < static_cast<size_t>(param_size))
                                        ? layer_param.param(static_cast<int>(param_id))
                                        : default_param_spec;
      // A nonzero rate makes the layer need a backward pass even when none of its inputs does, as
      // with the first weighted layer above the data.
      const bool param_need_backward = param_spec.lr_mult() != 0.f;
      need_backward = need_backward || param_need_backward;
      layer->set_param_propagate_down(static_cast<int>(param_id), param_need_backward);
    }
    for (size_t param_id = 0; param_id < num_param_blobs; ++param_id) {
      AppendParam(param, layer_id, static_cast<int>(param_id));
    }
    layer_need_backward_.push_back(need_backward);
    // Marking the outputs carries the need on to the layers that read them. One sweep is enough,
    // since a layer reads only blobs produced before it.
    if (need_backward) {
      for (int blob_id : top_id_vecs_[layer_id]) blob_need_backward_[blob_id] = true;
    }
  }

  // A construction that stopped early leaves the per-layer lists at the
  // layers that exist.
  const size_t built = layers_.size();
  // Keeps these lists as long as layers_, so that an index valid for one is valid for the others.
  bottom_vecs_.resize(built);
  top_vecs_.resize(built);
  bottom_id_vecs_.resize(built);
  layer_param_ids_.resize(built);
  top_id_vecs_.resize(built);
  bottom_need_backward_.resize(built);

  // Which layers would take part in a backward pass: walk from the last
  // layer, carrying the blobs under a loss and the blobs that skip it.
  std::set<std::string> blobs_under_loss;
  std::set<std::string> blobs_skip_backp;
  // A layer keeps its backward pass only if it needs one and leads to a loss. Going from last to
  // first means that the readers of a blob have put its name into the two sets before its producer
  // is examined.
  for (int layer_id = static_cast<int>(built) - 1; layer_id >= 0; --layer_id) {
    bool layer_contributes_loss = false;
    // Starts as true, so a layer without outputs counts as skipped. A single output whose name is
    // not in the skip set is enough to clear it.
    bool layer_skip_propagate_down = true;
    for (size_t top_id = 0; top_id < top_vecs_[layer_id].size(); ++top_id) {
      const std::string& blob_name = blob_names_[top_id_vecs_[layer_id][top_id]];
      if (layers_[layer_id]->loss(static_cast<int>(top_id)) != Dtype(0) ||
          blobs_under_loss.count(blob_name)) {
        layer_contributes_loss = true;
      }
      if (!blobs_skip_backp.count(blob_name)) layer_skip_propagate_down = false;
      // Both answers are settled at this point and further outputs cannot change them.
      if (layer_contributes_loss && !layer_skip_propagate_down) break;
    }
    if (layer_need_backward_[layer_id] && layer_skip_propagate_down) {
      layer_need_backward_[layer_id] = false;
      // The inputs are cleared along with the layer, so that the step below also adds them to the
      // skip set and the saving reaches the layers underneath.
      for (size_t bottom_id = 0; bottom_id < bottom_vecs_[layer_id].size(); ++bottom_id) {
        bottom_need_backward_[layer_id][bottom_id] = false;
      }
    }
    if (!layer_contributes_loss) layer_need_backward_[layer_id] = false;
    if (Caffe::root_solver()) {
      if (layer_need_backward_[layer_id]) {
        LOG(INFO) << layer_names_[layer_id] << " needs backward computation.";
      } else {
        LOG(INFO) << layer_names_[layer_id] << " does not need backward computation.";
      }
    }
    for (size_t bottom_id = 0; bottom_id < bottom_vecs_[layer_id].size(); ++bottom_id) {
      const std::string& blob_name = blob_names_[bottom_id_vecs_[layer_id][bottom_id]];
      if (layer_contributes_loss) {
        blobs_under_loss.insert(blob_name);
      } else {
        bottom_need_backward_[layer_id][bottom_id] = false;
      }
      // Tells the producer of this blob that no gradient will arrive along it.
      if (!bottom_need_backward_[layer_id][bottom_id]) blobs_skip_backp.insert(blob_name);
    }
  }

  // Whatever no layer consumed is an output, in the set's (byte-wise) order.
  for (const std::string& blob_name : available_blobs) {
    auto found = blob_name_to_idx.find(blob_name);
    if (found == blob_name_to_idx.end()) continue;
    LOG_IF(INFO, Caffe::root_solver()) << "This network produces output " << blob_name;
    output_blobs_.push_back(blobs_[found->second].get());
    output_blob_indices_.push_back(found->second);
  }
  // Built once all blobs exist. When a name repeats, as "(automatic)" can, the later id replaces
  // the earlier one.
  for (size_t blob_id = 0; blob_id < blob_names_.size(); ++blob_id) {
    blob_names_index_[blob_names_[blob_id]] = static_cast<int>(blob_id);
  }
  for (size_t layer_id = 0; layer_id < layer_names_.size(); ++layer_id) {
    layer_names_index_[layer_names_[layer_id]] = static_cast<int>(layer_id);
  }
  // Must follow the layer loop, which fills params_ and param_owners_ through AppendParam.
  ShareWeights();
  if (usable_) {
    LOG_IF(INFO, Caffe::root_solver()) << "Network initialization done.";
  } else {
    LOG(ERROR) << "Network initialization failed: net '" << name_ << "' is not usable.";
  }
}

// Keeps the layers that the net's state admits, in their original order; a layer without rules
// stays. The result is built in a local record and moved out at the end, so input and output may
// be the same record.
template <typename Dtype>
void Net<Dtype>::FilterNet(const NetParameter& param, NetParameter* param_filtered) {
  if (!param_filtered) return;
  NetParameter out = param;
  out.layer_.clear();
  const NetState& net_state = param.state();
  for (const LayerParameter& layer_param : param.layer_) {
    const std::string& layer_name = layer_param.name();
    CHECK(layer_param.include_.size() == 0 || layer_param.exclude_.size() == 0)
        << "Specify either include rules or exclude rules; not both.";
    bool layer_included;
    if (layer_param.include_.empty()) {
      // Kept unless an exclude rule is met.
      layer_included = true;
      for (const NetStateRule& rule : layer_param.exclude_) {
        if (StateMeetsRule(net_state, rule, layer_name)) {
          layer_included = false;
          break;
        }
      }
    } else {
      // Kept only when an include rule is met; exclude rules given beside
      // them are not consulted.
      layer_included = false;
      for (const NetStateRule& rule : layer_param.include_) {
        if (StateMeetsRule(net_state, rule, layer_name)) {
          layer_included = true;
          break;
        }
      }
    }
    if (layer_included) out.layer_.push_back(layer_param);
  }
  *param_filtered = std::move(out);
}

// A rule is met only if all its conditions hold: equal phase, level within both limits, each
// stage_ present and no not_stage_ present. The limits are inclusive, so with a minimum of 1 and a
// maximum of 3 the levels 1 to 3 pass while 0 and 4 fail. Empty stage lists set no condition.
template <typename Dtype>
bool Net<Dtype>::StateMeetsRule(const NetState& state, const NetStateRule& rule,
                                const std::string& layer_name) {
  if (rule.phase_ != state.phase()) {
    LOG_IF(INFO, Caffe::root_solver())
        << "The NetState phase (" << state.phase() << ") differed from the phase (" << rule.phase_
        << ") specified by a rule in layer " << layer_name;
    return false;
  }
  if (state.level() < rule.min_level_) {
    LOG_IF(INFO, Caffe::root_solver())
        << "The NetState level (" << state.level() << ") is above the min_level ("
        << rule.min_level_ << ") specified by a rule in layer " << layer_name;
    return false;
  }
  if (state.level() > rule.max_level_) {
    LOG_IF(INFO, Caffe::root_solver())
        << "The NetState level (" << state.level() << ") is above the max_level ("
        << rule.max_level_ << ") specified by a rule in layer " << layer_name;
    return false;
  }
  for (const std::string& stage : rule.stage_) {
    if (std::find(state.stage_.begin(), state.stage_.end(), stage) == state.stage_.end()) {
      LOG_IF(INFO, Caffe::root_solver()) << "The NetState did not contain stage '" << stage
                                         << "' specified by a rule in layer " << layer_name;
      return false;
    }
  }
  for (const std::string& stage : rule.not_stage_) {
    if (std::find(state.stage_.begin(), state.stage_.end(), stage) != state.stage_.end()) {
      LOG_IF(INFO, Caffe::root_solver()) << "The NetState contained a not_stage '" << stage
                                         << "' specified by a rule in layer " << layer_name;
      return false;
    }
  }
  return true;
}

// Ends in one of three ways: an in-place top reuses the blob of its bottom, a name that another
// layer already produced is refused with false, and a new name gets a new blob. On refusal neither
// top list grows, so pointers and ids stay paired.
template <typename Dtype>
bool Net<Dtype>::AppendTop(const NetParameter& param, int layer_id, int top_id,
                           std::set<std::string>* available_blobs,
                           std::map<std::string, int>* blob_name_to_idx) {
  const LayerParameter& layer_param = param.layer(layer_id);
  const std::string blob_name =
      (layer_param.top_size() > top_id) ? layer_param.top(top_id) : "(automatic)";
  bool wired = true;
  // With a null map the iterator is only a placeholder; the next line tests the pointer first, so
  // it is not compared.
  auto existing =
      blob_name_to_idx ? blob_name_to_idx->find(blob_name) : std::map<std::string, int>::iterator();
  const bool known = blob_name_to_idx && existing != blob_name_to_idx->end();
  // In-place use is recognised by position: the top at top_id must carry the same name as the
  // bottom at that same index.
  if (known && layer_param.bottom_size() > top_id && blob_name == layer_param.bottom(top_id)) {
    LOG_IF(INFO, Caffe::root_solver())
        << layer_param.name() << " -> " << blob_name << " (in-place)";
    top_vecs_[layer_id].push_back(blobs_[existing->second].get());
    top_id_vecs_[layer_id].push_back(existing->second);
  } else if (known) {
    LOG(FATAL) << "Top blob '" << blob_name << "' produced by multiple sources.";
    wired = false;
  } else {
    LOG_IF(INFO, Caffe::root_solver()) << layer_param.name() << " -> " << blob_name;
    auto blob_pointer = std::make_shared<Blob<Dtype>>();
    const int blob_id = static_cast<int>(blobs_.size());
    // blobs_, blob_names_ and blob_need_backward_ grow together, so one blob_id serves all three.
    // blobs_ owns the blob, while the per-layer lists hold plain pointers. Init raises the need
    // flag once it knows whether the producing layer needs a backward pass.
    blobs_.push_back(blob_pointer);
    blob_names_.push_back(blob_name);
    blob_need_backward_.push_back(false);
    if (blob_name_to_idx) (*blob_name_to_idx)[blob_name] = blob_id;
    top_id_vecs_[layer_id].push_back(blob_id);
    top_vecs_[layer_id].push_back(blob_pointer.get());
  }
  if (available_blobs) available_blobs->insert(blob_name);
  return wired;
}

// Returns the blob's id, or -1 when no earlier layer produced the name or another reader has
// already taken it. On -1 the per-layer lists are unchanged and therefore still match each other
// in length.
template <typename Dtype>
int Net<Dtype>::AppendBottom(const NetParameter& param, int layer_id, int bottom_id,
                             std::set<std::string>* available_blobs,
                             std::map<std::string, int>* blob_name_to_idx) {
  const LayerParameter& layer_param = param.layer(layer_id);
  const std::string& blob_name = layer_param.bottom(bottom_id);
  auto found = blob_name_to_idx->find(blob_name);
  if (!available_blobs->count(blob_name) || found == blob_name_to_idx->end()) {
    LOG(FATAL) << "Unknown bottom blob '" << blob_name << "' (layer '" << layer_param.name()
               << "', bottom index " << bottom_id << ")";
    return -1;
  }
  const int blob_id = found->second;
  LOG_IF(INFO, Caffe::root_solver()) << layer_names_[layer_id] << " <- " << blob_name;
  bottom_vecs_[layer_id].push_back(blobs_[blob_id].get());
  bottom_id_vecs_[layer_id].push_back(blob_id);
  // The name counts as consumed from here on; those still in the set when Init ends become the
  // net's outputs.
  available_blobs->erase(blob_name);
  bool need_backward = blob_need_backward_[blob_id];
  // An entry missing from a short propagate-down list leaves the blob's own
  // need in force.
  if (layer_param.propagate_down_size() > bottom_id) {
    need_backward = layer_param.propagate_down(bottom_id);
  }
  bottom_need_backward_[layer_id].push_back(need_backward);
  return blob_id;
}

// Registers one blob of a layer as a net parameter. params_ gets an entry for each use,
// learnable_params_ one for each owner. If a first layer has "w" and "b" and a second reuses "w",
// there are three params_ and two learnable ones, with owners -1, -1, 0 and learnable ids 0, 1, 0.
template <typename Dtype>
void Net<Dtype>::AppendParam(const NetParameter& param, int layer_id, int param_id) {
  const LayerParameter& layer_param = layers_[layer_id]->layer_param();
  const int param_size = layer_param.param_size();
  const std::string param_name = (param_size > param_id) ? layer_param.param(param_id).name() : "";
  if (!param_name.empty()) {
    param_display_names_.push_back(param_name);
  } else {
    // The index serves only as a label in debug lines. An unnamed parameter is not entered in
    // param_names_index_, so two of them are not taken for a shared one.
    std::ostringstream param_display_name;
    param_display_name << param_id;
    param_display_names_.push_back(param_display_name.str());
  }
  const int net_param_id = static_cast<int>(params_.size());
  params_.push_back(layers_[layer_id]->blobs()[param_id]);
  layer_param_ids_[layer_id].push_back(net_param_id);
  param_origins_.push_back(std::make_pair(layer_id, param_id));
  const ParamSpec default_param_spec;
  const ParamSpec& param_spec =
      (param_size > param_id) ? layer_param.param(param_id) : default_param_spec;
  auto owner = param_names_index_.find(param_name);
  if (!param_size || param_name.empty() || owner == param_names_index_.end()) {
    // This parameter owns its memory.
    param_owners_.push_back(-1);
    if (!param_name.empty()) param_names_index_[param_name] = net_param_id;
    const int learnable_param_id = static_cast<int>(learnable_params_.size());
    learnable_params_.push_back(params_[net_param_id].get());
    learnable_param_ids_.push_back(learnable_param_id);
    // These four lists are indexed by learnable id and not by net parameter id, which is why they
    // grow in this branch only.
    has_params_lr_.push_back(true);
    has_params_decay_.push_back(true);
    params_lr_.push_back(param_spec.lr_mult());
    params_weight_decay_.push_back(param_spec.decay_mult());
    return;
  }
  // A name seen before: share the owner's memory.
  const int owner_net_param_id = owner->second;
  param_owners_.push_back(owner_net_param_id);
  // Leads from the net-wide id back to the layer and the blob's place within it.
  const std::pair<int, int>& owner_index = param_origins_[owner_net_param_id];
  const int owner_layer_id = owner_index.first;
  const int owner_param_id = owner_index.second;
  LOG_IF(INFO, Caffe::root_solver()) << "Sharing parameters '" << param_name << "' owned by layer '"
                                     << layer_names_[owner_layer_id] << "', param "
                                     << "index " << owner_param_id;
  Blob<Dtype>* this_blob = layers_[layer_id]->blobs()[param_id].get();
  Blob<Dtype>* owner_blob = layers_[owner_layer_id]->blobs()[owner_param_id].get();
  // Mode 1 asks only for equal element counts, so 10 x 20 can share with 200. Otherwise the shapes
  // must agree axis by axis.
  if (param_spec.match_mode_ == 1) {
    CHECK_EQ(this_blob->count(), owner_blob->count())
        << "Cannot share param '" << param_name << "' owned by layer '"
        << layer_names_[owner_layer_id] << "' with layer '" << layer_names_[layer_id]
        << "'; count mismatch.  Owner layer param "
        << "shape is " << owner_blob->shape_string() << "; sharing layer "
        << "shape is " << this_blob->shape_string();
  } else {
    CHECK(this_blob->shape() == owner_blob->shape())
        << "Cannot share param '" << param_name << "' owned by layer '"
        << layer_names_[owner_layer_id] << "' with layer '" << layer_names_[layer_id]
        << "'; shape mismatch.  Owner layer param "
        << "shape is " << owner_blob->shape_string() << "; sharing layer "
        << "expects shape " << this_blob->shape_string();
  }
  const int learnable_param_id = learnable_param_ids_[owner_net_param_id];
  learnable_param_ids_.push_back(learnable_param_id);
  // Records have no presence flags, so every entry states both multipliers.
  if (has_params_lr_[learnable_param_id]) {
    // Owner and sharer are one learnable blob, which can be updated with only one rate; the decay
    // check below follows the same rule.
    CHECK_EQ(param_spec.lr_mult(), params_lr_[learnable_param_id])
        << "Shared param '" << param_name << "' has mismatched lr_mult.";
  } else {
    has_params_lr_[learnable_param_id] = true;
    params_lr_[learnable_param_id] = param_spec.lr_mult();
  }
  if (has_params_decay_[learnable_param_id]) {
    CHECK_EQ(param_spec.decay_mult(), params_weight_decay_[learnable_param_id])
        << "Shared param '" << param_name << "' has mismatched decay_mult.";
  } else {
    has_params_decay_[learnable_param_id] = true;
    params_weight_decay_[learnable_param_id] = param_spec.decay_mult();
  }
}

// One step to the owner is enough, because param_names_index_ holds owners only and an owner is
// therefore not itself a sharer. The diffs are shared as well, so all users of a weight have a
// single gradient buffer.
template <typename Dtype>
void Net<Dtype>::ShareWeights() {
  for (size_t i = 0; i < params_.size(); ++i) {
    if (param_owners_[i] < 0) continue;
    // The blob refuses a memory of another element count.
    params_[i]->ShareData(*params_[param_owners_[i]]);
    params_[i]->ShareDiff(*params_[param_owners_[i]]);
  }
}

// The layers are asked again on each call, since one of them may become disabled after Init has
// looked.
template <typename Dtype>
bool Net<Dtype>::is_usable() const {
  if (!usable_) return false;
  for (const auto& layer : layers_) {
    if (layer->disabled()) return false;
  }
  return true;
}

// The common gate of the passes and of Reshape, which turns a failed construction into a log line
// instead of a run over incomplete lists.
template <typename Dtype>
bool Net<Dtype>::ReadyToRun() const {
  if (is_usable()) return true;
  LOG(ERROR) << "Net '" << name_ << "' is not usable: its construction failed; no layer is run.";
  return false;
}

// Returns the convolution at i when the next layer is a ReLU that it can absorb, and null
// otherwise. The ReLU must be enabled and carry no loss weight, because its own Forward is skipped
// and a loss from it would be missing. It must also read and write exactly the convolution's only
// output; with a separate output, skipping it would leave that blob unwritten.
template <typename Dtype>
ConvolutionLayer<Dtype>* Net<Dtype>::RectifiedConvolution(int i) const {
  const size_t at = static_cast<size_t>(i);
  if (at + 1 >= layers_.size()) return nullptr;
  auto* conv = dynamic_cast<ConvolutionLayer<Dtype>*>(layers_[at].get());
  auto* relu = dynamic_cast<ReLULayer<Dtype>*>(layers_[at + 1].get());
  if (!conv || !relu || relu->disabled() || relu->loss(0) != Dtype(0)) return nullptr;
  // The ReLU runs in place on the convolution's one top.
  if (top_vecs_[at].size() != 1 || bottom_vecs_[at].size() != 1) return nullptr;
  Blob<Dtype>* blob = top_vecs_[at][0];
  if (bottom_vecs_[at + 1] != std::vector<Blob<Dtype>*>{blob} ||
      top_vecs_[at + 1] != std::vector<Blob<Dtype>*>{blob}) {
    return nullptr;
  }
  return conv;
}

// Runs the layers from start to end, both included, and returns the sum of their losses. A pass
// that stops midway returns 0 and drops the sum so far. Since 0 is also an ordinary loss,
// last_forward_complete_ tells the two apart: it is cleared before the first layer and set after
// the last.
template <typename Dtype>
Dtype Net<Dtype>::ForwardFromTo(int start, int end) {
  if (!ReadyToRun()) return Dtype(0);
  CHECK_GE(start, 0);
  CHECK_LT(end, layers_.size());
  const long long first = std::max(0, start);
  // Limits the range to existing layers. In an empty net the last index is -1 and the loop does
  // not start.
  const long long last = std::min<long long>(end, static_cast<long long>(layers_.size()) - 1);
  Dtype loss = 0;
  last_forward_complete_ = false;
  for (long long i = first; i <= last; ++i) {
    // A convolution with an in-place ReLU after it, both run by this call:
    // the convolution rectifies its own tops as it stores them, to the
    // ReLU's values, and the ReLU is not run.
    ConvolutionLayer<Dtype>* rectified =
        i < last ? RectifiedConvolution(static_cast<int>(i)) : nullptr;
    // Pairing requires the ReLU to lie inside the requested range. A ForwardTo that ends at the
    // convolution must leave the values before rectification.
    if (rectified) {
      rectified->set_rectify(
          true, static_cast<float>(layers_[i + 1]->layer_param().relu_param().negative_slope()));
    }
    const Dtype layer_loss = layers_[i]->Forward(bottom_vecs_[i], top_vecs_[i]);
    // Reset straight after the call and ahead of the early returns below, so that the setting does
    // not carry over into a later run of the convolution without its ReLU.
    if (rectified) rectified->set_rectify(false, 0.f);
    if (layers_[i]->disabled()) {
      // Later layers would read tops that this one never wrote.
      LOG(ERROR) << "Layer '" << layer_names_[i] << "' cannot run; the forward pass stops.";
      return Dtype(0);
    }
    if (layers_[i]->refused_last_pass()) {
      // Running on would hand stale tops on as if they were this frame's.
      LOG(ERROR) << "Layer '" << layer_names_[i]
                 << "' refused this pass; the forward pass stops.";
      return Dtype(0);
    }
    loss += layer_loss;
    if (debug_info_) ForwardDebugInfo(static_cast<int>(i));
    // Steps over the absorbed ReLU. Its debug line is still printed and shows the same blob,
    // already rectified.
    if (rectified) {
      ++i;
      if (debug_info_) ForwardDebugInfo(static_cast<int>(i));
    }
  }
  last_forward_complete_ = true;
  return loss;
}

// Layers before start are not run, so the blobs they produce must already hold usable values, for
// instance from an earlier pass.
template <typename Dtype>
Dtype Net<Dtype>::ForwardFrom(int start) {
  return ForwardFromTo(start, static_cast<int>(layers_.size()) - 1);
}

template <typename Dtype>
Dtype Net<Dtype>::ForwardTo(int end) {
  return ForwardFromTo(0, end);
}

// The returned list belongs to the net, and the next pass overwrites the values behind it. A pass
// that stopped returns the same list with a loss of 0, so the list by itself does not show
// success.
template <typename Dtype>
const std::vector<Blob<Dtype>*>& Net<Dtype>::Forward(Dtype* loss) {
  const Dtype total = ForwardFromTo(0, static_cast<int>(layers_.size()) - 1);
  if (loss) *loss = total;
  return output_blobs_;
}

// Copies the given blobs into the net's inputs by position and then runs all layers. A null entry,
// or a list shorter than the inputs, leaves the remaining inputs as they were. Too many blobs are
// refused before any copy, with a loss of 0.
template <typename Dtype>
const std::vector<Blob<Dtype>*>& Net<Dtype>::Forward(const std::vector<Blob<Dtype>*>& bottom,
                                                     Dtype* loss) {
  if (loss) *loss = Dtype(0);
  if (!ENSURE_LE(bottom.size(), input_blobs_.size(), "More blobs given than the net has inputs.")) {
    return output_blobs_;
  }
  for (size_t i = 0; i < bottom.size(); ++i) {
    if (bottom[i]) input_blobs_[i]->CopyFrom(*bottom[i]);
  }
  return Forward(loss);
}

// Covers shared parameters too, because ShareWeights makes them use their owner's diff and each
// owner is in learnable_params_.
template <typename Dtype>
void Net<Dtype>::ClearParamDiffs() {
  for (Blob<Dtype>* blob : learnable_params_) {
    Dtype* diff = blob->mutable_cpu_diff();
    if (diff) caffe_set(blob->count(), Dtype(0), diff);
  }
}

// Here start is the higher index, and the walk goes down to end, both included. A layer's gradient
// depends on those written by the layers above it, so the order cannot be changed. Layers that
// Init ruled out are passed over.
template <typename Dtype>
void Net<Dtype>::BackwardFromTo(int start, int end) {
  if (!ReadyToRun()) return;
  CHECK_GE(end, 0);
  CHECK_LT(start, layers_.size());
  const long long first = std::min<long long>(start, static_cast<long long>(layers_.size()) - 1);
  const long long last = std::max(0, end);
  for (long long i = first; i >= last; --i) {
    if (!layer_need_backward_[i]) continue;
    layers_[i]->Backward(top_vecs_[i], bottom_need_backward_[i], bottom_vecs_[i]);
    if (debug_info_) BackwardDebugInfo(static_cast<int>(i));
  }
}

template <typename Dtype>
void Net<Dtype>::Backward() {
  BackwardFromTo(static_cast<int>(layers_.size()) - 1, 0);
}

template <typename Dtype>
void Net<Dtype>::BackwardFrom(int start) {
  BackwardFromTo(start, 0);
}

template <typename Dtype>
void Net<Dtype>::BackwardTo(int end) {
  BackwardFromTo(static_cast<int>(layers_.size()) - 1, end);
}

// Neither clears the gradients nor changes the weights; ClearParamDiffs and Update are separate
// calls for that.
template <typename Dtype>
Dtype Net<Dtype>::ForwardBackward() {
  Dtype loss = 0;
  Forward(&loss);
  Backward();
  return loss;
}

// Goes over the learnable parameters and not over params_, where a weight used by two layers
// appears twice and would be updated twice.
template <typename Dtype>
void Net<Dtype>::Update() {
  for (Blob<Dtype>* blob : learnable_params_) blob->Update();
  if (debug_info_) {
    for (size_t i = 0; i < params_.size(); ++i) UpdateDebugInfo(static_cast<int>(i));
  }
}

// Must go in forward order, as each layer derives its output shapes from inputs that the layers
// before it have just reshaped.
template <typename Dtype>
void Net<Dtype>::Reshape() {
  if (!ReadyToRun()) return;
  for (size_t i = 0; i < layers_.size(); ++i) layers_[i]->Reshape(bottom_vecs_[i], top_vecs_[i]);
}

namespace {
// Mean absolute value; 0 for an empty blob.
template <typename Dtype>
Dtype abs_mean(Dtype asum, int count) {
  // A sum of 6 over 4 elements gives 1.5; the test avoids a division by zero.
  return count > 0 ? asum / static_cast<Dtype>(count) : Dtype(0);
}
}  // namespace

// Reports the mean magnitude of each output and parameter of one layer. Dividing by the count
// makes blobs of different sizes comparable, so a layer whose values vanish or grow stands out.
template <typename Dtype>
void Net<Dtype>::ForwardDebugInfo(int layer_id) {
  for (size_t top_id = 0; top_id < top_vecs_[layer_id].size(); ++top_id) {
    const Blob<Dtype>& blob = *top_vecs_[layer_id][top_id];
    const std::string& blob_name = blob_names_[top_id_vecs_[layer_id][top_id]];
    const Dtype data_abs_val_mean = abs_mean(blob.asum_data(), blob.count());
    LOG_IF(INFO, Caffe::root_solver()) << "    [Forward] "
                                       << "Layer " << layer_names_[layer_id] << ", top blob "
                                       << blob_name << " data: " << data_abs_val_mean;
  }
  const auto& layer_blobs = layers_[layer_id]->blobs();
  for (size_t param_id = 0;
       param_id < layer_blobs.size() && param_id < layer_param_ids_[layer_id].size(); ++param_id) {
    const Blob<Dtype>& blob = *layer_blobs[param_id];
    const int net_param_id = layer_param_ids_[layer_id][param_id];
    const std::string& blob_name = param_display_names_[net_param_id];
    const Dtype data_abs_val_mean = abs_mean(blob.asum_data(), blob.count());
    LOG_IF(INFO, Caffe::root_solver()) << "    [Forward] "
                                       << "Layer " << layer_names_[layer_id] << ", param blob "
                                       << blob_name << " data: " << data_abs_val_mean;
  }
}

// Reports gradients only for the inputs and parameters that take part in the backward pass; the
// diffs of the others may hold old values or none.
template <typename Dtype>
void Net<Dtype>::BackwardDebugInfo(int layer_id) {
  const std::vector<Blob<Dtype>*>& bottom_vec = bottom_vecs_[layer_id];
  for (size_t bottom_id = 0; bottom_id < bottom_vec.size(); ++bottom_id) {
    if (!bottom_need_backward_[layer_id][bottom_id]) continue;
    const Blob<Dtype>& blob = *bottom_vec[bottom_id];
    const std::string& blob_name = blob_names_[bottom_id_vecs_[layer_id][bottom_id]];
    LOG_IF(INFO, Caffe::root_solver())
        << "    [Backward] "
        << "Layer " << layer_names_[layer_id] << ", bottom blob " << blob_name
        << " diff: " << abs_mean(blob.asum_diff(), blob.count());
  }
  const auto& layer_blobs = layers_[layer_id]->blobs();
  for (size_t param_id = 0; param_id < layer_blobs.size(); ++param_id) {
    if (!layers_[layer_id]->param_propagate_down(static_cast<int>(param_id))) continue;
    const Blob<Dtype>& blob = *layer_blobs[param_id];
    LOG_IF(INFO, Caffe::root_solver())
        << "    [Backward] "
        << "Layer " << layer_names_[layer_id] << ", param blob " << param_id
        << " diff: " << abs_mean(blob.asum_diff(), blob.count());
  }
}

// For an owner both data and diff are reported. A sharer uses the owner's memory, so its line
// names the owner and leaves out the data already shown there.
template <typename Dtype>
void Net<Dtype>::UpdateDebugInfo(int param_id) {
  const Blob<Dtype>& blob = *params_[param_id];
  const int param_owner = param_owners_[param_id];
  const std::string& layer_name = layer_names_[param_origins_[param_id].first];
  const std::string& param_display_name = param_display_names_[param_id];
  const Dtype diff_abs_val_mean = abs_mean(blob.asum_diff(), blob.count());
  if (param_owner < 0) {
    LOG_IF(INFO, Caffe::root_solver())
        << "    [Update] Layer " << layer_name << ", param " << param_display_name
        << " data: " << abs_mean(blob.asum_data(), blob.count()) << "; diff: " << diff_abs_val_mean;
  } else {
    const std::string& owner_layer_name = layer_names_[param_origins_[param_owner].first];
    LOG_IF(INFO, Caffe::root_solver())
        << "    [Update] Layer " << layer_name << ", param blob " << param_display_name
        << " (owned by layer " << owner_layer_name << ", "
        << "param " << param_display_names_[param_owner] << ")"
        << " diff: " << diff_abs_val_mean;
  }
}

// Returns the index of the first layer with this name, or layer_names_.size() when there is none.
// Callers must compare with that size before indexing.
template <typename Dtype>
size_t Net<Dtype>::TargetLayerFor(const std::string& source_layer_name) const {
  size_t target_layer_id = 0;
  while (target_layer_id != layer_names_.size() &&
         layer_names_[target_layer_id] != source_layer_name) {
    ++target_layer_id;
  }
  if (target_layer_id == layer_names_.size()) {
    LOG_IF(INFO, Caffe::root_solver()) << "Ignoring source layer " << source_layer_name;
  } else {
    LOG_IF(INFO, Caffe::root_solver()) << "Copying source layer " << source_layer_name;
  }
  return target_layer_id;
}

// Matches weights by layer name and not by position. Stored layers that this net lacks are
// skipped, and layers of this net that the record lacks keep the weights they have.
template <typename Dtype>
void Net<Dtype>::CopyTrainedLayersFrom(const NetParameter& param) {
  for (int i = 0; i < param.layer_size(); ++i) {
    const LayerParameter& source_layer = param.layer(i);
    const std::string& source_layer_name = source_layer.name();
    const size_t target_layer_id = TargetLayerFor(source_layer_name);
    if (target_layer_id == layer_names_.size()) continue;
    std::vector<std::shared_ptr<Blob<Dtype>>>& target_blobs = layers_[target_layer_id]->blobs();
    CHECK_EQ(target_blobs.size(), source_layer.blobs_.size())
        << "Incompatible number of blobs for layer " << source_layer_name;
    // Only the pairs present on both sides are visited, so a difference in number does not lead
    // past the end of the shorter list.
    const size_t common = std::min(target_blobs.size(), source_layer.blobs_.size());
    for (size_t j = 0; j < common; ++j) {
      const BlobProto& stored = source_layer.blobs_[j];
      if (!target_blobs[j]) {
        // A layer whose set-up failed part-way holds no blob here; the net
        // is already unusable.
        LOG(ERROR) << "Cannot load param " << j << " weights of layer '" << source_layer_name
                   << "': the layer holds no such blob; the net is not usable.";
        usable_ = false;
        continue;
      }
      if (!target_blobs[j]->ShapeEquals(stored)) {
        // Only the stored shape is needed for the line, not its values.
        Blob<Dtype> source_blob;
        // A stored blob gives its shape either as four separate dimensions or as a list. One of
        // the four being present is enough to choose the first form.
        if (stored.has_num() || stored.has_channels() || stored.has_height() ||
            stored.has_width()) {
          source_blob.Reshape(stored.num(), stored.channels(), stored.height(), stored.width());
        } else {
          source_blob.Reshape(stored.shape());
        }
        // Also reached when only the arrangement differs, as with 10 x 20 against 20 x 10. If
        // control goes on from here, FromProto below still decides by element count.
        LOG(FATAL) << "Cannot copy param " << j << " weights from layer '" << source_layer_name
                   << "'; shape mismatch.  Source param shape is " << source_blob.shape_string()
                   << "; target param shape is " << target_blobs[j]->shape_string() << ". "
                   << "To learn this layer's parameters from scratch rather than "
                   << "copying from a saved net, rename the layer.";
      }
      // The blob copies only when the element counts agree. A layer left
      // with weights that are not the model's would give plausible-looking
      // but wrong outputs, so the net stops being usable.
      if (!target_blobs[j]->FromProto(stored, false)) {
        LOG(ERROR) << "Cannot load param " << j << " weights of layer '" << source_layer_name
                   << "'; the net is not usable.";
        usable_ = false;
      }
    }
  }
}

// Makes layers with matching names use the other net's weights without copying them, so a change
// to the weights shows in both nets. Only the data is shared; the diffs stay separate, which keeps
// the gradients of the two nets apart.
template <typename Dtype>
void Net<Dtype>::ShareTrainedLayersWith(const Net* other) {
  if (!other) {
    LOG(ERROR) << "other";
    return;
  }
  const size_t num_source_layers = other->layers().size();
  for (size_t i = 0; i < num_source_layers; ++i) {
    Layer<Dtype>* source_layer = other->layers()[i].get();
    const std::string& source_layer_name = other->layer_names()[i];
    const size_t target_layer_id = TargetLayerFor(source_layer_name);
    if (target_layer_id == layer_names_.size()) continue;
    std::vector<std::shared_ptr<Blob<Dtype>>>& target_blobs = layers_[target_layer_id]->blobs();
    CHECK_EQ(target_blobs.size(), source_layer->blobs().size())
        << "Incompatible number of blobs for layer " << source_layer_name;
    const size_t common = std::min(target_blobs.size(), source_layer->blobs().size());
    for (size_t j = 0; j < common; ++j) {
      Blob<Dtype>* source_blob = source_layer->blobs()[j].get();
      // Skips only this pair, so the remaining weights are still shared and any further gaps are
      // logged too.
      if (!source_blob || !target_blobs[j]) {
        LOG(ERROR) << "Cannot share param " << j << " weights of layer '" << source_layer_name
                   << "': a layer holds no such blob; the net is not usable.";
        usable_ = false;
        continue;
      }
      CHECK(target_blobs[j]->shape() == source_blob->shape())
          << "Cannot share param " << j << " weights from layer '" << source_layer_name
          << "'; shape mismatch.  Source param shape is " << source_blob->shape_string()
          << "; target param shape is " << target_blobs[j]->shape_string();
      // The blob refuses a memory of another element count.
      target_blobs[j]->ShareData(*source_blob);
    }
  }
}

namespace {
// The entry of `items` that `index` gives for name; null after an "Unknown
// <what> name" line when there is none.
template <typename T>
std::shared_ptr<T> FindByName(const std::map<std::string, int>& index,
                              const std::vector<std::shared_ptr<T>>& items,
                              const std::string& name, const char* what) {
  auto found = index.find(name);
  if (found == index.end()) {
    LOG(WARNING) << "Unknown " << what << " name " << name;
    return nullptr;
  }
  // The stored position is used directly, so index and items must number the same objects, as Init
  // arranges for blobs and layers.
  return items[found->second];
}
}  // namespace

template <typename Dtype>
bool Net<Dtype>::has_blob(const std::string& blob_name) const {
  return blob_names_index_.find(blob_name) != blob_names_index_.end();
}

// The caller gets shared ownership, so the blob outlives the net for as long as the pointer is
// held.
template <typename Dtype>
const std::shared_ptr<Blob<Dtype>> Net<Dtype>::blob_by_name(const std::string& blob_name) const {
  return FindByName(blob_names_index_, blobs_, blob_name, "blob");
}

template <typename Dtype>
bool Net<Dtype>::has_layer(const std::string& layer_name) const {
  return layer_names_index_.find(layer_name) != layer_names_index_.end();
}

template <typename Dtype>
const std::shared_ptr<Layer<Dtype>> Net<Dtype>::layer_by_name(const std::string& layer_name) const {
  return FindByName(layer_names_index_, layers_, layer_name, "layer");
}

// An index out of range gives the empty member list instead. The result is a reference, so it has
// to name something that outlives the call, which a local empty vector would not.
template <typename Dtype>
const std::vector<int>& Net<Dtype>::top_ids(int i) const {
  const bool above = ENSURE_GE(i, 0, "Invalid layer id");
  const bool below = ENSURE_LT(i, top_id_vecs_.size(), "Invalid layer id");
  return (above && below) ? top_id_vecs_[i] : no_ids_;
}

template <typename Dtype>
const std::vector<int>& Net<Dtype>::bottom_ids(int i) const {
  // Both checks are stored first, so each is evaluated. An index of -1 fails the first, which is
  // enough to return no_ids_.
  const bool above = ENSURE_GE(i, 0, "Invalid layer id");
  const bool below = ENSURE_LT(i, bottom_id_vecs_.size(), "Invalid layer id");
  return (above && below) ? bottom_id_vecs_[i] : no_ids_;
}

// The method bodies are in this source file, so users of Net can link only against the
// instantiations made here.
INSTANTIATE_CLASS(Net);

}  // namespace caffe
