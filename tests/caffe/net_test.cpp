/*
 * Checks how Net<float> builds itself from a record, runs forward passes, copies or shares weights
 * and reacts to bad input, using small layers defined here. The NetTest fixture registers those
 * layers, so a record can ask for them by type name, and a test then reads back the net's names,
 * ids, blobs and log lines. Test layers append their names to one process-wide list when they
 * compute, which shows what ran and in which order. The fixture empties that list before each
 * test; a test that looks at a second pass empties it by hand. Log lines are compared as exact
 * text, and a LogCapture has to exist before the action it is meant to see.
 */
#include "caffe/net.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"
#include "support/log_capture.hpp"
#include "support/net_records.hpp"

namespace caffe {
namespace {

using vyzel::test::LogCapture;
using vyzel::test::MakeBlobProto;
using vyzel::test::MakeInput;
using vyzel::test::MakeLayer;
using vyzel::test::ScopedLayerType;

// Names of the test layers in the order their forward passes ran.
std::vector<std::string>& ForwardLog() {
  // Created on first use and kept for the whole process, so entries carry over from test to test
  // unless they are cleared. It is returned by reference to let layers append and tests clear.
  static std::vector<std::string> log;
  return log;
}

// top = factor() * bottom, each pass written to the forward log.
class ScalingLayer : public Layer<float> {
 public:
  explicit ScalingLayer(const LayerParameter& p) : Layer<float>(p) {}
  void Reshape(const std::vector<Blob<float>*>& bottom,
               const std::vector<Blob<float>*>& top) override {
    // Runs at set-up and again before each forward pass, which is how a reshaped input reaches the
    // later layers. When top and bottom are the same blob it changes nothing.
    top[0]->ReshapeLike(*bottom[0]);
  }
  // The set-up check compares the record with these counts; a record giving two bottoms to such a
  // layer makes the net unusable.
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

 protected:
  // Asked for once per pass, not at set-up, so weights copied or shared after construction take
  // effect on the next pass.
  virtual float factor() const = 0;
  void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                   const std::vector<Blob<float>*>& top) override {
    // The name is written only once computing starts. A layer that is disabled or blocks the pass
    // leaves no entry, which the failure tests rely on.
    ForwardLog().push_back(this->layer_param().name());
    const float w = factor();
    const float* in = bottom[0]->cpu_data();
    float* out = top[0]->mutable_cpu_data();
    // Each element is read before the same index is written, so the loop also works when `in` and
    // `out` are one buffer, as in the in-place test.
    for (int i = 0; i < bottom[0]->count(); ++i) out[i] = w * in[i];
  }
  // Does nothing, since the tests here run forward passes only. What they check about backward is
  // decided while the net is built.
  void Backward_cpu(const std::vector<Blob<float>*>&, const std::vector<bool>&,
                    const std::vector<Blob<float>*>&) override {}
};

// top = 2 * bottom.
class DoubleLayer : public ScalingLayer {
 public:
  using ScalingLayer::ScalingLayer;
  const char* type() const override { return "TestDouble"; }

 protected:
  float factor() const override { return 2.f; }
};

// top = bottom * (first value of weight blob 0); without stored blobs it
// makes one weight blob (2, 3) of ones.
class WeightedLayer : public ScalingLayer {
 public:
  using ScalingLayer::ScalingLayer;
  // Blobs stored in the record are already in `blobs_` when this runs, and the early return keeps
  // their shape and values. The mismatch tests depend on it: a record with a (4) or (3, 2) blob
  // yields a layer with just that shape.
  void LayerSetUp(const std::vector<Blob<float>*>&, const std::vector<Blob<float>*>&) override {
    if (!this->blobs_.empty()) return;
    this->blobs_.push_back(std::make_shared<Blob<float>>(std::vector<int>{2, 3}));
    // 6 is the count of the 2 x 3 blob. Ones make the layer pass its input through unchanged, so a
    // first value of 1 after a copy shows that the blob was left alone.
    caffe_set(6, 1.f, this->blobs_[0]->mutable_cpu_data());
  }
  const char* type() const override { return "TestWeighted"; }

 protected:
  float factor() const override {
    // An empty weight blob has no first value to read, so the factor is then 0.
    return this->blobs_[0]->count() > 0 ? this->blobs_[0]->cpu_data()[0] : 0.f;
  }
};

// No bottoms; asks for two automatic tops, each shaped (1).
class AutoLayer : public Layer<float> {
 public:
  explicit AutoLayer(const LayerParameter& p) : Layer<float>(p) {}
  void Reshape(const std::vector<Blob<float>*>&, const std::vector<Blob<float>*>& top) override {
    // Loops over whatever tops arrive, whether the record named them or the net added them.
    for (Blob<float>* t : top) t->Reshape(std::vector<int>{1});
  }
  const char* type() const override { return "TestAuto"; }
  int ExactNumBottomBlobs() const override { return 0; }
  int ExactNumTopBlobs() const override { return 2; }
  // Lets the net fill up missing tops to the count given by ExactNumTopBlobs: a record naming none
  // gets two, a record naming one gets one more.
  bool AutoTopBlobs() const override { return true; }

 protected:
  void Forward_cpu(const std::vector<Blob<float>*>&, const std::vector<Blob<float>*>&) override {
    ForwardLog().push_back(this->layer_param().name());
  }
  void Backward_cpu(const std::vector<Blob<float>*>&, const std::vector<bool>&,
                    const std::vector<Blob<float>*>&) override {}
};

// Passes its input through; an input of more than two values is a fault
// it cannot go past.
class FragileLayer : public DoubleLayer {
 public:
  using DoubleLayer::DoubleLayer;
  void Reshape(const std::vector<Blob<float>*>& bottom,
               const std::vector<Blob<float>*>& top) override {
    // Disabling lasts beyond the pass: the net stops at this layer and is no longer usable. Two
    // values are accepted and doubled as in the base class; a (1, 3) input with three values
    // triggers the fault.
    if (bottom[0]->count() > 2) this->DisableLayer();
    DoubleLayer::Reshape(bottom, top);
  }
};

// Passes its input through; an input of more than two values is a fault of
// that pass only.
class PickyLayer : public DoubleLayer {
 public:
  using DoubleLayer::DoubleLayer;
  void Reshape(const std::vector<Blob<float>*>& bottom,
               const std::vector<Blob<float>*>& top) override {
    // Blocking covers the current pass only. The early return leaves the top with the shape and
    // values of the previous pass, so a later layer would compute on old data if the net did not
    // stop here.
    if (bottom[0]->count() > 2) {
      this->BlockForward();
      return;
    }
    DoubleLayer::Reshape(bottom, top);
  }
};

// The registration helpers below take the address of a plain function, so each test layer gets one
// creator of this form.
std::shared_ptr<Layer<float>> CreatePicky(const LayerParameter& p) {
  return std::make_shared<PickyLayer>(p);
}
std::shared_ptr<Layer<float>> CreateFragile(const LayerParameter& p) {
  return std::make_shared<FragileLayer>(p);
}
std::shared_ptr<Layer<float>> CreateDouble(const LayerParameter& p) {
  return std::make_shared<DoubleLayer>(p);
}
std::shared_ptr<Layer<float>> CreateWeighted(const LayerParameter& p) {
  return std::make_shared<WeightedLayer>(p);
}
std::shared_ptr<Layer<float>> CreateAuto(const LayerParameter& p) {
  return std::make_shared<AutoLayer>(p);
}

// The registrations are data members, so they exist before the test body starts and go away after
// the nets local to that body are destroyed. GoogleTest builds a new fixture object for each test,
// which registers the types anew.
class NetTest : public ::testing::Test {
 protected:
  // The log is static and would otherwise still hold the names from the previous test.
  void SetUp() override { ForwardLog().clear(); }

