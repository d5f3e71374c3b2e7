// Each aligner operation writes its "--perf--" pair under its own name and
// module label while the performance log is on, and nothing while it is off.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "align_model.hpp"
#include "aligner_fixtures.hpp"
#include "fine_align.hpp"
#include "sdm.hpp"
#include "support/aligner_model_writer.hpp"
#include "utils/logging.hpp"

namespace {

using aligner_test::MeanShape;
using aligner_test::ShapeOf;

using geometry_test::CapturePerf;
using geometry_test::HasPerfPair;

// Runs each aligner operation twice as a closure, once with the performance log on and once with
// it off, and searches the captured text for the pair of that name and label. The model bytes,
// images and box are built once and captured by reference, so they must outlive the case list.
// Each closure creates its own model, so no state passes between runs.
TEST(AlignerTimers, EachOperationWritesItsOwnPair) {
  const std::string sdmBytes =
      vyzel::test::WriteSdmModel(vyzel::test::BiasModel(MeanShape(7), aligner_test::Biases(1, 7, 1)));
  const std::string alignBytes =
      vyzel::test::WriteInterleavedModel(vyzel::test::BiasModel(MeanShape(72), aligner_test::Biases(1, 72, 1)));
  const cv::Mat bgr = aligner_test::Texture(200, 200, 3, 41);
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  const cv::RotatedRect box({100, 100}, {80, 80}, 0);

  struct Case {
    const char* name;
    const char* label;
    std::function<void()> work;
  };
  const std::vector<Case> cases = {
      {"load", "sdm OLD", [&] { sdm::SDM m; m.loadFromMemory(sdmBytes.data(), sdmBytes.size()); }},
      {"detect", "sdm OLD",
       [&] {
         sdm::SDM m;
         // This load writes a pair of its own into the same capture, so the check below searches
         // for the named pair instead of comparing the whole text.
         m.loadFromMemory(sdmBytes.data(), sdmBytes.size());
         ShapeVec s;
         float score;
         m.detect(bgr, box, s, score);
       }},
      {"track", "sdm OLD",
       [&] {
         sdm::SDM m;
         m.loadFromMemory(sdmBytes.data(), sdmBytes.size());
         // Tracking starts from a shape, not a box: the mean moved by (40, 40) spans x 80 to 128
         // and y 89 to 128, inside the 200 x 200 image.
         ShapeVec s = aligner_test::Similar(ShapeOf(MeanShape(7)), 1, 0, 40, 40);
         float score;
         m.track(bgr, s, score);
       }},
      {"load", "align OLD", [&] { AlignModel m; m.loadFromMemory(alignBytes.data(), alignBytes.size()); }},
      {"FaceAlign", "align OLD",
       [&] {
         AlignModel m;
         m.loadFromMemory(alignBytes.data(), alignBytes.size());
         ShapeVec s;
         float score;
         m.FaceAlign(grey, box, s, score);
       }},
      {"Tracking", "align OLD",
       [&] {
         AlignModel m;
         m.loadFromMemory(alignBytes.data(), alignBytes.size());
         ShapeVec s = aligner_test::Similar(ShapeOf(MeanShape(72)), 1, 0, 30, 30);
         float score;
         m.Tracking(grey, s, score);
       }},
      {"load", "fine align OLD", [] { FineAlignModel m(0); }},
      {"fineAlign", "fine align OLD",
       [&] {
         // The constructor loads the mouth model by itself, so no bytes are needed here.
         const FineAlignModel m(1);
         ShapeVec s = aligner_test::Similar(ShapeOf(MeanShape(14)), 1, 0, 40, 40);
         m.fineAlign(bgr, s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string on = CapturePerf(c.work, true);
    EXPECT_TRUE(HasPerfPair(on, c.name, c.label)) << on;
    EXPECT_EQ(CapturePerf(c.work, false), "");
  }
  // predict runs nested inside FaceAlign, two spaces further in.
  const std::string nested = CapturePerf(cases[4].work, true);
  EXPECT_NE(nested.find("--perf-- FaceAlign { align OLD"), std::string::npos) << nested;
  EXPECT_NE(nested.find("--perf--   predict { align OLD"), std::string::npos) << nested;
  // Every timer must have closed by now; a depth left above 0 would indent all later output.
  EXPECT_EQ(AutoTimerPrint::stackn(), 0);
}

}  // namespace
