/*
 * Checks the weight fillers against a second computation of the numbers they draw. HandGenerator
 * steps the engine and turns its output into uniform numbers, from which the Hand functions build
 * whole expected sequences for ExpectBitsEqual to compare with a filled blob. Each of these
 * functions starts a new generator, as a fill is expected to do, so the tests don't depend on
 * their order. One draw more or less would shift all later values. Other tests cover the lookup by
 * name, the bilinear kernel and the log lines of failed checks.
 */
#include "caffe/filler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "misc_layer_fixtures.hpp"
#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::LogCapture;
using vyzel::test::SameBits;

// The engine's generator computed by hand: x' = 48271 x mod (2^31 - 1),
// starting at 1 for every fill. Every arithmetic step goes through a
// volatile so that it is rounded on its own, as the formulas state.
class HandGenerator {
 public:
  // The state stays below 2^31 and the factor below 2^16, so the product fits in 64 bits; in 32
  // bits it would already wrap on the third call. Results lie in 1 to 2^31 - 2.
  uint32_t Next() {
    state_ = state_ * 48271u % 2147483647u;
    return static_cast<uint32_t>(state_);
  }
  // The smallest draw is 1, so 1 is subtracted to let the range begin at 0. Floats just below 2^31
  // are 128 apart, so the largest draws round up to 2^31 and u can be exactly 1.
  float UniformFloat() {
    volatile float difference = static_cast<float>(static_cast<int64_t>(Next()) - 1);
    volatile float u = difference * 0x1p-31f;
    return u;
  }
  // Takes two draws, the first as the low digit and the second as the high digit in base
  // 2147483646. The divisor is that base squared, rounded to double. Separate statements fix the
  // order of the draws.
  double UniformDouble() {
    const double x1 = static_cast<double>(Next()) - 1.0;
    const double x2 = static_cast<double>(Next()) - 1.0;
    volatile double high = x2 * 2147483646.0;
    volatile double sum = x1 + high;
    volatile double u = sum / 4611686009837453312.0;
    return u;
  }

 private:
  // The start must not be 0, which multiplication would keep at 0 for good.
  uint64_t state_ = 1;
};

std::vector<float> HandUniform(int n, float a, float b) {
  HandGenerator g;
  const float upper = std::nextafter(b, std::numeric_limits<float>::max());
  volatile float width = upper - a;
  std::vector<float> out;
  for (int i = 0; i < n; ++i) {
    volatile float product = width * g.UniformFloat();
    volatile float value = product + a;
    out.push_back(static_cast<float>(value));
  }
  return out;
}

// Polar method: points are drawn in the square from -1 to 1 until one falls in the unit circle,
// and its two coordinates times f give two values. The first is used at once, the second is saved
// for the next element and costs no draw.
std::vector<float> HandGaussian(int n, float mu, float sigma) {
  HandGenerator g;
  std::vector<float> out;
  bool have_saved = false;
  float saved = 0;
  for (int i = 0; i < n; ++i) {
    float z;
    if (have_saved) {
      z = saved;
      have_saved = false;
    } else {
      volatile float g1, g2, s;
      // A rejected point costs two draws, so the total isn't fixed in advance. s = 0 is rejected
      // too, because the logarithm and the division below would break down.
      do {
        volatile float t1 = 2.f * g.UniformFloat();
        g1 = t1 - 1.f;
        volatile float t2 = 2.f * g.UniformFloat();
        g2 = t2 - 1.f;
        volatile float s1 = g1 * g1;
        volatile float s2 = g2 * g2;
        s = s1 + s2;
      } while (s > 1.f || s == 0.f);
      volatile float minus_two_log = -2.f * std::log(static_cast<float>(s));
      volatile float quotient = minus_two_log / s;
      const float f = std::sqrt(static_cast<float>(quotient));
      volatile float first = g1 * f;
      volatile float second = g2 * f;
      z = first;
      saved = second;
      have_saved = true;
    }
    volatile float scaled = z * sigma;
    volatile float value = scaled + mu;
    out.push_back(static_cast<float>(value));
  }
  return out;
}

// Each element costs two engine draws and is 1 when its number is strictly below p.
std::vector<int> HandBernoulli(int n, double p) {
  HandGenerator g;
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(g.UniformDouble() < p ? 1 : 0);
  return out;
}

FillerParameter Record(const std::string& type) {
  FillerParameter p;
  p.type_ = type;
  p.sparse_ = -1;
  return p;
}