  // Fills the first input with 0.5, 1.5, 2.5, ...
  static void FillInput(Net<float>* net) {
    // Writes as many values as the blob holds at the moment of the call, so it has to be called
    // again after the input is reshaped.
    Blob<float>* in = net->input_blobs()[0];
    float* d = in->mutable_cpu_data();
    for (int i = 0; i < in->count(); ++i) d[i] = 0.5f + static_cast<float>(i);
  }

  // Input "data" (1, 2) -> TestDouble "scale" -> "out".
  static NetParameter TwoLayerRecord() {
    // Tests change this record by position: entry 0 is the input layer, entry 1 the doubling
    // layer, and an appended layer lands at index 2.
    NetParameter p;
    p.name_ = "tiny";
    p.layer_.push_back(MakeInput("data", {"data"}, {1, 2}));
    p.layer_.push_back(MakeLayer("scale", "TestDouble", {"data"}, {"out"}));
    return p;
  }

  // Finds each blob's name by comparing addresses. A pointer that does not belong to the net adds
  // no name, so the result gets shorter than `blobs` and the comparison in the test fails.
  static std::vector<std::string> BlobNames(const std::vector<Blob<float>*>& blobs,
                                            const Net<float>& net) {
    std::vector<std::string> names;
    for (Blob<float>* b : blobs) {
      for (size_t i = 0; i < net.blobs().size(); ++i) {
        if (net.blobs()[i].get() == b) names.push_back(net.blob_names()[i]);
      }
    }
    return names;
  }

  ScopedLayerType double_type_{"TestDouble", &CreateDouble};
  ScopedLayerType weighted_type_{"TestWeighted", &CreateWeighted};
  ScopedLayerType auto_type_{"TestAuto", &CreateAuto};
  // The fragile and the picky layer are chosen by these registered names alone; both inherit
  // `type()` and report "TestDouble".
  ScopedLayerType fragile_type_{"TestFragile", &CreateFragile};
  ScopedLayerType picky_type_{"TestPicky", &CreatePicky};
};

TEST_F(NetTest, ConstructionWritesItsLinesInOrder) {
  // Has to come before the net, because the lines are written by the constructor.
  LogCapture capture;
  Net<float> net(TwoLayerRecord());
  // The memory figures are running totals in bytes: two floats make 8, and the two of the next
  // layer bring it to 16. The backward lines come from a walk over the layers from last to first,
  // hence scale before data.
  EXPECT_EQ(capture.text(),
            "[INFO]\tInitializing net from parameters: \n\n"
            "[INFO]\tCreating layer data\n"
            "[INFO]\tCreating Layer data\n"
            "[INFO]\tdata -> data\n"
            "[INFO]\tSetting up data\n"
            "[INFO]\tTop shape: 1 2 (2)\n"
            "[INFO]\tMemory required for data: 8\n"
            "[INFO]\tCreating layer scale\n"
            "[INFO]\tCreating Layer scale\n"
            "[INFO]\tscale <- data\n"
            "[INFO]\tscale -> out\n"
            "[INFO]\tSetting up scale\n"
            "[INFO]\tTop shape: 1 2 (2)\n"
            "[INFO]\tMemory required for data: 16\n"
            "[INFO]\tscale does not need backward computation.\n"
            "[INFO]\tdata does not need backward computation.\n"
            "[INFO]\tThis network produces output out\n"
            "[INFO]\tNetwork initialization done.\n");
  EXPECT_TRUE(net.is_usable());
  EXPECT_EQ(net.name(), "tiny");
  // Counts values, not bytes: two in "data" and two in "out".
  EXPECT_EQ(net.data_count_total(), 4u);
}

TEST_F(NetTest, ForwardRunsEveryLayerAndReturnsTheOutputs) {
  Net<float> net(TwoLayerRecord());
  ASSERT_EQ(net.num_inputs(), 1);
  EXPECT_EQ(net.input_blob_indices(), (std::vector<int>{0}));
  EXPECT_EQ(net.blob_names(), (std::vector<std::string>{"data", "out"}));
  FillInput(&net);
  // Starts at a value no pass here produces, so the 0 below proves that Forward wrote it. The
  // result is 0 because no layer carries a loss weight.
  float loss = -1.f;
  const std::vector<Blob<float>*>& outputs = net.Forward(&loss);
  EXPECT_EQ(loss, 0.f);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0], net.blob_by_name("out").get());
  EXPECT_EQ(net.output_blob_indices(), (std::vector<int>{1}));
  // 0.5 and 1.5 doubled.
  EXPECT_EQ(outputs[0]->cpu_data()[0], 1.f);
  EXPECT_EQ(outputs[0]->cpu_data()[1], 3.f);
  // The input layer is missing because only the test layers write to the log.
  EXPECT_EQ(ForwardLog(), (std::vector<std::string>{"scale"}));

  // A runner reshapes the input; the next pass follows it.
  net.input_blobs()[0]->Reshape(std::vector<int>{3, 1});
  // The input now has three values, the last being 2.5, so the third output is 5. `outputs` refers
  // to the net's own list and stays usable across passes.
  FillInput(&net);
  net.Forward();
  EXPECT_EQ(outputs[0]->shape(), (std::vector<int>{3, 1}));
  EXPECT_EQ(outputs[0]->cpu_data()[2], 5.f);
}

// A blob with several readers gets a Split layer behind its producer, and each reader is moved to
// an output of its own.
TEST_F(NetTest, BlobReadByThreeLayersIsSplitWithoutCopies) {
  NetParameter p;
  p.layer_.push_back(MakeInput("input", {"data"}, {2, 2}));
  for (const char* n : {"a", "b", "c"}) {
    p.layer_.push_back(MakeLayer(n, "TestDouble", {"data"}, {std::string(n) + "_out"}));
  }
  Net<float> net(p);
  ASSERT_TRUE(net.is_usable());
  EXPECT_EQ(net.layer_names(),
            (std::vector<std::string>{"input", "data_input_0_split", "a", "b", "c"}));
  EXPECT_STREQ(net.layers()[1]->type(), "Split");
  for (int i = 0; i < 3; ++i) {
    // Layer 0 is the input and layer 1 the inserted split, so the three readers start at index 2.
    const int blob = net.bottom_ids(2 + i)[0];
    EXPECT_EQ(net.blob_names()[blob], "data_input_0_split_" + std::to_string(i));
  }
  FillInput(&net);
  net.Forward();
  for (int i = 0; i < 3; ++i) {
    // Every split output shows the input's memory itself.
    EXPECT_EQ(net.bottom_vecs()[2 + i][0]->cpu_data(), net.input_blobs()[0]->cpu_data());
    // The fourth input value is 3.5, which doubles to 7.
    EXPECT_EQ(net.output_blobs()[i]->cpu_data()[3], 7.f);
  }
}

