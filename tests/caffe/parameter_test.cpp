/*
 * Checks that the engine's plain records start out zero or empty, apart from the normalize
 * settings, and that copies hold independent data. The first tests default-construct records and
 * compare their fields one by one, with a shared helper for the filler settings that recur in
 * several layers. The copy tests start from one sample layer whose data sits at several depths,
 * change the copy, and then read the source again. The last test pins down that operation codes
 * outside the named enumerators can be stored and read back unchanged. No layer is built and no
 * state passes between tests.
 */
#include "caffe/parameter.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace caffe {
namespace {

// Uses EXPECT, so a bad field does not stop the remaining checks. A failure is reported at the
// line in here, not at the caller, so the message alone does not tell which layer's filler was
// wrong.
void ExpectEmptyFiller(const FillerParameter& f) {
  EXPECT_EQ(f.type_, "");
  EXPECT_EQ(f.value_, 0.f);
  EXPECT_EQ(f.min_, 0.f);
  EXPECT_EQ(f.max_, 0.f);
  EXPECT_EQ(f.mean_, 0.f);
  EXPECT_EQ(f.std_, 0.f);
  EXPECT_EQ(f.sparse(), 0);
  EXPECT_EQ(f.fan_mode_, 0);
}

// The engine's records carry no defaults of their own: the familiar
// defaults of other formats (bias on, one group, stride 1, a small eps) must
// not creep in, since layers tell "not given" from the value zero.
TEST(LayerParameterRecord, NewRecordIsAllZeroButNormalize) {
  // A const object without an initializer compiles only if the type initializes its own members,
  // so a plain int member added without a default breaks the build here unless the type has its
  // own constructor.
  const LayerParameter p;
  EXPECT_EQ(p.name_, "");
  EXPECT_EQ(p.type_, "");
  EXPECT_EQ(p.phase_, 0);
  EXPECT_TRUE(p.bottom_.empty());
  EXPECT_TRUE(p.top_.empty());
  EXPECT_TRUE(p.loss_weight_.empty());
  EXPECT_TRUE(p.param_.empty());
  EXPECT_TRUE(p.blobs_.empty());
  EXPECT_TRUE(p.propagate_down_.empty());
  EXPECT_TRUE(p.include_.empty());
  EXPECT_TRUE(p.exclude_.empty());

  EXPECT_FALSE(p.argmax_param_.output_values_);
  EXPECT_EQ(p.argmax_param_.best_count_, 0);
  EXPECT_FALSE(p.batch_norm_param_.use_stored_stats_);
  EXPECT_FALSE(p.batch_norm_param_.scale_bias_);
  EXPECT_EQ(p.batch_norm_param_.average_decay_, 0.f);
  EXPECT_EQ(p.batch_norm_param_.eps_, 0.f);
  EXPECT_EQ(p.concat_param_.axis_, 0);
  EXPECT_EQ(p.concat_param_.legacy_axis_, 0);

  const ConvolutionParameter& conv = p.convolution_param_;
  EXPECT_EQ(conv.num_output_, 0);
  EXPECT_FALSE(conv.bias_term_);
  EXPECT_FALSE(conv.force_general_im2col_);
  EXPECT_TRUE(conv.pad_.empty());
  EXPECT_TRUE(conv.kernel_size_.empty());
  EXPECT_TRUE(conv.stride_.empty());
  EXPECT_TRUE(conv.dilation_.empty());
  for (int v : {conv.pad_h_, conv.pad_w_, conv.kernel_h_, conv.kernel_w_, conv.stride_h_,
                conv.stride_w_, conv.group_, conv.axis_}) {
    EXPECT_EQ(v, 0);
  }
  ExpectEmptyFiller(conv.weight_filler_);
  ExpectEmptyFiller(conv.bias_filler_);

  EXPECT_EQ(p.dropout_param_.drop_ratio_, 0.f);
  EXPECT_TRUE(p.eltwise_param_.coeff_.empty());
  // A record that never names an operation reads as PROD, so this field by itself cannot tell a
  // missing operation from a requested product.
  EXPECT_EQ(p.eltwise_param_.operation_, EltwiseParameter_EltwiseOp_PROD);
  EXPECT_EQ(p.embed_param_.num_output_, 0);
  EXPECT_EQ(p.embed_param_.input_sizes_, 0);
  EXPECT_FALSE(p.embed_param_.bias_term_);
  ExpectEmptyFiller(p.embed_param_.weight_filler_);
  ExpectEmptyFiller(p.embed_param_.bias_filler_);
  for (float v : {p.exp_param_.base_, p.exp_param_.scale_, p.exp_param_.shift_,
                  p.log_param_.base_, p.log_param_.scale_, p.log_param_.shift_,
                  p.power_param_.power_, p.power_param_.scale_, p.power_param_.shift_}) {
    EXPECT_EQ(v, 0.f);
  }
  EXPECT_EQ(p.flatten_param_.axis_, 0);
  EXPECT_EQ(p.flatten_param_.end_axis_, 0);

  const InnerProductParameter ip = p.inner_product_param();
  EXPECT_EQ(ip.num_output_, 0);
  EXPECT_FALSE(ip.bias_term_);
  EXPECT_EQ(ip.axis_, 0);
  EXPECT_FALSE(ip.transpose_);
  ExpectEmptyFiller(ip.weight_filler_);
  ExpectEmptyFiller(ip.bias_filler_);

  EXPECT_TRUE(p.input_param_.shape_.empty());
  EXPECT_EQ(p.lrn_param_.local_size_, 0);
  EXPECT_EQ(p.lrn_param_.alpha_, 0.f);
  EXPECT_EQ(p.lrn_param_.beta_, 0.f);
  EXPECT_EQ(p.lrn_param_.region_mode_, 0);
  EXPECT_EQ(p.lrn_param_.k_, 0.f);

  // The normalize settings are the exception: both flags start true and eps starts at 4, so a
  // record that needs other values has to write them. Their filler still starts empty.
  EXPECT_TRUE(p.normalize_param_.whole_sample_);
  EXPECT_TRUE(p.normalize_param_.shared_scale_);
  EXPECT_EQ(p.normalize_param_.eps_, 4.0f);
  ExpectEmptyFiller(p.normalize_param_.scale_filler_);

  EXPECT_FALSE(p.mvn_param_.scale_variance_);
  EXPECT_FALSE(p.mvn_param_.all_channels_);
  EXPECT_EQ(p.mvn_param_.eps_, 0.f);

  const PoolingParameter& pool = p.pooling_param();
  for (int v : {pool.pool_, pool.pad_, pool.pad_h_, pool.pad_w_, pool.kernel_size_, pool.kernel_h_,
                pool.kernel_w_, pool.stride_, pool.stride_h_, pool.stride_w_}) {
    EXPECT_EQ(v, 0);
  }
  EXPECT_FALSE(pool.whole_plane_);

  ExpectEmptyFiller(p.prelu_param_.filler_);
  EXPECT_FALSE(p.prelu_param_.shared_scale_);
  EXPECT_EQ(p.reduction_param_.operation_, 0);
  EXPECT_EQ(p.reduction_param_.axis_, 0);
  EXPECT_EQ(p.reduction_param_.coeff_, 0);
  EXPECT_EQ(p.relu_param_.leak_slope_, 0.f);
  EXPECT_EQ(p.resize_param_.out_height_, 0);
  EXPECT_EQ(p.resize_param_.out_width_, 0);
  EXPECT_FALSE(p.resize_param_.use_scale_);
  EXPECT_EQ(p.resize_param_.height_scale_, 0.f);
  EXPECT_EQ(p.resize_param_.width_scale_, 0.f);
  EXPECT_TRUE(p.reshape_param_.shape_.dim_.empty());
  EXPECT_EQ(p.reshape_param_.axis_, 0);
  EXPECT_EQ(p.reshape_param_.num_axes_, 0);
  EXPECT_EQ(p.softmax_param_.axis_, 0);
  EXPECT_TRUE(p.slice_param_.slice_point_.empty());
  EXPECT_EQ(p.slice_param_.axis_, 0);
  EXPECT_EQ(p.slice_param_.slice_dim_, 0);
  EXPECT_EQ(p.threshold_param_.threshold_, 0.f);
  EXPECT_EQ(p.tile_param_.axis_, 0);
  EXPECT_EQ(p.tile_param_.tiles_, 0);
}

// The layer test sees rules, parameter specs and blobs only as empty lists, so their own fields
// are checked here, next to the net record that starts with no inputs and no layers.
TEST(NetParameterRecord, NewRecordIsEmpty) {
  const NetParameter net;
  EXPECT_EQ(net.name_, "");
  EXPECT_TRUE(net.input_.empty());
  EXPECT_TRUE(net.input_shape_.empty());
  EXPECT_TRUE(net.input_sizes_.empty());
  EXPECT_EQ(net.state_.phase_, 0);
  EXPECT_EQ(net.state_.level_, 0);
  EXPECT_TRUE(net.state_.stage_.empty());
  EXPECT_TRUE(net.layer_.empty());
  EXPECT_FALSE(net.net_option_1_);
  EXPECT_FALSE(net.net_option_2_);

  const NetStateRule rule;
  EXPECT_EQ(rule.phase_, 0);
  EXPECT_EQ(rule.min_level_, 0);
  EXPECT_EQ(rule.max_level_, 0);
  EXPECT_TRUE(rule.stage_.empty());
  EXPECT_TRUE(rule.not_stage_.empty());

  const ParamSpec param_spec;
  EXPECT_EQ(param_spec.name_, "");
  EXPECT_EQ(param_spec.match_mode_, 0);
  EXPECT_EQ(param_spec.lr_mult(), 0.f);
  EXPECT_EQ(param_spec.decay_mult(), 0.f);

  const BlobProto blob;
  EXPECT_TRUE(blob.shape_.dim_.empty());
  EXPECT_TRUE(blob.data_.empty());
  EXPECT_TRUE(blob.diff_.empty());
  EXPECT_TRUE(blob.double_data_.empty());
  EXPECT_TRUE(blob.double_diff_.empty());
  EXPECT_EQ(blob.num_ + blob.channels_ + blob.height_ + blob.width_, 0);
}

// Builds a record with data at several depths: plain strings, lists of numbers, a string inside a
// nested filler, and lists of records that hold lists themselves. A copy that shared storage at
// one of these depths would show up in the tests below. The shape 2x1x1x1 matches the two floats;
// double_data_ has a length of its own, so mixing up the two lists would show.
LayerParameter SampleLayer() {
  LayerParameter p;
  p.name_ = "conv1";
  p.type_ = "Convolution";
  p.bottom_ = {"data"};
  p.top_ = {"conv1"};
  p.convolution_param_.kernel_size_ = {3, 5};
  p.convolution_param_.weight_filler_.type_ = "xavier";
  p.eltwise_param_.coeff_ = {1.f, -1.f};
  BlobProto weights;
  weights.shape_.dim_ = {2, 1, 1, 1};
  weights.data_ = {0.5f, 1.5f};
  weights.double_data_ = {2.5};
  p.blobs_.push_back(weights);
  NetStateRule rule;
  rule.stage_ = {"deploy"};
  p.include_.push_back(rule);
  return p;
}

TEST(LayerParameterRecord, CopiesAreDeep) {
  const LayerParameter source = SampleLayer();
  LayerParameter copy(source);
  // The edits mix writes in place, growth and clearing. A write in place exposes a shared buffer,
  // while growing or clearing exposes a shared container.
  copy.blobs_[0].data_[0] = 99.f;
  copy.blobs_[0].double_data_.push_back(3.5);
  copy.blobs_[0].shape_.dim_[0] = 7;
  copy.convolution_param_.kernel_size_[1] = 9;
  copy.convolution_param_.weight_filler_.type_ = "gaussian";
  copy.eltwise_param_.coeff_.clear();
  copy.include_[0].stage_[0] = "train";
  copy.name_[0] = 'X';

  EXPECT_EQ(source.blobs_[0].data_, (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(source.blobs_[0].double_data_, (std::vector<double>{2.5}));
  EXPECT_EQ(source.blobs_[0].shape_.dim_[0], 2);
  EXPECT_EQ(source.convolution_param_.kernel_size_, (std::vector<int>{3, 5}));
  EXPECT_EQ(source.convolution_param_.weight_filler_.type_, "xavier");
  EXPECT_EQ(source.eltwise_param_.coeff_.size(), 2u);
  EXPECT_EQ(source.include_[0].stage_[0], "deploy");
  EXPECT_EQ(source.name_, "conv1");

  // Assigning to an existing object runs the assignment operator; an initializer on the
  // declaration would run the copy constructor again, which is already covered above.
  LayerParameter assigned;
  assigned = source;
  assigned.blobs_[0].data_[1] = -1.f;
  EXPECT_EQ(source.blobs_[0].data_[1], 1.5f);

  // Moving must carry over the edited values, 99 and 9, not the source's 0.5 and 5. The moved-from
  // copy is not read afterwards, so nothing depends on what is left in it.
  LayerParameter moved(std::move(copy));
  EXPECT_EQ(moved.blobs_[0].data_[0], 99.f);
  EXPECT_EQ(moved.convolution_param_.kernel_size_[1], 9);
}

TEST(NetParameterRecord, CopyCarriesEveryLayerAndSelfAssignmentKeepsIt) {
  NetParameter net;
  net.name_ = "face";
  net.input_ = {"data"};
  net.input_sizes_ = {1, 3, 8, 8};
  net.state_.phase_ = 1;
  net.net_option_2_ = true;
  net.layer_ = {SampleLayer(), SampleLayer()};
  net.layer_[1].name_ = "conv2";

  NetParameter copy(net);
  copy.layer_[1].blobs_[0].data_[0] = 42.f;
  EXPECT_EQ(net.layer_[1].blobs_[0].data_[0], 0.5f);
  EXPECT_EQ(copy.layer_[1].name_, "conv2");
  EXPECT_TRUE(copy.net_option_2_);

  // Source and target are the same object here. An assignment that cleared the target before
  // reading the source would lose the layers, which the checks below would catch.
  NetParameter& alias = net;
  net = alias;
  EXPECT_EQ(net.name_, "face");
  EXPECT_EQ(net.input_sizes_, (std::vector<int>{1, 3, 8, 8}));
  EXPECT_EQ(net.state_.phase_, 1);
  ASSERT_EQ(net.layer_size(), 2);
  EXPECT_EQ(net.layer(1).name(), "conv2");
  // Still 0.5 and 1.5: neither the 42 written to the copy nor the self-assignment touched this
  // list.
  EXPECT_EQ(net.layer(1).blobs(0).data_, (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(net.layer(0).convolution_param().kernel_size_size(), 2);
}

// A model file may hold any 32-bit operation code; storing it in the
// enumeration must be well defined (the sanitizer build checks loads of
// enumeration values).
TEST(LayerParameterRecord, OperationCodesHoldAnyStoredValue) {
  static_assert(std::is_same<std::underlying_type_t<EltwiseParameter_EltwiseOp>, int>::value,
                "any stored int is a value of the type");
  static_assert(std::is_same<std::underlying_type_t<PoolingParameter_PoolMethod>, int>::value,
                "any stored int is a value of the type");
  LayerParameter p;
  // The values go past the named codes on both sides: -1 checks that the sign survives, and
  // 2147483647 is the largest 32-bit int.
  for (int stored : {0, 2, 7, -1, 2147483647}) {
    p.eltwise_param_.operation_ = static_cast<EltwiseParameter_EltwiseOp>(stored);
    EXPECT_EQ(static_cast<int>(p.eltwise_param().operation()), stored);
  }
}

}  // namespace
}  // namespace caffe