void ExpectBitsEqual(const Blob<float>& blob, const std::vector<float>& expected) {
  ASSERT_EQ(static_cast<size_t>(blob.count()), expected.size());
  for (int i = 0; i < blob.count(); ++i) {
    EXPECT_TRUE(SameBits(blob.cpu_data()[i], expected[i]))
        << "element " << i << ": " << blob.cpu_data()[i] << " vs " << expected[i];
  }
}

TEST(HandGenerator, MatchesTheKnownFirstDraws) {
  HandGenerator g;
  EXPECT_EQ(g.Next(), 48271u);
  // 48271 * 48271 = 2330089441, and taking off 2147483647 leaves 182605794.
  EXPECT_EQ(g.Next(), 182605794u);
  // 48270 * 2^-31 * (1 + 2^-23): the first uniform value in [0, 1].
  EXPECT_FLOAT_EQ(HandUniform(1, 0.f, 1.f)[0], 2.2477472e-05f);
}

// Case and trailing spaces count. An unknown name gives a null pointer and one line, in which the
// failed condition, false, runs straight into the message.
TEST(GetFiller, KnowsExactlySevenNames) {
  struct Case {
    std::string type;
    bool known;
  };
  const Case cases[] = {{"constant", true},  {"gaussian", true}, {"positive_unitball", true},
                        {"uniform", true},   {"xavier", true},   {"msra", true},
                        {"bilinear", true},  {"Constant", false}, {"", false},
                        {"gaussian ", false}, {"MSRA", false}};
  for (const Case& c : cases) {
    LogCapture capture;
    std::unique_ptr<Filler<float>> filler = GetFiller<float>(Record(c.type));
    EXPECT_EQ(filler != nullptr, c.known) << c.type;
    EXPECT_EQ(capture.text(), c.known ? "" : "[ERROR]\tfalseUnknown filler name: " + c.type + "\n");
  }
}