// "y" has two readers and a loss weight, so the split gets three outputs: the first carries the
// loss and the other two feed c1 and c2.
TEST_F(NetTest, LossWeightGoesToTheFirstSplitOutput) {
  NetParameter p;
  p.layer_.push_back(MakeInput("input", {"data"}, {1, 3}));
  LayerParameter producer = MakeLayer("s", "TestDouble", {"data"}, {"y"});
  producer.loss_weight_ = {2.f};
  p.layer_.push_back(producer);
  p.layer_.push_back(MakeLayer("c1", "TestDouble", {"y"}, {"z1"}));
  p.layer_.push_back(MakeLayer("c2", "TestDouble", {"y"}, {"z2"}));
  LogCapture capture;
  Net<float> net(p);
  const std::vector<std::string> lines = capture.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO]\t    with loss weight 2"), lines.end());
  ASSERT_TRUE(net.is_usable());
  ASSERT_EQ(net.layer_names(), (std::vector<std::string>{"input", "s", "y_s_0_split", "c1", "c2"}));
  // The weight moves away from the producer. If both layers kept it, the loss would be counted
  // twice.
  EXPECT_EQ(net.layers()[1]->loss(0), 0.f);
  EXPECT_EQ(net.layers()[2]->loss(0), 2.f);
  const int loss_blob = net.top_ids(2)[0];
  EXPECT_EQ(net.blob_names()[loss_blob], "y_s_0_split_0");
  EXPECT_EQ(net.blob_loss_weights()[loss_blob], 2.f);
  EXPECT_EQ(net.blob_names()[net.bottom_ids(3)[0]], "y_s_0_split_1");
  EXPECT_EQ(net.blob_names()[net.bottom_ids(4)[0]], "y_s_0_split_2");
  FillInput(&net);  // 0.5, 1.5, 2.5 -> y = 1, 3, 5
  float loss = 0.f;
  net.Forward(&loss);
  // The loss is the weight times the sum of the blob: 2 * 9 = 18.
  EXPECT_FLOAT_EQ(loss, 2.f * (1.f + 3.f + 5.f));
  // The split's loss output is unconsumed and so a net output, in name order.
  EXPECT_EQ(BlobNames(net.output_blobs(), net),
            (std::vector<std::string>{"y_s_0_split_0", "z1", "z2"}));
}

// A top with the name of the same layer's bottom reuses that blob, so the net holds a single blob
// that is input and output at once.
TEST_F(NetTest, TopNamedLikeItsBottomComputesInPlace) {
  NetParameter p;
  p.layer_.push_back(MakeInput("input", {"data"}, {1, 2}));
  p.layer_.push_back(MakeLayer("twice", "TestDouble", {"data"}, {"data"}));
  LogCapture capture;
  Net<float> net(p);
  const std::vector<std::string> lines = capture.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO]\ttwice -> data (in-place)"), lines.end());
  ASSERT_EQ(net.blobs().size(), 1u);
  EXPECT_EQ(net.top_vecs()[1][0], net.bottom_vecs()[1][0]);
  FillInput(&net);
  net.Forward();
  ASSERT_EQ(net.num_outputs(), 1);
  EXPECT_EQ(net.output_blobs()[0], net.input_blobs()[0]);
  // The input value 1.5 has been overwritten with 3. A second pass without refilling would double
  // it again.
  EXPECT_EQ(net.output_blobs()[0]->cpu_data()[1], 3.f);
}

TEST_F(NetTest, OutputsComeInByteOrderOfTheirNames) {
  NetParameter p;
  p.layer_.push_back(MakeInput("input", {"data"}, {1}));
  p.layer_.push_back(
      MakeLayer("split", "Split", {"data"}, {"prob", "bbox", "\xC3\xA9t\xC3\xA9", "Zeta"}));
  Net<float> net(p);
  // Upper case before lower case, bytes above 0x7f last.
  EXPECT_EQ(BlobNames(net.output_blobs(), net),
            (std::vector<std::string>{"Zeta", "bbox", "prob", "\xC3\xA9t\xC3\xA9"}));
  // The index list has to follow the same order as the blob list, since callers use the two side
  // by side.
  std::vector<std::string> by_index;
  for (int i : net.output_blob_indices()) by_index.push_back(net.blob_names()[i]);
  EXPECT_EQ(by_index, BlobNames(net.output_blobs(), net));
}

// Phase 0 on a layer means that none was chosen, so it takes the net's phase 1; phase 2 on the
// other layer was chosen and stays.
TEST_F(NetTest, LayerPhaseZeroTakesTheNetPhase) {
  NetParameter p = TwoLayerRecord();
  p.state_.phase_ = 1;
  p.layer_[0].phase_ = 0;
  p.layer_[1].phase_ = 2;
  Net<float> net(p);
  EXPECT_EQ(net.phase(), 1);
  EXPECT_EQ(net.layers()[0]->layer_param().phase(), 1);
  EXPECT_EQ(net.layers()[1]->layer_param().phase(), 2);
  // The kept record is the one passed in, before any change.
  EXPECT_EQ(net.record_copy().layer(0).phase(), 0);
}

// The fields are tested in the order phase, min_level, max_level, stage, not_stage. The first one
// that does not fit ends the test, so a failing rule writes a single line.
TEST_F(NetTest, StateMeetsRuleComparesAllFiveFieldsInOrder) {
  struct Case {
    const char* what;
    NetState state;
    NetStateRule rule;
    bool met;
    std::string line;  // the INFO line, empty when met
  };
  // These two lambdas keep each table row on one line; their arguments stand in the order in which
  // the fields are tested.
  auto state = [](int phase, int level, std::vector<std::string> stages) {
    NetState s;
    s.phase_ = phase;
    s.level_ = level;
    s.stage_ = std::move(stages);
    return s;
  };
  auto rule = [](int phase, int min_level, int max_level, std::vector<std::string> stages,
                 std::vector<std::string> not_stages) {
    NetStateRule r;
    r.phase_ = phase;
    r.min_level_ = min_level;
    r.max_level_ = max_level;
    r.stage_ = std::move(stages);
    r.not_stage_ = std::move(not_stages);
    return r;
  };
  // In the row "phase is tested first" the level -5 and the absent stage "x" would fail too, yet
  // only the phase is reported. A max_level of 0 is a real limit and does not mean "no limit".
  const Case cases[] = {
      {"all fields met", state(1, 2, {"deploy"}), rule(1, 1, 3, {"deploy"}, {"train"}), true, ""},
      {"default rule, default state", state(0, 0, {}), rule(0, 0, 0, {}, {}), true, ""},
      {"phase differs", state(0, 0, {}), rule(1, 0, 0, {}, {}), false,
       "The NetState phase (0) differed from the phase (1) specified by a rule in layer L"},
      {"phase is tested first", state(1, -5, {}), rule(0, 0, 0, {"x"}, {}), false,
       "The NetState phase (1) differed from the phase (0) specified by a rule in layer L"},
      {"below min_level", state(0, 1, {}), rule(0, 2, 5, {}, {}), false,
       "The NetState level (1) is above the min_level (2) specified by a rule in layer L"},
      {"above max_level", state(0, 3, {}), rule(0, 0, 2, {}, {}), false,
       "The NetState level (3) is above the max_level (2) specified by a rule in layer L"},
      {"max_level 0 rejects a positive level", state(0, 1, {}), rule(0, 0, 0, {}, {}), false,
       "The NetState level (1) is above the max_level (0) specified by a rule in layer L"},
      {"stage missing", state(0, 0, {"a"}), rule(0, 0, 0, {"a", "b"}, {}), false,
       "The NetState did not contain stage 'b' specified by a rule in layer L"},
      {"not_stage present", state(0, 0, {"a", "b"}), rule(0, 0, 0, {"a"}, {"b"}), false,
       "The NetState contained a not_stage 'b' specified by a rule in layer L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture capture;
    EXPECT_EQ(Net<float>::StateMeetsRule(c.state, c.rule, "L"), c.met);
    // Compares the whole text, so a line after the first failing field, or a line for a rule that
    // is met, fails the case.
    EXPECT_EQ(capture.text(), c.line.empty() ? "" : "[INFO]\t" + c.line + "\n");
  }
}

// Works on FilterNet alone, without building a net. At level 1 a default rule is not met, because
// its max_level is 0; this makes default rules handy as failing ones.
TEST_F(NetTest, IncludeAndExcludeRulesFilterLayers) {
  auto layer = [](const std::string& name) {
    return MakeLayer(name, "TestDouble", {"data"}, {name + "_out"});
  };
  NetParameter p;
  p.state_.level_ = 1;
  p.layer_.push_back(MakeInput("input", {"data"}, {1}));
  // Split by hand so that every filtered layer has its own input.
  p.layer_.push_back(MakeLayer("fan", "Split", {"data"}, {"d1", "d2", "d3", "d4"}));
  LayerParameter include_max0 = layer("include_max0");
  include_max0.bottom_ = {"d1"};
  include_max0.include_.push_back(NetStateRule());  // max_level 0 < level 1: not met
  LayerParameter exclude_max0 = layer("exclude_max0");
  exclude_max0.bottom_ = {"d2"};
  exclude_max0.exclude_.push_back(NetStateRule());  // not met: the layer stays
  LayerParameter include_met = layer("include_met");
  include_met.bottom_ = {"d3"};
  // `met` raises max_level to 5, which admits level 1. With {unmet, met} the first rule writes its
  // line and the second one keeps the layer.
  NetStateRule unmet, met;
  met.max_level_ = 5;
  include_met.include_ = {unmet, met};  // some rule met is enough
  LayerParameter both = layer("both");
  both.bottom_ = {"d4"};
  // Include rules take precedence: the met exclude rule would drop the layer on its own, but it
  // stays and only the error line is written.
  both.include_.push_back(met);
  both.exclude_.push_back(met);  // given beside include rules: not consulted
  p.layer_.insert(p.layer_.end(), {include_max0, exclude_max0, include_met, both});

  NetParameter filtered;
  LogCapture capture;
  Net<float>::FilterNet(p, &filtered);
  std::vector<std::string> kept;
  for (const LayerParameter& l : filtered.layer_) kept.push_back(l.name());
  EXPECT_EQ(kept,
            (std::vector<std::string>{"input", "fan", "exclude_max0", "include_met", "both"}));
  // Each rule that is not met writes one line, even where the layer is kept in the end. The layer
  // "both" adds only the error, since its include rule is met at once.
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "[INFO]\tThe NetState level (1) is above the max_level (0) specified by a rule in "
                "layer include_max0",
                "[INFO]\tThe NetState level (1) is above the max_level (0) specified by a rule in "
                "layer exclude_max0",
                "[INFO]\tThe NetState level (1) is above the max_level (0) specified by a rule in "
                "layer include_met",
                "[ERROR]\tlayer_param.include_.size() == 0 || layer_param.exclude_.size() == "
                "0Specify either include rules or exclude rules; not both."}));
  // The filtered record keeps the net state besides the chosen layers.
  EXPECT_EQ(filtered.state().level(), 1);
}

