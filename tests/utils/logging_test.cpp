// GCC 12 at -O1 with the sanitizers reports a false "may be used
// uninitialized" inside libstdc++'s std::regex (std::function members);
// the location lies in library headers, so it is silenced for the file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "utils/logging.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Injected clocks: fixed epoch, steady time from a script of readings.
int64_t g_epoch_us = 1700000000123456;
// Steady readings in nanoseconds, handed out in order. Once they run out the clock reads 0 but
// still counts the call, so a test that sets no script gets an elapsed time of 0.
std::vector<int64_t> g_steady_script;
size_t g_steady_reads = 0;
int g_epoch_reads = 0;

int64_t FakeEpochUs() {
  ++g_epoch_reads;
  return g_epoch_us;
}
int64_t FakeSteadyNs() {
  const int64_t v = g_steady_reads < g_steady_script.size() ? g_steady_script[g_steady_reads] : 0;
  ++g_steady_reads;
  return v;
}

// getline drops the newline and yields no extra entry after a final one, so the size equals the
// number of lines written.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Timer lines show the thread handle in pointer form, with 0x and hex digits, while data lines
// show the same handle in decimal; this builds the first form.
std::string HexHandle() {
  std::ostringstream os;
  os << reinterpret_cast<const void*>(static_cast<uintptr_t>(vyzel::logclock::ThreadHandle()));
  return os.str();
}

// Switches, timer depth and clocks are static state that outlives a single test, so they are reset
// both before and after each one. Otherwise a switch left on, or a depth left at 1, would change
// the lines of the next test.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < LogConfigure::kSwitchCount; ++i) LogConfigure::conf()[i] = false;
    AutoTimerPrint::stackn() = 0;
    g_steady_script.clear();
    g_steady_reads = 0;
    g_epoch_reads = 0;
    vyzel::logclock::SetClocksForTesting(FakeEpochUs, FakeSteadyNs);
  }
  void TearDown() override {
    for (int i = 0; i < LogConfigure::kSwitchCount; ++i) LogConfigure::conf()[i] = false;
    AutoTimerPrint::stackn() = 0;
    // Null pointers bring back the real clocks.
    vyzel::logclock::SetClocksForTesting(nullptr, nullptr);
  }
};

TEST_F(LoggingTest, NothingIsWrittenWhileAllSwitchesAreOff) {
  int evaluated = 0;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    AutoTimerPrint outer("--perf--", "detect", "face-whole", __LINE__);
    AutoTimerPrint inner("--perf--", "track", "detect CNN", __LINE__);
    // The increment sits inside the log arguments on purpose: evaluated stays 0 only if the
    // disabled line skips them.
    VZ_DATA_LOG("face count detected: %d\n", ++evaluated);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A disabled timer reads no clock and a disabled data line evaluates
  // none of its arguments.
  EXPECT_EQ(g_steady_reads, 0u);
  EXPECT_EQ(g_epoch_reads, 0);
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(AutoTimerPrint::stackn(), 0);
}

TEST_F(LoggingTest, EachInitFunctionSetsItsOwnSwitch) {
  struct Case {
    void (*init)(int);
    int index;
  };
  const Case cases[] = {{init_perf_log, 0},
                        {init_value_log, 1},
                        {init_baseinfo_log, 2},
                        {init_quality_log, 3},
                        {init_liveness_log, 4}};
  for (const Case& c : cases) {
    // Any nonzero value, negative ones included, has to turn the switch on and leave the other
    // switches off. The init(0) at the end of each round makes the next value start from off.
    for (int v : {2, -1, 1}) {
      c.init(v);
      for (int i = 0; i < LogConfigure::kSwitchCount; ++i) {
        EXPECT_EQ(LogConfigure::conf()[i].load(), i == c.index) << "switch " << c.index << " v " << v;
      }
      c.init(0);
      EXPECT_FALSE(LogConfigure::conf()[c.index].load());
    }
  }
}

TEST_F(LoggingTest, TimerWritesOpeningAndClosingLines) {
  // 5000 - 1000 = 4000 ns, printed as 0.004 ms.
  g_steady_script = {1000, 5000};
  init_perf_log(2);
  testing::internal::CaptureStderr();
  { AutoTimerPrint timer("--perf--", "detect", "face-whole", 42); }
  const std::string text = testing::internal::GetCapturedStderr();
  // The stamp is the fake epoch in microseconds cut down to milliseconds: 1700000000123456 becomes
  // 1700000000123.
  const std::string prefix = "1700000000123 [" + HexHandle() + "] --perf-- ";
  EXPECT_EQ(text, prefix + "detect { face-whole\n" + prefix + "detect } 0.004 ms face-whole\n");
  EXPECT_EQ(HexHandle().compare(0, 2, "0x"), 0);
  EXPECT_EQ(AutoTimerPrint::stackn(), 0);
}