TEST(GetFiller, MakesTheClassOfTheName) {
  EXPECT_NE(dynamic_cast<ConstantFiller<float>*>(GetFiller<float>(Record("constant")).get()), nullptr);
  EXPECT_NE(dynamic_cast<GaussianFiller<float>*>(GetFiller<float>(Record("gaussian")).get()), nullptr);
  EXPECT_NE(dynamic_cast<PositiveUnitballFiller<float>*>(
                GetFiller<float>(Record("positive_unitball")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<UniformFiller<float>*>(GetFiller<float>(Record("uniform")).get()), nullptr);
  EXPECT_NE(dynamic_cast<XavierFiller<float>*>(GetFiller<float>(Record("xavier")).get()), nullptr);
  EXPECT_NE(dynamic_cast<MSRAFiller<float>*>(GetFiller<float>(Record("msra")).get()), nullptr);
  EXPECT_NE(dynamic_cast<BilinearFiller<float>*>(GetFiller<float>(Record("bilinear")).get()), nullptr);
}

TEST(ConstantFiller, WritesTheValueEverywhereWithoutALine) {
  FillerParameter p = Record("constant");
  p.value_ = 1.0f;
  Blob<float> blob(std::vector<int>{5});
  LogCapture capture;
  GetFiller<float>(p)->Fill(&blob);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(vyzel::test::Values(blob), std::vector<float>(5, 1.0f));
}

// The bounds are chosen so that a fused multiply-add would change about
// half of the values.
TEST(UniformFiller, DrawsBitExactAndRepeats) {
  // Two shapes of 1000 elements must get the same values: the sequence runs over the flat data and
  // begins anew with each fill.
  FillerParameter p = Record("uniform");
  p.min_ = -1.37f;
  p.max_ = 2.93f;
  Blob<float> first(std::vector<int>{40, 25});
  Blob<float> second(std::vector<int>{1000});
  GetFiller<float>(p)->Fill(&first);
  GetFiller<float>(p)->Fill(&second);
  ExpectBitsEqual(first, HandUniform(1000, -1.37f, 2.93f));
  ExpectBitsEqual(second, vyzel::test::Values(first));
}

TEST(GaussianFiller, DrawsBitExactByThePolarMethod) {
  FillerParameter p = Record("gaussian");
  p.mean_ = 0.5f;
  p.std_ = 2.0f;
  Blob<float> blob(std::vector<int>{257});  // odd: the last value is a first of a pair
  GetFiller<float>(p)->Fill(&blob);
  ExpectBitsEqual(blob, HandGaussian(257, 0.5f, 2.0f));
}

// The 70 values are multiplied by a mask drawn from a restarted generator, not from where the
// values left off. The keep rate is sparse_ over the first dimension, 3 / 10, so about 21 of 70
// remain.
TEST(GaussianFiller, SparseKeepsTheMaskedDraws) {
  FillerParameter p = Record("gaussian");
  p.std_ = 1.0f;
  p.sparse_ = 3;
  Blob<float> blob(std::vector<int>{10, 7});
  LogCapture capture;
  GetFiller<float>(p)->Fill(&blob);
  EXPECT_EQ(capture.text(), "");
  const std::vector<float> values = HandGaussian(70, 0.f, 1.f);
  // p = 3 / 10 as float, widened to double for the draws.
  const std::vector<int> mask = HandBernoulli(70, static_cast<double>(3.f / 10.f));
  std::vector<float> expected(70);
  int kept = 0;
  for (int i = 0; i < 70; ++i) {
    // A dropped negative value becomes -0 here, so writing a plain 0 in its place would not be the
    // same bits.
    expected[i] = values[i] * static_cast<float>(mask[i]);
    kept += mask[i];
  }
  ExpectBitsEqual(blob, expected);
  EXPECT_GT(kept, 5);
  EXPECT_LT(kept, 40);
}

// Mode 1 takes the fan-out, mode 2 the mean of both fans, (20 + 10) / 2 = 15, and mode 0 the
// fan-in, as does the unknown mode 7. For k = 15 the bounds are -+sqrt(3 / 15), about 0.447.
TEST(XavierFiller, UsesTheFanOfItsMode) {
  struct Case {
    int fan_mode;
    float k;
  };
  // A 10 x 20 blob: fan-in 20, fan-out 10.
  for (const Case& c : {Case{0, 20.f}, Case{1, 10.f}, Case{2, 15.f}, Case{7, 20.f}}) {
    FillerParameter p = Record("xavier");
    p.fan_mode_ = c.fan_mode;
    Blob<float> blob(std::vector<int>{10, 20});
    GetFiller<float>(p)->Fill(&blob);
    const float s = std::sqrt(3.f / c.k);
    ExpectBitsEqual(blob, HandUniform(200, -s, s));
  }
  EXPECT_FLOAT_EQ(std::sqrt(3.f / 20.f), std::sqrt(0.15f));
}

TEST(MSRAFiller, UsesTheFanOfItsMode) {
  for (int fan_mode : {0, 1, 2}) {
    FillerParameter p = Record("msra");
    p.fan_mode_ = fan_mode;
    Blob<float> blob(4, 3, 2, 2);  // fan-in 12, fan-out 16
    GetFiller<float>(p)->Fill(&blob);
    // Fan-in is 3 * 2 * 2 = 12, fan-out 4 * 2 * 2 = 16, and mode 2 takes their mean. The deviation
    // is sqrt(2 / k), about 0.354 for the fan-out.
    const float k = fan_mode == 1 ? 16.f : fan_mode == 2 ? 14.f : 12.f;
    ExpectBitsEqual(blob, HandGaussian(48, 0.f, std::sqrt(2.f / k)));
  }
}

TEST(BilinearFiller, FillsTheOuterProductKernel) {
  Blob<float> blob(1, 1, 4, 4);
  LogCapture capture;
  GetFiller<float>(Record("bilinear"))->Fill(&blob);
  EXPECT_EQ(capture.text(), "");
  // Each entry is 1 - |x / f - c| with f = 2 and c = 3/4: x = 0 gives 1/4, x = 1 gives 3/4. A
  // corner of the kernel is then 1/16 and a middle cell 9/16.
  const float profile[4] = {0.25f, 0.75f, 0.75f, 0.25f};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_FLOAT_EQ(blob.data_at(0, 0, y, x), profile[y] * profile[x]) << y << "," << x;
    }
  }
}

TEST(BilinearFiller, OddKernelPeaksAtTheCentre) {
  // K = 5: f = 3, c = 2/3, so the profile is 1/3, 2/3, 1, 2/3, 1/3.
  Blob<float> blob(2, 1, 5, 5);
  GetFiller<float>(Record("bilinear"))->Fill(&blob);
  const float profile[5] = {1.f / 3, 2.f / 3, 1.f, 2.f / 3, 1.f / 3};
  for (int n = 0; n < 2; ++n) {
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_FLOAT_EQ(blob.data_at(n, 0, y, x), profile[y] * profile[x]);
    }
  }
}