TEST_F(NetTest, UnknownLayerTypeMakesTheNetUnusable) {
  NetParameter p = TwoLayerRecord();
  p.layer_.push_back(MakeLayer("mystery", "Scale", {"out"}, {"scaled"}));
  p.layer_.push_back(MakeLayer("after", "TestDouble", {"scaled"}, {"final"}));
  // Taken while the fixture's types are registered, so the text contains them just as the error
  // message does.
  const std::string known = LayerRegistry<float>::LayerTypeListString();
  LogCapture capture;
  Net<float> net(p);
  EXPECT_EQ(capture.lines_of("ERROR"),
            (std::vector<std::string>{
                "[ERROR]\t(registry.count(type)) == (1)Unknown layer type: Scale (known types: " +
                    known + ")",
                "[ERROR]\tNetwork initialization failed: net 'tiny' is not usable."}));
  EXPECT_FALSE(net.is_usable());
  // Building stops at the unknown type: neither "mystery" nor the valid layer after it is added.
  EXPECT_EQ(net.layer_names(), (std::vector<std::string>{"data", "scale"}));
  // The wiring lists have one entry per layer that was built, so layer indices stay valid for
  // them.
  EXPECT_EQ(net.bottom_vecs().size(), 2u);
  EXPECT_EQ(net.top_vecs().size(), 2u);
  FillInput(&net);
  LogCapture forward_capture;
  float loss = -1.f;
  const std::vector<Blob<float>*>& outputs = net.Forward(&loss);
  // A refused pass still returns the net's own output list and sets the loss to 0, so the caller
  // cannot mistake an earlier value for a result.
  EXPECT_EQ(&outputs, &net.output_blobs());
  EXPECT_EQ(loss, 0.f);
  EXPECT_EQ(net.ForwardFromTo(0, 1), 0.f);
  EXPECT_TRUE(ForwardLog().empty());
  const std::string refusal =
      "[ERROR]\tNet 'tiny' is not usable: its construction failed; no layer is run.";
  // One refusal comes from Forward and one from ForwardFromTo.
  EXPECT_EQ(forward_capture.lines(), (std::vector<std::string>{refusal, refusal}));
}

TEST_F(NetTest, BottomWithoutProducerMakesTheNetUnusable) {
  NetParameter p = TwoLayerRecord();
  p.layer_.push_back(MakeLayer("lost", "TestDouble", {"ghost"}, {"y"}));
  LogCapture capture;
  Net<float> net(p);
  // Split insertion counts the unknown bottom as a second reader of the
  // first layer's first top, so wiring then misses the renamed bottom.
  EXPECT_EQ(capture.lines_of("FATAL"),
            (std::vector<std::string>{
                "[FATAL]\tUnknown bottom blob 'ghost' (layer 'lost', bottom index 0)",
                "[FATAL]\tUnknown bottom blob 'ghost_data_0_split_1' (layer 'lost', bottom index "
                "0)"}));
  ASSERT_EQ(net.layer_names(),
            (std::vector<std::string>{"data", "data_data_0_split", "scale", "lost"}));
  // An unresolved bottom is not added to the layer's list. The layer keeps its place at index 3
  // but is disabled.
  EXPECT_TRUE(net.bottom_vecs()[3].empty());
  EXPECT_TRUE(net.layers()[3]->disabled());
  EXPECT_FALSE(net.is_usable());
  FillInput(&net);
  LogCapture forward_capture;
  net.Forward();
  EXPECT_TRUE(ForwardLog().empty());
  EXPECT_EQ(forward_capture.lines_of("ERROR").size(), 1u);
}

// The first producer keeps the name "x". The second gets no top at all, so its shape (2) never
// replaces the shape (1) that layer "d" reads.
TEST_F(NetTest, TopProducedTwiceMakesTheNetUnusable) {
  NetParameter p;
  p.layer_.push_back(MakeInput("in1", {"x"}, {1}));
  p.layer_.push_back(MakeInput("in2", {"x"}, {2}));
  p.layer_.push_back(MakeLayer("d", "TestDouble", {"x"}, {"y"}));
  LogCapture capture;
  Net<float> net(p);
  EXPECT_EQ(capture.lines_of("FATAL"),
            (std::vector<std::string>{"[FATAL]\tTop blob 'x' produced by multiple sources."}));
  EXPECT_EQ(net.blobs().size(), 2u);  // "x" once, "y"
  EXPECT_TRUE(net.top_vecs()[1].empty());
  EXPECT_FALSE(net.is_usable());
}

