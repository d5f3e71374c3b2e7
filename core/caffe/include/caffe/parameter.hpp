// Plain value records that describe a network. They are filled by the net
// record reader (caffe/util/io.hpp) or by engine code that builds layers of
// its own. There are no presence flags: a value that was not given is zero,
// and a stored zero is a real value. The only defaults are those of the
// Normalize sub-record.
#ifndef CAFFE_PARAMETER_HPP_
#define CAFFE_PARAMETER_HPP_

#include <cstdint>
#include <string>
#include <vector>

namespace caffe {

// Holds a network description as nested values: a net record owns its layer records, and each
// layer record owns its stored weights, its state rules and one sub-record for each kind of layer
// listed in it. Layers refer to blobs by name only, so the wiring is left to the consumer. Whoever
// fills a record writes the public fields directly, and consumers mostly read through const
// accessors. Those accessors neither check an index nor combine related fields, so a caller
// compares an index with the matching size method first and decides itself which of several
// alternative fields applies.
struct BlobShape {
  std::vector<int> dim_;

  int dim_size() const { return static_cast<int>(dim_.size()); }
  // Needs 0 <= i < dim_size(). A negative axis has to be converted first: with dimensions {2, 3,
  // 4}, axis -1 becomes -1 + 3 = 2.
  int dim(int i) const { return dim_[i]; }
  const std::vector<int>& dim() const { return dim_; }
};

// Compares the lists element by element, so order and length count: {2, 3} differs from {3, 2} and
// from {6}, although all three describe 6 elements.
inline bool operator==(const BlobShape& a, const BlobShape& b) { return a.dim_ == b.dim_; }

// One stored blob. The shape can be given as a list or as four separate extents, and the values in
// either precision; nothing here keeps the alternatives consistent with each other.
struct BlobProto {
  BlobShape shape_;
  // The four value vectors have independent lengths, and an empty one is the only sign that it was
  // not supplied. Compare a length with the element count of the shape before copying.
  std::vector<float> data_;
  std::vector<float> diff_;
  std::vector<double> double_data_;
  std::vector<double> double_diff_;
  int num_ = 0;
  int channels_ = 0;
  int height_ = 0;
  int width_ = 0;

  const BlobShape& shape() const { return shape_; }
  int num() const { return num_; }
  int channels() const { return channels_; }
  int height() const { return height_; }
  int width() const { return width_; }
  // These four tests stand in for presence flags: only a positive extent counts as given, so 0 and
  // negative values read as absent. SliceParameter draws the line differently and accepts 0.
  bool has_num() const { return num_ > 0; }
  bool has_channels() const { return channels_ > 0; }
  bool has_height() const { return height_ > 0; }
  bool has_width() const { return width_ > 0; }
  int data_size() const { return static_cast<int>(data_.size()); }
  int diff_size() const { return static_cast<int>(diff_.size()); }
  int double_data_size() const { return static_cast<int>(double_data_.size()); }
  int double_diff_size() const { return static_cast<int>(double_diff_.size()); }
};

// The conditions a net is built under, matched against the rules of its layers. A default state
// has phase 0, which is train, so a net meant for testing must set 1 explicitly.
struct NetState {
  int phase_ = 0;  // 0 train, 1 test
  int level_ = 0;
  std::vector<std::string> stage_;

  int phase() const { return phase_; }
  int level() const { return level_; }
  int stage_size() const { return static_cast<int>(stage_.size()); }
};

// Tested against a NetState by Net::StateMeetsRule. A default rule cannot be told from one that
// asks for phase 0 and for levels 0 to 0, since all its numbers are plain zeros.
struct NetStateRule {
  int phase_ = 0;
  int min_level_ = 0;
  std::vector<std::string> stage_;
  std::vector<std::string> not_stage_;
  int max_level_ = 0;

  int phase() const { return phase_; }
  int min_level() const { return min_level_; }
  int max_level() const { return max_level_; }
  int stage_size() const { return static_cast<int>(stage_.size()); }
  int not_stage_size() const { return static_cast<int>(not_stage_.size()); }
};

// Settings for one weight blob of a layer. Both multipliers start at 0, not 1, so a spec built in
// code with just a name carries a learning rate factor of 0.
struct ParamSpec {
  std::string name_;
  int match_mode_ = 0;  // 1: a shared blob need only match in element count
  float lr_mult_ = 0.f;
  float decay_mult_ = 0.f;