// The draws run on from row to row, 21 in one sequence, while each row is divided by its own sum.
// Values are compared with a small tolerance, not bit for bit.
TEST(PositiveUnitballFiller, RowsAreUniformDrawsOverTheirSum) {
  Blob<float> blob(std::vector<int>{3, 7});
  GetFiller<float>(Record("positive_unitball"))->Fill(&blob);
  const std::vector<float> draws = HandUniform(21, 0.f, 1.f);
  for (int row = 0; row < 3; ++row) {
    float sum = 0;
    for (int j = 0; j < 7; ++j) sum += draws[row * 7 + j];
    double total = 0;
    for (int j = 0; j < 7; ++j) {
      const float v = blob.cpu_data()[row * 7 + j];
      EXPECT_FLOAT_EQ(v, draws[row * 7 + j] / sum);
      EXPECT_GE(v, 0.f);
      total += v;
    }
    EXPECT_NEAR(total, 1.0, 1e-6);
  }
}

// The checks of every filler, with the lines they write.
TEST(Filler, ChecksWriteTheirLines) {
  const std::string kSparse =
      "[ERROR]\t(this->filler_param_.sparse()) == (-1)Sparsity not supported by this Filler.\n";
  struct Case {
    const char* what;
    std::string type;
    int sparse;
    std::vector<int> shape;
    std::string lines;
  };
  // A failed check writes its line and the later checks still run, so two faults give two lines. A
  // blob without axes passes the element check, as its count is 1, and fails on the axes. Sparsity
  // 0 counts as set; -1 means none.
  const Case cases[] = {
      {"constant, no elements", "constant", -1, {2, 0}, "[ERROR]\tcount\n"},
      {"uniform, no elements", "uniform", -1, {0}, "[ERROR]\tblob->count()\n"},
      {"gaussian, no elements", "gaussian", -1, {0, 3}, "[ERROR]\tblob->count()\n"},
      {"gaussian, no elements, bad sparsity", "gaussian", -4, {0},
       "[ERROR]\tblob->count()\n[ERROR]\t(sparse) >= (-1)\n"},
      {"gaussian, sparsity below -1", "gaussian", -2, {3}, "[ERROR]\t(sparse) >= (-1)\n"},
      {"gaussian, sparse without axes", "gaussian", 0, {}, "[ERROR]\t(blob->num_axes()) >= (1)\n"},
      {"xavier, no elements", "xavier", -1, {0, 4}, "[ERROR]\tblob->count()\n"},
      {"msra, no elements", "msra", -1, {0, 4}, "[ERROR]\tblob->count()\n"},
      {"unit ball, no elements", "positive_unitball", -1, {0, 4},
       "[ERROR]\tblob->count()\n[ERROR]\tdim\n"},
      {"bilinear, three axes", "bilinear", -1, {2, 3, 1},
       "[ERROR]\t(blob->num_axes()) == (4)Blob must be 4 dim.\n"},
      {"bilinear, not square", "bilinear", -1, {1, 1, 2, 3},
       "[ERROR]\t(blob->width()) == (blob->height())Filter must be square\n"},
      {"constant, sparse", "constant", 0, {2}, kSparse},
      {"uniform, sparse", "uniform", 3, {2}, kSparse},
      {"xavier, sparse", "xavier", 0, {2, 2}, kSparse},
      {"msra, sparse", "msra", 0, {2, 2}, kSparse},
      {"unit ball, sparse", "positive_unitball", 0, {2, 2}, kSparse},
      {"bilinear, sparse", "bilinear", 0, {1, 1, 2, 2}, kSparse},
  };
  for (const Case& c : cases) {
    FillerParameter p = Record(c.type);
    p.sparse_ = c.sparse;
    p.max_ = 1.f;
    p.std_ = 1.f;
    Blob<float> blob(c.shape);
    LogCapture capture;
    GetFiller<float>(p)->Fill(&blob);
    EXPECT_EQ(capture.text(), c.lines) << c.what;
  }
}

// An unsupported sparsity doesn't stop the fill: all four elements still become 2.
TEST(Filler, SparsityLineComesAfterTheFill) {
  FillerParameter p = Record("constant");
  p.value_ = 2.f;
  p.sparse_ = 5;
  Blob<float> blob(std::vector<int>{4});
  GetFiller<float>(p)->Fill(&blob);
  EXPECT_EQ(vyzel::test::Values(blob), std::vector<float>(4, 2.f));
}

}  // namespace
}  // namespace caffe
