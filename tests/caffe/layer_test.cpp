/*
 * Drives the layer base class through small recording layers and checks which virtual methods it
 * calls, in what order, and what it logs when it refuses to run. SetUp checks the blob counts,
 * calls LayerSetUp and Reshape, then writes the loss weights into the diffs of the tops. Forward
 * reshapes again, runs Forward_cpu and returns the sum of data times diff over the tops. A failed
 * count check or a stored blob that does not load disables the layer for good, while a blocked or
 * failed pass costs that pass alone.
 */
#include "caffe/layer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::LogCapture;
using Blobs = std::vector<Blob<float>*>;

// A pass-through layer that records the order in which the base calls it.
// Its top takes the bottom's shape; Forward copies bottom 0 into top 0.
class TraceLayer : public Layer<float> {
 public:
  explicit TraceLayer(const LayerParameter& param) : Layer<float>(param) {}

  const char* type() const override { return "Trace"; }

  void LayerSetUp(const Blobs& bottom, const Blobs& top) override {
    calls.push_back("LayerSetUp");
    // Reads the loss while set-up is still under way. The field starts at -1, so a later 0 proves
    // both that this ran and that no weight had been set yet.
    loss_at_setup = loss(0);
  }
  void Reshape(const Blobs& bottom, const Blobs& top) override {
    calls.push_back("Reshape");
    if (block_next_reshape) {
      // The flag clears itself before blocking, so just one Reshape is affected. The early return
      // leaves the shapes of the tops as they were.
      block_next_reshape = false;
      BlockForward();
      return;
    }
    for (size_t i = 0; i < top.size(); ++i) top[i]->ReshapeLike(*bottom[0]);
  }
  std::vector<std::string> calls;
  float loss_at_setup = -1.f;
  bool block_next_reshape = false;

 protected:
  void CheckBlobCounts(const Blobs& bottom, const Blobs& top) override {
    calls.push_back("CheckBlobCounts");
    // The base check still runs after the call is recorded, so the count rules stay in force for
    // this layer.
    Layer<float>::CheckBlobCounts(bottom, top);
  }
  void Forward_cpu(const Blobs& bottom, const Blobs& top) override {
    calls.push_back("Forward_cpu");
    // Each top gets its own copy of bottom 0, which lets a test put a loss weight on a second top.
    for (Blob<float>* t : top) {
      const float* in = bottom[0]->cpu_data();
      float* out = t->mutable_cpu_data();
      for (int i = 0; i < t->count(); ++i) out[i] = in[i];
    }
  }
  void Backward_cpu(const Blobs&, const std::vector<bool>&, const Blobs&) override {
    calls.push_back("Backward_cpu");
  }
};

// A layer whose blob-count constraints are set by the test.
class CountLayer : public Layer<float> {
 public:
  // A field left at -1 sets no limit. Zero is a real limit: max_top = 0 rejects a single top, and
  // exact_bottom = 0 accepts an empty bottom list.
  struct Limits {
    int exact_bottom = -1, min_bottom = -1, max_bottom = -1;
    int exact_top = -1, min_top = -1, max_top = -1;
    bool equal = false;
  };
  CountLayer(const LayerParameter& param, Limits limits)
      : Layer<float>(param), limits_(limits) {}
  const char* type() const override { return "Count"; }
  int ExactNumBottomBlobs() const override { return limits_.exact_bottom; }
  int MinBottomBlobs() const override { return limits_.min_bottom; }
  int MaxBottomBlobs() const override { return limits_.max_bottom; }
  int ExactNumTopBlobs() const override { return limits_.exact_top; }
  int MinTopBlobs() const override { return limits_.min_top; }
  int MaxTopBlobs() const override { return limits_.max_top; }
  bool EqualNumBottomTopBlobs() const override { return limits_.equal; }
  void LayerSetUp(const Blobs&, const Blobs&) override { ++setups; }
  void Reshape(const Blobs&, const Blobs&) override { ++reshapes; }
  // Counts of the calls that got through, which show how far SetUp and Forward went before the
  // base stopped them.
  int setups = 0, reshapes = 0, forwards = 0;