TEST_F(LoggingTest, ElapsedTimeUsesTheDefaultSixDigitFormat) {
  struct Case {
    int64_t ns;
    const char* text;
  };
  // Six significant digits: 1234567891 ns is 1234.567891 ms and prints as 1234.57, while 2500000
  // ms has seven digits before the point and switches to 2.5e+06.
  const Case cases[] = {{0, " 0 ms "},
                        {4000, " 0.004 ms "},
                        {1234567891, " 1234.57 ms "},
                        {2500000000000, " 2.5e+06 ms "}};
  init_perf_log(1);
  for (const Case& c : cases) {
    // Starting at 7 instead of 0 shows that the opening reading is subtracted: without that, the
    // zero case would print 7e-06.
    g_steady_script = {7, 7 + c.ns};
    // The fixture resets the read position once per test, not per case, so it is rewound here
    // along with the new script.
    g_steady_reads = 0;
    testing::internal::CaptureStderr();
    { AutoTimerPrint timer("--perf--", "init", "x", 0); }
    const std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(std::string("init }") + c.text + "x"), std::string::npos) << lines[1];
  }
}

TEST_F(LoggingTest, NestedTimersIndentTwoSpacesPerLevelUpToSixteen) {
  init_perf_log(1);
  testing::internal::CaptureStderr();
  {
    // Owned through pointers so that the loop below can close the timers from the back, last
    // opened first.
    std::vector<std::unique_ptr<AutoTimerPrint>> timers;
    for (int i = 0; i < 10; ++i) {
      timers.emplace_back(new AutoTimerPrint("--perf--", "load", "sdm OLD", i));
    }
    while (!timers.empty()) timers.pop_back();
  }
  const std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 20u);
  const std::string head = "1700000000123 [" + HexHandle() + "] --perf-- ";
  for (int i = 0; i < 10; ++i) {
    // Timer 3 is indented by 6 spaces; timers 8 and 9 both get 16.
    const std::string indent(static_cast<size_t>(2 * std::min(i, 8)), ' ');
    EXPECT_EQ(lines[static_cast<size_t>(i)], head + indent + "load { sdm OLD") << i;
    const std::string& closing = lines[static_cast<size_t>(19 - i)];
    // The 7 is the length of "load } ", the part of the closing line before the elapsed time.
    EXPECT_EQ(closing.compare(0, head.size() + indent.size() + 7, head + indent + "load } "), 0)
        << closing;
    EXPECT_NE(closing[head.size() + indent.size()], ' ');
  }
  EXPECT_EQ(AutoTimerPrint::stackn(), 0);
}

TEST_F(LoggingTest, AbsentStringsPrintAsEmpty) {
  g_steady_script = {0, 0};
  init_perf_log(1);
  testing::internal::CaptureStderr();
  { AutoTimerPrint timer(nullptr, "score", nullptr, 1); }
  const std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 2u);
  // Two spaces follow the bracket because the separators around the missing tag are still written.
  const std::string head = "1700000000123 [" + HexHandle() + "]  ";
  EXPECT_EQ(lines[0], head + "score { ");
  EXPECT_EQ(lines[1], head + "score } 0 ms ");
}

TEST_F(LoggingTest, IndentTableIsCappedForLargeAndNegativeDepths) {
  const struct {
    unsigned depth;
    size_t spaces;
  } cases[] = {{0, 0}, {1, 2}, {7, 14}, {8, 16}, {9, 16}, {static_cast<unsigned>(-1), 16}};
  // Depth -1 turns into the largest unsigned value and so meets the same cap as 8 or 9; this is
  // how a depth below zero comes to be indented by 16 spaces.
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(AutoTimerPrint::spaces(c.depth)), std::string(c.spaces, ' ')) << c.depth;
  }
}

