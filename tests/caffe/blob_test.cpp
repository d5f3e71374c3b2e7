/*
 * Pins down the blob's behaviour: shape rules, storage reuse, element access, loading and saving
 * of records, copying, sharing and arithmetic. Failed checks do not end the process; they write a
 * line and the call returns a fallback or goes on, so most tests hold a LogCapture while calling
 * and then compare the lines with the blob's state. FillCounting and DataOf supply and read back
 * recognisable values. The tests keep the element count apart from the capacity of the memory
 * behind it, and memory that exists apart from memory that has been accessed.
 */
#include "caffe/blob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::LogCapture;

// Error and Fatal build a complete expected log line: the level in brackets, a tab, then the
// message.
std::string Error(const std::string& message) { return "[ERROR]\t" + message; }
std::string Fatal(const std::string& message) { return "[FATAL]\t" + message; }
const char kNoGpu[] = "Cannot use GPU in CPU-only Caffe: check mode.";

// data[i] = i + 1, diff[i] = -(i + 1).
template <typename Dtype>
void FillCounting(Blob<Dtype>* blob) {
  // The values identify themselves: v in data sits at flat index v - 1, and the sign tells diff
  // from data. Both memories count as accessed afterwards.
  Dtype* data = blob->mutable_cpu_data();
  Dtype* diff = blob->mutable_cpu_diff();
  for (int i = 0; i < blob->count(); ++i) {
    data[i] = static_cast<Dtype>(i + 1);
    diff[i] = static_cast<Dtype>(-(i + 1));
  }
}

template <typename Dtype>
std::vector<Dtype> DataOf(const Blob<Dtype>& blob) {
  // Reads count() elements, not the capacity, so after a shrinking reshape it shows just the
  // leading part. The pointer must not be null unless the count is 0.
  const Dtype* p = blob.cpu_data();
  return std::vector<Dtype>(p, p + blob.count());
}

// Uses the four separate dimension fields. They take precedence over the shape list as soon as one
// of them is positive.
BlobProto LegacyRecord(int num, int channels, int height, int width) {
  BlobProto proto;
  proto.num_ = num;
  proto.channels_ = channels;
  proto.height_ = height;
  proto.width_ = width;
  return proto;
}

// Leaves the four legacy dimensions untouched, so the shape list decides.
BlobProto ShapedRecord(std::vector<int> dims, std::vector<float> data) {
  BlobProto proto;
  proto.shape_.dim_ = std::move(dims);
  proto.data_ = std::move(data);
  return proto;
}

// One or more calls together with the complete list of lines they write. The lists are compared
// whole, so an extra line or another order fails too.
struct CheckLineCase {
  const char* what;
  std::function<void()> run;
  std::vector<std::string> lines;
};

