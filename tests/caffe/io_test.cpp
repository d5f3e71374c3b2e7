/*
 * Checks the reader of binary net records in its memory and stream forms. Many tests spell the
 * bytes by hand with ByteWriter, in file order: NetHead, then LayerHead, then the settings of the
 * layer's type; others take them from the test writer, WriteNetRecord. Results are compared with
 * records filled field by field. Failure tests start from a record that already holds data and
 * expect it to be empty afterwards. Float blob data is stored as plain reals or as scaled 16-bit
 * integers, and the flag passed to the reader must match the form written.
 */
#include "caffe/util/io.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/alloc_probe.hpp"
#include "support/log_capture.hpp"
#include "caffe/util/net_writer.hpp"
#include "support/net_records.hpp"

namespace caffe {
namespace {

using vyzel::test::ByteWriter;
using vyzel::test::FirstDifference;
using vyzel::test::MakeBlobProto;
using vyzel::test::MakeFiller;
using vyzel::test::MakeLayer;
using vyzel::test::MakeNet;
using vyzel::test::MakeShape;

// Reads from a heap copy of exactly the record's size, so that the
// sanitizers see any read past its end.
bool ReadMemory(const std::string& bytes, NetParameter& record, bool quantized,
                size_t* consumed = nullptr) {
  // The copy is freed on return, so callers work with the record and the consumed count, not with
  // pointers into these bytes. For empty input, new char[0] still gives a non-null pointer, so a
  // record cut to 0 bytes is not the same case as a null source.
  std::unique_ptr<char[]> exact(new char[bytes.size()]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  return LoadNetParameterFromMemory(exact.get(), bytes.size(), record, quantized, consumed);
}

bool ReadStream(const std::string& bytes, NetParameter& record, bool quantized) {
  std::istringstream stream(bytes);
  return LoadNetParameterFromFile(stream, record, quantized);
}

// A net head with no name, inputs or stages, followed by a layer count.
ByteWriter NetHead(int32_t layers) {
  ByteWriter w;
  // Nine zero words in file order: name length, inputs, input shapes, input dims, level, phase,
  // stages and the two options. The layer count comes right after them, so a net field added to
  // the format needs a word here too.
  for (int i = 0; i < 9; ++i) w.Int(0);
  w.Int(layers);
  return w;
}

// A layer's common fields with every list empty.
void LayerHead(ByteWriter& w, const std::string& name, const std::string& type) {
  // After the two strings and one plain word come seven list counts: bottoms, tops, loss weights,
  // propagate down, include rules, exclude rules and blobs. The caller must write the type's
  // settings directly afterwards.
  w.String(name).String(type).Int(0);
  for (int i = 0; i < 7; ++i) w.Int(0);
}

// A record holding data, to show that a failed read empties it.
NetParameter Filled() {
  NetParameter n = MakeNet("old", {MakeLayer("x", "ReLU", {"a"}, {"b"})});
  // Together with the name and the layer, these set fields at several levels, so a clear that
  // misses one of them is noticed by IsEmpty.
  n.input_ = {"in"};
  n.state_.phase_ = 1;
  return n;
}

// Empty means equal to a default-constructed record. FirstDifference gives an empty string when it
// finds no difference.
bool IsEmpty(const NetParameter& n) { return FirstDifference(n, NetParameter()).empty(); }

// ---------------------------------------------------------------------------
// Sub-records: each table row spells the bytes of one type's settings in
// file order and the record they must give. A second layer follows, so a
// sub-record read one word too long or too short is caught, and the writer
// must produce exactly the same bytes from the record.

void FillerBytes(ByteWriter& w, const char* type, float base) {
  // Numbers the fields upwards from base so that swapped fields show. Base 30 gives the reals 30
  // to 34 and then the integers 35 and 36. MakeFiller with the same base must build the matching
  // record, so both have to keep the same numbering.
  w.String(type).Real(base).Real(base + 1).Real(base + 2).Real(base + 3).Real(base + 4);
  w.Int(static_cast<int32_t>(base) + 5).Int(static_cast<int32_t>(base) + 6);
}

// The h and w words are non-zero in each group. That keeps the reader from filling them from the
// list value, so the record holds exactly what was stored and can be written back to the same
// bytes.
void ConvBytes(ByteWriter& w) {
  w.Int(16).Int(1).Int(0);               // num_output, bias_term, force_general_im2col
  w.Int(1).Int(7).Int(1).Int(2);         // pad [7], pad_h, pad_w
  w.Int(2).Int(3).Int(5).Int(9).Int(11);  // kernel_size [3, 5], kernel_h, kernel_w
  w.Int(1).Int(13).Int(2).Int(4);        // stride [13], stride_h, stride_w
  w.Int(2).Int(17).Int(19);              // dilation [17, 19]
  w.Int(21).Int(23);                     // group, axis
  FillerBytes(w, "gaussian", 30);
  FillerBytes(w, "constant", 40);
}
// The field-by-field counterpart of ConvBytes; a change to one needs the same change in the other.
// The force_general_im2col word is written as 0, and its field is left at the default here.
void ConvExpect(LayerParameter& l) {
  ConvolutionParameter& c = l.convolution_param_;
  c.num_output_ = 16;
  c.bias_term_ = true;
  c.pad_ = {7};
  c.pad_h_ = 1;
  c.pad_w_ = 2;
  c.kernel_size_ = {3, 5};
  c.kernel_h_ = 9;
  c.kernel_w_ = 11;
  c.stride_ = {13};
  c.stride_h_ = 2;
  c.stride_w_ = 4;
  c.dilation_ = {17, 19};
  c.group_ = 21;
  c.axis_ = 23;
  c.weight_filler_ = MakeFiller("gaussian", 30);
  c.bias_filler_ = MakeFiller("constant", 40);
}

// One row of the table. The type string is written into the record and so selects which settings
// are read; bytes writes those settings, and expect applies the same values to a layer made by
// MakeLayer with empty lists.
struct SubRecordCase {
  const char* type;
  std::function<void(ByteWriter&)> bytes;
  std::function<void(LayerParameter&)> expect;
};

const std::vector<SubRecordCase>& SubRecordCases() {
  // Built on the first call and kept, so the returned reference stays valid. The last rows have no
  // settings bytes, and the lower-case "convolution" among them shows that type names are matched
  // with regard to case: nothing is read for it.
  static const std::vector<SubRecordCase> cases = {
      {"ArgMax", [](ByteWriter& w) { w.Int(1).Int(7); },
       [](LayerParameter& l) {
         l.argmax_param_.output_values_ = true;
         l.argmax_param_.best_count_ = 7;
       }},
      // The file order differs from the member order here.
      {"BatchNorm", [](ByteWriter& w) { w.Int(0).Real(0.9f).Real(1e-5f).Int(1); },
       [](LayerParameter& l) {
         // The first word is 0 and has no counterpart set here. The reals follow it, and
         // scale_bias_ comes from the last word, 1.
         l.batch_norm_param_.average_decay_ = 0.9f;
         l.batch_norm_param_.eps_ = 1e-5f;
         l.batch_norm_param_.scale_bias_ = true;
       }},
      {"Concat", [](ByteWriter& w) { w.Int(1).Int(-2); },
       [](LayerParameter& l) {
         l.concat_param_.axis_ = 1;
         l.concat_param_.legacy_axis_ = -2;
       }},
      {"Convolution", ConvBytes, ConvExpect},
      {"Deconvolution", ConvBytes, ConvExpect},
      {"Dropout", [](ByteWriter& w) { w.Real(0.25f); },
       [](LayerParameter& l) { l.dropout_param_.drop_ratio_ = 0.25f; }},
      {"Eltwise", [](ByteWriter& w) { w.Int(2).Int(2).Real(1.f).Real(-1.f); },
       [](LayerParameter& l) {
         l.eltwise_param_.operation_ = EltwiseParameter_EltwiseOp_MAX;
         l.eltwise_param_.coeff_ = {1.f, -1.f};
       }},
      {"Embed",
       [](ByteWriter& w) {
         w.Int(10).Int(20).Int(1);
         FillerBytes(w, "xavier", 50);
         FillerBytes(w, "", 60);
       },
       [](LayerParameter& l) {
         l.embed_param_.num_output_ = 10;
         l.embed_param_.input_sizes_ = 20;
         l.embed_param_.bias_term_ = true;
         l.embed_param_.weight_filler_ = MakeFiller("xavier", 50);
         l.embed_param_.bias_filler_ = MakeFiller("", 60);
       }},
      {"Exp", [](ByteWriter& w) { w.Real(2.f).Real(3.f).Real(4.f); },
       [](LayerParameter& l) { l.exp_param_ = {2.f, 3.f, 4.f}; }},
      {"Flatten", [](ByteWriter& w) { w.Int(1).Int(-1); },
       [](LayerParameter& l) {
         l.flatten_param_.axis_ = 1;
         l.flatten_param_.end_axis_ = -1;
       }},
      {"InnerProduct",
       [](ByteWriter& w) {
         w.Int(10).Int(1).Int(2).Int(1);
         FillerBytes(w, "msra", 70);
         FillerBytes(w, "constant", 80);
       },
       [](LayerParameter& l) {
         l.inner_product_param_.num_output_ = 10;
         l.inner_product_param_.bias_term_ = true;
         l.inner_product_param_.axis_ = 2;
         l.inner_product_param_.transpose_ = true;
         l.inner_product_param_.weight_filler_ = MakeFiller("msra", 70);
         l.inner_product_param_.bias_filler_ = MakeFiller("constant", 80);
       }},
      {"Log", [](ByteWriter& w) { w.Real(5.f).Real(6.f).Real(7.f); },
       [](LayerParameter& l) { l.log_param_ = {5.f, 6.f, 7.f}; }},
      {"LRN", [](ByteWriter& w) { w.Int(5).Real(1e-4f).Real(0.75f).Int(1).Real(2.f); },
       [](LayerParameter& l) { l.lrn_param_ = {5, 1e-4f, 0.75f, 1, 2.f}; }},
      {"MVN", [](ByteWriter& w) { w.Int(1).Int(0).Real(1e-9f); },
       [](LayerParameter& l) { l.mvn_param_ = {true, false, 1e-9f}; }},
      {"Normalize",
       [](ByteWriter& w) {
         w.Int(0).Real(1e-10f).Int(1);
         FillerBytes(w, "constant", 90);
       },
       [](LayerParameter& l) {
         l.normalize_param_.whole_sample_ = false;
         l.normalize_param_.eps_ = 1e-10f;
         l.normalize_param_.shared_scale_ = true;
         l.normalize_param_.scale_filler_ = MakeFiller("constant", 90);
       }},
      // The padding group comes before the kernel group.
      {"Pooling",
       [](ByteWriter& w) {
         // Word 1 is the pool type. Words 2 to 4, 5 to 7 and 8 to 10 are the pad, kernel and
         // stride groups, each as single value, h, w. The axes are non-zero, so none of them is
         // filled from the single value.
         for (int v = 1; v <= 10; ++v) w.Int(v);
         w.Int(1);
       },
       [](LayerParameter& l) {
         PoolingParameter& p = l.pooling_param_;
         p.pool_ = 1;
         p.pad_ = 2;
         p.pad_h_ = 3;
         p.pad_w_ = 4;
         p.kernel_size_ = 5;
         p.kernel_h_ = 6;
         p.kernel_w_ = 7;
         p.stride_ = 8;
         p.stride_h_ = 9;
         p.stride_w_ = 10;
         p.whole_plane_ = true;
       }},
      {"Power", [](ByteWriter& w) { w.Real(2.f).Real(0.5f).Real(-1.f); },
       [](LayerParameter& l) { l.power_param_ = {2.f, 0.5f, -1.f}; }},
      // Three raw words: a real's bits stay as they were stored.
      {"Reduction", [](ByteWriter& w) { w.Int(4).Int(-1).Real(1.f); },
       [](LayerParameter& l) { l.reduction_param_ = {4, -1, 0x3f800000}; }},
      {"ReLU", [](ByteWriter& w) { w.Real(0.1f); },
       [](LayerParameter& l) { l.relu_param_.leak_slope_ = 0.1f; }},
      {"Reshape", [](ByteWriter& w) { w.Int(1).Int(-1).Int(3).Int(0).Int(-1).Int(4); },
       [](LayerParameter& l) {
         // The words are axis 1, num_axes -1, a dimension count of 3 and then the dimensions 0, -1
         // and 4, which are kept as stored.
         l.reshape_param_.axis_ = 1;
         l.reshape_param_.num_axes_ = -1;
         l.reshape_param_.shape_ = MakeShape({0, -1, 4});
       }},
      {"Resize", [](ByteWriter& w) { w.Int(10).Int(20).Int(1).Real(0.5f).Real(2.f); },
       [](LayerParameter& l) { l.resize_param_ = {10, 20, true, 0.5f, 2.f}; }},
      {"Sigmoid", [](ByteWriter&) {}, [](LayerParameter&) {}},
      {"Slice", [](ByteWriter& w) { w.Int(2).Int(1).Int(3).Int(1).Int(2); },
       [](LayerParameter& l) {
         l.slice_param_.slice_point_ = {1, 3};
         l.slice_param_.axis_ = 1;
         l.slice_param_.slice_dim_ = 2;
       }},
      {"Softmax", [](ByteWriter& w) { w.Int(-1); },
       [](LayerParameter& l) { l.softmax_param_.axis_ = -1; }},
      {"TanH", [](ByteWriter&) {}, [](LayerParameter&) {}},
      {"Tile", [](ByteWriter& w) { w.Int(1).Int(3); },
       [](LayerParameter& l) { l.tile_param_ = {1, 3}; }},
      {"Threshold", [](ByteWriter& w) { w.Real(0.5f); },
       [](LayerParameter& l) { l.threshold_param_.threshold_ = 0.5f; }},
      {"PReLU",
       [](ByteWriter& w) {
         w.Int(1);
         FillerBytes(w, "constant", 100);
       },
       [](LayerParameter& l) {
         l.prelu_param_.shared_scale_ = true;
         l.prelu_param_.filler_ = MakeFiller("constant", 100);
       }},
      {"Input",
       [](ByteWriter& w) { w.Int(2).Int(4).Int(1).Int(3).Int(4).Int(5).Int(0); },
       [](LayerParameter& l) { l.input_param_.shape_ = {MakeShape({1, 3, 4, 5}), MakeShape({})}; }},
      // Types without settings in the file, among them ones whose
      // sub-record exists in the layer record.
      {"Split", [](ByteWriter&) {}, [](LayerParameter&) {}},
      {"Im2col", [](ByteWriter&) {}, [](LayerParameter&) {}},
      {"convolution", [](ByteWriter&) {}, [](LayerParameter&) {}},
  };
  return cases;
}

TEST(NetRecordReader, EverySubRecordIsReadInFileOrder) {
  for (const SubRecordCase& c : SubRecordCases()) {
    SCOPED_TRACE(c.type);
    ByteWriter w = NetHead(2);
    LayerHead(w, "L", c.type);
    c.bytes(w);
    LayerHead(w, "end", "TanH");

    LayerParameter expected = MakeLayer("L", c.type, {}, {});
    c.expect(expected);
    NetParameter read;
    size_t consumed = 0;
    ASSERT_TRUE(ReadMemory(w.bytes(), read, false, &consumed));
    // "TanH" has no settings, so the record ends with the second layer's common fields and
    // consumed must reach the last byte.
    EXPECT_EQ(consumed, w.size());
    ASSERT_EQ(read.layer_size(), 2);
    EXPECT_EQ(FirstDifference(read.layer(0), expected), "");
    EXPECT_EQ(read.layer(1).name_, "end");

    // The stream form is compared with the memory form, which has just been checked against the
    // table, so one set of expectations serves both.
    NetParameter streamed;
    ASSERT_TRUE(ReadStream(w.bytes(), streamed, false));
    EXPECT_EQ(FirstDifference(streamed, read), "");

    // Later tests take their input from the writer. This check ties its layout to bytes spelled
    // out by hand.
    EXPECT_EQ(vyzel::test::WriteNetRecord(read), w.bytes());
  }
}

// Values that the reader maps: flags, the Eltwise operation, the Resize flag.
TEST(NetRecordReader, MappedValues) {
  struct Case {
    const char* type;
    int32_t word;
    std::function<bool(const LayerParameter&)> holds;
  };
  auto op = [](EltwiseParameter_EltwiseOp want) {
    // The wanted value is captured by copy because the returned lambda outlives this call.
    return [want](const LayerParameter& l) { return l.eltwise_param_.operation_ == want; };
  };
  auto use_scale = [](bool want) {
    return [want](const LayerParameter& l) { return l.resize_param_.use_scale_ == want; };
  };
  auto bias = [](bool want) {
    return [want](const LayerParameter& l) { return l.inner_product_param_.bias_term_ == want; };
  };
  // Three different mappings. Eltwise words other than 0 and 2 give SUM, including 3, -1 and
  // INT_MIN. The Resize flag is true for exactly 1 among these words, so 2 gives false. The
  // InnerProduct flag is true for any of the non-zero words.
  const Case cases[] = {
      {"Eltwise", 0, op(EltwiseParameter_EltwiseOp_PROD)},
      {"Eltwise", 1, op(EltwiseParameter_EltwiseOp_SUM)},
      {"Eltwise", 2, op(EltwiseParameter_EltwiseOp_MAX)},
      {"Eltwise", 3, op(EltwiseParameter_EltwiseOp_SUM)},
      {"Eltwise", -1, op(EltwiseParameter_EltwiseOp_SUM)},
      {"Eltwise", INT_MIN, op(EltwiseParameter_EltwiseOp_SUM)},
      {"Resize", 1, use_scale(true)},
      {"Resize", 0, use_scale(false)},
      {"Resize", 2, use_scale(false)},
      {"Resize", -1, use_scale(false)},
      {"InnerProduct", 0, bias(false)},
      {"InnerProduct", 1, bias(true)},
      {"InnerProduct", 7, bias(true)},
      {"InnerProduct", -1, bias(true)},
      {"InnerProduct", INT_MIN, bias(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.word));
    ByteWriter w = NetHead(1);
    LayerHead(w, "L", c.type);
    // Each branch writes complete settings for its type with the word under test in its own place:
    // first for Eltwise, third for Resize, second for InnerProduct. A missing word would make the
    // read fail for lack of data.
    if (std::string(c.type) == "Eltwise") {
      w.Int(c.word).Int(0);
    } else if (std::string(c.type) == "Resize") {
      w.Int(1).Int(2).Int(c.word).Real(0.f).Real(0.f);
    } else {
      w.Int(3).Int(c.word).Int(1).Int(0);
      FillerBytes(w, "", 0);
      FillerBytes(w, "", 0);
    }
    NetParameter read;
    ASSERT_TRUE(ReadMemory(w.bytes(), read, false));
    EXPECT_TRUE(c.holds(read.layer(0)));
  }
}

TEST(NetRecordReader, FlagsAreTrueForAnyNonZeroWord) {
  ByteWriter w;
  // The same head as NetHead, cut after seven words so that the two option words can be non-zero.
  for (int i = 0; i < 7; ++i) w.Int(0);
  w.Int(-5).Int(2);  // option 1, option 2
  w.Int(1);
  w.String("L").String("ReLU").Int(0);
  w.Int(0).Int(0).Int(0);
  // A count of 4, then the words 0, 1, -1 and INT_MAX, which must read as false, true, true, true.
  w.Int(4).Int(0).Int(1).Int(-1).Int(INT_MAX);  // propagate down
  w.Int(0).Int(0).Int(0);
  w.Real(0.f);
  NetParameter read;
  ASSERT_TRUE(ReadMemory(w.bytes(), read, false));
  EXPECT_TRUE(read.net_option_1_);
  EXPECT_TRUE(read.net_option_2_);
  EXPECT_EQ(read.layer(0).propagate_down_, (std::vector<bool>{false, true, true, true}));
}

// ---------------------------------------------------------------------------
// Convolution and Pooling fix-ups.

TEST(NetRecordReader, ConvolutionListValueSpreadsToUnsetAxes) {
  struct Case {
    std::vector<int> list;
    int h, w;
    int want_h, want_w;
  };
  // The first list entry fills h and w when both are 0. So {2} with 0, 0 gives 2, 2, but {2} with
  // 1, 0 stays 1, 0: one set axis is enough to stop the fill. {3, 5} gives 3, 3, not 3, 5, and an
  // empty list leaves 0, 0.
  const Case cases[] = {
      {{2}, 0, 0, 2, 2}, {{2}, 1, 0, 1, 0}, {{2}, 0, 1, 0, 1}, {{2}, 4, 5, 4, 5},
      {{}, 0, 0, 0, 0},  {{3, 5}, 0, 0, 3, 3}, {{0}, 0, 0, 0, 0}, {{-1}, 0, 0, -1, -1},
  };
  for (const char* type : {"Convolution", "Deconvolution"}) {
    // Sets one group at a time, pad, kernel or stride, and leaves the other two at 0, so a value
    // that spreads into the wrong group is caught.
    for (int group = 0; group < 3; ++group) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(type) + " group " + std::to_string(group) + " h " +
                     std::to_string(c.h) + " w " + std::to_string(c.w));
        LayerParameter l = MakeLayer("c", type, {}, {});
        ConvolutionParameter& p = l.convolution_param_;
        // These three arrays must list the groups in the same order, as must rh and rw below,
        // because one index selects from them all.
        std::vector<int>* lists[] = {&p.pad_, &p.kernel_size_, &p.stride_};
        int* hs[] = {&p.pad_h_, &p.kernel_h_, &p.stride_h_};
        int* ws[] = {&p.pad_w_, &p.kernel_w_, &p.stride_w_};
        *lists[group] = c.list;
        *hs[group] = c.h;
        *ws[group] = c.w;
        const std::string bytes = vyzel::test::WriteNetRecord(MakeNet("", {l}));
        NetParameter read;
        ASSERT_TRUE(ReadMemory(bytes, read, false));
        // A non-const reference, since the arrays below hold plain int pointers into the record
        // that was read.
        ConvolutionParameter& r = read.layer_[0].convolution_param_;
        int* rh[] = {&r.pad_h_, &r.kernel_h_, &r.stride_h_};
        int* rw[] = {&r.pad_w_, &r.kernel_w_, &r.stride_w_};
        for (int g = 0; g < 3; ++g) {
          EXPECT_EQ(*rh[g], g == group ? c.want_h : 0);
          EXPECT_EQ(*rw[g], g == group ? c.want_w : 0);
        }
      }
    }
  }
}

