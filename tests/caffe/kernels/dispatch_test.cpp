#include "caffe/kernels/kernels.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "caffe/util/blocked_gemm.hpp"

namespace caffe {
namespace kernels {
namespace {

TEST(KernelDispatch, NamesReadBack) {
  for (Isa isa : {Isa::kBaseline, Isa::kAvx2, Isa::kAvx512}) {
    Isa parsed = Isa::kAvx512;
    ASSERT_TRUE(ParseIsa(IsaName(isa), &parsed)) << IsaName(isa);
    EXPECT_EQ(parsed, isa);
  }
  const char* bad[] = {"", "avx", "avx22", "sse4", "baseline ", "avx2,fma"};
  for (const char* text : bad) {
    Isa parsed = Isa::kBaseline;
    EXPECT_FALSE(ParseIsa(text, &parsed)) << '"' << text << '"';
  }
  Isa parsed = Isa::kBaseline;
  EXPECT_FALSE(ParseIsa(nullptr, &parsed));
  EXPECT_TRUE(ParseIsa("AVX2", &parsed));
  EXPECT_EQ(parsed, Isa::kAvx2);
}

// The cap narrows and never widens: the choice is the narrowest of what the
// processor runs, what the build has and what VYZEL_CPU names.
TEST(KernelDispatch, CapNarrowsTheChoice) {
  const Isa built = WidestBuilt();
  struct Case {
    Isa supported;
    const char* cap;
    Isa expected;
    bool bad;
  };
  const Case cases[] = {
      {Isa::kAvx2, nullptr, Isa::kAvx2, false},
      {Isa::kAvx2, "", Isa::kAvx2, false},
      {Isa::kAvx2, "baseline", Isa::kBaseline, false},
      {Isa::kAvx2, "avx2", Isa::kAvx2, false},
      {Isa::kAvx2, "avx512", Isa::kAvx2, false},
      {Isa::kBaseline, "avx2", Isa::kBaseline, false},
      {Isa::kBaseline, "avx512", Isa::kBaseline, false},
      {Isa::kAvx512, "baseline", Isa::kBaseline, false},
      {Isa::kAvx512, "avx2", Isa::kAvx2, false},
      // A name the dispatch does not know leaves the processor's choice.
      {Isa::kAvx2, "sse2", Isa::kAvx2, true},
      {Isa::kBaseline, "fast", Isa::kBaseline, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << IsaName(c.supported) << " cap "
                                    << (c.cap ? c.cap : "(none)"));
    bool bad = !c.bad;
    const Isa expected =
        static_cast<int>(c.expected) > static_cast<int>(built) ? built : c.expected;
    EXPECT_EQ(Choose(c.supported, c.cap, &bad), expected);
    EXPECT_EQ(bad, c.bad);
  }
  // No wider than the build, whatever the processor.
  EXPECT_EQ(Choose(Isa::kAvx512, nullptr, nullptr), built);
}

// Run by scripts/test once per variant through VYZEL_CPU: the process runs
// the variant the cap asks for (or the widest below it that the machine has).
TEST(KernelDispatch, TheRunningVariantFollowsTheCap) {
  const char* cap = std::getenv("VYZEL_CPU");
  const Isa expected = Choose(Supported(), cap, nullptr);
  EXPECT_EQ(Chosen(), expected);
  EXPECT_EQ(Active().isa, expected);
  RecordProperty("variant", IsaName(Active().isa));
  std::printf("kernel variant: %s\n", IsaName(Active().isa));
  if (Active().isa == Isa::kBaseline) {
    // The baseline runs the portable paths alone.
    EXPECT_FALSE(blocked::Available());
    EXPECT_EQ(Active().depthwise, nullptr);
    EXPECT_EQ(Active().dense, nullptr);
  } else {
    EXPECT_TRUE(blocked::Available());
    EXPECT_NE(Active().depthwise, nullptr);
  }
  Isa parsed;
  if (cap && ParseIsa(cap, &parsed) && parsed == Isa::kBaseline) {
    EXPECT_STREQ(IsaName(Active().isa), "baseline");
  }
}

TEST(KernelDispatch, OfGivesTheWidestBuiltVariantNoWiderThanAsked) {
  EXPECT_EQ(Of(Isa::kBaseline).isa, Isa::kBaseline);
  EXPECT_EQ(Of(Isa::kAvx512).isa, WidestBuilt());
  EXPECT_EQ(&Of(Isa::kBaseline), &BaselineKernels());
}

}  // namespace
}  // namespace kernels
}  // namespace caffe
