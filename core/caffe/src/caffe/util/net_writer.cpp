/*
 * Turns a network description into a flat byte record and finds the first field in which two
 * descriptions differ. RecordWriter walks the net in a fixed order and emits values without names
 * or tags, so a reader has to consume the same fields in the same order, guided by the counts
 * written before each list. Settings of the individual layer kinds are emitted through the table
 * walk in subrecord::Walk. A model is two such records back to back, first without weights and
 * then with them. Differ follows the same structures separately, so a new field has to be added to
 * both sides.
 */
#include "caffe/util/net_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>

#include "layer_subrecords.hpp"

namespace caffe {

// Writes four bytes, lowest first, whatever the byte order of the host. The bits are copied into
// an unsigned value so that the shifts are well defined for negative input: 258 gives 02 01 00 00
// and -2 gives FE FF FF FF.
ByteWriter& ByteWriter::Int(int32_t v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof(u));
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
  return *this;
}

// Stores the bit pattern of the float, so the value survives exactly, NaN payloads and the sign of
// zero included. 1.0f becomes 00 00 80 3F.
ByteWriter& ByteWriter::Real(float v) {
  int32_t i;
  std::memcpy(&i, &v, sizeof(i));
  return Int(i);
}

// Two bytes, lowest first, as in Int. Quantised weights are stored in this form.
ByteWriter& ByteWriter::Int16(int16_t v) {
  uint16_t u;
  std::memcpy(&u, &v, sizeof(u));
  bytes_.push_back(static_cast<char>(u & 0xff));
  bytes_.push_back(static_cast<char>(u >> 8));
  return *this;
}

// Writes the byte count and then the characters, with no terminator, so embedded zero bytes are
// kept. An empty string is just a zero count. The length has to fit in an int32_t.
ByteWriter& ByteWriter::String(const std::string& s) {
  Int(static_cast<int32_t>(s.size()));
  bytes_.append(s);
  return *this;
}

// Appends n bytes with no length in front, so whoever reads them must already know n.
ByteWriter& ByteWriter::Raw(const void* data, size_t n) {
  bytes_.append(static_cast<const char*>(data), n);
  return *this;
}

namespace {

// Picks the factor that brings the largest finite magnitude to 32767, the top of the int16_t
// range. For values {2, -1} the scale is 16383.5, which maps 2 to 32767.
template <class T>
float ChooseScaleOf(const std::vector<T>& values) {
  double max_abs = 0.0;
  for (T v : values) {
    // An infinity taken as the maximum would make the scale 0 and wipe out the remaining values,
    // so non-finite entries are left out.
    if (std::isfinite(v)) max_abs = std::max(max_abs, std::fabs(static_cast<double>(v)));
  }
  // An empty list, or one without a finite non-zero value, would divide by zero below. A scale of
  // 1 keeps its zeros as zeros.
  if (max_abs == 0.0) return 1.f;
  const float s = static_cast<float>(32767.0 / max_abs);
  // A tiny max|x| would give an infinite scale; keep the largest finite one.
  return std::isfinite(s) ? s : std::numeric_limits<float>::max();
}

// Collects one record in its own buffer and appends it to the output string at the end of Net. It
// keeps references to the encoding and the output, so both must outlive it. The buffer is not
// emptied afterwards, so each writer is meant for a single Net call.
class RecordWriter {
 public:
  RecordWriter(const BlobEncoding& encoding, std::string& out) : enc_(encoding), out_(out) {}

  void Net(const caffe::NetParameter& n) {
    String(n.name_);
    StringList(n.input_);
    Int(static_cast<int32_t>(n.input_shape_.size()));
    // Nested lists carry a count at each level. Two shapes {1, 3} and {5} are written as 2, then 2
    // 1 3, then 1 5.
    for (const caffe::BlobShape& s : n.input_shape_) IntList(s.dim_);
    IntList(n.input_sizes_);
    // The order here is level, phase, stages, whereas Rule writes the phase first. Swapping two
    // integers would go unnoticed in the bytes and only show up as wrong values when read.
    Int(n.state_.level_);
    Int(n.state_.phase_);
    StringList(n.state_.stage_);
    Flag(n.net_option_1_);
    Flag(n.net_option_2_);
    Int(static_cast<int32_t>(n.layer_.size()));
    for (const caffe::LayerParameter& l : n.layer_) Layer(l);
    // The output grows only here, once the whole record has been built.
    out_.append(w_.bytes());
  }