TEST(NetRecordReader, PoolingSingleValueSpreadsToUnsetAxes) {
  struct Case {
    int single, h, w;
    int want_h, want_w;
  };
  // The same rule as for convolution, with one stored value in place of a list. {3, 0, 2} keeps 0,
  // 2 because w is set, {0, 1, 0} keeps its own axes, and -1 with both axes unset gives -1, -1.
  const Case cases[] = {
      {3, 0, 0, 3, 3}, {3, 1, 0, 1, 0}, {3, 0, 2, 0, 2}, {3, 4, 5, 4, 5},
      {0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {-1, 0, 0, -1, -1},
  };
  for (int group = 0; group < 3; ++group) {
    for (const Case& c : cases) {
      SCOPED_TRACE("group " + std::to_string(group) + " single " + std::to_string(c.single));
      ByteWriter w = NetHead(1);
      LayerHead(w, "p", "Pooling");
      w.Int(0);  // pool
      // The file holds the groups as pad, kernel, stride. The arrays that check the result use the
      // same order.
      for (int g = 0; g < 3; ++g) {
        if (g == group) {
          w.Int(c.single).Int(c.h).Int(c.w);
        } else {
          w.Int(0).Int(0).Int(0);
        }
      }
      w.Int(0);  // whole plane
      NetParameter read;
      ASSERT_TRUE(ReadMemory(w.bytes(), read, false));
      const PoolingParameter& p = read.layer(0).pooling_param_;
      const int rh[] = {p.pad_h_, p.kernel_h_, p.stride_h_};
      const int rw[] = {p.pad_w_, p.kernel_w_, p.stride_w_};
      const int singles[] = {p.pad_, p.kernel_size_, p.stride_};
      for (int g = 0; g < 3; ++g) {
        // Spreading copies the single value; the field it came from keeps what was stored.
        EXPECT_EQ(singles[g], g == group ? c.single : 0);
        EXPECT_EQ(rh[g], g == group ? c.want_h : 0);
        EXPECT_EQ(rw[g], g == group ? c.want_w : 0);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Blob data.

// A net with one "Sigmoid" layer that holds one blob of the given data bytes.
std::string BlobNet(const std::function<void(ByteWriter&)>& data_and_double) {
  // The callback must write both the float and the double block, each with its count, even when
  // that count is 0. "Sigmoid" has no settings, so the record ends with the blob. The shape says
  // 24 values while the callers store fewer, so the number read follows the count in the data
  // block, not the shape.
  ByteWriter w = NetHead(1);
  w.String("b").String("Sigmoid").Int(0);
  // The six lists ahead of the blobs, bottoms to exclude rules, are empty.
  for (int i = 0; i < 6; ++i) w.Int(0);
  w.Int(1);                                   // one blob
  w.Int(1).Int(2).Int(3).Int(4).Int(1).Int(24);  // legacy sizes, shape [24]
  data_and_double(w);
  return w.bytes();
}

TEST(NetRecordReader, QuantisedFloatDataIsQOverSInFloat) {
  const std::string bytes = BlobNet([](ByteWriter& w) {
    // The count comes first, then the scale, then the 16-bit values. With scale 50, 100 reads as 2
    // and 1 as 0.02; the two extremes show that the values are signed.
    w.Int(4).Real(50.f).Int16(100).Int16(-32768).Int16(32767).Int16(1);
    w.Int(0);
  });
  NetParameter read;
  ASSERT_TRUE(ReadMemory(bytes, read, /*quantized=*/true));
  const BlobProto& b = read.layer(0).blobs(0);
  EXPECT_EQ(b.data_, (std::vector<float>{2.f, -32768.f / 50.f, 32767.f / 50.f, 0.02f}));
  EXPECT_TRUE(b.double_data_.empty());
  EXPECT_EQ(b.num_, 1);
  EXPECT_EQ(b.width_, 4);
  EXPECT_EQ(b.shape_.dim_, (std::vector<int>{24}));
}

TEST(NetRecordReader, PlainFloatDataIsReadAsReals) {
  const std::string bytes = BlobNet([](ByteWriter& w) {
    // Without quantisation there is no scale word between the count and the reals.
    w.Int(2).Real(0.1f).Real(-3.5f);
    w.Int(0);
  });
  NetParameter read;
  ASSERT_TRUE(ReadMemory(bytes, read, false));
  EXPECT_EQ(read.layer(0).blobs(0).data_, (std::vector<float>{0.1f, -3.5f}));
}

TEST(NetRecordReader, EmptyDataHasNoScaleEvenWhenQuantised) {
  // Data count 0 is directly followed by the double count.
  const std::string bytes = BlobNet([](ByteWriter& w) { w.Int(0).Int(1).Real(2.f).Int16(3); });
  NetParameter read;
  size_t consumed = 0;
  ASSERT_TRUE(ReadMemory(bytes, read, true, &consumed));
  // Had the reader taken a scale after the zero count, it would be 4 bytes off and the double
  // block would be misread. As written, that block has count 1, scale 2 and value 3, which gives
  // 1.5.
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_TRUE(read.layer(0).blobs(0).data_.empty());
  EXPECT_EQ(read.layer(0).blobs(0).double_data_, (std::vector<double>{1.5}));
}

TEST(NetRecordReader, DoubleDataIsAlwaysQuantisedAndWidenedFromFloat) {
  // The double block has its own scale, 3, and looks the same in both rows below, whatever the
  // flag says about the float block.
  auto doubles = [](ByteWriter& w) { w.Int(3).Real(3.f).Int16(1).Int16(-2).Int16(300); };
  struct Case {
    bool quantized;
    std::string bytes;
    float data;
  };
  const Case cases[] = {
      {false, BlobNet([&](ByteWriter& w) { doubles(w.Int(1).Real(7.f)); }), 7.f},
      {true, BlobNet([&](ByteWriter& w) { doubles(w.Int(1).Real(2.f).Int16(7)); }), 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantized);
    NetParameter read;
    size_t consumed = 0;
    ASSERT_TRUE(ReadMemory(c.bytes, read, c.quantized, &consumed));
    EXPECT_EQ(consumed, c.bytes.size());
    // The plain row stores 7 itself; the quantised row stores 7 with scale 2, which gives 3.5.
    EXPECT_EQ(read.layer(0).blobs(0).data_, std::vector<float>{c.data});
    const std::vector<double>& d = read.layer(0).blobs(0).double_data_;
    ASSERT_EQ(d.size(), 3u);
    // The quotient is taken in float, then widened: 1/3 is not the double 1/3.
    EXPECT_EQ(d[0], static_cast<double>(1.f / 3.f));
    EXPECT_NE(d[0], 1.0 / 3.0);
    EXPECT_EQ(d[1], static_cast<double>(-2.f / 3.f));
    EXPECT_EQ(d[2], 100.0);
  }
}

TEST(NetRecordReader, LargeListsCrossChunkBoundaries) {
  // 70001 values take 280004 bytes as reals and 140002 as 16-bit integers, so in either form the
  // list is longer than 64 KiB.
  std::vector<float> values(70001);
  // The pattern runs from -500 to 499 and repeats after 1000 values, so a block that is dropped,
  // repeated or shifted by another distance changes the comparison.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 1000) - 500.f;
  LayerParameter layer = MakeLayer(std::string(70000, 'n') + std::string(1, '\0') + "tail", "ReLU", {}, {});
  layer.blobs_ = {MakeBlobProto({70001}, values)};
  const NetParameter net = MakeNet("big", {layer});
  for (bool quantized : {false, true}) {
    SCOPED_TRACE(quantized);
    vyzel::test::BlobEncoding enc;
    enc.quantized = quantized;
    // At scale 64 the largest stored value is 500 * 64 = 32000, which still fits 16 bits.
    enc.scale = quantized ? 64.f : 0.f;  // integers of at most 500: q / s is exact
    const std::string bytes = vyzel::test::WriteNetRecord(net, enc);
    NetParameter from_memory, from_stream;
    ASSERT_TRUE(ReadMemory(bytes, from_memory, quantized));
    ASSERT_TRUE(ReadStream(bytes, from_stream, quantized));
    // The name takes 70005 stored bytes but is cut to 70000 at the zero byte. The blob after it
    // must still be found, so the reader has to step over the full stored length.
    EXPECT_EQ(from_memory.layer(0).name_, std::string(70000, 'n'));
    EXPECT_EQ(from_memory.layer(0).blobs(0).data_, values);
    EXPECT_EQ(FirstDifference(from_memory, from_stream), "");
  }
}

// ---------------------------------------------------------------------------
// Strings.

TEST(NetRecordReader, StringsAreCutAtTheFirstZeroByteAndFullyConsumed) {
  struct Case {
    std::string stored;
    std::string value;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {std::string("ab\0cd", 5), "ab"},
      {std::string("\0x", 2), ""},
      {std::string("abc\0", 4), "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ByteWriter w;
    // The extra word must stay unread, which is why 4 bytes remain afterwards.
    w.String(c.stored).Int(0x5a5a5a5a);
    const std::string bytes = w.bytes();

    const void* cursor = bytes.data();
    size_t remaining = bytes.size();
    // Starts non-empty, so a stored string of length 0 must actually overwrite it.
    std::string value = "old";
    ASSERT_TRUE(readStringM(cursor, remaining, value));
    EXPECT_EQ(value, c.value);
    // The cursor moves by the 4 length bytes plus the stored length, not the length after the cut.
    // "ab", a zero byte and "cd" give a value of 2 characters but a step of 4 + 5 = 9 bytes.
    EXPECT_EQ(static_cast<const char*>(cursor), bytes.data() + 4 + c.stored.size());
    EXPECT_EQ(remaining, 4u);

    std::istringstream stream(bytes);
    value = "old";
    ASSERT_TRUE(readString(&stream, value));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(stream.tellg(), static_cast<std::streamoff>(4 + c.stored.size()));
  }

  // In a record, the field after a cut name is still found.
  ByteWriter w = NetHead(1);
  // The explicit length 9 (4 + 1 + 4) keeps the zero byte and what follows it; a plain literal
  // would stop at "conv".
  LayerHead(w, std::string("conv\0junk", 9), "Softmax");
  w.Int(3);
  NetParameter read;
  ASSERT_TRUE(ReadMemory(w.bytes(), read, false));
  EXPECT_EQ(read.layer(0).name_, "conv");
  EXPECT_EQ(read.layer(0).softmax_param_.axis_, 3);
}

TEST(NetRecordReader, BadStringsFailAndLeaveTheCursor) {
  vyzel::test::LogCapture capture(false);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The first row has 3 bytes, too few for the length word itself. The others have 4 bytes after
  // the length, so 5 is the smallest length that no longer fits, and INT_MAX would overflow a
  // check that adds to it in 32-bit signed arithmetic.
  const Case cases[] = {
      {"no length", std::string("\x01\x00\x00", 3)},
      {"negative length", ByteWriter().Int(-1).Raw("abcd", 4).bytes()},
      {"length past the end", ByteWriter().Int(5).Raw("abcd", 4).bytes()},
      {"largest length", ByteWriter().Int(INT_MAX).Raw("abcd", 4).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    const void* cursor = exact.get();
    size_t remaining = c.bytes.size();
    std::string value = "old";
    EXPECT_FALSE(readStringM(cursor, remaining, value));
    // On failure the cursor and the remaining size keep their values, but the string is cleared.
    EXPECT_EQ(cursor, exact.get());
    EXPECT_EQ(remaining, c.bytes.size());
    EXPECT_EQ(value, "");

    std::istringstream stream(c.bytes);
    value = "old";
    EXPECT_FALSE(readString(&stream, value));
    EXPECT_EQ(value, "");
  }
  std::string value = "old";
  // A null stream pointer fails, and so does a null cursor even though 8 bytes are claimed to
  // remain.
  EXPECT_FALSE(readString(nullptr, value));
  const void* cursor = nullptr;
  size_t remaining = 8;
  EXPECT_FALSE(readStringM(cursor, remaining, value));
}

// ---------------------------------------------------------------------------
// Records as a whole.

TEST(NetRecordReader, SuccessReplacesEverythingTheRecordHeld) {
  // Holds a second layer, params, a blob and settings for other layer types, none of which the
  // small net has, so anything kept from before shows as a difference.
  NetParameter big = vyzel::test::MakeNet("big", {MakeLayer("a", "Softmax", {}, {}), MakeLayer("b", "Eltwise", {}, {})});
  big.layer_[0].softmax_param_.axis_ = 5;
  big.layer_[0].param_.resize(2);
  big.layer_[0].blobs_ = {MakeBlobProto({1}, {1.f})};
  big.layer_[0].blobs_[0].diff_ = {3.f};
  big.layer_[1].eltwise_param_.coeff_ = {1.f, 2.f};
  NetParameter small = vyzel::test::MakeNet("small", {MakeLayer("c", "ReLU", {}, {})});

  NetParameter record = big;
  const std::string bytes = vyzel::test::WriteNetRecord(small);
  ASSERT_TRUE(ReadMemory(bytes, record, false));
  EXPECT_EQ(FirstDifference(record, small), "");
  // Filled again because the memory read has just replaced it; the stream form has to start from
  // the same leftovers.
  record = big;
  ASSERT_TRUE(ReadStream(bytes, record, false));
  EXPECT_EQ(FirstDifference(record, small), "");
}

TEST(NetRecordReader, ConsumedLeadsToTheNextRecordInMemory) {
  NetParameter first = vyzel::test::MakeNet("first", {MakeLayer("a", "ReLU", {}, {})});
  first.layer_[0].relu_param_.leak_slope_ = 0.5f;
  first.layer_[0].blobs_ = {MakeBlobProto({3}, {1.f, 2.f, 3.f})};
  NetParameter second = vyzel::test::StructureOf(first);
  second.name_ = "second";
  // The record named "second" is stored first and the one named "first" is appended after it, so a
  // gets the former and b the latter.
  std::string bytes = vyzel::test::WriteNetRecord(second);
  const size_t first_size = bytes.size();
  vyzel::test::AppendNetRecord(first, {}, bytes);

  NetParameter a, b;
  size_t consumed = 0;
  ASSERT_TRUE(ReadMemory(bytes, a, false, &consumed));
  EXPECT_EQ(consumed, first_size);
  EXPECT_EQ(FirstDifference(a, second), "");
  ASSERT_TRUE(LoadNetParameterFromMemory(bytes.data() + consumed, bytes.size() - consumed, b,
                                         false, &consumed));
  // Consumed counts from the start passed to that call, not from the start of the whole buffer, so
  // a caller walking through several records must add the counts up.
  EXPECT_EQ(consumed, bytes.size() - first_size);
  EXPECT_EQ(FirstDifference(b, first), "");
  // The memory form reads the same record again from the same start.
  ASSERT_TRUE(LoadNetParameterFromMemory(bytes.data(), bytes.size(), b, false));
  EXPECT_EQ(FirstDifference(b, second), "");
}

// A valid record with every kind of list, string and blob form.
NetParameter RichNet() {
  NetParameter net = vyzel::test::MakeNet("rich", {});
  net.input_ = {"data"};
  net.input_shape_ = {MakeShape({1, 2})};
  net.input_sizes_ = {1, 2};
  net.state_.stage_ = {"s"};
  net.layer_.push_back(vyzel::test::MakeInput("in", {"data"}, {1, 2}));
  LayerParameter conv = MakeLayer("conv", "Convolution", {"data"}, {"c"});
  conv.loss_weight_ = {1.f};
  conv.propagate_down_ = {true};
  conv.include_.resize(1);
  conv.include_[0].stage_ = {"a"};
  conv.include_[0].not_stage_ = {"b"};
  // The single kernel value spreads to the unset axes on reading, so a record read back is not
  // field-for-field equal to this one. The tests that use this net therefore check chosen fields,
  // success or emptiness.
  conv.convolution_param_.kernel_size_ = {1};
  conv.convolution_param_.pad_ = {0};
  conv.convolution_param_.stride_ = {1};
  conv.convolution_param_.dilation_ = {1};
  conv.convolution_param_.weight_filler_.type_ = "constant";
  conv.blobs_ = {MakeBlobProto({1, 2, 1, 1}, {0.5f, -1.f}), MakeBlobProto({1}, {0.f})};
  conv.blobs_[1].double_data_ = {0.25};
  net.layer_.push_back(conv);
  LayerParameter elt = MakeLayer("elt", "Eltwise", {"c"}, {"e"});
  elt.eltwise_param_.coeff_ = {1.f};
  net.layer_.push_back(elt);
  LayerParameter slice = MakeLayer("slice", "Slice", {"e"}, {"s"});
  slice.slice_param_.slice_point_ = {1};
  net.layer_.push_back(slice);
  LayerParameter rs = MakeLayer("rs", "Reshape", {"s"}, {"r"});
  rs.reshape_param_.shape_ = MakeShape({-1});
  // A rule with default fields: it still takes up its words in the file, with both of its stage
  // lists empty.
  rs.exclude_.resize(1);
  net.layer_.push_back(rs);
  return net;
}

TEST(NetRecordReader, EveryTruncationFailsAndLeavesTheRecordEmpty) {
  vyzel::test::LogCapture capture(false);
  for (bool quantized : {false, true}) {
    vyzel::test::BlobEncoding enc;
    enc.quantized = quantized;
    const std::string bytes = vyzel::test::WriteNetRecord(RichNet(), enc);
    NetParameter record;
    ASSERT_TRUE(ReadMemory(bytes, record, quantized));
    // Tries each cut from 0 bytes to one byte short of the whole; the full length was read
    // successfully above.
    for (size_t n = 0; n < bytes.size(); ++n) {
      SCOPED_TRACE("quantised " + std::to_string(quantized) + ", " + std::to_string(n) + " of " +
                   std::to_string(bytes.size()) + " bytes");
      const std::string prefix = bytes.substr(0, n);
      record = Filled();
      // A starting value other than 0 shows that a failed read sets the count itself.
      size_t consumed = 99;
      EXPECT_FALSE(ReadMemory(prefix, record, quantized, &consumed));
      EXPECT_TRUE(IsEmpty(record));
      EXPECT_EQ(consumed, 0u);
      // The failed memory read has emptied the record, so it is filled again before the stream
      // form is tried.
      record = Filled();
      EXPECT_FALSE(ReadStream(prefix, record, quantized));
      EXPECT_TRUE(IsEmpty(record));
    }
  }
}

// Builds RichNet-like bytes by hand and notes where each count and string
// length sits, so that each can be replaced by a bad value.
class MarkedRecord {
 public:
  // The calls follow the file order exactly, and the test that uses the class first reads the
  // unmodified bytes to prove it. The layer count 5 must match the layers written below: conv,
  // elt, slice, rs and in.
  explicit MarkedRecord(bool quantized) {
    Str("net name", "n");
    Count("inputs", 1).Str("input name", "data");
    Count("input shapes", 1).Count("input shape dims", 2).Int(1).Int(3);
    Count("input dims", 1).Int(8);
    Int(0).Int(0);  // level, phase
    Count("stages", 1).Str("stage", "s");
    Int(0).Int(0);  // options
    Count("layers", 5);

    Str("layer name", "conv").Str("layer type", "Convolution").Int(0);
    Count("bottoms", 1).Str("bottom", "data");
    Count("tops", 1).Str("top", "c");
    Count("loss weights", 1).Real(1.f);
    Count("propagate down", 1).Int(1);
    Count("include rules", 1).Int(1).Int(0).Int(0);
    Count("rule stages", 1).Str("rule stage", "a");
    Count("rule not-stages", 1).Str("rule not-stage", "b");
    // An empty list is marked as well, since a bad count can replace a 0 just as it replaces a 1.
    Count("exclude rules", 0);
    Count("blobs", 1).Int(1).Int(1).Int(1).Int(2);
    Count("blob shape", 1).Int(2);
    // The flag changes the float block alone: quantised data has a scale and 16-bit values. The
    // double block after it has that form in both cases.
    if (quantized) {
      Count("float data", 2).Real(4.f).Int16(2).Int16(-4);
    } else {
      Count("float data", 2).Real(0.5f).Real(-1.f);
    }
    Count("double data", 1).Real(2.f).Int16(1);
    Int(1).Int(1).Int(0);  // num_output, bias_term, force_general_im2col
    Count("pad list", 1).Int(0).Int(0).Int(0);
    Count("kernel list", 1).Int(1).Int(0).Int(0);
    Count("stride list", 1).Int(1).Int(0).Int(0);
    Count("dilation list", 1).Int(1);
    Int(1).Int(1);  // group, axis
    Str("weight filler type", "constant");
    // The rest of a filler after its type: five reals and two integers, written as zero words
    // because a real 0 has the same bytes.
    for (int i = 0; i < 7; ++i) Int(0);
    Str("bias filler type", "");
    for (int i = 0; i < 7; ++i) Int(0);

    Plain("elt", "Eltwise").Int(1).Count("eltwise coeffs", 1).Real(1.f);
    Plain("slice", "Slice").Count("slice points", 1).Int(1).Int(1).Int(0);
    Plain("rs", "Reshape").Int(0).Int(-1).Count("reshape dims", 1).Int(-1);
    Plain("in", "Input").Count("input layer shapes", 1).Count("input layer dims", 1).Int(2);
  }

  // The offset is where the 4-byte count or length word starts, so the word can be overwritten in
  // place.
  struct Mark {
    std::string what;
    size_t offset;
  };
  const std::vector<Mark>& marks() const { return marks_; }
  const std::string& bytes() const { return w_.bytes(); }

 private:
  MarkedRecord& Int(int32_t v) {
    w_.Int(v);
    return *this;
  }
  MarkedRecord& Real(float v) {
    w_.Real(v);
    return *this;
  }
  MarkedRecord& Int16(int16_t v) {
    w_.Int16(v);
    return *this;
  }
  MarkedRecord& Count(const char* what, int32_t n) {
    // The size is taken before the word is written, which makes it the offset of that word. Str
    // does the same, and String writes the length ahead of the characters.
    marks_.push_back({what, w_.size()});
    return Int(n);
  }
  MarkedRecord& Str(const char* what, const std::string& s) {
    marks_.push_back({std::string(what) + " length", w_.size()});
    w_.String(s);
    return *this;
  }
  // A layer with empty common lists.
  MarkedRecord& Plain(const char* name, const char* type) {
    Str("layer name", name).Str("layer type", type).Int(0);
    // These zero counts go through Int, so they are not marked; conv already has a mark for each
    // of these lists. The caller chains the type's settings after this.
    for (int i = 0; i < 7; ++i) Int(0);
    return *this;
  }

  ByteWriter w_;
  std::vector<Mark> marks_;
};

TEST(NetRecordReader, BadCountsAndLengthsFailWithoutSizingAnything) {
  vyzel::test::LogCapture capture(false);
  for (bool quantized : {false, true}) {
    const MarkedRecord marked(quantized);
    NetParameter record;
    ASSERT_TRUE(ReadMemory(marked.bytes(), record, quantized));
    ASSERT_EQ(record.layer_size(), 5);
    for (const MarkedRecord::Mark& mark : marked.marks()) {
      // The number of bytes that follow the marked word. A string of that length would just fit,
      // so left + 1 is the first length that cannot, and as an element count it is too large even
      // at one byte per element.
      const int32_t left = static_cast<int32_t>(marked.bytes().size() - mark.offset - 4);
      for (int32_t bad : {-1, INT_MIN, INT_MAX, left + 1}) {
        SCOPED_TRACE(mark.what + " = " + std::to_string(bad) + (quantized ? ", quantised" : ""));
        std::string bytes = marked.bytes();
        ByteWriter word;
        word.Int(bad);
        // Replaces 4 bytes with 4 bytes, so the other offsets and the total size stay as they
        // were.
        bytes.replace(mark.offset, 4, word.bytes());

        // Created inside the loop, so the largest allocation is measured for this one bad word,
        // over both reads. The limit of 1 MiB leaves room for the small records while catching a
        // list sized from an unchecked count.
        vyzel::test::AllocationProbe probe;
        record = Filled();
        EXPECT_FALSE(ReadMemory(bytes, record, quantized));
        EXPECT_TRUE(IsEmpty(record));
        record = Filled();
        EXPECT_FALSE(ReadStream(bytes, record, quantized));
        EXPECT_TRUE(IsEmpty(record));
        // Nothing near the size a count of 2^31 - 1 would ask for.
        EXPECT_LT(probe.largest(), size_t{1} << 20);
      }
    }
  }
}

TEST(NetRecordReader, FailureWritesOneErrorLine) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;
  };
  // The byte in each message is where the failing word starts, while the bytes left are counted
  // after that word. In the third row three zero words fill bytes 0 to 11, so the count 3 sits at
  // byte 12 and the single word after it leaves 4 bytes. In the last row the length is at byte 0
  // with 3 bytes behind it.
  const Case cases[] = {
      {"short", ByteWriter().Int(0).Raw("ab", 2).bytes(),
       "[ERROR]\tNet record: data ends early at byte 4"},
      {"negative", ByteWriter().Int(0).Int(-3).bytes(),
       "[ERROR]\tNet record: negative count -3 at byte 4"},
      {"oversize", ByteWriter().Int(0).Int(0).Int(0).Int(3).Int(1).bytes(),
       "[ERROR]\tNet record: count 3 exceeds the 4 bytes left at byte 12"},
      {"string", ByteWriter().Int(9).Raw("abc", 3).bytes(),
       "[ERROR]\tNet record: string length 9 exceeds the 3 bytes left at byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vyzel::test::LogCapture capture;
    NetParameter record;
    EXPECT_FALSE(ReadMemory(c.bytes, record, false));
    // Comparing the whole list shows that a failure logs exactly one line and that nothing is
    // added further up the call chain.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
  }
  vyzel::test::LogCapture capture;
  NetParameter record;
  const std::string good = vyzel::test::WriteNetRecord(RichNet());
  EXPECT_TRUE(ReadMemory(good, record, false));
  EXPECT_TRUE(ReadStream(good, record, false));
  // Successful reads in both forms log nothing.
  EXPECT_EQ(capture.text(), "");
}

TEST(NetRecordReader, MissingSourcesFail) {
  vyzel::test::LogCapture capture(false);
  NetParameter record = Filled();
  // A null source fails whether the size passed is 64 or 0, and the record is emptied as for any
  // other failure.
  EXPECT_FALSE(LoadNetParameterFromMemory(nullptr, 64, record, false));
  EXPECT_TRUE(IsEmpty(record));
  record = Filled();
  EXPECT_FALSE(LoadNetParameterFromMemory(nullptr, 0, record, false));
  EXPECT_TRUE(IsEmpty(record));
  record = Filled();
  // The cast selects the form that takes an untyped pointer.
  EXPECT_FALSE(LoadNetParameterFromFile(static_cast<void*>(nullptr), record, false));
  EXPECT_TRUE(IsEmpty(record));
}

TEST(NetRecordReader, UntypedStreamFormReadsConsecutiveRecords) {
  const NetParameter net = RichNet();
  // WriteModel puts two records in one stream: the structure without blobs, then the weights.
  std::istringstream stream(vyzel::test::WriteModel(net));
  NetParameter structure, weights;
  ASSERT_TRUE(LoadNetParameterFromFile(static_cast<void*>(&stream), structure, false));
  // No offset is passed. The first read must leave the stream exactly at the end of its record,
  // because this one starts from there.
  ASSERT_TRUE(LoadNetParameterFromFile(static_cast<void*>(&stream), weights, false));
  EXPECT_TRUE(structure.layer(1).blobs_.empty());
  ASSERT_EQ(weights.layer(1).blobs_size(), 2);
  EXPECT_EQ(weights.layer(1).blobs(0).data_, (std::vector<float>{0.5f, -1.f}));
  NetParameter third = Filled();
  vyzel::test::LogCapture capture(false);
  // Both records have been read, so the stream is at its end and a third read must fail and empty
  // its record.
  EXPECT_FALSE(LoadNetParameterFromFile(static_cast<void*>(&stream), third, false));
  EXPECT_TRUE(IsEmpty(third));
}

TEST(NetRecordReader, StreamThatThrowsIsAnOrdinaryFailure) {
  vyzel::test::LogCapture capture(false);
  const std::string bytes = vyzel::test::WriteNetRecord(RichNet());
  std::istringstream stream(bytes.substr(0, bytes.size() / 2));
  // With this mask the stream throws as soon as a read runs past the half record. The reader has
  // to turn that exception into a false result and still clear the record.
  stream.exceptions(std::ios::failbit | std::ios::badbit | std::ios::eofbit);
  NetParameter record = Filled();
  // Starts as true, so the false checked below can only have come from the call.
  bool ok = true;
  EXPECT_NO_THROW(ok = LoadNetParameterFromFile(stream, record, false));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(IsEmpty(record));
}

}  // namespace
}  // namespace caffe