 protected:
  void Forward_cpu(const Blobs&, const Blobs&) override { ++forwards; }
  void Backward_cpu(const Blobs&, const std::vector<bool>&, const Blobs&) override {}

 private:
  Limits limits_;
};

// Differs from TraceLayer only in agreeing to be shared, so the sharing test can set the two side
// by side.
class SharingLayer : public TraceLayer {
 public:
  using TraceLayer::TraceLayer;
  bool ShareInParallel() const override { return true; }
};

// With no weights given, the loss of each top stays 0 and Forward returns 0.
LayerParameter Record(std::vector<float> loss_weights = {}) {
  LayerParameter p;
  p.name_ = "trace";
  p.type_ = "Trace";
  p.loss_weight_ = std::move(loss_weights);
  return p;
}

// Values run 1, 2, 3 and so on, so n elements sum to n(n + 1) / 2: 6 for three elements, 21 for
// six.
void FillCounting(Blob<float>* blob) {
  float* data = blob->mutable_cpu_data();
  for (int i = 0; i < blob->count(); ++i) data[i] = static_cast<float>(i + 1);
}

TEST(LayerBase, SetUpRunsInOrderAndLossWeightsComeLast) {
  TraceLayer layer(Record({2.0f}));
  Blob<float> bottom(1, 2, 1, 3), top;
  layer.SetUp({&bottom}, {&top});
  EXPECT_EQ(layer.calls, (std::vector<std::string>{"CheckBlobCounts", "LayerSetUp", "Reshape"}));
  EXPECT_EQ(layer.loss_at_setup, 0.f);
  // The top grew in Reshape; its diff was set after that.
  EXPECT_EQ(top.shape(), bottom.shape());
  EXPECT_EQ(layer.loss(0), 2.0f);
  const float* diff = top.cpu_diff();
  // Each element of the diff holds the weight, so multiplying data by diff and adding up gives the
  // weighted loss.
  for (int i = 0; i < top.count(); ++i) EXPECT_EQ(diff[i], 2.0f) << i;
}

TEST(LayerBase, ForwardReturnsTheWeightedLoss) {
  TraceLayer layer(Record({2.0f}));
  Blob<float> bottom(1, 2, 1, 3), top;
  FillCounting(&bottom);
  layer.SetUp({&bottom}, {&top});
  // Drops the calls made by SetUp, so the list below shows what Forward does by itself.
  layer.calls.clear();
  // 2 * (1 + 2 + ... + 6)
  EXPECT_FLOAT_EQ(layer.Forward({&bottom}, {&top}), 42.f);
  EXPECT_EQ(layer.calls, (std::vector<std::string>{"Reshape", "Forward_cpu"}));
  // Channel 1, column 2 of a 2 x 1 x 3 blob is element 1 * 3 + 2 = 5, which FillCounting set to 6.
  EXPECT_EQ(top.data_at(0, 1, 0, 2), 6.f);

  TraceLayer plain(Record());
  Blob<float> plain_top;
  plain.SetUp({&bottom}, {&plain_top});
  EXPECT_EQ(plain.Forward({&bottom}, {&plain_top}), 0.f);
  EXPECT_EQ(plain.loss(0), 0.f);
  EXPECT_EQ(plain_top.diff_at(0, 0, 0, 0), 0.f);
}

TEST(LayerBase, LossWeightsOnlyForTopsThatHaveOne) {
  TraceLayer layer(Record({0.f, 3.f}));
  Blob<float> bottom(1, 1, 1, 2), top0, top1;
  FillCounting(&bottom);
  layer.SetUp({&bottom}, {&top0, &top1});
  EXPECT_EQ(layer.loss(0), 0.f);
  EXPECT_EQ(layer.loss(1), 3.f);
  EXPECT_EQ(top0.diff_at(0, 0, 0, 1), 0.f);
  EXPECT_EQ(top1.diff_at(0, 0, 0, 1), 3.f);
  // Both tops hold 1 and 2. The first has weight 0 and adds nothing; the second gives 3 * (1 + 2)
  // = 9.
  EXPECT_FLOAT_EQ(layer.Forward({&bottom}, {&top0, &top1}), 9.f);
}