 private:
  void Int(int32_t v) { w_.Int(v); }
  void Real(float v) { w_.Real(v); }
  void Flag(bool v) { w_.Flag(v); }
  void String(const std::string& s) { w_.String(s); }
  // An empty list is still written as a zero count. Leaving it out would shift every field that
  // follows.
  void StringList(const std::vector<std::string>& v) {
    Int(static_cast<int32_t>(v.size()));
    for (const std::string& s : v) String(s);
  }
  void IntList(const std::vector<int>& v) {
    Int(static_cast<int32_t>(v.size()));
    for (int i : v) Int(i);
  }
  void RealList(const std::vector<float>& v) {
    Int(static_cast<int32_t>(v.size()));
    for (float f : v) Real(f);
  }
  void Rule(const caffe::NetStateRule& r) {
    Int(r.phase_);
    Int(r.min_level_);
    Int(r.max_level_);
    StringList(r.stage_);
    StringList(r.not_stage_);
  }
  // Layout: the count, one scale, then one int16_t per value. For {1, -0.5} with an automatic
  // scale the record holds 2, 32767.0, 32767 and -16384, twelve bytes in all.
  template <class T>
  void Quantised(const std::vector<T>& v) {
    Int(static_cast<int32_t>(v.size()));
    // An empty list ends after its count, with no scale, so a reader must not expect one.
    if (v.empty()) return;
    // A scale of 0 in the encoding means that each list gets its own. A fixed scale may push large
    // values out of range, and Quantize then clamps them.
    const float s = enc_.scale != 0.f ? enc_.scale : ChooseScale(v);
    Real(s);
    for (T x : v) w_.Int16(Quantize(static_cast<double>(x), s));
  }
  void Blob(const caffe::BlobProto& b) {
    Int(b.num_);
    Int(b.channels_);
    Int(b.height_);
    Int(b.width_);
    IntList(b.shape_.dim_);
    // Both forms begin with a count and nothing in the record tells which one was used, so the
    // reader has to know the encoding.
    if (enc_.quantized) {
      Quantised(b.data_);
    } else {
      RealList(b.data_);
    }
    // Double data is quantised whatever the encoding says, and an empty list costs only its count.
    // The diff_ and double_diff_ members are not written.
    Quantised(b.double_data_);
  }
  // Writes the fields common to all layers first and the settings of the layer kind last. include_
  // and exclude_ share one layout and are told apart only by their position.
  void Layer(const caffe::LayerParameter& l) {
    String(l.name_);
    String(l.type_);
    Int(l.phase_);
    StringList(l.bottom_);
    StringList(l.top_);
    RealList(l.loss_weight_);
    Int(static_cast<int32_t>(l.propagate_down_.size()));
    for (bool b : l.propagate_down_) Flag(b);
    Int(static_cast<int32_t>(l.include_.size()));
    for (const caffe::NetStateRule& r : l.include_) Rule(r);
    Int(static_cast<int32_t>(l.exclude_.size()));
    for (const caffe::NetStateRule& r : l.exclude_) Rule(r);
    Int(static_cast<int32_t>(l.blobs_.size()));
    for (const caffe::BlobProto& b : l.blobs_) Blob(b);
    SubRecord(l);
  }
  // The field operations that the settings table (layer_subrecords.hpp)
  // walks; writing never stops the walk.
  struct Fields {
    // Refers to the writer that is running the walk, so these values land in the same buffer,
    // directly after the fields written by Layer.
    RecordWriter& w;
    bool Int(int32_t v) { w.Int(v); return true; }
    bool Real(float v) { w.Real(v); return true; }
    bool Flag(bool v) { w.Flag(v); return true; }
    // Stored as a full integer of 1 or 0 rather than through Flag, for settings whose place in the
    // record is an integer.
    bool IntIsOne(bool v) { w.Int(v ? 1 : 0); return true; }
    bool String(const std::string& v) { w.String(v); return true; }
    bool IntList(const std::vector<int>& v) { w.IntList(v); return true; }
    bool RealList(const std::vector<float>& v) { w.RealList(v); return true; }
    // Same layout as the input shapes in Net: a count of shapes, then a counted dimension list for
    // each.
    bool ShapeList(const std::vector<caffe::BlobShape>& v) {
      w.Int(static_cast<int32_t>(v.size()));
      for (const caffe::BlobShape& s : v) w.IntList(s.dim_);
      return true;
    }
    bool EltwiseOp(caffe::EltwiseParameter_EltwiseOp op) {
      w.Int(static_cast<int32_t>(op));
      return true;
    }
  };

