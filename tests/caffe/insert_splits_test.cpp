/*
 * Pins what InsertSplits does to a layer list when a blob has more than one consumer, along with
 * the names and record fields that SplitLayerName, SplitBlobName and ConfigureSplitLayer give. The
 * InsertSplits tests build a small net from MakeLayer records, run the pass, then check the layer
 * order and which split output each reader's bottom now names. List order matters: readers follow
 * their producer, and split outputs are handed out in that order. A non-zero loss weight on a top
 * counts as one more consumer and comes ahead of the readers.
 */
#include "caffe/util/insert_splits.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/net_records.hpp"

namespace caffe {
namespace {

using vyzel::test::LogCapture;
using vyzel::test::MakeLayer;

// Keeps list order, so one comparison covers both the number of layers and where the splits were
// put. An ASSERT on the result also protects the indexed layer(i) reads that follow it.
std::vector<std::string> LayerNames(const NetParameter& p) {
  std::vector<std::string> names;
  for (const LayerParameter& l : p.layer_) names.push_back(l.name());
  return names;
}

TEST(InsertSplits, NamesFollowTheBlobLayerIndexPattern) {
  EXPECT_EQ(SplitLayerName("conv1", "data", 0), "data_conv1_0_split");
  EXPECT_EQ(SplitBlobName("conv1", "data", 0, 2), "data_conv1_0_split_2");
  // The arguments go layer first, but the name starts with the blob. Different two-digit numbers
  // show which index lands before "split" and which after it.
  EXPECT_EQ(SplitBlobName("a", "b", 12, 34), "b_a_12_split_34");
}

TEST(InsertSplits, SingleConsumerGetsNoSplit) {
  NetParameter in;
  in.name_ = "net";
  in.layer_.push_back(MakeLayer("input", "Input", {}, {"data"}));
  in.layer_.push_back(MakeLayer("a", "X", {"data"}, {"y"}));
  NetParameter out;
  InsertSplits(in, &out);
  EXPECT_EQ(out.name(), "net");
  EXPECT_EQ(LayerNames(out), (std::vector<std::string>{"input", "a"}));
  // With one reader there is no split, so the bottom keeps its plain name.
  EXPECT_EQ(out.layer(1).bottom_, (std::vector<std::string>{"data"}));
}

TEST(InsertSplits, ThreeConsumersReadTheirOwnSplitOutputInRecordOrder) {
  NetParameter in;
  in.layer_.push_back(MakeLayer("input", "Input", {}, {"data"}));
  in.layer_.push_back(MakeLayer("a", "X", {"data"}, {"ya"}));
  in.layer_.push_back(MakeLayer("b", "X", {"data"}, {"yb"}));
  in.layer_.push_back(MakeLayer("c", "X", {"data"}, {"yc"}));
  NetParameter out;
  InsertSplits(in, &out);
  // The split sits directly after its producer and before the first reader, so each bottom is
  // still produced earlier in the list than it is read.
  ASSERT_EQ(LayerNames(out),
            (std::vector<std::string>{"input", "data_input_0_split", "a", "b", "c"}));
  const LayerParameter& split = out.layer(1);
  EXPECT_EQ(split.type(), "Split");
  EXPECT_EQ(split.bottom_, (std::vector<std::string>{"data"}));
  EXPECT_EQ(split.top_, (std::vector<std::string>{"data_input_0_split_0", "data_input_0_split_1",
                                                  "data_input_0_split_2"}));
  EXPECT_TRUE(split.loss_weight_.empty());
  EXPECT_EQ(split.phase(), 0);
  EXPECT_EQ(out.layer(2).bottom(0), "data_input_0_split_0");
  EXPECT_EQ(out.layer(3).bottom(0), "data_input_0_split_1");
  EXPECT_EQ(out.layer(4).bottom(0), "data_input_0_split_2");
}

TEST(InsertSplits, LossCarryingTopSkipsTheFirstSplitOutput) {
  NetParameter in;
  in.layer_.push_back(MakeLayer("input", "Input", {}, {"data"}));
  LayerParameter producer = MakeLayer("p", "X", {"data"}, {"y"});
  // The weight makes the loss a consumer of "y". With the two readers that gives 1 + 2 = 3 split
  // outputs.
  producer.loss_weight_ = {2.5f};
  in.layer_.push_back(producer);
  in.layer_.push_back(MakeLayer("c1", "X", {"y"}, {"z1"}));
  in.layer_.push_back(MakeLayer("c2", "X", {"y"}, {"z2"}));
  NetParameter out;
  InsertSplits(in, &out);
  ASSERT_EQ(LayerNames(out), (std::vector<std::string>{"input", "p", "y_p_0_split", "c1", "c2"}));
  // The weight moves from the producer to the split's first top, so the loss is carried once. The
  // other split tops get weight 0.
  EXPECT_TRUE(out.layer(1).loss_weight_.empty());
  const LayerParameter& split = out.layer(2);
  EXPECT_EQ(split.top_,
            (std::vector<std::string>{"y_p_0_split_0", "y_p_0_split_1", "y_p_0_split_2"}));
  EXPECT_EQ(split.loss_weight_, (std::vector<float>{2.5f, 0.f, 0.f}));
  // Output 0 belongs to the loss, so the readers start at output 1.
  EXPECT_EQ(out.layer(3).bottom(0), "y_p_0_split_1");
  EXPECT_EQ(out.layer(4).bottom(0), "y_p_0_split_2");
}

TEST(InsertSplits, LossWithOneConsumerOrNoneAndZeroWeights) {
  struct Case {
    std::vector<float> loss_weight;
    bool consumed;
    bool split_expected;
  };
  const Case cases[] = {
      {{1.f}, true, true},    // loss + one reader: two split outputs
      {{1.f}, false, false},  // loss alone: nothing to split
      {{0.f}, true, false},   // a zero weight is no consumer
      {{0.f}, false, false},
  };
  for (const Case& c : cases) {
    NetParameter in;
    LayerParameter producer = MakeLayer("p", "X", {}, {"y"});
    producer.loss_weight_ = c.loss_weight;
    in.layer_.push_back(producer);
    if (c.consumed) in.layer_.push_back(MakeLayer("c", "X", {"y"}, {"z"}));
    NetParameter out;
    InsertSplits(in, &out);
    // Loss with a reader gives 2 + 1 = 3 layers: producer, split, reader. The other rows stay at 2
    // or 1 layers, as in the input.
    const size_t expected_layers = (c.consumed ? 2u : 1u) + (c.split_expected ? 1u : 0u);
    ASSERT_EQ(out.layer_.size(), expected_layers);
    if (c.split_expected) {
      EXPECT_EQ(out.layer(1).top_, (std::vector<std::string>{"y_p_0_split_0", "y_p_0_split_1"}));
      EXPECT_EQ(out.layer(1).loss_weight_, (std::vector<float>{1.f, 0.f}));
      EXPECT_EQ(out.layer(2).bottom(0), "y_p_0_split_1");
      EXPECT_TRUE(out.layer(0).loss_weight_.empty());
    } else {
      // Without a split the weight stays on the producer, and a stored zero is kept rather than
      // cleared.
      EXPECT_EQ(out.layer(0).loss_weight_, c.loss_weight);
      if (c.consumed) {
        EXPECT_EQ(out.layer(1).bottom(0), "y");
      }
    }
  }
}

TEST(InsertSplits, EveryTopOfALayerGetsItsSplit) {
  // Appending split layers grows the list while the producer is processed.
  NetParameter in;
  in.layer_.push_back(MakeLayer("p", "X", {}, {"t0", "t1", "t2"}));
  for (int t = 0; t < 3; ++t) {
    for (int k = 0; k < 2; ++k) {
      const std::string top = "t" + std::to_string(t);
      in.layer_.push_back(MakeLayer("c" + std::to_string(t) + std::to_string(k), "X", {top},
                                    {"o" + std::to_string(t) + std::to_string(k)}));
    }
  }
  NetParameter out;
  InsertSplits(in, &out);
  // One producer, three splits and 3 * 2 readers make 10 layers. The readers of t0 start at index
  // 4 and those of t2 at 4 + 2 * 2 = 8.
  ASSERT_EQ(out.layer_.size(), 10u);
  EXPECT_EQ(out.layer(1).name(), "t0_p_0_split");
  EXPECT_EQ(out.layer(2).name(), "t1_p_1_split");
  EXPECT_EQ(out.layer(3).name(), "t2_p_2_split");
  // The producer keeps its own top names; renaming touches the readers' bottoms.
  EXPECT_EQ(out.layer(0).top_, in.layer(0).top_);
  EXPECT_EQ(out.layer(4).bottom(0), "t0_p_0_split_0");
  EXPECT_EQ(out.layer(5).bottom(0), "t0_p_0_split_1");
  EXPECT_EQ(out.layer(8).bottom(0), "t2_p_2_split_0");
  EXPECT_EQ(out.layer(9).bottom(0), "t2_p_2_split_1");
}

TEST(InsertSplits, InPlaceLayerBecomesTheProducer) {
  NetParameter in;
  in.layer_.push_back(MakeLayer("a", "X", {}, {"x"}));
  // This layer reads and rewrites "x". It is the sole reader of a's "x", so that one needs no
  // split, while c and d read the "x" that b produced.
  in.layer_.push_back(MakeLayer("b", "X", {"x"}, {"x"}));
  in.layer_.push_back(MakeLayer("c", "X", {"x"}, {"yc"}));
  in.layer_.push_back(MakeLayer("d", "X", {"x"}, {"yd"}));
  NetParameter out;
  InsertSplits(in, &out);
  ASSERT_EQ(LayerNames(out), (std::vector<std::string>{"a", "b", "x_b_0_split", "c", "d"}));
  EXPECT_EQ(out.layer(1).bottom(0), "x");
  EXPECT_EQ(out.layer(3).bottom(0), "x_b_0_split_0");
  EXPECT_EQ(out.layer(4).bottom(0), "x_b_0_split_1");
}

TEST(InsertSplits, SameBlobTwiceInOneLayerCountsTwice) {
  NetParameter in;
  in.layer_.push_back(MakeLayer("a", "X", {}, {"x"}));
  // Consumers are counted per bottom, not per layer, so this single layer needs two split outputs.
  in.layer_.push_back(MakeLayer("sum", "X", {"x", "x"}, {"y"}));
  NetParameter out;
  InsertSplits(in, &out);
  ASSERT_EQ(out.layer_.size(), 3u);
  EXPECT_EQ(out.layer(2).bottom_, (std::vector<std::string>{"x_a_0_split_0", "x_a_0_split_1"}));
}

TEST(InsertSplits, UnknownBottomCountsAsFedByTheFirstTopOfTheFirstLayer) {
  LogCapture capture;
  NetParameter in;
  in.layer_.push_back(MakeLayer("first", "X", {}, {"a"}));
  in.layer_.push_back(MakeLayer("reader", "X", {"a"}, {"r"}));
  in.layer_.push_back(MakeLayer("lost", "X", {"r", "ghost"}, {"l"}));
  NetParameter out;
  // The pass returns after logging the FATAL line here, so its result can be checked as well.
  InsertSplits(in, &out);
  EXPECT_EQ(capture.lines_of("FATAL"),
            (std::vector<std::string>{
                "[FATAL]\tUnknown bottom blob 'ghost' (layer 'lost', bottom index 1)"}));
  // "a" now has two consumers: "reader" and the unknown bottom.
  ASSERT_EQ(LayerNames(out), (std::vector<std::string>{"first", "a_first_0_split", "reader", "lost"}));
  EXPECT_EQ(out.layer(2).bottom(0), "a_first_0_split_0");
  // The new name joins the bottom's own blob name, "ghost", with the layer name, top index and
  // next output number of the fallback producer.
  EXPECT_EQ(out.layer(3).bottom_, (std::vector<std::string>{"r", "ghost_first_0_split_1"}));
}

TEST(InsertSplits, OutputMayAliasTheInput) {
  NetParameter p;
  p.layer_.push_back(MakeLayer("a", "X", {}, {"x"}));
  p.layer_.push_back(MakeLayer("b", "X", {"x"}, {"y"}));
  p.layer_.push_back(MakeLayer("c", "X", {"x"}, {"z"}));
  // Input and output are the same record, so clearing the output before the input has been read
  // would lose the layers.
  InsertSplits(p, &p);
  EXPECT_EQ(LayerNames(p), (std::vector<std::string>{"a", "x_a_0_split", "b", "c"}));
}

TEST(ConfigureSplitLayer, ResetsTheRecordFirst) {
  LayerParameter p = MakeLayer("old", "Convolution", {"q"}, {"r"});
  // Non-default values are set first, so that anything left over from the old record shows up
  // below.
  p.phase_ = 1;
  p.convolution_param_.num_output_ = 7;
  ConfigureSplitLayer("L", "b", 3, 2, 0.5f, &p);
  EXPECT_EQ(p.name(), "b_L_3_split");
  EXPECT_EQ(p.type(), "Split");
  EXPECT_EQ(p.phase(), 0);
  EXPECT_EQ(p.convolution_param().num_output(), 0);
  EXPECT_EQ(p.bottom_, (std::vector<std::string>{"b"}));
  EXPECT_EQ(p.top_, (std::vector<std::string>{"b_L_3_split_0", "b_L_3_split_1"}));
  // The weight list is as long as the top list: the first top carries 0.5 and the rest are padded
  // with 0.
  EXPECT_EQ(p.loss_weight_, (std::vector<float>{0.5f, 0.f}));
}

}  // namespace
}  // namespace caffe