TEST(LayerBase, LossWeightCountMustMatchTheTops) {
  TraceLayer layer(Record({1.5f, 4.f}));
  Blob<float> bottom(1, 1, 1, 2), top;
  LogCapture capture;
  layer.SetUp({&bottom}, {&top});
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "[ERROR]\t(top.size()) == (num_loss_weights)loss_weight must be unspecified or "
                "specified once per top blob."}));
  // The tops that exist still take their weights; the extra one is ignored.
  EXPECT_EQ(layer.loss(0), 1.5f);
  EXPECT_EQ(layer.loss(1), 0.f);
  EXPECT_EQ(top.diff_at(0, 0, 0, 1), 1.5f);
}

TEST(LayerBase, BlobCountChecks) {
  Blob<float> a(1, 1, 1, 1), b(1, 1, 1, 1), c(1, 1, 1, 1);
  struct Case {
    CountLayer::Limits limits;
    Blobs bottom, top;
    std::string line;  // empty: every test holds
  };
  // Starts from limits that are all off and lets the given lambda switch on just those a case
  // needs, so a message can be tied to one rule.
  auto limits = [](auto set) {
    CountLayer::Limits l;
    set(l);
    return l;
  };
  const std::vector<Case> cases = {
      {limits([](auto& l) { l.exact_bottom = 1; }), {&a, &b}, {&c},
       "(ExactNumBottomBlobs()) == (bottom.size())Count Layer takes 1 bottom blob(s) as input."},
      {limits([](auto& l) { l.min_bottom = 2; }), {&a}, {&c},
       "(MinBottomBlobs()) <= (bottom.size())Count Layer takes at least 2 bottom blob(s) as "
       "input."},
      {limits([](auto& l) { l.max_bottom = 1; }), {&a, &b}, {&c},
       "(MaxBottomBlobs()) >= (bottom.size())Count Layer takes at most 1 bottom blob(s) as "
       "input."},
      {limits([](auto& l) { l.exact_top = 1; }), {&a}, {},
       "(ExactNumTopBlobs()) == (top.size())Count Layer produces 1 top blob(s) as output."},
      {limits([](auto& l) { l.min_top = 2; }), {&a}, {&c},
       "(MinTopBlobs()) <= (top.size())Count Layer produces at least 2 top blob(s) as output."},
      {limits([](auto& l) { l.max_top = 0; }), {&a}, {&c},
       "(MaxTopBlobs()) >= (top.size())Count Layer produces at most 0 top blob(s) as output."},
      {limits([](auto& l) { l.equal = true; }), {&a, &b}, {&c},
       "(bottom.size()) == (top.size())Count Layer produces one top blob as output for each "
       "bottom blob input."},
      {limits([](auto& l) {
         // Every rule is on at once and satisfied by two bottoms and two tops. Two tops also equal
         // max_top, so the upper bound is inclusive.
         l.exact_bottom = 2;
         l.min_bottom = 1;
         l.max_bottom = 3;
         l.exact_top = 2;
         l.min_top = 0;
         l.max_top = 2;
         l.equal = true;
       }),
       {&a, &b}, {&c, &a}, ""},
      {limits([](auto& l) { l.exact_bottom = 0; }), {}, {&c}, ""},
  };
  for (const Case& c_ : cases) {
    SCOPED_TRACE(c_.line);
    CountLayer layer(LayerParameter(), c_.limits);
    LogCapture capture;
    layer.SetUp(c_.bottom, c_.top);
    // Forward is called even where SetUp has failed, to show that a disabled layer returns 0 and
    // does not run.
    const float loss = layer.Forward(c_.bottom, c_.top);
    EXPECT_EQ(loss, 0.f);
    if (c_.line.empty()) {
      EXPECT_EQ(capture.text(), "");
      EXPECT_FALSE(layer.disabled());
      EXPECT_EQ(layer.setups, 1);
      // One Reshape comes from SetUp and one from Forward.
      EXPECT_EQ(layer.reshapes, 2);
      EXPECT_EQ(layer.forwards, 1);
    } else {
      // The whole list is compared, so Forward on the disabled layer must not log a second line.
      EXPECT_EQ(capture.lines(), std::vector<std::string>{"[ERROR]\t" + c_.line});
      // Layers index their blobs by position: a layer with the wrong count
      // never runs.
      EXPECT_TRUE(layer.disabled());
      EXPECT_EQ(layer.setups, 0);
      EXPECT_EQ(layer.reshapes, 0);
      EXPECT_EQ(layer.forwards, 0);
    }
  }
}