  // The table decides which fields are written and in what order; Fields only supplies the way
  // each kind of value is stored.
  void SubRecord(const caffe::LayerParameter& l) {
    Fields fields{*this};
    subrecord::Walk(fields, l);
  }

 private:
  const BlobEncoding& enc_;
  std::string& out_;
  ByteWriter w_;
};

// Member-by-member comparison, naming the first difference.
class Differ {
 public:
  // Empty as long as no difference has been found, so an empty string after a comparison means
  // that the two sides are equal.
  const std::string& result() const { return diff_; }

  // Compares one pair of values and, on the first mismatch, stores text such as layer_[2].name_:
  // "conv" != "fc". Once a difference is stored, later calls return false without comparing, so
  // the first one is never overwritten.
  template <class T>
  bool Value(const std::string& path, const T& a, const T& b) {
    if (!diff_.empty()) return false;
    if (Same(a, b)) return true;
    std::ostringstream os;
    os << path << ": " << Show(a) << " != " << Show(b);
    diff_ = os.str();
    return false;
  }

  // Compares the sizes first, then the elements through the given function, stopping at the first
  // failure. Lists of 3 and 4 elements are reported as a .size difference and no element is looked
  // at, which also keeps b[i] within bounds.
  template <class T, class Each>
  bool List(const std::string& path, const std::vector<T>& a, const std::vector<T>& b, Each each) {
    if (!Value(path + ".size", a.size(), b.size())) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!each(path + "[" + std::to_string(i) + "]", a[i], b[i])) return false;
    }
    return true;
  }
  template <class T>
  bool List(const std::string& path, const std::vector<T>& a, const std::vector<T>& b) {
    return List(path, a, b,
                [this](const std::string& p, const T& x, const T& y) { return Value(p, x, y); });
  }
  // std::vector<bool> hands out proxy objects instead of references to bool, so each element is
  // converted before Value deduces its type.
  bool Bools(const std::string& path, const std::vector<bool>& a, const std::vector<bool>& b) {
    if (!Value(path + ".size", a.size(), b.size())) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!Value(path + "[" + std::to_string(i) + "]", bool(a[i]), bool(b[i]))) return false;
    }
    return true;
  }

  bool Shape(const std::string& p, const caffe::BlobShape& a, const caffe::BlobShape& b) {
    return List(p + ".dim_", a.dim_, b.dim_);
  }
  bool Filler(const std::string& p, const caffe::FillerParameter& a,
              const caffe::FillerParameter& b) {
    // The chain stops at the first false, so the order of the terms decides which difference is
    // reported when several fields differ.
    return Value(p + ".type_", a.type_, b.type_) && Value(p + ".value_", a.value_, b.value_) &&
           Value(p + ".min_", a.min_, b.min_) && Value(p + ".max_", a.max_, b.max_) &&
           Value(p + ".mean_", a.mean_, b.mean_) && Value(p + ".std_", a.std_, b.std_) &&
           Value(p + ".sparse_", a.sparse_, b.sparse_) &&
           Value(p + ".fan_mode_", a.fan_mode_, b.fan_mode_);
  }
  bool Rule(const std::string& p, const caffe::NetStateRule& a, const caffe::NetStateRule& b) {
    return Value(p + ".phase_", a.phase_, b.phase_) &&
           Value(p + ".min_level_", a.min_level_, b.min_level_) &&
           Value(p + ".max_level_", a.max_level_, b.max_level_) &&
           List(p + ".stage_", a.stage_, b.stage_) &&
           List(p + ".not_stage_", a.not_stage_, b.not_stage_);
  }
  // Covers diff_ and double_diff_ too, although RecordWriter leaves them out. Two nets can
  // therefore give the same bytes and still be reported as different.
  bool Blob(const std::string& p, const caffe::BlobProto& a, const caffe::BlobProto& b) {
    return Value(p + ".num_", a.num_, b.num_) && Value(p + ".channels_", a.channels_, b.channels_) &&
           Value(p + ".height_", a.height_, b.height_) && Value(p + ".width_", a.width_, b.width_) &&
           Shape(p + ".shape_", a.shape_, b.shape_) && List(p + ".data_", a.data_, b.data_) &&
           List(p + ".diff_", a.diff_, b.diff_) &&
           List(p + ".double_data_", a.double_data_, b.double_data_) &&
           List(p + ".double_diff_", a.double_diff_, b.double_diff_);
  }
  bool Param(const std::string& p, const caffe::ParamSpec& a, const caffe::ParamSpec& b) {
    return Value(p + ".name_", a.name_, b.name_) &&
           Value(p + ".match_mode_", a.match_mode_, b.match_mode_) &&
           Value(p + ".lr_mult_", a.lr_mult_, b.lr_mult_) &&
           Value(p + ".decay_mult_", a.decay_mult_, b.decay_mult_);
  }

  bool Layer(const std::string& p, const caffe::LayerParameter& a,
             const caffe::LayerParameter& b) {
    using S = std::string;
    // These lambdas let List call the member functions for structured elements. They capture this,
    // so a mismatch deep inside an element ends up in the same diff_.
    auto rule = [this](const S& q, const caffe::NetStateRule& x, const caffe::NetStateRule& y) {
      return Rule(q, x, y);
    };
    auto blob = [this](const S& q, const caffe::BlobProto& x, const caffe::BlobProto& y) {
      return Blob(q, x, y);
    };
    auto param = [this](const S& q, const caffe::ParamSpec& x, const caffe::ParamSpec& y) {
      return Param(q, x, y);
    };
    auto shape = [this](const S& q, const caffe::BlobShape& x, const caffe::BlobShape& y) {
      return Shape(q, x, y);
    };
    // The common fields are compared before the settings, so a differing name or type is reported
    // ahead of any setting that differs with it.
    if (!(Value(p + ".name_", a.name_, b.name_) && Value(p + ".type_", a.type_, b.type_) &&
          Value(p + ".phase_", a.phase_, b.phase_) && List(p + ".bottom_", a.bottom_, b.bottom_) &&
          List(p + ".top_", a.top_, b.top_) &&
          List(p + ".loss_weight_", a.loss_weight_, b.loss_weight_) &&
          List(p + ".param_", a.param_, b.param_, param) &&
          List(p + ".blobs_", a.blobs_, b.blobs_, blob) &&
          Bools(p + ".propagate_down_", a.propagate_down_, b.propagate_down_) &&
          List(p + ".include_", a.include_, b.include_, rule) &&
          List(p + ".exclude_", a.exclude_, b.exclude_, rule))) {
      return false;
    }
// The field expression serves both as the member access and, through #field, as the text of the
// path, so the two cannot drift apart. For concat_param_.axis_ in the first layer the path reads
// layer_[0].concat_param_.axis_.
#define VYZEL_SAME(field) Value(p + "." #field, a.field, b.field)
#define VYZEL_SAME_FILLER(field) Filler(p + "." #field, a.field, b.field)
    // Settings of every listed kind are compared whatever type_ says, so a difference in a block
    // that does not belong to the layer's type is reported as well. A setting missing from this
    // chain would differ without notice.
    return VYZEL_SAME(argmax_param_.output_values_) && VYZEL_SAME(argmax_param_.best_count_) &&
           VYZEL_SAME(batch_norm_param_.use_stored_stats_) &&
           VYZEL_SAME(batch_norm_param_.scale_bias_) &&
           VYZEL_SAME(batch_norm_param_.average_decay_) && VYZEL_SAME(batch_norm_param_.eps_) &&
           VYZEL_SAME(concat_param_.axis_) && VYZEL_SAME(concat_param_.legacy_axis_) &&
           VYZEL_SAME(convolution_param_.num_output_) &&
           VYZEL_SAME(convolution_param_.bias_term_) &&
           VYZEL_SAME(convolution_param_.force_general_im2col_) &&
           List(p + ".convolution_param_.pad_", a.convolution_param_.pad_,
                b.convolution_param_.pad_) &&
           List(p + ".convolution_param_.kernel_size_", a.convolution_param_.kernel_size_,
                b.convolution_param_.kernel_size_) &&
           List(p + ".convolution_param_.stride_", a.convolution_param_.stride_,
                b.convolution_param_.stride_) &&
           List(p + ".convolution_param_.dilation_", a.convolution_param_.dilation_,
                b.convolution_param_.dilation_) &&
           VYZEL_SAME(convolution_param_.pad_h_) && VYZEL_SAME(convolution_param_.pad_w_) &&
           VYZEL_SAME(convolution_param_.kernel_h_) && VYZEL_SAME(convolution_param_.kernel_w_) &&
           VYZEL_SAME(convolution_param_.stride_h_) && VYZEL_SAME(convolution_param_.stride_w_) &&
           VYZEL_SAME(convolution_param_.group_) &&
           VYZEL_SAME_FILLER(convolution_param_.weight_filler_) &&
           VYZEL_SAME_FILLER(convolution_param_.bias_filler_) &&
           VYZEL_SAME(convolution_param_.axis_) && VYZEL_SAME(dropout_param_.drop_ratio_) &&
           List(p + ".eltwise_param_.coeff_", a.eltwise_param_.coeff_, b.eltwise_param_.coeff_) &&
           VYZEL_SAME(eltwise_param_.operation_) && VYZEL_SAME(embed_param_.num_output_) &&
           VYZEL_SAME(embed_param_.input_sizes_) &&
           VYZEL_SAME_FILLER(embed_param_.weight_filler_) &&
           VYZEL_SAME_FILLER(embed_param_.bias_filler_) && VYZEL_SAME(embed_param_.bias_term_) &&
           VYZEL_SAME(exp_param_.base_) && VYZEL_SAME(exp_param_.scale_) &&
           VYZEL_SAME(exp_param_.shift_) && VYZEL_SAME(flatten_param_.axis_) &&
           VYZEL_SAME(flatten_param_.end_axis_) && VYZEL_SAME(inner_product_param_.num_output_) &&
           VYZEL_SAME(inner_product_param_.bias_term_) &&
           VYZEL_SAME_FILLER(inner_product_param_.weight_filler_) &&
           VYZEL_SAME_FILLER(inner_product_param_.bias_filler_) &&
           VYZEL_SAME(inner_product_param_.axis_) && VYZEL_SAME(inner_product_param_.transpose_) &&
           List(p + ".input_param_.shape_", a.input_param_.shape_, b.input_param_.shape_, shape) &&
           VYZEL_SAME(log_param_.base_) && VYZEL_SAME(log_param_.scale_) &&
           VYZEL_SAME(log_param_.shift_) && VYZEL_SAME(lrn_param_.local_size_) &&
           VYZEL_SAME(lrn_param_.alpha_) && VYZEL_SAME(lrn_param_.beta_) &&
           VYZEL_SAME(lrn_param_.region_mode_) && VYZEL_SAME(lrn_param_.k_) &&
           VYZEL_SAME(normalize_param_.whole_sample_) &&
           VYZEL_SAME_FILLER(normalize_param_.scale_filler_) &&
           VYZEL_SAME(normalize_param_.shared_scale_) && VYZEL_SAME(normalize_param_.eps_) &&
           VYZEL_SAME(mvn_param_.scale_variance_) && VYZEL_SAME(mvn_param_.all_channels_) &&
           VYZEL_SAME(mvn_param_.eps_) && VYZEL_SAME(pooling_param_.pool_) &&
           VYZEL_SAME(pooling_param_.pad_) && VYZEL_SAME(pooling_param_.pad_h_) &&
           VYZEL_SAME(pooling_param_.pad_w_) && VYZEL_SAME(pooling_param_.kernel_size_) &&
           VYZEL_SAME(pooling_param_.kernel_h_) && VYZEL_SAME(pooling_param_.kernel_w_) &&
           VYZEL_SAME(pooling_param_.stride_) && VYZEL_SAME(pooling_param_.stride_h_) &&
           VYZEL_SAME(pooling_param_.stride_w_) && VYZEL_SAME(pooling_param_.whole_plane_) &&
           VYZEL_SAME(power_param_.power_) && VYZEL_SAME(power_param_.scale_) &&
           VYZEL_SAME(power_param_.shift_) && VYZEL_SAME_FILLER(prelu_param_.filler_) &&
           VYZEL_SAME(prelu_param_.shared_scale_) && VYZEL_SAME(reduction_param_.operation_) &&
           VYZEL_SAME(reduction_param_.axis_) && VYZEL_SAME(reduction_param_.coeff_) &&
           VYZEL_SAME(relu_param_.leak_slope_) && VYZEL_SAME(resize_param_.out_height_) &&
           VYZEL_SAME(resize_param_.out_width_) && VYZEL_SAME(resize_param_.use_scale_) &&
           VYZEL_SAME(resize_param_.height_scale_) && VYZEL_SAME(resize_param_.width_scale_) &&
           Shape(p + ".reshape_param_.shape_", a.reshape_param_.shape_, b.reshape_param_.shape_) &&
           VYZEL_SAME(reshape_param_.axis_) && VYZEL_SAME(reshape_param_.num_axes_) &&
           VYZEL_SAME(softmax_param_.axis_) &&
           List(p + ".slice_param_.slice_point_", a.slice_param_.slice_point_,
                b.slice_param_.slice_point_) &&
           VYZEL_SAME(slice_param_.axis_) && VYZEL_SAME(slice_param_.slice_dim_) &&
           VYZEL_SAME(threshold_param_.threshold_) && VYZEL_SAME(tile_param_.axis_) &&
           VYZEL_SAME(tile_param_.tiles_);
#undef VYZEL_SAME
#undef VYZEL_SAME_FILLER
  }

  // Top-level paths have no prefix. Layers come last, so a mismatch in the inputs, state or
  // options is reported before any layer is examined.
  bool Net(const caffe::NetParameter& a, const caffe::NetParameter& b) {
    auto shape = [this](const std::string& q, const caffe::BlobShape& x,
                        const caffe::BlobShape& y) { return Shape(q, x, y); };
    auto layer = [this](const std::string& q, const caffe::LayerParameter& x,
                        const caffe::LayerParameter& y) { return Layer(q, x, y); };
    return Value("name_", a.name_, b.name_) && List("input_", a.input_, b.input_) &&
           List("input_shape_", a.input_shape_, b.input_shape_, shape) &&
           List("input_sizes_", a.input_sizes_, b.input_sizes_) &&
           Value("state_.phase_", a.state_.phase_, b.state_.phase_) &&
           Value("state_.level_", a.state_.level_, b.state_.level_) &&
           List("state_.stage_", a.state_.stage_, b.state_.stage_) &&
           Value("net_option_1_", a.net_option_1_, b.net_option_1_) &&
           Value("net_option_2_", a.net_option_2_, b.net_option_2_) &&
           List("layer_", a.layer_, b.layer_, layer);
  }

 private:
  // Floating-point values are compared by their bits: a NaN equals a NaN with the same bits, where
  // == would say no, and 0.0 differs from -0.0, where == would say they match.
  template <class T>
  static bool Same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
      return std::memcmp(&a, &b, sizeof(T)) == 0;
    } else {
      return a == b;
    }
  }
  // Enums are printed as their integer value and strings in quotes, so an empty string stays
  // visible. Nine significant digits are enough to tell any two different finite floats apart.
  template <class T>
  static std::string Show(const T& v) {
    std::ostringstream os;
    if constexpr (std::is_same_v<T, std::string>) {
      os << '"' << v << '"';
    } else if constexpr (std::is_enum_v<T>) {
      os << static_cast<int>(v);
    } else {
      os.precision(9);
      os << v;
    }
    return os.str();
  }

  std::string diff_;
};

}  // namespace

