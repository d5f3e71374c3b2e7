/*
 * Checks the logging macros, the process-wide Caffe context with its random generator, and the
 * seed function with its fallback. The logging cases that look at text create a LogCapture first,
 * run the macros and compare the whole capture, so a missing, extra or reordered line fails as
 * surely as a wrong word. The context cases work on one object shared by the process, so those
 * that draw from the global generator seed it first. The seed cases pass in a path and a clock,
 * which makes the fallback repeatable.
 */
#include "caffe/common.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "support/log_capture.hpp"

namespace caffe {
namespace {

TEST(LogMessage, NothingIsWrittenWhileDisabled) {
  vyzel::test::LogCapture capture(/*enable=*/false);
  int start = -1;
  CHECK_GE(start, 0);
  // FATAL is only a level word here: the process goes on, and the expectation below is reached.
  LOG(FATAL) << "still running";
  EXPECT_EQ(capture.text(), "");
}

TEST(LogMessage, FailedComparisonWritesConditionText) {
  vyzel::test::LogCapture capture;
  int start = -1;
  CHECK_GE(start, 0);
  // The line quotes the source text of the operands, so it shows the name start and not its value
  // -1.
  EXPECT_EQ(capture.text(), "[ERROR]\t(start) >= (0)\n");
}

TEST(LogMessage, MessagePiecesFollowTheConditionWithoutSeparator) {
  vyzel::test::LogCapture capture;
  int n = 3;
  CHECK_EQ(n, 4) << "n is " << n;
  CHECK(n == 3) << "not written";
  EXPECT_EQ(capture.text(), "[ERROR]\t(n) == (4)n is 3\n");
}

TEST(LogMessage, SwitchIsReadWhenEachLineStarts) {
  vyzel::test::LogCapture capture(/*enable=*/false);
  LOG(INFO) << "dropped";
  // Turning the switch on does not bring back the line dropped before it; only statements that
  // start from here on are written.
  LogMessage::enable = true;
  LOG(WARNING) << "kept";
  EXPECT_EQ(capture.text(), "[WARNING]\tkept\n");
}

TEST(LogMessage, EnsureReportsTheOutcome) {
  vyzel::test::LogCapture capture;
  size_t size = 0;
  int end = -1;
  // The language's own comparison: -1 converts to the largest size.
  EXPECT_FALSE(ENSURE_LT(end, size, ""));
  // A check that holds returns true and keeps its message out of the log.
  EXPECT_TRUE(ENSURE_GE(end, -1, "never"));
  EXPECT_EQ(capture.text(), "[ERROR]\t(end) < (size)\n");
}

TEST(Context, IsOneCpuObject) {
  Caffe& a = Caffe::Get();
  Caffe& b = Caffe::Get();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(Caffe::mode(), Caffe::CPU);
  EXPECT_TRUE(Caffe::root_solver());
}

TEST(Context, DeviceEntryPointsWriteTheFatalLine) {
  vyzel::test::LogCapture capture;
  EXPECT_FALSE(Caffe::CheckDevice(0));
  EXPECT_EQ(Caffe::FindDevice(0), -1);
  Caffe::SetDevice(1);
  Caffe::DeviceQuery();
  int argc = 0;
  GlobalInit(&argc, nullptr);
  EXPECT_EQ(Caffe::mode(), Caffe::CPU);
  const std::string line = "[FATAL]\tCannot use GPU in CPU-only Caffe: check mode.\n";
  // Exactly four copies are accepted for all the calls above, so a fifth line from any of them
  // would fail.
  EXPECT_EQ(capture.text(), line + line + line + line);
}

TEST(LogMessage, LevelWordsAndNumberFormat) {
  vyzel::test::LogCapture capture;
  // Numbers take the default stream format of six significant digits: 1234567.0 becomes
  // 1.23457e+06.
  LOG(INFO) << "a " << 3 << " " << 0.1f << " " << 1234567.0;
  // An empty message still gives a whole line: level, tab and newline.
  LOG(WARNING) << "";
  LOG(ERROR) << -7;
  LOG(FATAL) << "after fatal";
  LOG_IF(INFO, false) << "not written";
  LOG_IF(INFO, true) << "written";
  EXPECT_EQ(capture.text(),
            "[INFO]\ta 3 0.1 1.23457e+06\n[WARNING]\t\n[ERROR]\t-7\n[FATAL]\tafter fatal\n"
            "[INFO]\twritten\n");
}

TEST(LogMessage, PlainConditionTextIsTheSource) {
  vyzel::test::LogCapture capture;
  std::vector<int> include, exclude{1};
  include.push_back(2);
  // Both vectors hold one element, so both halves are false. A plain condition is quoted as it
  // stands, without the parentheses that the comparison forms put around their operands.
  CHECK(include.size() == 0 || exclude.size() == 0) << "both given";
  const int* missing = nullptr;
  CHECK_NOTNULL(missing);
  // The message is joined on directly, so the space in "missing none" comes from the message
  // itself.
  EXPECT_FALSE(ENSURE(missing, " none"));
  EXPECT_EQ(capture.text(),
            "[ERROR]\tinclude.size() == 0 || exclude.size() == 0both given\n"
            "[ERROR]\tmissing\n[ERROR]\tmissing none\n");
}

TEST(LogMessage, EveryComparisonForm) {
  vyzel::test::LogCapture capture;
  const int a = 1, b = 2;
  // Each pair holds once and fails once; only the failures write.
  CHECK_EQ(a, a);
  CHECK_EQ(a, b);
  CHECK_NE(a, b);
  CHECK_NE(a, a);
  CHECK_LT(a, b);
  CHECK_LT(b, a);
  // The passing half uses equal operands, so a strict comparison in its place would write an extra
  // line. CHECK_GE(a, a) does the same for its own operator.
  CHECK_LE(a, a);
  CHECK_LE(b, a);
  CHECK_GT(b, a);
  CHECK_GT(a, b);
  CHECK_GE(a, a);
  CHECK_GE(a, b);
  EXPECT_EQ(capture.text(),
            "[ERROR]\t(a) == (b)\n[ERROR]\t(a) != (a)\n[ERROR]\t(b) < (a)\n"
            "[ERROR]\t(b) <= (a)\n[ERROR]\t(a) > (b)\n[ERROR]\t(a) >= (b)\n");
}

// A message is composed even while logging is off: the computations inside
// a statement still run.
TEST(LogMessage, DisabledLinesStillEvaluateTheirPieces) {
  vyzel::test::LogCapture capture(/*enable=*/false);
  int evaluated = 0;
  LOG(INFO) << ++evaluated;
  CHECK_EQ(1, 2) << ++evaluated;
  EXPECT_EQ(evaluated, 2);
  EXPECT_EQ(capture.text(), "");
}

static_assert(std::is_same<decltype(LogMessage::enable), std::atomic<bool>>::value,
              "the switch is read and written from any thread");

// No capture is created here, because a capture sets the switch itself.
TEST(LogMessage, SwitchOffAtStart) {
  // Under CTest every case runs in a fresh process, so this is the switch
  // as the program starts.
  EXPECT_FALSE(LogMessage::enable.load());
}

// Lines written, the context asked for and the registry walked from a
// static destructor that runs after the context and the registry were
// created (so after they would have been destroyed): they must still be
// alive, which the sanitizer build checks.
TEST(ProcessLifetime, EngineObjectsOutliveStaticDestruction) {
  // In this style the child runs the test binary afresh instead of going on from a bare fork, so
  // the statics below are first built inside the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct Late {
          ~Late() {
            LogMessage::enable = false;
            LOG(INFO) << "from a static destructor";
            // The mode is CPU, so this comparison fails and the failed-check path runs during
            // static destruction too.
            CHECK_EQ(Caffe::mode(), Caffe::GPU);
            const bool cpu = Caffe::mode() == Caffe::CPU;
            const std::string types = LayerRegistry<float>::LayerTypeListString();
            // The parent matches the child's stderr against "late:1:", which fixes the mode but
            // leaves the length of the type list open.
            std::fprintf(stderr, "late:%d:%zu\n", cpu ? 1 : 0, types.size());
          }
        };
        // Built before the context and the registry are first used, so it is
        // destroyed after them.
        static Late late;
        Caffe::Get();
        LayerRegistry<float>::Registry();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "late:1:");
}