TEST_F(LoggingTest, SwitchIsReadSeparatelyAtOpeningAndClosing) {
  // Opened while off, closed while on: the closing line measures from 0 and
  // the depth drops below zero, so the next line is indented 16 spaces.
  g_steady_script = {3000000, 10, 20};
  testing::internal::CaptureStderr();
  {
    AutoTimerPrint timer("--perf--", "track", "", 0);
    init_perf_log(1);
  }
  EXPECT_EQ(AutoTimerPrint::stackn(), -1);
  { AutoTimerPrint next("--perf--", "next", "", 0); }
  const std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("--perf-- " + std::string(16, ' ') + "track } 3 ms "), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("--perf-- " + std::string(16, ' ') + "next { "), std::string::npos);
  // The second timer raises the depth to 0 and lowers it again, so the imbalance persists.
  EXPECT_EQ(AutoTimerPrint::stackn(), -1);

  // Opened while on, closed while off: the depth stays one higher.
  AutoTimerPrint::stackn() = 0;
  testing::internal::CaptureStderr();
  {
    AutoTimerPrint timer("--perf--", "detect", "", 0);
    init_perf_log(0);
  }
  EXPECT_EQ(SplitLines(testing::internal::GetCapturedStderr()).size(), 1u);
  EXPECT_EQ(AutoTimerPrint::stackn(), 1);
}

TEST_F(LoggingTest, DataLineHasTheCommonPrefixAndDecimalThreadHandle) {
  testing::internal::CaptureStdout();
  // Written while the switch is off, so it must be missing from the captured text.
  VZ_DATA_LOG("face count detected: %d\n", 3);
  init_value_log(1);
  VZ_DATA_LOG("face count detected: %d\n", 3);
  VZ_DATA_LOG("plain text\n");
  const std::string text = testing::internal::GetCapturedStdout();
  const std::string prefix =
      "1700000000123 [" + std::to_string(vyzel::logclock::ThreadHandle()) + "] --data-- ";
  EXPECT_EQ(text, prefix + "face count detected: 3\n" + prefix + "plain text\n");
}

TEST_F(LoggingTest, RealClockGivesEpochMillisecondsAndNonNegativeElapsed) {
  vyzel::logclock::SetClocksForTesting(nullptr, nullptr);
  // Read before and after the timer, the same clock brackets the stamp of the closing line.
  const int64_t before = vyzel::logclock::EpochMs();
  init_perf_log(1);
  testing::internal::CaptureStderr();
  { AutoTimerPrint timer("--perf--", "detect", "L", 0); }
  const std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStderr());
  const int64_t after = vyzel::logclock::EpochMs();
  ASSERT_EQ(lines.size(), 2u);
  // The number class admits an exponent, since a very short time prints in a form such as 5e-05.
  const std::regex closing(R"(^(\d+) \[0x[0-9a-f]+\] --perf-- detect \} ([0-9.e+-]+) ms L$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, closing)) << lines[1];
  const long long stamp = std::stoll(m[1].str());
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_GE(std::stod(m[2].str()), 0.0);
}

TEST_F(LoggingTest, LinesOfConcurrentThreadsNeverInterleave) {
  vyzel::logclock::SetClocksForTesting(nullptr, nullptr);
  init_perf_log(1);
  init_value_log(1);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) {
        // The timer lives to the end of the iteration, so its two lines surround the data line.
        // Four threads of 100 rounds make 400 data lines and 800 timer lines.
        AutoTimerPrint timer("--perf--", "track", "face-whole", i);
        VZ_DATA_LOG("thread %d line %d of a longer data text\n", t, i);
      }
    });
  }
  // Join before the captures are read, so that no thread is still writing.
  for (std::thread& th : threads) th.join();
  const std::vector<std::string> data = SplitLines(testing::internal::GetCapturedStdout());
  const std::vector<std::string> perf = SplitLines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(data.size(), 400u);
  ASSERT_EQ(perf.size(), 800u);
  // regex_match has to cover the whole line, so a line cut short or mixed with another thread's
  // text fails even when the line count is right.
  const std::regex data_line(R"(^\d+ \[\d+\] --data-- thread \d line \d+ of a longer data text$)");
  for (const std::string& line : data) EXPECT_TRUE(std::regex_match(line, data_line)) << line;
  const std::regex perf_line(
      R"(^\d+ \[0x[0-9a-f]+\] --perf-- ( {0,16})track (\{ |\} [0-9.e+-]+ ms )face-whole$)");
  for (const std::string& line : perf) EXPECT_TRUE(std::regex_match(line, perf_line)) << line;
  EXPECT_EQ(AutoTimerPrint::stackn(), 0);
}

}  // namespace