TEST(LayerBase, NullBlobDisablesTheLayer) {
  // No count limit is set, so the counts cannot be what disables the layer; the null pointers are.
  CountLayer layer{LayerParameter(), CountLayer::Limits()};
  Blob<float> a(1, 1, 1, 1);
  LogCapture capture;
  layer.SetUp({&a, nullptr}, {nullptr});
  EXPECT_EQ(layer.Forward({&a, nullptr}, {nullptr}), 0.f);
  // One null is among the bottoms and one is the only top; SetUp and Forward together log two
  // lines.
  EXPECT_EQ(capture.lines().size(), 2u);
  EXPECT_TRUE(layer.disabled());
  EXPECT_EQ(layer.forwards, 0);
}

TEST(LayerBase, WeightBlobsComeFromTheStoredBlobs) {
  LayerParameter p = Record();
  BlobProto w;
  // The two records use different forms: this one has a dimension list and float data, the next
  // has four named sizes and double data. Both must load.
  w.shape_.dim_ = {2, 3};
  w.data_ = {1, 2, 3, 4, 5, 6};
  BlobProto b;
  b.num_ = 1;
  b.channels_ = 1;
  b.height_ = 1;
  b.width_ = 2;
  b.double_data_ = {0.25, -0.5};
  p.blobs_ = {w, b};
  p.phase_ = 1;
  TraceLayer layer(p);
  // The blobs exist as soon as the constructor returns; SetUp is not called in this test.
  ASSERT_EQ(layer.blobs().size(), 2u);
  EXPECT_EQ(layer.blobs()[0]->shape(), (std::vector<int>{2, 3}));
  // Row 1, column 2 of the 2 x 3 blob is element 1 * 3 + 2 = 5, the value 6. Indices past the
  // blob's two axes are given as 0.
  EXPECT_EQ(layer.blobs()[0]->data_at(1, 2, 0, 0), 6.f);
  EXPECT_EQ(layer.blobs()[1]->shape(), (std::vector<int>{1, 1, 1, 2}));
  EXPECT_EQ(layer.blobs()[1]->data_at(0, 0, 0, 1), -0.5f);
  EXPECT_EQ(layer.layer_param().blobs_.size(), 2u);
  EXPECT_FALSE(layer.disabled());
  // The weights are the layer's own: changing the record afterwards does
  // not reach them.
  p.blobs_[0].data_[0] = 100.f;
  EXPECT_EQ(layer.blobs()[0]->data_at(0, 0, 0, 0), 1.f);
}

TEST(LayerBase, StoredBlobThatDoesNotLoadDisablesTheLayer) {
  LayerParameter p = Record();
  BlobProto w;
  w.shape_.dim_ = {2, 3};
  w.data_ = {1, 2, 3};  // three values for six elements
  p.blobs_ = {w};
  // Capture has to begin before the layer is built, because the stored blobs are loaded in the
  // constructor.
  LogCapture capture;
  TraceLayer layer(p);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"[ERROR]\t(count_) == (proto.data_.size())"});
  EXPECT_TRUE(layer.disabled());
  // The failed blob keeps its place in the list as an empty one, with no elements.
  ASSERT_EQ(layer.blobs().size(), 1u);
  EXPECT_EQ(layer.blobs()[0]->count(), 0);
  Blob<float> bottom(1, 1, 1, 1), top;
  layer.SetUp({&bottom}, {&top});
  EXPECT_EQ(layer.Forward({&bottom}, {&top}), 0.f);
  // SetUp still checks the counts but goes no further, and Forward adds no call at all.
  EXPECT_EQ(layer.calls, std::vector<std::string>{"CheckBlobCounts"});
}