TEST(Context, SeedRandomGenerator) {
  Caffe::set_random_seed(5489u);
  // Draws straight from the engine: the standard fixes the output of mt19937, but not that of the
  // distributions.
  const unsigned first = (*Caffe::rng_stream().generator())();
  // The first output of mt19937 with its default seed.
  EXPECT_EQ(first, 3499211612u);
}

TEST(Context, ConcurrentFirstGetCreatesOneContext) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<const Caffe*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run.
    threads.emplace_back([&, i] {
      // Each thread reports in and waits until all eight have, so their calls to Get fall close
      // together. They race to create the context only if nothing in the process asked for it
      // before.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // The vector has its full size before the threads start and each thread writes its own slot,
      // so no lock is needed; the joins come before the reads.
      seen[i] = &Caffe::Get();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Caffe* c : seen) EXPECT_EQ(c, seen[0]);
  EXPECT_EQ(seen[0], &Caffe::Get());
  EXPECT_EQ(Caffe::mode(), Caffe::CPU);
  EXPECT_TRUE(Caffe::root_solver());
}

TEST(Context, RngCopiesShareOneGenerator) {
  Caffe::RNG first(7u);
  Caffe::RNG copy(first);
  Caffe::RNG assigned(99u);
  assigned = first;
  // One oracle is stepped through three draws, each made through a different RNG object. A copy
  // with an engine of its own would repeat the first output instead of giving the next.
  std::mt19937 oracle(7u);
  EXPECT_EQ((*first.generator())(), oracle());
  EXPECT_EQ((*copy.generator())(), oracle());
  EXPECT_EQ((*assigned.generator())(), oracle());
  EXPECT_EQ(first.generator(), assigned.generator());
}

