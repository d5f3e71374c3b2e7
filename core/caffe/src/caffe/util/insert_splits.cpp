#include "caffe/util/insert_splits.hpp"

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

#include "caffe/common.hpp"

namespace caffe {

void InsertSplits(const NetParameter& param, NetParameter* param_split) {
  if (!param_split) return;
  using TopIndex = std::pair<int, int>;  // (layer, top)
  std::map<std::string, TopIndex> blob_name_to_last_top_idx;
  std::map<TopIndex, TopIndex> bottom_idx_to_source_top_idx;
  std::map<TopIndex, int> top_idx_to_bottom_count;
  std::map<TopIndex, float> top_idx_to_loss_weight;
  std::map<TopIndex, int> top_idx_to_bottom_split_idx;
  std::map<int, std::string> layer_idx_to_layer_name;

  for (int i = 0; i < param.layer_size(); ++i) {
    const LayerParameter& layer_param = param.layer(i);
    layer_idx_to_layer_name[i] = layer_param.name();
    for (int j = 0; j < layer_param.bottom_size(); ++j) {
      const std::string& blob_name = layer_param.bottom(j);
      TopIndex top_idx(0, 0);
      auto found = blob_name_to_last_top_idx.find(blob_name);
      if (found == blob_name_to_last_top_idx.end()) {
        LOG(FATAL) << "Unknown bottom blob '" << blob_name << "' (layer '" << layer_param.name()
                   << "', bottom index " << j << ")";
      } else {
        top_idx = found->second;
      }
      bottom_idx_to_source_top_idx[TopIndex(i, j)] = top_idx;
      ++top_idx_to_bottom_count[top_idx];
    }
    for (int j = 0; j < layer_param.top_size(); ++j) {
      blob_name_to_last_top_idx[layer_param.top(j)] = TopIndex(i, j);
    }
    // A top that carries a loss counts as one more consumer, so that the
    // loss gets a split output of its own.
    const int last_loss = std::min(layer_param.loss_weight_size(), layer_param.top_size());
    for (int j = 0; j < last_loss; ++j) {
      const TopIndex top_idx(i, j);
      const float loss_weight = layer_param.loss_weight(j);
      top_idx_to_loss_weight[top_idx] = loss_weight;
      if (loss_weight != 0.f) ++top_idx_to_bottom_count[top_idx];
    }
  }

  // Built aside so that `param_split` may alias `param`. Layers are reached
  // by index: appending Split layers reallocates the list.
  NetParameter out = param;
  out.layer_.clear();
  for (int i = 0; i < param.layer_size(); ++i) {
    out.layer_.push_back(param.layer(i));
    const size_t layer_pos = out.layer_.size() - 1;
    for (int j = 0; j < out.layer_[layer_pos].bottom_size(); ++j) {
      const TopIndex top_idx = bottom_idx_to_source_top_idx[TopIndex(i, j)];
      const int split_count = top_idx_to_bottom_count[top_idx];
      if (split_count > 1) {
        const std::string& layer_name = layer_idx_to_layer_name[top_idx.first];
        std::string& bottom = out.layer_[layer_pos].bottom_[j];
        bottom = SplitBlobName(layer_name, bottom, top_idx.second,
                               top_idx_to_bottom_split_idx[top_idx]++);
      }
    }
    for (int j = 0; j < out.layer_[layer_pos].top_size(); ++j) {
      const TopIndex top_idx(i, j);
      const int split_count = top_idx_to_bottom_count[top_idx];
      if (split_count > 1) {
        const std::string layer_name = layer_idx_to_layer_name[i];
        const std::string blob_name = out.layer_[layer_pos].top(j);
        const float loss_weight = top_idx_to_loss_weight[top_idx];
        LayerParameter split_layer_param;
        ConfigureSplitLayer(layer_name, blob_name, j, split_count, loss_weight,
                            &split_layer_param);
        out.layer_.push_back(std::move(split_layer_param));
        if (loss_weight != 0.f) {
          out.layer_[layer_pos].loss_weight_.clear();
          // The first split output carries the loss; consumers start at 1.
          top_idx_to_bottom_split_idx[top_idx]++;
        }
      }
    }
  }
  *param_split = std::move(out);
}

void ConfigureSplitLayer(const std::string& layer_name, const std::string& blob_name,
                         int blob_idx, int split_count, float loss_weight,
                         LayerParameter* split_layer_param) {
  if (!split_layer_param) return;
  *split_layer_param = LayerParameter();
  split_layer_param->bottom_.push_back(blob_name);
  split_layer_param->name_ = SplitLayerName(layer_name, blob_name, blob_idx);
  split_layer_param->type_ = "Split";
  for (int k = 0; k < split_count; ++k) {
    split_layer_param->top_.push_back(SplitBlobName(layer_name, blob_name, blob_idx, k));
    if (loss_weight != 0.f) split_layer_param->loss_weight_.push_back(k == 0 ? loss_weight : 0.f);
  }
}

std::string SplitLayerName(const std::string& layer_name, const std::string& blob_name,
                           int blob_idx) {
  std::ostringstream split_layer_name;
  split_layer_name << blob_name << "_" << layer_name << "_" << blob_idx << "_split";
  return split_layer_name.str();
}

std::string SplitBlobName(const std::string& layer_name, const std::string& blob_name,
                          int blob_idx, int split_idx) {
  std::ostringstream split_blob_name;
  split_blob_name << blob_name << "_" << layer_name << "_" << blob_idx << "_split_" << split_idx;
  return split_blob_name.str();
}

}  // namespace caffe