TEST_F(NetTest, LayerWithWrongBlobCountMakesTheNetUnusable) {
  NetParameter p;
  p.layer_.push_back(MakeInput("input", {"a", "b"}, {1}));
  // Both bottoms exist, so the wiring succeeds and only the layer's own count of one bottom is
  // violated.
  p.layer_.push_back(MakeLayer("two", "TestDouble", {"a", "b"}, {"y"}));
  LogCapture capture;
  Net<float> net(p);
  EXPECT_FALSE(net.is_usable());
  net.Forward();
  EXPECT_TRUE(ForwardLog().empty());
}

// Shows a lasting failure: the net is usable after construction and for one pass, and loses that
// state when a layer disables itself during a later pass.
TEST_F(NetTest, LayerThatFailsDuringAPassStopsIt) {
  NetParameter p = TwoLayerRecord();
  // Only the type changes; name, bottom and top stay as the shared record wired them.
  p.layer_[1].type_ = "TestFragile";
  p.layer_.push_back(MakeLayer("after", "TestDouble", {"out"}, {"final"}));
  Net<float> net(p);
  ASSERT_TRUE(net.is_usable());
  FillInput(&net);
  net.Forward();
  EXPECT_EQ(ForwardLog(), (std::vector<std::string>{"scale", "after"}));
  ForwardLog().clear();
  // Three values exceed the limit of two. The fault appears when the next pass reshapes the layer,
  // not at this call.
  net.input_blobs()[0]->Reshape(std::vector<int>{1, 3});
  LogCapture capture;
  float loss = -1.f;
  net.Forward(&loss);
  EXPECT_EQ(
      capture.lines(),
      (std::vector<std::string>{"[ERROR]\tLayer 'scale' cannot run; the forward pass stops."}));
  // Neither the failing layer nor the one after it has computed.
  EXPECT_TRUE(ForwardLog().empty());
  EXPECT_EQ(loss, 0.f);
  EXPECT_FALSE(net.is_usable());
}

// The counterpart of the previous test: the same oversized input ends one pass, but the net stays
// usable and recovers.
TEST_F(NetTest, LayerThatRefusesOnePassStopsThatPassOnly) {
  NetParameter p = TwoLayerRecord();
  p.layer_[1].type_ = "TestPicky";
  p.layer_.push_back(MakeLayer("after", "TestDouble", {"out"}, {"final"}));
  Net<float> net(p);
  ASSERT_TRUE(net.is_usable());
  FillInput(&net);
  net.Forward();
  EXPECT_TRUE(net.last_forward_complete());
  // The first input value 0.5 has been doubled twice, so this is 2.
  const float before = net.blob_by_name("final")->cpu_data()[0];

  ForwardLog().clear();
  net.input_blobs()[0]->Reshape(std::vector<int>{1, 3});
  FillInput(&net);
  LogCapture capture;
  float loss = -1.f;
  net.Forward(&loss);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "[ERROR]\tLayer 'scale' refused this pass; the forward pass "
                                 "stops."}));
  // The later layer does not run on the stale top, and the caller can tell.
  EXPECT_TRUE(ForwardLog().empty());
  // The net still counts as usable after a refused pass, so this flag is what tells a caller that
  // the outputs are old.
  EXPECT_FALSE(net.last_forward_complete());
  EXPECT_EQ(loss, 0.f);
  // "final" still holds the result of the first pass, although the input has changed.
  EXPECT_EQ(net.blob_by_name("final")->cpu_data()[0], before);
  EXPECT_TRUE(net.is_usable());

  // An input the layer accepts runs the whole net again.
  net.input_blobs()[0]->Reshape(std::vector<int>{1, 2});
  FillInput(&net);
  net.Forward();
  EXPECT_TRUE(net.last_forward_complete());
  EXPECT_EQ(ForwardLog(), (std::vector<std::string>{"scale", "after"}));
}

// The net has layers 0 to 2, and layer 0 is the input, which never shows up in the log. Ids
// outside the net are reported, and the layers inside the range still run.
TEST_F(NetTest, ForwardFromToRunsOnlyLayersInsideTheNet) {
  NetParameter p = TwoLayerRecord();
  p.layer_.push_back(MakeLayer("again", "TestDouble", {"out"}, {"out2"}));
  Net<float> net(p);
  FillInput(&net);
  struct Case {
    int start, end;
    std::vector<std::string> lines;
    std::vector<std::string> ran;
  };
  const std::string start_line = "[ERROR]\t(start) >= (0)";
  const std::string end_line = "[ERROR]\t(end) < (layers_.size())";
  // A start below 0 is reported and the pass begins at layer 0; an end past the last layer is
  // reported and the pass runs to layer 2. An end of -1 turns into a huge number in the check
  // against the size, yet no layer runs. A start after the end is simply an empty range and writes
  // nothing.
  const Case cases[] = {
      {0, 2, {}, {"scale", "again"}},
      {2, 2, {}, {"again"}},
      {-1, 1, {start_line}, {"scale"}},
      {1, 3, {end_line}, {"scale", "again"}},
      {0, -1, {end_line}, {}},  // -1 compared as unsigned
      {2, 1, {}, {}},
      {-5, 99, {start_line, end_line}, {"scale", "again"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    ForwardLog().clear();
    LogCapture capture;
    net.ForwardFromTo(c.start, c.end);
    EXPECT_EQ(capture.lines(), c.lines);
    EXPECT_EQ(ForwardLog(), c.ran);
  }
}

// Without layers the last index is 0 - 1 = -1, which fails the end check as an unsigned number.
// Forward therefore writes one error, but the net is usable and returns an empty list.
TEST_F(NetTest, EmptyNetForwardWritesTheEndCheck) {
  NetParameter p;
  p.input_.push_back("data");  // the record's own input list has no effect
  p.input_sizes_ = {1, 3, 4, 4};
  Net<float> net(p);
  EXPECT_TRUE(net.is_usable());
  EXPECT_EQ(net.num_inputs(), 0);
  EXPECT_TRUE(net.blobs().empty());
  LogCapture capture;
  float loss = -1.f;
  EXPECT_TRUE(net.Forward(&loss).empty());
  EXPECT_EQ(loss, 0.f);
  EXPECT_EQ(capture.text(), "[ERROR]\t(end) < (layers_.size())\n");
}

TEST_F(NetTest, LookupsByName) {
  Net<float> net(TwoLayerRecord());
  EXPECT_TRUE(net.has_blob("out"));
  EXPECT_FALSE(net.has_blob("nope"));
  EXPECT_TRUE(net.has_layer("scale"));
  EXPECT_FALSE(net.has_layer("nope"));
  EXPECT_EQ(net.blob_by_name("data").get(), net.input_blobs()[0]);
  EXPECT_EQ(net.layer_by_name("scale"), net.layers()[1]);
  // Starts after the successful lookups, so it holds only the warnings of the two misses, which
  // return null.
  LogCapture capture;
  EXPECT_EQ(net.blob_by_name("nope"), nullptr);
  EXPECT_EQ(net.layer_by_name("none"), nullptr);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[WARNING]\tUnknown blob name nope",
                                                       "[WARNING]\tUnknown layer name none"}));
}

// The net has layers 0 and 1. Id -1 writes two lines because it fails both bounds: it is below 0
// and, compared as unsigned, also beyond the size. Id 2 lies just past the end and fails the upper
// bound only.
TEST_F(NetTest, LayerIdsOutsideTheNetGiveEmptyLists) {
  Net<float> net(TwoLayerRecord());
  EXPECT_EQ(net.top_ids(1), (std::vector<int>{1}));
  EXPECT_EQ(net.bottom_ids(1), (std::vector<int>{0}));
  LogCapture capture;
  EXPECT_TRUE(net.top_ids(-1).empty());
  EXPECT_TRUE(net.bottom_ids(2).empty());
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[ERROR]\t(i) >= (0)Invalid layer id",
                                      "[ERROR]\t(i) < (top_id_vecs_.size())Invalid layer id",
                                      "[ERROR]\t(i) < (bottom_id_vecs_.size())Invalid layer id"}));
}