// Every check of the blob, each with the exact line it writes.
TEST(BlobChecks, EachFailedCheckWritesItsLine) {
  const std::string shape_1388 = "1 3 8 8 (192)";
  // The overflow check divides instead of multiplying, so it cannot overflow itself: 65536 is
  // compared with 2147483647 / 65536 = 32767. Where a call has several bad arguments, each gets
  // its line, as with the four indices of offset(3, 4, 5, 6). An index equal to its extent would
  // pass there.
  const std::vector<CheckLineCase> cases = {
      {"more than 32 axes",
       [] { Blob<float>(std::vector<int>(33, 1)); },
       {Error("(shape.size()) <= (kMaxBlobAxes)")}},
      {"negative dimension",
       [] { Blob<float>(2, -1, 3, 1); },
       {Error("(shape[i]) >= (0)")}},
      {"count beyond INT_MAX",
       [] { Blob<float>(std::vector<int>{65536, 65536}); },
       {Error("(shape[i]) <= (2147483647 / count_)blob size exceeds INT_MAX")}},
      {"axis above the last",
       [] { Blob<float>(1, 3, 8, 8).CanonicalAxisIndex(4); },
       {Error("(axis_index) < (num_axes())axis 4 out of range for 4-D Blob with shape " +
              shape_1388)}},
      {"axis below the first",
       [] { Blob<float>(1, 3, 8, 8).CanonicalAxisIndex(-5); },
       {Error("(axis_index) >= (-num_axes())axis -5 out of range for 4-D Blob with shape " +
              shape_1388)}},
      {"count range reversed",
       [] { Blob<float>(2, 3, 4, 5).count(3, 1); },
       {Error("(start_axis) <= (end_axis)")}},
      {"count range below zero",
       [] { Blob<float>(2, 3, 4, 5).count(-2, -1); },
       {Error("(start_axis) >= (0)"), Error("(end_axis) >= (0)")}},
      {"count range past the axes",
       [] { Blob<float>(2, 3, 4, 5).count(5, 6); },
       {Error("(start_axis) <= (num_axes())"), Error("(end_axis) <= (num_axes())")}},
      {"legacy accessor on five axes",
       [] { Blob<float>(std::vector<int>{1, 1, 1, 1, 2}).num(); },
       {Error("(num_axes()) <= (4)Cannot use legacy accessors on Blobs with > 4 axes.")}},
      {"legacy index 4",
       [] { Blob<float>(1, 2, 3, 4).LegacyShape(4); },
       {Error("(index) < (4)")}},
      {"legacy index -5",
       [] { Blob<float>(1, 2, 3, 4).LegacyShape(-5); },
       {Error("(index) >= (-4)")}},
      {"offset, negative num",
       [] { Blob<float>(2, 3, 4, 5).offset(-1, 0, 0, 0); },
       {Error("(n) >= (0)")}},
      {"offset, each index past its extent",
       [] { Blob<float>(2, 3, 4, 5).offset(3, 4, 5, 6); },
       {Error("(n) <= (num())"), Error("(c) <= (channels())"), Error("(h) <= (height())"),
        Error("(w) <= (width())")}},
      {"offset, too many indices",
       [] { Blob<float>(std::vector<int>{2, 3}).offset(std::vector<int>{0, 0, 0}); },
       {Error("(indices.size()) <= (num_axes())")}},
      {"offset, indices outside",
       [] { Blob<float>(std::vector<int>{2, 3}).offset(std::vector<int>{-1, 3}); },
       {Error("(indices[i]) >= (0)"), Error("(indices[i]) < (shape(i))")}},
      {"sharing data of another count",
       [] {
         Blob<float> a(1, 1, 2, 3), b(1, 1, 1, 3);
         a.ShareData(b);
       },
       {Error("(count_) == (other.count())")}},
      {"sharing diff of another count",
       [] {
         Blob<float> a(1, 1, 2, 3), b(1, 1, 1, 3);
         a.ShareDiff(b);
       },
       {Error("(count_) == (other.count())")}},
      {"accessors without memory",
       [] {
         // A default constructed blob has no memory objects at all, so each accessor names the
         // pointer it misses.
         Blob<float> empty;
         empty.cpu_data();
         empty.mutable_cpu_diff();
         empty.data();
         empty.gpu_shape();
       },
       {Error("data_"), Error("diff_"), Error("data_"), Error("shape_data_")}},
      {"null block handed in",
       [] {
         Blob<float> b(1, 1, 1, 2);
         b.set_cpu_data(nullptr);
       },
       {Error("data"), Error("data")}},
      {"stored shape differs, reshape not set",
       [] {
         // Both shapes hold 6 elements, so the shape line is the only one; the count check passes.
         Blob<float> b(std::vector<int>{2, 3});
         b.FromProto(ShapedRecord({3, 2}, {1, 2, 3, 4, 5, 6}), false);
       },
       {Error("ShapeEquals(proto)shape mismatch (reshape not set)")}},
      {"float list of another count",
       [] { Blob<float>().FromProto(ShapedRecord({2, 2}, {1, 2, 3})); },
       {Error("(count_) == (proto.data_.size())")}},
      {"double list of another count",
       [] {
         // The float list fits, but a double list that is not empty is the one used and checked.
         BlobProto proto = ShapedRecord({2, 2}, {1, 2, 3, 4});
         proto.double_data_ = {1, 2};
         Blob<float>().FromProto(proto);
       },
       {Error("(count_) == (proto.double_data_.size())")}},
      {"diff lists of another count",
       [] {
         // The second load still carries the wrong float diff, yet only the double diff is
         // reported, because it takes over once it has values.
         BlobProto proto = ShapedRecord({2}, {1, 2});
         proto.diff_ = {1};
         Blob<float>().FromProto(proto);
         proto.double_diff_ = {1, 2, 3};
         Blob<float>().FromProto(proto);
       },
       {Error("(count_) == (proto.diff_.size())"),
        Error("(count_) == (proto.double_diff_.size())")}},
      {"copy between shapes without reshape",
       [] {
         // Equal counts do not help here: 2 x 3 and 3 x 2 are different shapes, and that is enough
         // for the line.
         Blob<float> a(1, 1, 2, 3), b(1, 1, 3, 2);
         a.CopyFrom(b);
       },
       {Fatal("Trying to copy blobs of different sizes.")}},
      {"device accessors",
       [] {
         Blob<float> b(1, 1, 1, 2);
         b.gpu_data();
         b.mutable_gpu_diff();
       },
       {Fatal(kNoGpu), Fatal(kNoGpu)}},
      {"update before any access",
       [] { Blob<float>(1, 1, 1, 2).Update(); },
       {Fatal("Syncedmem not initialized.")}},
      {"integer blob arithmetic",
       [] {
         // The host access has to come first, since Update on untouched memory writes the other
         // line of the case above.
         Blob<int> b(1, 1, 1, 2);
         b.mutable_cpu_data();
         EXPECT_EQ(b.asum_data(), 0);
         b.scale_diff(2);
         b.Update();
       },
       {Fatal("Not Implemented Yet"), Fatal("Not Implemented Yet"),
        Fatal("Not Implemented Yet")}},
  };
  for (const CheckLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture must exist before the calls, which write their lines as they run.
    LogCapture capture;
    c.run();
    EXPECT_EQ(capture.lines(), c.lines);
  }
}

TEST(BlobShape, ShapeStringAndCounts) {
  Blob<float> b(1, 3, 8, 8);
  EXPECT_EQ(b.count(), 192);
  EXPECT_EQ(b.shape_string(), "1 3 8 8 (192)");
  EXPECT_EQ(b.num_axes(), 4);

  // No axes at all still means one element, the product of no factors. The default constructed
  // blob below also has no axes but a count of 0, so the number of axes does not tell the two
  // apart.
  Blob<float> scalar(std::vector<int>{});
  EXPECT_EQ(scalar.count(), 1);
  EXPECT_EQ(scalar.shape_string(), "(1)");
  ASSERT_TRUE(scalar.data());
  EXPECT_EQ(scalar.data()->size(), sizeof(float));

  Blob<float> empty;
  EXPECT_EQ(empty.count(), 0);
  EXPECT_EQ(empty.num_axes(), 0);
  EXPECT_EQ(empty.shape_string(), "(0)");
}

