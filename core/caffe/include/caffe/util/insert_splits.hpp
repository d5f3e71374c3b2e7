// Split insertion: wherever one layer output feeds several layer inputs (or
// feeds one input and also carries a loss), a Split layer is placed right
// after the producer and every consumer reads its own copy of the blob name.
#ifndef CAFFE_UTIL_INSERT_SPLITS_HPP_
#define CAFFE_UTIL_INSERT_SPLITS_HPP_

#include <string>

#include "caffe/parameter.hpp"

namespace caffe {

// Copies `param` into `param_split` with Split layers inserted. A bottom
// that no earlier top produced is reported and counted as fed by the first
// top of the first layer. `param_split` may be `&param`.
void InsertSplits(const NetParameter& param, NetParameter* param_split);

// Makes `split_layer_param` a Split layer for top `blob_idx` (named
// `blob_name`) of layer `layer_name` with `split_count` outputs; a non-zero
// `loss_weight` goes to the first output only.
void ConfigureSplitLayer(const std::string& layer_name, const std::string& blob_name,
                         int blob_idx, int split_count, float loss_weight,
                         LayerParameter* split_layer_param);

// blob + "_" + layer + "_" + index + "_split"
std::string SplitLayerName(const std::string& layer_name, const std::string& blob_name,
                           int blob_idx);

// blob + "_" + layer + "_" + index + "_split_" + split index
std::string SplitBlobName(const std::string& layer_name, const std::string& blob_name,
                          int blob_idx, int split_idx);

}  // namespace caffe

#endif  // CAFFE_UTIL_INSERT_SPLITS_HPP_