  const std::string& name() const { return name_; }
  float lr_mult() const { return lr_mult_; }
  float decay_mult() const { return decay_mult_; }
};

// One record serves all kinds of initial fill, with the kind named by type_, which starts empty.
// The numeric fields are stored whether or not that kind uses them.
struct FillerParameter {
  std::string type_;
  float value_ = 0.f;
  float min_ = 0.f;
  float max_ = 0.f;
  float mean_ = 0.f;
  float std_ = 0.f;
  int sparse_ = 0;
  int fan_mode_ = 0;

  const std::string& type() const { return type_; }
  float value() const { return value_; }
  float min() const { return min_; }
  float max() const { return max_; }
  float mean() const { return mean_; }
  // A member function called std does not hide the namespace: lookup of a name before :: ignores
  // functions, so std::string still resolves inside this struct.
  float std() const { return std_; }
  int sparse() const { return sparse_; }
  int fan_mode() const { return fan_mode_; }
};

struct ArgMaxParameter {
  bool output_values_ = false;
  int best_count_ = 0;
};

struct BatchNormParameter {
  bool use_stored_stats_ = false;
  bool scale_bias_ = false;
  float average_decay_ = 0.f;
  float eps_ = 0.f;

  bool use_stored_stats() const { return use_stored_stats_; }
  bool scale_bias() const { return scale_bias_; }
  float average_decay() const { return average_decay_; }
  float eps() const { return eps_; }
};

// The two axis fields are kept separately and axis() returns only axis_; a consumer that honours
// legacy_axis_ has to read that field directly.
struct ConcatParameter {
  int axis_ = 0;
  int legacy_axis_ = 0;

  int axis() const { return axis_; }
};

// Kernel, stride and padding each exist as a list and as a height and width pair, and the
// accessors do not merge the two forms. Stride, dilation and group have no default of 1: a list
// that was not given is empty and group_ is 0.
struct ConvolutionParameter {
  int num_output_ = 0;
  bool bias_term_ = false;
  bool force_general_im2col_ = false;
  std::vector<int> pad_;
  std::vector<int> kernel_size_;
  std::vector<int> stride_;
  std::vector<int> dilation_;
  int pad_h_ = 0;
  int pad_w_ = 0;
  int kernel_h_ = 0;
  int kernel_w_ = 0;
  int stride_h_ = 0;
  int stride_w_ = 0;
  int group_ = 0;
  FillerParameter weight_filler_;
  FillerParameter bias_filler_;
  int axis_ = 0;

  int num_output() const { return num_output_; }
  bool bias_term() const { return bias_term_; }
  bool force_general_im2col() const { return force_general_im2col_; }
  int pad_size() const { return static_cast<int>(pad_.size()); }
  // Counts the entries of the list, not the extent of the kernel: for {3, 5} it returns 2, while
  // kernel_size(1) returns 5.
  int kernel_size_size() const { return static_cast<int>(kernel_size_.size()); }
  int stride_size() const { return static_cast<int>(stride_.size()); }
  int dilation_size() const { return static_cast<int>(dilation_.size()); }
  int pad(int i) const { return pad_[i]; }
  int kernel_size(int i) const { return kernel_size_[i]; }
  int stride(int i) const { return stride_[i]; }
  int dilation(int i) const { return dilation_[i]; }
  int pad_h() const { return pad_h_; }
  int pad_w() const { return pad_w_; }
  int kernel_h() const { return kernel_h_; }
  int kernel_w() const { return kernel_w_; }
  int stride_h() const { return stride_h_; }
  int stride_w() const { return stride_w_; }
  int group() const { return group_; }
  const FillerParameter& weight_filler() const { return weight_filler_; }
  const FillerParameter& bias_filler() const { return bias_filler_; }
  int axis() const { return axis_; }
};

struct DropoutParameter {
  float drop_ratio_ = 0.f;