float ChooseScale(const std::vector<float>& values) { return ChooseScaleOf(values); }
float ChooseScale(const std::vector<double>& values) { return ChooseScaleOf(values); }

// Multiplies, rounds halves away from zero and clamps to the int16_t range. With s = 32767, x =
// 0.5 gives 16383.5 and is stored as 16384, while x = 2 gives 65534 and is clamped to 32767.
int16_t Quantize(double x, float s) {
  const double q = std::round(x * static_cast<double>(s));
  // NaN has to be caught first. Both range tests below are false for it, and converting it to an
  // integer is undefined. Infinities are caught by the range tests.
  if (std::isnan(q)) return 0;
  if (q >= 32767.0) return 32767;
  if (q <= -32768.0) return -32768;
  return static_cast<int16_t>(q);
}

// Adds to whatever out already holds, which is how WriteModel places two records one after the
// other.
void AppendNetRecord(const caffe::NetParameter& net, const BlobEncoding& encoding,
                     std::string& out) {
  RecordWriter writer(encoding, out);
  writer.Net(net);
}

std::string WriteNetRecord(const caffe::NetParameter& net, const BlobEncoding& encoding) {
  std::string out;
  AppendNetRecord(net, encoding, out);
  return out;
}

// Works on a copy, so the caller's net keeps its weights. The whole net, weights included, is
// copied before the blobs are dropped, which costs memory for a large model.
caffe::NetParameter StructureOf(const caffe::NetParameter& net) {
  caffe::NetParameter structure = net;
  for (caffe::LayerParameter& l : structure.layer_) l.blobs_.clear();
  return structure;
}