TEST_F(NetTest, AutomaticTopsAreNamedAndNotOutputs) {
  NetParameter p;
  p.layer_.push_back(MakeLayer("auto", "TestAuto", {}, {}));
  // Names one of the two required tops, so the net adds a single automatic one, which becomes blob
  // 3.
  p.layer_.push_back(MakeLayer("auto1", "TestAuto", {}, {"named"}));
  LogCapture capture;
  Net<float> net(p);
  EXPECT_TRUE(net.is_usable());
  EXPECT_EQ(net.blob_names(),
            (std::vector<std::string>{"(automatic)", "(automatic)", "named", "(automatic)"}));
  const std::vector<std::string> lines = capture.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO]\tauto -> (automatic)"), lines.end());
  // A repeated name maps to its last index.
  EXPECT_EQ(net.blob_by_name("(automatic)"), net.blobs()[3]);
  // Automatic tops have no reader either, but they are kept out of the outputs.
  EXPECT_EQ(BlobNames(net.output_blobs(), net), (std::vector<std::string>{"named"}));
}

// Copying and looking up treat a repeated name differently: copying searches from the front and
// stops at the first match, while the name index holds the last one. The two "ip" layers have
// indices 2 and 3.
TEST_F(NetTest, RepeatedLayerNameCopiesIntoTheFirstAndLooksUpTheLast) {
  NetParameter p = TwoLayerRecord();
  p.layer_.push_back(MakeLayer("ip", "TestWeighted", {"out"}, {"a"}));
  p.layer_.push_back(MakeLayer("ip", "TestWeighted", {"a"}, {"b"}));
  Net<float> net(p);
  ASSERT_TRUE(net.is_usable());
  EXPECT_EQ(net.layer_by_name("ip"), net.layers()[3]);

  NetParameter weights;
  // The type is left empty because stored weights are matched by layer name alone.
  LayerParameter stored = MakeLayer("ip", "", {}, {});
  stored.blobs_.push_back(MakeBlobProto({2, 3}, {3, 3, 3, 3, 3, 3}));
  weights.layer_.push_back(stored);
  net.CopyTrainedLayersFrom(weights);
  EXPECT_EQ(net.layers()[2]->blobs()[0]->cpu_data()[0], 3.f);
  // The second "ip" still has the ones from its own set-up.
  EXPECT_EQ(net.layers()[3]->blobs()[0]->cpu_data()[0], 1.f);

  // Both source layers named "ip" land on the first target, the later one
  // last.
  Net<float> twin(net.record_copy());
  twin.ShareTrainedLayersWith(&net);
  // Layer 2 of the source is shared with the first target, and then layer 3 replaces it there. The
  // twin's own layer 3 is matched by neither and keeps its separate memory.
  EXPECT_EQ(twin.layers()[2]->blobs()[0]->data(), net.layers()[3]->blobs()[0]->data());
  EXPECT_NE(twin.layers()[3]->blobs()[0]->data(), net.layers()[3]->blobs()[0]->data());
  EXPECT_NE(twin.layers()[3]->blobs()[0]->data(), net.layers()[2]->blobs()[0]->data());
}

// Each case loads one stored layer into a fresh net and checks three things: the log lines, the
// values left in the target, and whether the net may still run.
TEST_F(NetTest, CopyTrainedLayersFromReportsEveryMismatch) {
  NetParameter p = TwoLayerRecord();
  p.layer_.push_back(MakeLayer("ip", "TestWeighted", {"out"}, {"y"}));
  // Makes a weights record with a single layer that has just a name and blobs. The default name
  // matches the target layer; the first case passes another one.
  auto weights_of = [](std::vector<BlobProto> blobs, const std::string& name = "ip") {
    NetParameter w;
    LayerParameter l = MakeLayer(name, "", {}, {});
    l.blobs_ = std::move(blobs);
    w.layer_.push_back(l);
    return w;
  };
  const std::vector<float> ones(6, 1.f);
  // Copies the values of layer 2, the weighted layer, for comparison with the `after` column.
  auto values = [](const Net<float>& net) {
    const Blob<float>& b = *net.layers()[2]->blobs()[0];
    return std::vector<float>(b.cpu_data(), b.cpu_data() + b.count());
  };
  struct Case {
    const char* what;
    NetParameter weights;
    std::vector<std::string> lines;
    std::vector<float> after;
    // Only the last case overrides this default.
    bool usable = true;
  };
  const std::string fatal =
      "[FATAL]\tCannot copy param 0 weights from layer 'ip'; shape mismatch.  Source param "
      "shape is ";
  const std::string fatal_tail =
      "; target param shape is 2 3 (6). To learn this layer's parameters from scratch rather "
      "than copying from a saved net, rename the layer.";
  // A (3, 2) blob has the 6 values the target needs, so they are loaded in stored order although
  // the shape is reported. A (4) blob cannot fill 6 places: nothing is written and the net becomes
  // unusable.
  const Case cases[] = {
      {"no layer of that name",
       weights_of({MakeBlobProto({2, 3}, std::vector<float>(6, 9.f))}, "other"),
       {"[INFO]\tIgnoring source layer other"},
       ones},
      {"matching blob",
       weights_of({MakeBlobProto({2, 3}, {1, 2, 3, 4, 5, 6})}),
       {"[INFO]\tCopying source layer ip"},
       {1, 2, 3, 4, 5, 6}},
      {"extra stored blob: the common one is copied",
       weights_of({MakeBlobProto({2, 3}, std::vector<float>(6, 4.f)), MakeBlobProto({1}, {0})}),
       {"[INFO]\tCopying source layer ip",
        "[ERROR]\t(target_blobs.size()) == (source_layer.blobs_.size())Incompatible number of "
        "blobs for layer ip"},
       std::vector<float>(6, 4.f)},
      {"other shape, same count: loaded as is",
       weights_of({MakeBlobProto({3, 2}, {6, 5, 4, 3, 2, 1})}),
       {"[INFO]\tCopying source layer ip", fatal + "3 2 (6)" + fatal_tail,
        "[ERROR]\tShapeEquals(proto)shape mismatch (reshape not set)"},
       {6, 5, 4, 3, 2, 1}},
      {"other count: nothing copied",
       weights_of({MakeBlobProto({4}, {7, 7, 7, 7})}),
       {"[INFO]\tCopying source layer ip", fatal + "4 (4)" + fatal_tail,
        "[ERROR]\tShapeEquals(proto)shape mismatch (reshape not set)",
        "[ERROR]\t(count_) == (proto.data_.size())",
        "[ERROR]\tCannot load param 0 weights of layer 'ip'; the net is not usable."},
       ones,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Net<float> net(p);
    // Sets the starting values explicitly, so that the expected ones after a refused load do not
    // depend on what the layer's set-up writes.
    caffe_set(6, 1.f, net.layers()[2]->blobs()[0]->mutable_cpu_data());
    LogCapture capture;
    net.CopyTrainedLayersFrom(c.weights);
    EXPECT_EQ(capture.lines(), c.lines);
    EXPECT_EQ(values(net), c.after);
    // Weights that could not be loaded leave a net that must not be run.
    EXPECT_EQ(net.is_usable(), c.usable);
  }
}

// An inner product over 64515 x 2 x 2 inputs with 2 outputs would need a
// weight blob of more than 2^31 - 1 values: its set-up leaves the weight
// slot empty, and neither copying nor sharing weights may touch it.
TEST_F(NetTest, WeightsForALayerWhoseSetUpFailedAreRefused) {
  LayerParameter ip = MakeLayer("ip", "InnerProduct", {"data"}, {"out"});
  // One input item has 64515 * 2 * 2 = 258060 values, so the weights would number 20000 * 258060 =
  // 5161200000, beyond the limit of 2147483647.
  ip.inner_product_param_.num_output_ = 20000;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  NetParameter p;
  p.layer_ = {MakeInput("data", {"data"}, {1, 64515, 2, 2}), ip};
  // Copied before blobs are added, so `p` itself stores none and the nets built from it have to
  // create their weights in set-up.
  NetParameter weights = p;
  weights.layer_[1].blobs_ = {MakeBlobProto({1}, {1.f}), MakeBlobProto({20000}, {})};
  LogCapture capture;
  Net<float> net(p);
  ASSERT_FALSE(net.is_usable());
  net.CopyTrainedLayersFrom(weights);
  Net<float> other(p);
  // Here source and target both have an empty weight slot, so sharing has to cope with it on
  // either side.
  other.ShareTrainedLayersWith(&net);
  EXPECT_FALSE(net.is_usable());
  EXPECT_FALSE(other.is_usable());
}

TEST_F(NetTest, TwinSharesWeightDataButNotDiffs) {
  NetParameter p = TwoLayerRecord();
  p.layer_.push_back(MakeLayer("ip", "TestWeighted", {"out"}, {"y"}));
  auto source = std::make_unique<Net<float>>(p);
  NetParameter weights;
  LayerParameter stored = MakeLayer("ip", "", {}, {});
  // The weighted layer uses only the first value, so it multiplies by 5.
  stored.blobs_.push_back(MakeBlobProto({2, 3}, {5, 0, 0, 0, 0, 0}));
  weights.layer_.push_back(stored);
  source->CopyTrainedLayersFrom(weights);

  // The kept record describes the structure only; the copied weights are not in it, and sharing
  // has to bring them over.
  Net<float> twin(source->record_copy());
  LogCapture capture;
  twin.ShareTrainedLayersWith(source.get());
  // Layers without weights are listed too, because the line is written for each name that matches.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[INFO]\tCopying source layer data",
                                                       "[INFO]\tCopying source layer scale",
                                                       "[INFO]\tCopying source layer ip"}));
  const Blob<float>& mine = *twin.layers()[2]->blobs()[0];
  // Refers to a blob inside the source net, so it must not be used once `source` is reset below.
  const Blob<float>& theirs = *source->layers()[2]->blobs()[0];
  EXPECT_EQ(mine.data(), theirs.data());
  // Separate diffs allow each net to write gradients without disturbing the other, while the
  // weights exist once in memory.
  EXPECT_NE(mine.diff(), theirs.diff());
  EXPECT_NE(twin.input_blobs()[0], source->input_blobs()[0]);

  // The weights outlive the source net.
  source.reset();
  FillInput(&twin);
  twin.Forward();
  // The second input 1.5 is doubled to 3 and then multiplied by the shared weight 5, giving 15.
  EXPECT_EQ(twin.output_blobs()[0]->cpu_data()[1], 5.f * 3.f);
}