  // Returns drop_ratio_; this and several later accessors are named differently from their field,
  // so search for both names when changing one.
  float dropout_ratio() const { return drop_ratio_; }
};

// Both enumerations have int as their underlying type, so that any 32-bit
// value read from a model file is a valid value of the type (what a layer
// does with an unknown operation is the layer's business).
enum EltwiseParameter_EltwiseOp : int {
  // Zero is the product, so an operation that was not given selects PROD and not SUM.
  EltwiseParameter_EltwiseOp_PROD = 0,
  EltwiseParameter_EltwiseOp_SUM = 1,
  EltwiseParameter_EltwiseOp_MAX = 2,
};

struct EltwiseParameter {
  // Nothing ties the length to the number of bottoms; it may be empty, so check coeff_size()
  // before calling coeff(i).
  std::vector<float> coeff_;
  EltwiseParameter_EltwiseOp operation_ = EltwiseParameter_EltwiseOp_PROD;
  // Backward of the product by multiplying the other bottoms instead of
  // dividing the top; the model format has no field for it.
  bool stable_product_gradient_ = false;

  int coeff_size() const { return static_cast<int>(coeff_.size()); }
  float coeff(int i) const { return coeff_[i]; }
  EltwiseParameter_EltwiseOp operation() const { return operation_; }
  bool stable_product_gradient() const { return stable_product_gradient_; }
};

struct EmbedParameter {
  int num_output_ = 0;
  int input_sizes_ = 0;
  FillerParameter weight_filler_;
  FillerParameter bias_filler_;
  bool bias_term_ = false;
};

// No neutral values are preset: scale_ starts at 0 rather than 1, so code that builds this record
// itself has to fill it in.
struct ExpParameter {
  float base_ = 0.f;
  float scale_ = 0.f;
  float shift_ = 0.f;
};

// An end axis that was not given reads as 0, the first axis, not as -1 for the last one.
struct FlattenParameter {
  int axis_ = 0;
  int end_axis_ = 0;

  int axis() const { return axis_; }
  int end_axis() const { return end_axis_; }
};

struct InnerProductParameter {
  int num_output_ = 0;
  bool bias_term_ = false;
  FillerParameter weight_filler_;
  FillerParameter bias_filler_;
  int axis_ = 0;
  bool transpose_ = false;

  int num_output() const { return num_output_; }
  bool bias_term() const { return bias_term_; }
  const FillerParameter& weight_filler() const { return weight_filler_; }
  const FillerParameter& bias_filler() const { return bias_filler_; }
  int axis() const { return axis_; }
  bool transpose() const { return transpose_; }
};

struct InputParameter {
  std::vector<BlobShape> shape_;

  int shape_size() const { return static_cast<int>(shape_.size()); }
  // Returns a reference into the vector, which becomes invalid when shape_ grows or is reassigned.
  const BlobShape& shape(int i) const { return shape_[i]; }
};

struct LogParameter {
  float base_ = 0.f;
  float scale_ = 0.f;
  float shift_ = 0.f;
};

// A region mode that was not given is 0 and therefore means across channels; k_ likewise starts at
// 0, not 1.
struct LRNParameter {
  int local_size_ = 0;
  float alpha_ = 0.f;
  float beta_ = 0.f;
  int region_mode_ = 0;  // 1 within a channel, otherwise across channels
  float k_ = 0.f;

  int local_size() const { return local_size_; }
  float alpha() const { return alpha_; }
  float beta() const { return beta_; }
  int norm_region() const { return region_mode_; }
  float k() const { return k_; }
};

// The defaults cover the two flags and eps_ only; the nested scale_filler_ still starts with an
// empty type and zeros.
struct NormalizeParameter {
  bool whole_sample_ = true;
  FillerParameter scale_filler_;
  bool shared_scale_ = true;
  float eps_ = 4.0f;

  bool across_spatial() const { return whole_sample_; }
  const FillerParameter& scale_filler() const { return scale_filler_; }
  bool channel_shared() const { return shared_scale_; }
  float eps() const { return eps_; }
};

struct MVNParameter {
  bool scale_variance_ = false;
  bool all_channels_ = false;
  float eps_ = 0.f;
};

enum PoolingParameter_PoolMethod : int {
  PoolingParameter_PoolMethod_MAX = 0,
  PoolingParameter_PoolMethod_AVE = 1,
  PoolingParameter_PoolMethod_STOCHASTIC = 2,
};

struct PoolingParameter {
  // Held as int, not as the enumeration, so an unknown method number is kept unchanged. The
  // enumerators convert to int in comparisons, and a default record compares equal to MAX.
  int pool_ = 0;
  int pad_ = 0;
  int pad_h_ = 0;
  int pad_w_ = 0;
  // The single value and the height and width pair are independent: setting kernel_size_ to 3
  // leaves kernel_h() and kernel_w() at 0. The same holds for padding and stride.
  int kernel_size_ = 0;
  int kernel_h_ = 0;
  int kernel_w_ = 0;
  int stride_ = 0;
  int stride_h_ = 0;
  int stride_w_ = 0;
  // Setting this flag does not clear the kernel fields, so a consumer has to test it before
  // relying on them.
  bool whole_plane_ = false;