// Each layer in the first record has a blob count of 0; the second repeats the same fields with
// the blobs filled in. No length or separator stands between them, so the second begins where
// parsing of the first ends.
std::string WriteModel(const caffe::NetParameter& net, const BlobEncoding& encoding) {
  std::string out;
  AppendNetRecord(StructureOf(net), encoding, out);
  AppendNetRecord(net, encoding, out);
  return out;
}

// The bytes are built before the file is opened, so an exception during encoding leaves an
// existing file as it was. Opening then truncates it, and a failed write may leave it incomplete.
bool WriteModelFile(const std::string& path, const caffe::NetParameter& net,
                    const BlobEncoding& encoding) {
  const std::string bytes = WriteModel(net, encoding);
  // Binary mode stops platforms such as Windows from turning each 0A byte into two bytes, which
  // would shift the rest of the record.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream buffers its output, so a full disk may only show up on flushing. An error from the
  // earlier write stays set in the stream and makes this false too.
  return static_cast<bool>(file.flush());
}

// Chosen for a braced list such as MakeShape({1, 3}); the overload below takes dimensions already
// held in a vector.
caffe::BlobShape MakeShape(std::initializer_list<int> dims) {
  caffe::BlobShape s;
  s.dim_.assign(dims.begin(), dims.end());
  return s;
}