TEST(BlobShape, AxesAndRanges) {
  Blob<float> b(2, 3, 4, 5);
  // Negative axes count from the end: -1 + 4 = 3.
  EXPECT_EQ(b.CanonicalAxisIndex(-1), 3);
  EXPECT_EQ(b.CanonicalAxisIndex(-4), 0);
  EXPECT_EQ(b.shape(-1), 5);
  EXPECT_EQ(b.shape(1), 3);
  // The end axis is excluded: axes 1 and 2 give 3 * 4 = 12. An empty range gives 1, as in count(2,
  // 2).
  EXPECT_EQ(b.count(1, 3), 12);
  EXPECT_EQ(b.count(2), 20);
  EXPECT_EQ(b.count(2, 2), 1);
  EXPECT_EQ(b.count(0), 120);
  // ((1 * 3 + 2) * 4 + 3) * 5 + 4 = 119, the last of the 120 elements. In the vector form missing
  // trailing indices count as 0, so {1, 2} gives 5 * 20 = 100.
  EXPECT_EQ(b.offset(1, 2, 3, 4), 119);
  EXPECT_EQ(b.offset(std::vector<int>{1, 2}), 100);
  EXPECT_EQ(b.offset(std::vector<int>{1, 2, 3, 4}), 119);

  // An axis outside the blob answers 1 after its line.
  LogCapture capture;
  EXPECT_EQ(b.shape(7), 1);
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(BlobShape, OffsetBoundsAreInclusive) {
  // Layers take offset(0, 1) as the size of one channel plane, also when
  // the blob has a single channel.
  Blob<float> b(1, 1, 4, 6);
  LogCapture capture;
  // Here the channel index equals channels(), and (0 + 1) * 4 * 6 = 24 is one past the last
  // element. That is allowed for an offset but not for an element read.
  EXPECT_EQ(b.offset(0, 1), 24);
  EXPECT_EQ(b.offset(1), 24);
  EXPECT_EQ(capture.text(), "");
}

TEST(BlobShape, LegacyAccessorsPadLeadingAxes) {
  // The side that gets the extra ones depends on the sign of the index. Counted from the front,
  // the missing axes follow as 10 20 1 1; counted from the back, they come first as 1 1 10 20.
  Blob<float> b(std::vector<int>{10, 20});
  EXPECT_EQ(b.num(), 10);
  EXPECT_EQ(b.channels(), 20);
  EXPECT_EQ(b.height(), 1);
  EXPECT_EQ(b.width(), 1);
  EXPECT_EQ(b.LegacyShape(-4), 1);
  EXPECT_EQ(b.LegacyShape(-3), 1);
  EXPECT_EQ(b.LegacyShape(-2), 10);
  EXPECT_EQ(b.LegacyShape(-1), 20);

  // Legacy records are matched from the back, so 1 1 10 20 equals this blob, while 10 20 1 1 does
  // not, although num() and channels() answer 10 and 20.
  EXPECT_TRUE(b.ShapeEquals(LegacyRecord(1, 1, 10, 20)));
  EXPECT_FALSE(b.ShapeEquals(LegacyRecord(10, 20, 1, 1)));
  // Without legacy dimensions the shape list decides.
  EXPECT_TRUE(b.ShapeEquals(ShapedRecord({10, 20}, {})));
  // The shape list has to match axis by axis; extra ones on either side make it a different shape.
  EXPECT_FALSE(b.ShapeEquals(ShapedRecord({10, 20, 1}, {})));
  EXPECT_FALSE(b.ShapeEquals(ShapedRecord({1, 1, 10, 20}, {})));
  // More than four axes can never match a legacy record. The answer is a quiet false, where the
  // legacy accessors would write a line.
  Blob<float> five(std::vector<int>{1, 1, 1, 10, 20});
  LogCapture capture;
  EXPECT_FALSE(five.ShapeEquals(LegacyRecord(1, 1, 10, 20)));
  EXPECT_EQ(capture.text(), "");
}

TEST(BlobShape, OtherReshapeForms) {
  Blob<float> b;
  BlobShape stored;
  stored.dim_ = {4, 1, 2};
  EXPECT_TRUE(b.Reshape(stored));
  EXPECT_EQ(b.shape(), (std::vector<int>{4, 1, 2}));
  Blob<float> like;
  EXPECT_TRUE(like.ReshapeLike(b));
  EXPECT_EQ(like.shape(), b.shape());
  EXPECT_TRUE(like.Reshape(3, 2, 1, 1));
  EXPECT_EQ(like.shape_string(), "3 2 1 1 (6)");
}

// The limit on axes is only reported: the blob still takes the shape, unlike the shapes refused
// for a negative or too large size.
TEST(BlobReshape, ManyAxesStillReshape) {
  LogCapture capture;
  Blob<float> b(std::vector<int>(33, 1));
  EXPECT_EQ(b.num_axes(), 33);
  EXPECT_EQ(b.count(), 1);
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(BlobReshape, ZeroExtentWithinCapacityKeepsMemories) {
  Blob<float> b(2, 1, 3, 1);
  FillCounting(&b);
  // Kept to show below that emptying the blob neither drops nor replaces its memory, so the six
  // values return with the old shape.
  const auto data = b.data();
  LogCapture capture;
  EXPECT_TRUE(b.Reshape(std::vector<int>{2, 0, 3}));
  EXPECT_EQ(b.count(), 0);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(b.data(), data);
  ASSERT_TRUE(b.Reshape(2, 1, 3, 1));
  EXPECT_EQ(DataOf(b), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(BlobReshape, StorageOnlyGrows) {
  Blob<float> b(1, 1, 2, 3);
  FillCounting(&b);
  const auto small_memory = b.data();

  ASSERT_TRUE(b.Reshape(1, 1, 1, 4));  // smaller: the first values stay
  EXPECT_EQ(b.data(), small_memory);
  EXPECT_EQ(DataOf(b), (std::vector<float>{1, 2, 3, 4}));
  ASSERT_TRUE(b.Reshape(1, 1, 3, 2));  // back within capacity: all values stay
  EXPECT_EQ(b.data(), small_memory);
  EXPECT_EQ(DataOf(b), (std::vector<float>{1, 2, 3, 4, 5, 6}));

  // Nine elements exceed the capacity of six. The old values are not carried over, so whoever
  // enlarges a blob has to fill it again.
  ASSERT_TRUE(b.Reshape(1, 1, 3, 3));  // larger: a new, zeroed memory
  EXPECT_NE(b.data(), small_memory);
  EXPECT_EQ(DataOf(b), std::vector<float>(9, 0.f));
  const auto large_memory = b.data();
  ASSERT_TRUE(b.Reshape(1, 1, 2, 3));  // and back: no new memory, the zeros stay
  EXPECT_EQ(b.data(), large_memory);
  EXPECT_EQ(DataOf(b), std::vector<float>(6, 0.f));
  // The memory keeps the size of the largest shape so far, even though the blob now has 6
  // elements.
  EXPECT_EQ(b.data()->size(), 9 * sizeof(float));
}

TEST(BlobReshape, RefusedShapeLeavesTheBlobAsItWas) {
  // In {2, -1, 3} the first axis is fine and the second is not, so nothing may be taken over
  // before the whole shape has passed. 1 << 16 times 1 << 15 is 2147483648, one more than INT_MAX,
  // and the trailing 2 is not needed to fail.
  const std::vector<std::vector<int>> refused = {
      {2, -1, 3},
      {-5},
      {65536, 65536},
      {1 << 16, 1 << 15, 2},
      {3, 2147483647},
  };
  for (const std::vector<int>& shape : refused) {
    SCOPED_TRACE(testing::PrintToString(shape));
    Blob<float> b(1, 2, 1, 3);
    FillCounting(&b);
    const auto data = b.data();
    const auto diff = b.diff();
    LogCapture capture;
    EXPECT_FALSE(b.Reshape(shape));
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(b.shape(), (std::vector<int>{1, 2, 1, 3}));
    EXPECT_EQ(b.count(), 6);
    // The same memory objects have to remain, not just equal contents, since other blobs may share
    // them.
    EXPECT_EQ(b.data(), data);
    EXPECT_EQ(b.diff(), diff);
    EXPECT_EQ(DataOf(b), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  }
}

TEST(BlobReshape, LargestCountIsAccepted) {
  // Exactly INT_MAX elements pass; memory is only taken on first access.
  Blob<float> b;
  EXPECT_TRUE(b.Reshape(std::vector<int>{2147483647}));
  EXPECT_EQ(b.count(), 2147483647);
  // With a leading 0 the running count is 0 and could not serve as a divisor in the size check;
  // the large axes behind it are accepted.
  EXPECT_TRUE(b.Reshape(std::vector<int>{0, 2147483647, 2147483647}));
  EXPECT_EQ(b.count(), 0);
}

// Once a dimension is 0 the size checks stop, so the axes behind it may
// multiply past INT_MAX: range counts saturate after a line, and offsets
// stay defined (the sanitizer build checks the arithmetic).
TEST(BlobReshape, AxesBehindAZeroMayNotFitAnInt) {
  const int big = 2147483647;
  Blob<float> b(std::vector<int>{0, big, big, big});
  EXPECT_EQ(b.count(), 0);
  LogCapture capture;
  EXPECT_EQ(b.count(0), 0);
  // A single large axis still fits, so this call writes nothing. The next two multiply two such
  // axes, saturate at INT_MAX and write the two lines compared below.
  EXPECT_EQ(b.count(1, 2), big);
  EXPECT_EQ(b.count(1, 3), big);
  EXPECT_EQ(b.count(2), big);
  EXPECT_EQ(capture.lines(), std::vector<std::string>(
                                 2, Error("(product) <= (2147483647)blob size exceeds INT_MAX")));
  LogCapture quiet;
  Blob<float> late_zero(std::vector<int>{65536, 0, 65536, 65536});
  EXPECT_EQ(late_zero.count(1), 0);  // a 0 in the range: the product is 0
  EXPECT_EQ(late_zero.count(0), 0);
  // The range ends before the axis that is 0, so the real product 65536 comes back.
  EXPECT_EQ(late_zero.count(0, 1), 65536);
  EXPECT_EQ(quiet.text(), "");

  LogCapture access;
  // The results of these two calls are not compared; they only have to be computed without
  // undefined overflow.
  b.offset(std::vector<int>{0, big - 1, big - 1, big - 1});
  b.offset(0, big, big, big);
  // Index 0 already equals the extent of the first axis, so nothing can be read and the answer is
  // 0.
  EXPECT_EQ(b.data_at(std::vector<int>{0, big - 1, big - 1, big - 1}), 0.f);
  EXPECT_EQ(b.data_at(0, 1, 1, 1), 0.f);
  EXPECT_FALSE(access.lines().empty());
}

TEST(BlobAccess, ElementsInRowMajorOrder) {
  Blob<float> b(2, 3, 4, 5);
  FillCounting(&b);
  // The expected value is the flat index plus one: 119 + 1 here, and for the diff below 1 * 20 + 2
  // = 22, which gives -23.
  EXPECT_EQ(b.data_at(1, 2, 3, 4), 120.f);
  EXPECT_EQ(b.diff_at(0, 1, 0, 2), -23.f);
  EXPECT_EQ(b.data_at(std::vector<int>{1, 0, 2}), 71.f);
  EXPECT_EQ(b.diff_at(std::vector<int>{0, 0, 0, 1}), -2.f);
}

// offset() accepts an index equal to its extent; the element accessors
// must not read there.
TEST(BlobAccess, IndexAtTheExtentReadsNothing) {
  Blob<float> b(1, 1, 2, 3);
  FillCounting(&b);
  const std::string plain = Error("n < num() && c < channels() && h < height() && w < width()");
  // Each row sets one index to its extent. All four give the flat offset 6, directly behind the
  // six elements, so without the stricter check they would read past the end.
  const struct {
    int n, c, h, w;
  } outside[] = {{0, 0, 1, 3}, {0, 0, 2, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
  for (const auto& at : outside) {
    LogCapture capture;
    EXPECT_EQ(b.data_at(at.n, at.c, at.h, at.w), 0.f);
    EXPECT_EQ(b.diff_at(at.n, at.c, at.h, at.w), 0.f);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{plain, plain}));
  }
  // A negative index is caught by a check of its own, with another text. The vector form compares
  // strictly against the extent in a single check.
  LogCapture capture;
  EXPECT_EQ(b.data_at(-1, 0, 0, 0), 0.f);
  EXPECT_EQ(b.data_at(std::vector<int>{0, 0, 2, 0}), 0.f);
  EXPECT_EQ(b.data_at(std::vector<int>{0, 0, 1, -1}), 0.f);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{Error("(n) >= (0)"),
                                                       Error("(indices[i]) < (shape(i))"),
                                                       Error("(indices[i]) >= (0)")}));
  // A blob of no elements has nothing to read.
  Blob<float> none(std::vector<int>{0, 2});
  LogCapture none_capture;
  EXPECT_EQ(none.data_at(0, 0, 0, 0), 0.f);
  EXPECT_EQ(none_capture.lines().size(), 1u);
}

TEST(BlobAccess, BorrowedBlock) {
  Blob<float> b(1, 1, 1, 3);
  std::vector<float> block = {4.f, 5.f, 6.f};
  // The pointer is taken over without copying: reads see the block and writes through the blob
  // change it. The caller stays the owner, so the block must outlive its use here.
  b.set_cpu_data(block.data());
  EXPECT_EQ(b.cpu_data(), block.data());
  EXPECT_EQ(b.data_at(0, 0, 0, 2), 6.f);
  EXPECT_FALSE(b.data()->owns_host());
  b.mutable_cpu_data()[0] = 1.f;
  EXPECT_EQ(block[0], 1.f);
}

TEST(BlobAccess, DeviceAccessorsLeaveTheHeadAlone) {
  Blob<float> b(1, 1, 1, 2);
  LogCapture capture;
  // In a CPU-only build each device accessor writes a fatal line and answers null, and the program
  // goes on. Callers have to test the pointer.
  EXPECT_EQ(b.gpu_data(), nullptr);
  EXPECT_EQ(b.gpu_diff(), nullptr);
  EXPECT_EQ(b.mutable_gpu_data(), nullptr);
  EXPECT_EQ(b.mutable_gpu_diff(), nullptr);
  EXPECT_EQ(b.gpu_shape(), nullptr);
  EXPECT_EQ(capture.lines(), std::vector<std::string>(5, Fatal(kNoGpu)));
  EXPECT_EQ(b.data()->head(), SyncedMemory::HEAD_UNSET);
  b.mutable_cpu_data();
  // A refused device access must not mark the device copy as the newer one, or later host reads
  // would look in the wrong place.
  b.mutable_gpu_data();
  EXPECT_EQ(b.data()->head(), SyncedMemory::HEAD_HOST);
}

TEST(BlobAccess, FailedHostAllocationGivesNull) {
  // C++ has no functions inside functions, so a static member of a local struct supplies the plain
  // function pointer.
  struct Failing {
    static void* Allocate(size_t) { return nullptr; }
  };
  Blob<float> b(1, 1, 2, 2);
  // The allocator is shared by the whole process and must be put back before the test ends.
  // Nothing in between returns early: the checks are all EXPECT, not ASSERT.
  const internal::HostAllocator previous = internal::SetHostAllocator(&Failing::Allocate);
  LogCapture capture;
  EXPECT_EQ(b.mutable_cpu_data(), nullptr);
  EXPECT_EQ(b.data_at(0, 0, 0, 0), 0.f);
  EXPECT_EQ(b.asum_data(), 0.f);
  internal::SetHostAllocator(previous);
  // Two lines for three calls: the write access and the element read each try to allocate 4 * 4 =
  // 16 bytes, while the sum on memory never accessed returns 0 without trying.
  EXPECT_EQ(capture.lines(), std::vector<std::string>(
                                 2, Error("*ptrhost allocation of size 16 failed")));
  // A failure is not remembered; with the old allocator back, the next access tries again and
  // succeeds.
  EXPECT_NE(b.mutable_cpu_data(), nullptr);
}

TEST(BlobProtoTest, ReshapeFromLegacyOrShapeList) {
  Blob<float> legacy;
  // One positive legacy dimension is enough to select that form. The zeros are taken literally, so
  // the blob has four axes and no elements.
  EXPECT_TRUE(legacy.FromProto(LegacyRecord(0, 0, 0, 5)));
  EXPECT_EQ(legacy.shape(), (std::vector<int>{0, 0, 0, 5}));
  EXPECT_EQ(legacy.count(), 0);

  BlobProto both = LegacyRecord(1, 2, 0, 0);
  both.shape_.dim_ = {7};  // legacy dimensions win when any is positive
  // The shape 1 2 0 0 has no elements, so an empty list is the matching one.
  both.data_ = {};
  Blob<float> b;
  EXPECT_TRUE(b.FromProto(both));
  EXPECT_EQ(b.shape(), (std::vector<int>{1, 2, 0, 0}));

  Blob<float> listed;
  EXPECT_TRUE(listed.FromProto(ShapedRecord({2, 3}, {1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(listed.shape(), (std::vector<int>{2, 3}));
  EXPECT_EQ(DataOf(listed), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(listed.diff_at(1, 2, 0, 0), 0.f);  // no diff list: the diff stays
}

TEST(BlobProtoTest, DoubleValuesWin) {
  BlobProto proto = ShapedRecord({3}, {9.f, 9.f, 9.f});
  // 1e300 is beyond the range of float and becomes infinity; loading does not refuse it.
  proto.double_data_ = {0.1, -2.5, 1e300};
  proto.diff_ = {1.f, 2.f, 3.f};
  proto.double_diff_ = {4.0, 5.0, 6.0};
  Blob<float> b;
  ASSERT_TRUE(b.FromProto(proto));
  EXPECT_EQ(b.data_at(0, 0, 0, 0), 0.1f);  // rounded to the nearest float
  // On a blob with one axis the first index selects the element, and the others have to be 0.
  EXPECT_EQ(b.data_at(1, 0, 0, 0), -2.5f);
  EXPECT_EQ(b.data_at(2, 0, 0, 0), std::numeric_limits<float>::infinity());
  EXPECT_EQ(b.diff_at(0, 0, 0, 0), 4.f);
  EXPECT_EQ(b.diff_at(2, 0, 0, 0), 6.f);

  // Once the double list is empty, the float list of the same record is used, so element 1 changes
  // from 5 to 2.
  proto.double_diff_.clear();
  ASSERT_TRUE(b.FromProto(proto, false));
  EXPECT_EQ(b.diff_at(1, 0, 0, 0), 2.f);
}

TEST(BlobProtoTest, IntegerBlobsTruncateTowardZero) {
  // The last three values fit no int. Converting them directly would be undefined in C++, so
  // loading has to clamp: 3e9 to INT_MAX, -3e9 to INT_MIN, and NaN to 0.
  BlobProto proto = ShapedRecord({8}, {2.9f, -2.9f, -0.5f, 0.5f, 7.f, 3e9f, -3e9f, NAN});
  Blob<int> ints;
  ASSERT_TRUE(ints.FromProto(proto));
  const std::vector<int> expected_ints = {2,          -2,         0, 0, 7, 2147483647,
                                          -2147483647 - 1, 0};
  EXPECT_EQ(DataOf(ints), expected_ints);

  Blob<unsigned int> unsigneds;
  ASSERT_TRUE(unsigneds.FromProto(proto));
  // For unsigned the lower limit is 0, so -2.9 and -3e9 both become 0, while 3e9 fits and is kept
  // exactly.
  const std::vector<unsigned int> expected_unsigned = {2, 0, 0, 0, 7, 3000000000u, 0, 0};
  EXPECT_EQ(DataOf(unsigneds), expected_unsigned);

  // The float list is still in the record, but the double values win. 4294967296.5 lies just above
  // the unsigned maximum and is clamped to 4294967295.
  proto.double_data_ = {1.99999, -1.99999, 4294967296.5, 1e20, -1e20, 0, 0, 0};
  ASSERT_TRUE(unsigneds.FromProto(proto));
  EXPECT_EQ(unsigneds.data_at(0, 0, 0, 0), 1u);
  EXPECT_EQ(unsigneds.data_at(1, 0, 0, 0), 0u);
  EXPECT_EQ(unsigneds.data_at(2, 0, 0, 0), 4294967295u);
  ASSERT_TRUE(ints.FromProto(proto));
  EXPECT_EQ(ints.data_at(1, 0, 0, 0), -1);
  EXPECT_EQ(ints.data_at(4, 0, 0, 0), -2147483647 - 1);
}

TEST(BlobProtoTest, RefusedRecordCopiesNothing) {
  struct Refused {
    const char* what;
    BlobProto proto;
    bool reshape;
  };
  BlobProto short_list = ShapedRecord({2, 3}, {1, 2, 3});
  BlobProto bad_diff = ShapedRecord({2, 3}, {1, 2, 3, 4, 5, 6});
  bad_diff.diff_ = {1, 2};
  // The float list has the right six values; the seven doubles decide, so the record is still
  // refused.
  BlobProto bad_double = ShapedRecord({2, 3}, {1, 2, 3, 4, 5, 6});
  bad_double.double_data_ = {1, 2, 3, 4, 5, 6, 7};
  BlobProto huge = ShapedRecord({65536, 65536}, {});
  // The positive dimensions select the legacy form, and its -3 then fails the shape check.
  BlobProto negative = LegacyRecord(1, -3, 2, 2);
  const Refused cases[] = {
      {"short float list, reshape", short_list, true},
      {"short float list, no reshape", short_list, false},
      {"diff of another count", bad_diff, true},
      {"double list of another count", bad_double, false},
      {"shape beyond INT_MAX", huge, true},
      {"negative legacy dimension", negative, true},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    // It has the same count as the 2 x 3 records but another shape, so a reshape made before the
    // refusal would show.
    Blob<float> b(1, 1, 1, 6);
    FillCounting(&b);
    LogCapture capture;
    EXPECT_FALSE(b.FromProto(c.proto, c.reshape));
    EXPECT_FALSE(capture.lines().empty());
    EXPECT_EQ(b.shape(), (std::vector<int>{1, 1, 1, 6}));
    EXPECT_EQ(DataOf(b), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(b.diff_at(0, 0, 0, 5), -6.f);
  }
}

TEST(BlobProtoTest, WithoutReshapeAMismatchedShapeOfEqualCountStillLoads) {
  // The net compares shapes itself before it loads without reshape; the
  // blob only reports and keeps its own shape.
  Blob<float> b(std::vector<int>{2, 3});
  LogCapture capture;
  // Values are copied in flat order, so the record's element (1, 0), a 3, ends up at (0, 2) of
  // this blob.
  EXPECT_TRUE(b.FromProto(ShapedRecord({3, 2}, {1, 2, 3, 4, 5, 6}), false));
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(b.shape(), (std::vector<int>{2, 3}));
  EXPECT_EQ(DataOf(b), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(BlobProtoTest, ToProtoWritesShapeAndValues) {
  Blob<float> b(std::vector<int>{2, 2});
  FillCounting(&b);
  // The record starts with old contents to show which fields saving replaces and which it leaves
  // alone.
  BlobProto proto = LegacyRecord(9, 9, 9, 9);
  proto.double_data_ = {3.0};
  proto.data_ = {100.f};
  proto.diff_ = {100.f};
  b.ToProto(&proto);
  EXPECT_EQ(proto.shape_.dim_, (std::vector<int>{2, 2}));
  EXPECT_EQ(proto.data_, (std::vector<float>{1, 2, 3, 4}));
  // Without the second argument no diff is written, and the old diff list is emptied rather than
  // left beside the new data.
  EXPECT_TRUE(proto.diff_.empty());
  EXPECT_EQ(proto.num_, 9);  // the legacy dimensions and double lists stay
  EXPECT_EQ(proto.double_data_, (std::vector<double>{3.0}));
  b.ToProto(&proto, true);
  EXPECT_EQ(proto.diff_, (std::vector<float>{-1, -2, -3, -4}));

  Blob<double> d(std::vector<int>{3});
  FillCounting(&d);
  BlobProto dproto;
  d.ToProto(&dproto, true);
  // A double blob saves into the double lists and leaves the float lists empty.
  EXPECT_EQ(dproto.double_data_, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(dproto.double_diff_, (std::vector<double>{-1, -2, -3}));
  EXPECT_TRUE(dproto.data_.empty());

  // Round trip through the record.
  Blob<float> back;
  // A new record is needed here. The one above still has its legacy dimensions of 9 and a double
  // list, and both would win over the shape and values just written.
  BlobProto fresh;
  b.ToProto(&fresh, true);
  ASSERT_TRUE(back.FromProto(fresh));
  EXPECT_EQ(back.shape(), b.shape());
  EXPECT_EQ(DataOf(back), DataOf(b));
  EXPECT_EQ(back.diff_at(std::vector<int>{1, 1}), -4.f);
}

TEST(BlobCopy, CopiesDataOrDiff) {
  Blob<float> source(1, 2, 1, 2);
  FillCounting(&source);
  Blob<float> target;
  // The second argument selects diff instead of data, and the third allows the target to take the
  // source's shape. The next copy can do without a reshape, as the shapes are equal by then.
  target.CopyFrom(source, false, true);
  EXPECT_EQ(target.shape(), source.shape());
  EXPECT_EQ(DataOf(target), (std::vector<float>{1, 2, 3, 4}));
  target.CopyFrom(source, true, false);
  EXPECT_EQ(target.diff_at(0, 1, 0, 1), -4.f);
  EXPECT_NE(target.cpu_data(), source.cpu_data());  // copied, not shared
}

TEST(BlobCopy, OtherCountWithoutReshapeCopiesNothing) {
  Blob<float> source(1, 1, 1, 8);
  FillCounting(&source);
  Blob<float> target(1, 1, 1, 3);
  LogCapture capture;
  target.CopyFrom(source);
  // The same mismatch for the diff, which gives the second of the two lines.
  target.CopyFrom(source, true);
  EXPECT_EQ(capture.lines(), std::vector<std::string>(
                                 2, Fatal("Trying to copy blobs of different sizes.")));
  EXPECT_EQ(DataOf(target), std::vector<float>(3, 0.f));
  EXPECT_EQ(target.diff_at(0, 0, 0, 2), 0.f);

  // The other way round too: the target is the larger one.
  Blob<float> small(1, 1, 1, 2);
  FillCounting(&small);
  Blob<float> large(1, 1, 1, 6);
  // A larger target would have room, but the copy would read past the two source elements, so it
  // is refused as well.
  large.CopyFrom(small);
  EXPECT_EQ(DataOf(large), std::vector<float>(6, 0.f));
}

TEST(BlobCopy, EqualCountOfAnotherShapeCopiesAfterTheLine) {
  Blob<float> source(1, 1, 3, 2);
  FillCounting(&source);
  Blob<float> target(1, 1, 2, 3);
  LogCapture capture;
  // Unlike a different count, a different shape with 6 elements on both sides only costs a line:
  // the values are copied and the target keeps its own shape.
  target.CopyFrom(source);
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(target.shape(), (std::vector<int>{1, 1, 2, 3}));
  EXPECT_EQ(DataOf(target), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(BlobSharing, SharedDataIsOneMemory) {
  // Sharing needs equal counts, not equal shapes; both blobs have 4 elements.
  Blob<float> a(1, 1, 2, 2), b(1, 1, 4, 1);
  FillCounting(&a);
  b.ShareData(a);
  EXPECT_EQ(b.data(), a.data());
  EXPECT_EQ(b.data_at(0, 0, 3, 0), 4.f);
  b.mutable_cpu_data()[0] = 10.f;
  EXPECT_EQ(a.data_at(0, 0, 0, 0), 10.f);
  // Data and diff are shared separately, so after ShareData each blob still has its own diff.
  EXPECT_NE(b.diff(), a.diff());
  b.ShareDiff(a);
  EXPECT_EQ(b.diff(), a.diff());

  // A reshape of one to a larger count gives it a new memory; the other
  // keeps the old one with its values.
  ASSERT_TRUE(b.Reshape(1, 1, 4, 2));
  EXPECT_NE(b.data(), a.data());
  EXPECT_EQ(DataOf(a), (std::vector<float>{10, 2, 3, 4}));
  EXPECT_EQ(DataOf(b), std::vector<float>(8, 0.f));
}

TEST(BlobSharing, OtherCountIsRefused) {
  Blob<float> a(1, 1, 1, 6), b(1, 1, 1, 2);
  FillCounting(&a);
  // Kept to show that a refused share leaves the blob on its own memories rather than on none.
  const auto own_data = b.data();
  const auto own_diff = b.diff();
  LogCapture capture;
  b.ShareData(a);
  b.ShareDiff(a);
  EXPECT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(b.data(), own_data);
  EXPECT_EQ(b.diff(), own_diff);
  EXPECT_EQ(DataOf(b), (std::vector<float>{0, 0}));
}

// A blob that once held more elements than the blob it now shares with
// must not grow back into the shared, smaller memory.
TEST(BlobSharing, GrowingBackPastASharedMemoryTakesANewOne) {
  Blob<float> a(1, 1, 1, 100);
  // The count drops to 10 while the memory still has room for 100.
  ASSERT_TRUE(a.Reshape(1, 1, 1, 10));
  Blob<float> b(1, 1, 1, 10);
  FillCounting(&b);
  a.ShareData(b);
  a.ShareDiff(b);
  // 50 is below the old capacity of 100 but above the 10 elements of the shared memory. Judged by
  // the old capacity, the reshape would keep that memory and the loop below would write past its
  // end.
  ASSERT_TRUE(a.Reshape(1, 1, 1, 50));
  EXPECT_NE(a.data(), b.data());
  EXPECT_NE(a.diff(), b.diff());
  float* data = a.mutable_cpu_data();
  float* diff = a.mutable_cpu_diff();
  for (int i = 0; i < 50; ++i) data[i] = diff[i] = 1.f;  // in bounds under the sanitizers
  EXPECT_EQ(DataOf(b), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Within the shared memory's own size the sharing stays.
  Blob<float> c(1, 1, 1, 40);
  ASSERT_TRUE(c.Reshape(1, 1, 1, 10));
  c.ShareData(b);
  // Ten elements fit the shared memory exactly, so only the shape changes and the values stay
  // common to both.
  ASSERT_TRUE(c.Reshape(1, 1, 2, 5));
  EXPECT_EQ(c.data(), b.data());
}

TEST(BlobArithmetic, SumsAndScalingsOnTheHost) {
  Blob<float> b(1, 1, 1, 4);
  // Nothing accessed yet: the sums are 0 and the scalings do nothing.
  LogCapture quiet;
  // Sums and scalings do not count as access: the head is still unset afterwards and no memory is
  // taken.
  EXPECT_EQ(b.asum_data(), 0.f);
  EXPECT_EQ(b.sumsq_diff(), 0.f);
  b.scale_data(3.f);
  EXPECT_EQ(b.data()->head(), SyncedMemory::HEAD_UNSET);
  EXPECT_EQ(quiet.text(), "");

  float* data = b.mutable_cpu_data();
  float* diff = b.mutable_cpu_diff();
  const float values[] = {1.f, -2.f, 3.f, -4.f};
  for (int i = 0; i < 4; ++i) {
    data[i] = values[i];
    diff[i] = 0.5f * values[i];
  }
  // 1 + 2 + 3 + 4 = 10 and 1 + 4 + 9 + 16 = 30. The diff holds halves, so its sum is 5 and its
  // squares give 30 / 4 = 7.5.
  EXPECT_FLOAT_EQ(b.asum_data(), 10.f);
  EXPECT_FLOAT_EQ(b.sumsq_data(), 30.f);
  EXPECT_FLOAT_EQ(b.asum_diff(), 5.f);
  EXPECT_FLOAT_EQ(b.sumsq_diff(), 7.5f);
  // Works in place on data: 1 - 0.5 = 0.5 and -4 + 2 = -2. The diff stays as it is, which is why
  // scaling it by -1 gives 2 for the last element.
  b.Update();  // data - diff
  EXPECT_EQ(DataOf(b), (std::vector<float>{0.5f, -1.f, 1.5f, -2.f}));
  b.scale_data(2.f);
  b.scale_diff(-1.f);
  EXPECT_EQ(DataOf(b), (std::vector<float>{1.f, -2.f, 3.f, -4.f}));
  EXPECT_EQ(b.diff_at(0, 0, 0, 3), 2.f);

  Blob<double> d(std::vector<int>{2});
  // Only one element is written; the other keeps the zero that new memory starts with.
  d.mutable_cpu_data()[1] = -3.0;
  EXPECT_DOUBLE_EQ(d.asum_data(), 3.0);
}

TEST(BlobConstruction, EmptyBlobHasNoMemory) {
  Blob<float> b;
  LogCapture capture;
  EXPECT_FALSE(b.data());
  EXPECT_FALSE(b.diff());
  // With no memory behind the blob, pointers come back null and values as 0, so these calls are
  // allowed but leave log lines.
  EXPECT_EQ(b.cpu_data(), nullptr);
  EXPECT_EQ(b.mutable_cpu_diff(), nullptr);
  EXPECT_EQ(b.data_at(std::vector<int>{}), 0.f);
  EXPECT_EQ(b.asum_data(), 0.f);
  EXPECT_EQ(capture.lines().size(), 5u);

  // This blob has no elements either, but it has been given a shape and so owns both memories,
  // unlike the default constructed one.
  Blob<float> shaped(std::vector<int>{3, 0});
  EXPECT_TRUE(shaped.data());  // from the first reshape on, the memories exist
  EXPECT_TRUE(shaped.diff());
}

}  // namespace
}  // namespace caffe