TEST_F(NetTest, ShareTrainedLayersWithReportsMismatches) {
  NetParameter p = TwoLayerRecord();
  p.layer_.push_back(MakeLayer("ip", "TestWeighted", {"out"}, {"y"}));
  Net<float> target(p);
  struct Case {
    const char* what;
    std::vector<BlobProto> blobs;
    std::vector<std::string> lines;
    bool shared;
  };
  // What decides about sharing is the element count. A (3, 2) blob is reported but shared, as both
  // sides hold 6 values; with 4 against 6 the blob refuses. An extra source blob is reported and
  // the first one is shared all the same.
  const Case cases[] = {
      {"other shape, same count: shared",
       {MakeBlobProto({3, 2}, std::vector<float>(6, 2.f))},
       {"[ERROR]\ttarget_blobs[j]->shape() == source_blob->shape()Cannot share param 0 weights "
        "from layer 'ip'; shape mismatch.  Source param shape is 3 2 (6); target param shape is 2 "
        "3 (6)"},
       true},
      {"other count: refused by the blob",
       {MakeBlobProto({4}, std::vector<float>(4, 2.f))},
       {"[ERROR]\ttarget_blobs[j]->shape() == source_blob->shape()Cannot share param 0 weights "
        "from layer 'ip'; shape mismatch.  Source param shape is 4 (4); target param shape is 2 3 "
        "(6)",
        "[ERROR]\t(count_) == (other.count())"},
       false},
      {"two source blobs",
       {MakeBlobProto({2, 3}, std::vector<float>(6, 2.f)), MakeBlobProto({1}, {1})},
       {"[ERROR]\t(target_blobs.size()) == (source_layer->blobs().size())Incompatible number of "
        "blobs for layer ip"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetParameter q = p;
    // Storing blobs in the record gives the source layer their shape, since the weighted layer
    // creates its own blob only when none is stored.
    q.layer_[2].blobs_ = c.blobs;
    Net<float> source(q);
    // A new target for each case, because sharing changes the target and would affect the next
    // comparison.
    Net<float> fresh(p);
    LogCapture capture;
    fresh.ShareTrainedLayersWith(&source);
    EXPECT_EQ(capture.lines_of("ERROR"), c.lines);
    // Equal addresses mean one common buffer; comparing values would not tell sharing from
    // copying.
    EXPECT_EQ(fresh.layers()[2]->blobs()[0]->data() == source.layers()[2]->blobs()[0]->data(),
              c.shared);
  }
  LogCapture capture;
  // A null source is reported with one error line and the call returns.
  target.ShareTrainedLayersWith(nullptr);
  EXPECT_EQ(capture.lines_of("ERROR"), (std::vector<std::string>{"[ERROR]\tother"}));
}

// Two layers whose param entries carry the same name use one set of weights. The first layer owns
// it, and the second is checked against the owner's blob.
TEST_F(NetTest, NamedParamsAreSharedBetweenLayers) {
  // Builds a chain of two weighted layers from both weight shapes. The match mode and the last
  // argument, a learning rate, apply to the second layer only.
  auto record = [](std::vector<int> shape1, std::vector<int> shape2, int match_mode, float lr2) {
    NetParameter p;
    p.layer_.push_back(MakeInput("input", {"data"}, {1, 2}));
    LayerParameter a = MakeLayer("ip1", "TestWeighted", {"data"}, {"a"});
    LayerParameter b = MakeLayer("ip2", "TestWeighted", {"a"}, {"b"});
    // The products of the sizes give the lengths of the value lists: (2, 3) needs 6 values and (4)
    // needs 4.
    int n1 = 1, n2 = 1;
    for (int d : shape1) n1 *= d;
    for (int d : shape2) n2 *= d;
    a.blobs_.push_back(MakeBlobProto(shape1, std::vector<float>(n1, 2.f)));
    b.blobs_.push_back(MakeBlobProto(shape2, std::vector<float>(n2, 3.f)));
    ParamSpec param_spec;
    param_spec.name_ = "w";
    param_spec.lr_mult_ = 1.f;
    a.param_.push_back(param_spec);
    // The first layer already holds its own copy of the entry, so these changes reach only the
    // second layer; the name "w" stays common to both.
    param_spec.match_mode_ = match_mode;
    param_spec.lr_mult_ = lr2;
    b.param_.push_back(param_spec);
    p.layer_.push_back(a);
    p.layer_.push_back(b);
    return p;
  };
  struct Case {
    const char* what;
    NetParameter record;
    std::vector<std::string> errors;
    bool shared;
  };
  const std::string head = "Cannot share param 'w' owned by layer 'ip1' with layer 'ip2'; ";
  // Mode 0 compares shapes and mode 1 only counts, so (2, 3) with (3, 2) is reported in the first
  // mode and accepted silently in the second. Different shapes or learning rates do not prevent
  // sharing; a different count does.
  const Case cases[] = {
      {"same shape", record({2, 3}, {2, 3}, 0, 1.f), {}, true},
      {"same count, shapes compared",
       record({2, 3}, {3, 2}, 0, 1.f),
       {"[ERROR]\tthis_blob->shape() == owner_blob->shape()" + head +
        "shape mismatch.  Owner layer param shape is 2 3 (6); sharing layer expects shape 3 2 (6)"},
       true},
      {"same count, counts compared", record({2, 3}, {3, 2}, 1, 1.f), {}, true},
      {"other count, counts compared",
       record({2, 3}, {4}, 1, 1.f),
       {"[ERROR]\t(this_blob->count()) == (owner_blob->count())" + head +
            "count mismatch.  Owner layer param shape is 2 3 (6); sharing layer shape is 4 (4)",
        "[ERROR]\t(count_) == (other.count())", "[ERROR]\t(count_) == (other.count())"},
       false},
      {"learning rates differ",
       record({2, 3}, {2, 3}, 0, 2.f),
       {"[ERROR]\t(param_spec.lr_mult()) == (params_lr_[learnable_param_id])Shared param 'w' has "
        "mismatched lr_mult."},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture capture;
    Net<float> net(c.record);
    EXPECT_EQ(capture.lines_of("ERROR"), c.errors);
    const std::vector<std::string> lines = capture.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[INFO]\tSharing parameters 'w' owned by layer 'ip1', param index 0"),
              lines.end());
    // -1 marks a parameter that owns itself; 0 is the index of the owner of the second one. This
    // holds in each case, even where the blob refuses to share.
    EXPECT_EQ(net.param_owners(), (std::vector<int>{-1, 0}));
    EXPECT_EQ(net.param_display_names(), (std::vector<std::string>{"w", "w"}));
    EXPECT_EQ(net.learnable_params().size(), 1u);
    EXPECT_EQ(net.param_names_index().at("w"), 0);
    // The tables above record the intended sharing, so only the data addresses show whether the
    // memory really is common.
    EXPECT_EQ(net.params()[1]->data() == net.params()[0]->data(), c.shared);
  }
}

TEST_F(NetTest, TooManyParamEntriesAreReported) {
  NetParameter p = TwoLayerRecord();
  // The doubling layer has no weight blobs, so a single param entry is already one too many. The
  // net reports it and stays usable.
  p.layer_[1].param_.resize(1);
  LogCapture capture;
  Net<float> net(p);
  EXPECT_EQ(capture.lines_of("ERROR"),
            (std::vector<std::string>{
                "[ERROR]\t(param_size) <= (num_param_blobs)Too many params specified for layer "
                "scale"}));
  EXPECT_TRUE(net.is_usable());
}

// A layer needs a backward pass when something in it is learned and its result leads to a loss.
// "ip" has both a learning rate and a loss weight; "frozen" has neither.
TEST_F(NetTest, BackwardNeedFollowsLearningRatesAndLosses) {
  NetParameter p;
  p.layer_.push_back(MakeInput("data", {"data"}, {1, 2}));
  LayerParameter learned = MakeLayer("ip", "TestWeighted", {"data"}, {"y"});
  learned.param_.resize(1);
  learned.param_[0].lr_mult_ = 1.f;
  learned.loss_weight_ = {1.f};
  p.layer_.push_back(learned);
  p.layer_.push_back(MakeLayer("frozen", "TestWeighted", {"data2"}, {"z"}));
  // Added after the layers are in place: "frozen" reads a second top of the input layer, so the
  // input feeds two separate branches and no split is inserted.
  p.layer_[0].top_.push_back("data2");
  LogCapture capture;
  Net<float> net(p);
  std::vector<std::string> backward_lines;
  for (const std::string& line : capture.lines()) {
    if (line.find("backward computation") != std::string::npos) backward_lines.push_back(line);
  }
  // The decision runs from the last layer back to the first, so the lines come in reverse layer
  // order, while the vector checked below is in layer order.
  EXPECT_EQ(backward_lines,
            (std::vector<std::string>{"[INFO]\tfrozen does not need backward computation.",
                                      "[INFO]\tip needs backward computation.",
                                      "[INFO]\tdata does not need backward computation."}));
  EXPECT_EQ(net.layer_need_backward(), (std::vector<bool>{false, true, false}));
  // "frozen" has no param entry, and its weight is listed with rate 0.
  EXPECT_EQ(net.params_lr(), (std::vector<float>{1.f, 0.f}));
  // A parameter without a name is shown by its index within its own layer, so both read "0".
  EXPECT_EQ(net.param_display_names(), (std::vector<std::string>{"0", "0"}));
}

TEST_F(NetTest, DebugInfoWritesMeanAbsoluteValues) {
  NetParameter p = TwoLayerRecord();
  p.layer_.push_back(MakeLayer("ip", "TestWeighted", {"out"}, {"y"}));
  Net<float> net(p);
  FillInput(&net);  // 0.5, 1.5 -> out 1, 3 -> y 1, 3
  net.set_debug_info(true);
  LogCapture capture;
  net.Forward();
  // Each figure is a mean of absolute values: (0.5 + 1.5) / 2 = 1 for the input, (1 + 3) / 2 = 2
  // for the doubled blob, and 1 for the weights of ones. A layer's parameters follow its tops.
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[INFO]\t    [Forward] Layer data, top blob data data: 1",
                                      "[INFO]\t    [Forward] Layer scale, top blob out data: 2",
                                      "[INFO]\t    [Forward] Layer ip, top blob y data: 2",
                                      "[INFO]\t    [Forward] Layer ip, param blob 0 data: 1"}));
}