TEST(Context, SetRandomSeedReplacesTheGenerator) {
  Caffe::set_random_seed(1u);
  std::mt19937* before = Caffe::rng_stream().generator();
  (*before)();
  // Seeding again with the same value must restart the sequence; a generator left as it was would
  // go on with its second output.
  Caffe::set_random_seed(1u);
  std::mt19937 oracle(1u);
  EXPECT_EQ((*Caffe::rng_stream().generator())(), oracle());
  EXPECT_EQ((*Caffe::rng_stream().generator())(), oracle());
}

int64_t FixedClock() { return 1700000000; }
// Too large for 32 bits, so a clock value narrowed on the way would give another seed.
int64_t LateClock() { return 1000000000000; }
int64_t BeforeEpoch() { return -86400; }
int64_t EpochClock() { return 0; }
int64_t OneSecond() { return 1; }

const char kFallbackLine[] =
    "[INFO]\tSystem entropy source not available, using fallback algorithm to generate seed "
    "instead.\n";

TEST(SeedGenerator, FallsBackToTheCalendarFormula) {
  // |(t * -5393257) mod 104729|, computed by hand for each clock.
  const struct {
    // For OneSecond the product is -5393257; 51 * 104729 = 5341179 leaves 52078 once the sign is
    // dropped. At the epoch the product, and so the seed, is 0.
    int64_t (*clock)();
    int64_t seed;
  } cases[] = {{&FixedClock, 69175}, {&LateClock, 62485}, {&BeforeEpoch, 67173},
               {&EpochClock, 0},     {&OneSecond, 52078}};
  const std::string missing = testing::TempDir() + "/no-such-entropy-device";
  for (const auto& c : cases) {
    vyzel::test::LogCapture capture;
    EXPECT_EQ(internal::cluster_seedgen(missing.c_str(), c.clock), c.seed);
    EXPECT_EQ(capture.text(), kFallbackLine);
  }
}

// Writes the bytes unchanged to the test temp directory and returns the path, which the caller
// removes. If the file can't be opened, the failure is recorded and the path is still returned.
std::string WriteFile(const std::string& name, const void* bytes, size_t size) {
  const std::string path = testing::TempDir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    EXPECT_EQ(std::fwrite(bytes, 1, size, f), size);
    std::fclose(f);
  }
  return path;
}

TEST(SeedGenerator, TakesEightBytesInNativeOrder) {
  // The ninth byte must be left unread by the seed function.
  const unsigned char bytes[9] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x55};
  const std::string path = WriteFile("entropy9", bytes, sizeof(bytes));
  int64_t expected = 0;
  // Copying the bytes gives the host's own order, so the expected value fits machines of either
  // endianness.
  std::memcpy(&expected, bytes, sizeof(expected));
  vyzel::test::LogCapture capture;
  EXPECT_EQ(internal::cluster_seedgen(path.c_str(), &FixedClock), expected);
  EXPECT_EQ(capture.text(), "");
  std::remove(path.c_str());
}

TEST(SeedGenerator, ShortReadFallsBack) {
  const unsigned char bytes[5] = {1, 2, 3, 4, 5};
  const std::string path = WriteFile("entropy5", bytes, sizeof(bytes));
  vyzel::test::LogCapture capture;
  // Five bytes are too few for a seed; they are dropped and the result is the clock formula's
  // value alone.
  EXPECT_EQ(internal::cluster_seedgen(path.c_str(), &FixedClock), 69175);
  EXPECT_EQ(capture.text(), kFallbackLine);
  std::remove(path.c_str());
}

TEST(SeedGenerator, SystemDeviceNeedsNoFallback) {
  FILE* f = std::fopen("/dev/urandom", "rb");
  if (!f) GTEST_SKIP() << "this machine has no readable /dev/urandom";
  std::fclose(f);
  vyzel::test::LogCapture capture;
  const int64_t a = cluster_seedgen();
  const int64_t b = cluster_seedgen();
  // An empty log shows that neither seed came from the fallback.
  EXPECT_EQ(capture.text(), "");
  EXPECT_NE(a, b);  // equal 64-bit draws: odds of 2^-64
}

}  // namespace
}  // namespace caffe
