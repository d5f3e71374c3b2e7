// The settings sub-record of each layer type, described once for the record
// reader (io.cpp) and the record writer (net_writer.cpp): each entry lists
// the fields of its type's settings in their stored order. A type that is
// not in the table (Sigmoid, TanH, Split, ...) stores no settings bytes.
//
// An entry walks a field list with a visitor V that reads (the reader) or
// writes (the writer) each field. L is LayerParameter for the reader and
// const LayerParameter for the writer. A visitor returns false to stop the
// walk (a reader at a fault); the writer always goes on. The visitor's
// operations are the stored forms:
//   Int      int32                      Real     float32
//   Flag     int32, non-zero is true    IntIsOne int32, exactly 1 is true
//   IntList / RealList   int32 count, then the items
//   ShapeList            int32 count, then one IntList per shape
//   Filler   string type, five reals (value, min, max, mean, std), two ints
//   EltwiseOp            int32: 0 product, 2 maximum, any other value sum
#ifndef CAFFE_UTIL_LAYER_SUBRECORDS_HPP_
#define CAFFE_UTIL_LAYER_SUBRECORDS_HPP_

#include <cstddef>
#include <string>

#include "caffe/parameter.hpp"

namespace caffe {
namespace subrecord {

template <class V, class F>
bool FillerFields(V& v, F& f) {
  return v.String(f.type_) && v.Real(f.value_) && v.Real(f.min_) && v.Real(f.max_) &&
         v.Real(f.mean_) && v.Real(f.std_) && v.Int(f.sparse_) && v.Int(f.fan_mode_);
}

template <class V, class C>
bool ConvolutionFields(V& v, C& c) {
  return v.Int(c.num_output_) && v.Flag(c.bias_term_) && v.Flag(c.force_general_im2col_) &&
         v.IntList(c.pad_) && v.Int(c.pad_h_) && v.Int(c.pad_w_) && v.IntList(c.kernel_size_) &&
         v.Int(c.kernel_h_) && v.Int(c.kernel_w_) && v.IntList(c.stride_) && v.Int(c.stride_h_) &&
         v.Int(c.stride_w_) && v.IntList(c.dilation_) && v.Int(c.group_) && v.Int(c.axis_) &&
         FillerFields(v, c.weight_filler_) && FillerFields(v, c.bias_filler_);
}

template <class V, class L>
struct Entry {
  const char* type;
  bool (*fields)(V&, L&);
};

// The table; see the top of this file.
template <class V, class L>
const Entry<V, L>* Table(size_t* size) {
  static const Entry<V, L> table[] = {
      {"ArgMax",
       [](V& v, L& l) {
         return v.Flag(l.argmax_param_.output_values_) && v.Int(l.argmax_param_.best_count_);
       }},
      {"BatchNorm",
       [](V& v, L& l) {
         auto& b = l.batch_norm_param_;
         return v.Flag(b.use_stored_stats_) && v.Real(b.average_decay_) && v.Real(b.eps_) &&
                v.Flag(b.scale_bias_);
       }},
      {"Concat",
       [](V& v, L& l) {
         return v.Int(l.concat_param_.axis_) && v.Int(l.concat_param_.legacy_axis_);
       }},
      {"Convolution", [](V& v, L& l) { return ConvolutionFields(v, l.convolution_param_); }},
      {"Deconvolution", [](V& v, L& l) { return ConvolutionFields(v, l.convolution_param_); }},
      {"Dropout", [](V& v, L& l) { return v.Real(l.dropout_param_.drop_ratio_); }},
      {"Eltwise",
       [](V& v, L& l) {
         return v.EltwiseOp(l.eltwise_param_.operation_) && v.RealList(l.eltwise_param_.coeff_);
       }},
      {"Embed",
       [](V& v, L& l) {
         auto& e = l.embed_param_;
         return v.Int(e.num_output_) && v.Int(e.input_sizes_) && v.Flag(e.bias_term_) &&
                FillerFields(v, e.weight_filler_) && FillerFields(v, e.bias_filler_);
       }},
      {"Exp",
       [](V& v, L& l) {
         return v.Real(l.exp_param_.base_) && v.Real(l.exp_param_.scale_) &&
                v.Real(l.exp_param_.shift_);
       }},
      {"Flatten",
       [](V& v, L& l) {
         return v.Int(l.flatten_param_.axis_) && v.Int(l.flatten_param_.end_axis_);
       }},
      {"InnerProduct",
       [](V& v, L& l) {
         auto& ip = l.inner_product_param_;
         return v.Int(ip.num_output_) && v.Flag(ip.bias_term_) && v.Int(ip.axis_) &&
                v.Flag(ip.transpose_) && FillerFields(v, ip.weight_filler_) &&
                FillerFields(v, ip.bias_filler_);
       }},
      {"Input", [](V& v, L& l) { return v.ShapeList(l.input_param_.shape_); }},
      {"Log",
       [](V& v, L& l) {
         return v.Real(l.log_param_.base_) && v.Real(l.log_param_.scale_) &&
                v.Real(l.log_param_.shift_);
       }},
      {"LRN",
       [](V& v, L& l) {
         auto& r = l.lrn_param_;
         return v.Int(r.local_size_) && v.Real(r.alpha_) && v.Real(r.beta_) &&
                v.Int(r.region_mode_) && v.Real(r.k_);
       }},
      {"MVN",
       [](V& v, L& l) {
         auto& m = l.mvn_param_;
         return v.Flag(m.scale_variance_) && v.Flag(m.all_channels_) && v.Real(m.eps_);
       }},
      {"Normalize",
       [](V& v, L& l) {
         auto& n = l.normalize_param_;
         return v.Flag(n.whole_sample_) && v.Real(n.eps_) && v.Flag(n.shared_scale_) &&
                FillerFields(v, n.scale_filler_);
       }},
      {"Pooling",
       [](V& v, L& l) {
         auto& p = l.pooling_param_;
         return v.Int(p.pool_) && v.Int(p.pad_) && v.Int(p.pad_h_) && v.Int(p.pad_w_) &&
                v.Int(p.kernel_size_) && v.Int(p.kernel_h_) && v.Int(p.kernel_w_) &&
                v.Int(p.stride_) && v.Int(p.stride_h_) && v.Int(p.stride_w_) &&
                v.Flag(p.whole_plane_);
       }},
      {"Power",
       [](V& v, L& l) {
         return v.Real(l.power_param_.power_) && v.Real(l.power_param_.scale_) &&
                v.Real(l.power_param_.shift_);
       }},
      {"PReLU",
       [](V& v, L& l) {
         return v.Flag(l.prelu_param_.shared_scale_) && FillerFields(v, l.prelu_param_.filler_);
       }},
      {"Reduction",
       [](V& v, L& l) {
         auto& r = l.reduction_param_;
         return v.Int(r.operation_) && v.Int(r.axis_) && v.Int(r.coeff_);
       }},
      {"ReLU", [](V& v, L& l) { return v.Real(l.relu_param_.leak_slope_); }},
      {"Reshape",
       [](V& v, L& l) {
         auto& r = l.reshape_param_;
         return v.Int(r.axis_) && v.Int(r.num_axes_) && v.IntList(r.shape_.dim_);
       }},
      {"Resize",
       [](V& v, L& l) {
         auto& r = l.resize_param_;
         return v.Int(r.out_height_) && v.Int(r.out_width_) && v.IntIsOne(r.use_scale_) &&
                v.Real(r.height_scale_) && v.Real(r.width_scale_);
       }},
      {"Slice",
       [](V& v, L& l) {
         auto& s = l.slice_param_;
         return v.IntList(s.slice_point_) && v.Int(s.axis_) && v.Int(s.slice_dim_);
       }},
      {"Softmax", [](V& v, L& l) { return v.Int(l.softmax_param_.axis_); }},
      {"Threshold", [](V& v, L& l) { return v.Real(l.threshold_param_.threshold_); }},
      {"Tile",
       [](V& v, L& l) { return v.Int(l.tile_param_.axis_) && v.Int(l.tile_param_.tiles_); }},
  };
  *size = sizeof(table) / sizeof(table[0]);
  return table;
}

// Walks the settings of l's type with v; true for a type without settings.
template <class V, class L>
bool Walk(V& v, L& l) {
  size_t n = 0;
  const Entry<V, L>* table = Table<V, L>(&n);
  for (size_t i = 0; i < n; ++i) {
    if (l.type_ == table[i].type) return table[i].fields(v, l);
  }
  return true;
}

}  // namespace subrecord
}  // namespace caffe

#endif  // CAFFE_UTIL_LAYER_SUBRECORDS_HPP_