  int pool() const { return pool_; }
  int pad() const { return pad_; }
  int pad_h() const { return pad_h_; }
  int pad_w() const { return pad_w_; }
  int kernel_size() const { return kernel_size_; }
  int kernel_h() const { return kernel_h_; }
  int kernel_w() const { return kernel_w_; }
  int stride() const { return stride_; }
  int stride_h() const { return stride_h_; }
  int stride_w() const { return stride_w_; }
  bool global_pooling() const { return whole_plane_; }
};

// A default record is not the identity: that takes power 1 and scale 1, and both start at 0.
struct PowerParameter {
  float power_ = 0.f;
  float scale_ = 0.f;
  float shift_ = 0.f;

  float power() const { return power_; }
  float scale() const { return scale_; }
  float shift() const { return shift_; }
};

struct PReLUParameter {
  FillerParameter filler_;
  bool shared_scale_ = false;
};

struct ReductionParameter {
  int32_t operation_ = 0;
  int32_t axis_ = 0;
  int32_t coeff_ = 0;  // a 32-bit word as stored
};

struct ReLUParameter {
  // A slope of 0 is the plain rectifier, where -2 gives 0; with a slope of 0.1 it gives -0.2.
  float leak_slope_ = 0.f;

  float negative_slope() const { return leak_slope_; }
};

struct ResizeParameter {
  int out_height_ = 0;
  int out_width_ = 0;
  bool use_scale_ = false;
  float height_scale_ = 0.f;
  float width_scale_ = 0.f;

  int out_height() const { return out_height_; }
  int out_width() const { return out_width_; }
  bool use_scale() const { return use_scale_; }
  float height_scale() const { return height_scale_; }
  float width_scale() const { return width_scale_; }
};

struct ReshapeParameter {
  BlobShape shape_;
  int axis_ = 0;
  int num_axes_ = 0;

  const BlobShape& shape() const { return shape_; }
  int axis() const { return axis_; }
  int num_axes() const { return num_axes_; }
};

struct SoftmaxParameter {
  int axis_ = 0;

  int axis() const { return axis_; }
};

struct SliceParameter {
  // Positions along the axis, so n points make n + 1 parts: {2, 5} on an axis of 10 gives parts of
  // 2, 3 and 5. With no points the parts are equal, for example 12 into three parts of 4.
  std::vector<int> slice_point_;
  int axis_ = 0;
  int slice_dim_ = 0;

  int slice_point_size() const { return static_cast<int>(slice_point_.size()); }
  int axis() const { return axis_; }
  int slice_dim() const { return slice_dim_; }
  // A field counts as given when it holds 0 or more.
  bool has_axis() const { return axis_ >= 0; }
  // Both tests are true for a default record, because both fields hold 0. To mark a field as not
  // given, store a negative value such as -1.
  bool has_slice_dim() const { return slice_dim_ >= 0; }
};

struct ThresholdParameter {
  float threshold_ = 0.f;

  float threshold() const { return threshold_; }
};

struct TileParameter {
  int axis_ = 0;
  int tiles_ = 0;
};

// All sub-records are held by value whatever type_ says, and the stored weights sit in blobs_.
// Copying a layer record therefore copies its weights too, so pass it by reference where possible.
struct LayerParameter {
  std::string name_;
  std::string type_;
  int phase_ = 0;
  // Blob names in positional order: bottom(i) and top(i) correspond to the i-th blob handed to the
  // layer. A name listed in both means the layer works in place.
  std::vector<std::string> bottom_;
  std::vector<std::string> top_;
  std::vector<float> loss_weight_;
  std::vector<ParamSpec> param_;
  std::vector<BlobProto> blobs_;
  std::vector<bool> propagate_down_;
  std::vector<NetStateRule> include_;
  std::vector<NetStateRule> exclude_;