caffe::BlobShape MakeShape(const std::vector<int>& dims) {
  caffe::BlobShape s;
  s.dim_ = dims;
  return s;
}

// Fills only the four separate dimensions and leaves shape_ at its default. The number of values
// is not compared with num * channels * height * width, so the caller has to keep them consistent.
caffe::BlobProto MakeLegacyBlob(int num, int channels, int height, int width,
                                const std::vector<float>& values) {
  caffe::BlobProto b;
  b.num_ = num;
  b.channels_ = channels;
  b.height_ = height;
  b.width_ = width;
  b.data_ = values;
  return b;
}

// Sets only the name and the layers; inputs, state and options keep their defaults.
caffe::NetParameter MakeNet(const std::string& name,
                            const std::vector<caffe::LayerParameter>& layers) {
  caffe::NetParameter n;
  n.name_ = name;
  n.layer_ = layers;
  return n;
}

// Returns an empty string when the nets match, otherwise the path and both values of the first
// mismatch.
std::string FirstDifference(const caffe::NetParameter& a, const caffe::NetParameter& b) {
  Differ d;
  d.Net(a, b);
  return d.result();
}

// Compares a single layer, with paths starting at the word layer, as in layer.type_, since there
// is no index to show.
std::string FirstDifference(const caffe::LayerParameter& a, const caffe::LayerParameter& b) {
  Differ d;
  d.Layer("layer", a, b);
  return d.result();
}

}  // namespace caffe