TEST(LayerBase, BlockedPassLeavesTheTopsAndRecovers) {
  TraceLayer layer(Record({1.f}));
  Blob<float> bottom(1, 1, 1, 3), top;
  FillCounting(&bottom);
  layer.SetUp({&bottom}, {&top});
  // Set after SetUp, whose own Reshape would otherwise use up the block.
  layer.block_next_reshape = true;
  layer.calls.clear();
  EXPECT_EQ(layer.Forward({&bottom}, {&top}), 0.f);
  EXPECT_EQ(layer.calls, std::vector<std::string>{"Reshape"});
  // Still 0, since SetUp only shaped the top and Forward_cpu has not yet copied anything into it.
  EXPECT_EQ(top.data_at(0, 0, 0, 2), 0.f);
  // The block is for one pass only.
  EXPECT_FLOAT_EQ(layer.Forward({&bottom}, {&top}), 6.f);
  // A blocked pass does not disable the layer, unlike a failed check in SetUp.
  EXPECT_FALSE(layer.disabled());
}

TEST(LayerBase, FailedHostAllocationSkipsThePass) {
  struct Failing {
    static void* Allocate(size_t) { return nullptr; }
  };
  TraceLayer layer(Record({1.f}));
  Blob<float> bottom(1, 1, 1, 2), top;
  FillCounting(&bottom);
  layer.SetUp({&bottom}, {&top});
  // A larger input makes the top take a new memory, which cannot be had.
  Blob<float> larger(1, 1, 1, 64);
  // Filled while the normal allocator is in place, so the input has its memory and the top's
  // request is the one that fails. That request is 64 floats of 4 bytes, the 256 in the message.
  FillCounting(&larger);
  const internal::HostAllocator previous = internal::SetHostAllocator(&Failing::Allocate);
  layer.calls.clear();
  LogCapture capture;
  const float loss = layer.Forward({&larger}, {&top});
  // Restored before any expectation runs, so the checks and the later pass can allocate again.
  internal::SetHostAllocator(previous);
  EXPECT_EQ(loss, 0.f);
  EXPECT_EQ(layer.calls, std::vector<std::string>{"Reshape"});
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "[ERROR]\t*ptrhost allocation of size 256 failed"});
  // With memory available again the layer runs as before.
  EXPECT_FLOAT_EQ(layer.Forward({&larger}, {&top}), 0.f);  // the new top's diff is all 0
  EXPECT_EQ(top.data_at(0, 0, 0, 63), 64.f);
}

TEST(LayerBase, SharingFlag) {
  TraceLayer layer(Record());
  LogCapture capture;
  layer.SetShared(false);
  EXPECT_FALSE(layer.IsShared());
  // The refusal is only logged; the flag is stored all the same. Neither SetShared(false) nor
  // sharing a layer that allows it logs anything, which leaves the single line expected at the
  // end.
  layer.SetShared(true);
  EXPECT_TRUE(layer.IsShared());  // stored either way
  SharingLayer sharing(Record());
  sharing.SetShared(true);
  EXPECT_TRUE(sharing.IsShared());
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{
                "[ERROR]\tShareInParallel() || !is_sharedTraceLayer does not support sharing."});
}

TEST(LayerBase, LossAndPropagationLists) {
  TraceLayer layer(Record());
  EXPECT_EQ(layer.loss(0), 0.f);
  EXPECT_EQ(layer.loss(-1), 0.f);
  // Setting index 3 on an empty list makes it four long. Index 4 is still outside, and reads as 0
  // just as -1 does.
  layer.set_loss(3, 0.5f);
  EXPECT_EQ(layer.loss(3), 0.5f);
  EXPECT_EQ(layer.loss(2), 0.f);  // grown with zeros
  EXPECT_EQ(layer.loss(4), 0.f);

  // An index outside the list reads as false, while entries filled in by growth are true. So index
  // 0 changes from false to true once index 2 is set, though nothing set it directly.
  EXPECT_FALSE(layer.param_propagate_down(0));
  layer.set_param_propagate_down(2, false);
  EXPECT_TRUE(layer.param_propagate_down(0));  // grown with true
  EXPECT_TRUE(layer.param_propagate_down(1));
  EXPECT_FALSE(layer.param_propagate_down(2));
  EXPECT_FALSE(layer.param_propagate_down(3));
  EXPECT_FALSE(layer.param_propagate_down(-1));
}

}  // namespace
}  // namespace caffe