  // The argmax, embed, exp, log, mvn, prelu, reduction and tile records have no accessor below and
  // are read through these fields.
  ArgMaxParameter argmax_param_;
  BatchNormParameter batch_norm_param_;
  ConcatParameter concat_param_;
  ConvolutionParameter convolution_param_;
  DropoutParameter dropout_param_;
  EltwiseParameter eltwise_param_;
  EmbedParameter embed_param_;
  ExpParameter exp_param_;
  FlattenParameter flatten_param_;
  InnerProductParameter inner_product_param_;
  InputParameter input_param_;
  LogParameter log_param_;
  LRNParameter lrn_param_;
  NormalizeParameter normalize_param_;
  MVNParameter mvn_param_;
  PoolingParameter pooling_param_;
  PowerParameter power_param_;
  PReLUParameter prelu_param_;
  ReductionParameter reduction_param_;
  ReLUParameter relu_param_;
  ResizeParameter resize_param_;
  ReshapeParameter reshape_param_;
  SoftmaxParameter softmax_param_;
  SliceParameter slice_param_;
  ThresholdParameter threshold_param_;
  TileParameter tile_param_;

  const std::string& name() const { return name_; }
  const std::string& type() const { return type_; }
  int phase() const { return phase_; }
  int bottom_size() const { return static_cast<int>(bottom_.size()); }
  int top_size() const { return static_cast<int>(top_.size()); }
  const std::string& bottom(int i) const { return bottom_[i]; }
  const std::string& top(int i) const { return top_[i]; }
  int loss_weight_size() const { return static_cast<int>(loss_weight_.size()); }
  float loss_weight(int i) const { return loss_weight_[i]; }
  int param_size() const { return static_cast<int>(param_.size()); }
  const ParamSpec& param(int i) const { return param_[i]; }
  int blobs_size() const { return static_cast<int>(blobs_.size()); }
  const BlobProto& blobs(int i) const { return blobs_[i]; }
  int propagate_down_size() const { return static_cast<int>(propagate_down_.size()); }
  // Returns by value because std::vector<bool> packs its elements and has no bool objects to refer
  // to.
  bool propagate_down(int i) const { return propagate_down_[i]; }
  int include_size() const { return static_cast<int>(include_.size()); }
  int exclude_size() const { return static_cast<int>(exclude_.size()); }

  const BatchNormParameter& batch_norm_param() const { return batch_norm_param_; }
  const ConcatParameter& concat_param() const { return concat_param_; }
  const ConvolutionParameter& convolution_param() const { return convolution_param_; }
  const DropoutParameter& dropout_param() const { return dropout_param_; }
  const EltwiseParameter& eltwise_param() const { return eltwise_param_; }
  const FlattenParameter& flatten_param() const { return flatten_param_; }
  // A copy, as the layer keeps its own.
  InnerProductParameter inner_product_param() const { return inner_product_param_; }
  const InputParameter& input_param() const { return input_param_; }
  const LRNParameter& lrn_param() const { return lrn_param_; }
  const NormalizeParameter& normalize_param() const { return normalize_param_; }
  const PoolingParameter& pooling_param() const { return pooling_param_; }
  const PowerParameter& power_param() const { return power_param_; }
  const ReLUParameter& relu_param() const { return relu_param_; }
  const ResizeParameter& resize_param() const { return resize_param_; }
  const ReshapeParameter& reshape_param() const { return reshape_param_; }
  const SoftmaxParameter& softmax_param() const { return softmax_param_; }
  const SliceParameter& slice_param() const { return slice_param_; }
  const ThresholdParameter& threshold_param() const { return threshold_param_; }
};

// The whole network, weights included. Net keeps a full copy of the record it was built from, so
// large weights occupy memory there as well.
struct NetParameter {
  std::string name_;
  std::vector<std::string> input_;
  std::vector<BlobShape> input_shape_;
  std::vector<int> input_sizes_;
  NetState state_;
  std::vector<LayerParameter> layer_;
  bool net_option_1_ = false;
  bool net_option_2_ = false;

  const std::string& name() const { return name_; }
  const NetState& state() const { return state_; }
  int input_size() const { return static_cast<int>(input_.size()); }
  int input_shape_size() const { return static_cast<int>(input_shape_.size()); }
  int input_sizes_size() const { return static_cast<int>(input_sizes_.size()); }
  int layer_size() const { return static_cast<int>(layer_.size()); }
  // The index counts layers of the record, not of the built net: construction drops excluded
  // layers and inserts Split layers, so positions can shift. Match the two by layer name instead.
  const LayerParameter& layer(int i) const { return layer_[i]; }
};

}  // namespace caffe

#endif  // CAFFE_PARAMETER_HPP_