TEST_F(NetTest, ForwardWithBlobsCopiesThemIntoTheInputs) {
  Net<float> net(TwoLayerRecord());
  Blob<float> given(std::vector<int>{1, 2});
  given.mutable_cpu_data()[0] = 4.f;
  given.mutable_cpu_data()[1] = -1.f;
  // The values are copied into the net's input blob before the pass, so 4 and -1 come out as 8 and
  // -2.
  const std::vector<Blob<float>*>& out = net.Forward({&given});
  EXPECT_EQ(out[0]->cpu_data()[0], 8.f);
  EXPECT_EQ(out[0]->cpu_data()[1], -2.f);

  LogCapture capture;
  ForwardLog().clear();
  // Two blobs for a net with one input: the call is refused as a whole, and no layer runs on the
  // first blob either.
  net.Forward({&given, &given});
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[ERROR]\t(bottom.size()) <= (input_blobs_.size())More "
                                      "blobs given than the net has inputs."}));
  EXPECT_TRUE(ForwardLog().empty());
}

TEST_F(NetTest, ReshapeOfTheNetFollowsTheInput) {
  Net<float> net(TwoLayerRecord());
  net.input_blobs()[0]->Reshape(std::vector<int>{4, 5});
  // Passes the new shape through all layers without computing, so the output has its new shape
  // while the forward log stays empty.
  net.Reshape();
  EXPECT_EQ(net.output_blobs()[0]->shape(), (std::vector<int>{4, 5}));
  EXPECT_TRUE(ForwardLog().empty());
}

}  // namespace
}  // namespace caffe
