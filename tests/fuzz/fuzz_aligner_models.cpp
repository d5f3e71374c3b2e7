// Feeds arbitrary bytes to the regression aligners' model readers. The
// first byte chooses the reader (bits 0-1: 0 SDM, 1 72-point aligner,
// 2 eye refiner, 3 mouth refiner); the rest is the file. Beyond memory
// safety the target checks that a refused file leaves the model that was
// loaded before, that an accepted one has the counts its length implies,
// and, for small accepted models, that aligning with them stays inside
// every table and yields finite landmarks or a refusal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>

#include "align_model.hpp"
#include "fine_align.hpp"
#include "regression_model.hpp"
#include "sdm.hpp"
#include "support/aligner_model_writer.hpp"

namespace {

// Aborting makes a broken check end the process as a crash, which is how libFuzzer notices and
// keeps the input; the message printed first tells which check it was.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_aligner_models: %s\n", what);
    std::abort();
  }
}

// Both images are built once, on first use, and shared by all later inputs, so a model that wrote
// to one would change what later inputs see. A type other than CV_8UC3 gets the grey one.
const cv::Mat& Image(int type) {
  static const cv::Mat colour = [] {
    cv::Mat m(96, 96, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
  }();
  // This initialiser reads colour, so it has to come after it.
  static const cv::Mat grey = [] {
    cv::Mat m;
    cv::extractChannel(colour, m, 1);
    return m;
  }();
  return type == CV_8UC3 ? colour : grey;
}

// A ring of n points around (48, 48).
ShapeVec Ring(int n) {
  // All x values come first, then all y values: point k is rows k and n + k. For n = 7, point 0 is
  // row 0 (68) and row 7 (about 51.6).
  ShapeVec s(2 * n, 1, 0.0f);
  for (int k = 0; k < n; ++k) {
    s(k, 0) = static_cast<float>(48 + 20 * std::cos(0.9 * k));
    s(n + k, 0) = static_cast<float>(48 + 18 * std::sin(0.9 * k + 0.2));
  }
  return s;
}

bool Finite(const ShapeVec& s) {
  for (int r = 0; r < s.rows; ++r) {
    if (!std::isfinite(s(r, 0))) return false;
  }
  return true;
}

// Builds a valid one-stage file for the chosen reader, with the ring as its mean shape. For which
// = 3 that is 14 points, 28 mean values and 201 pairs; for which = 0, 7 points and 2 pairs. The
// refusal checks below compare against these counts, so change both together.
std::string Baseline(int which) {
  const int points = which == 0 ? 7 : which == 1 ? 72 : which == 2 ? 8 : 14;
  std::vector<float> mean(static_cast<size_t>(2 * points));
  const ShapeVec ring = Ring(points);
  for (int r = 0; r < 2 * points; ++r) mean[static_cast<size_t>(r)] = ring(r, 0);
  const vyzel::test::AlignerModelData data =
      vyzel::test::ZeroModel(1, mean, which >= 2 ? 201 : 2);
  return which == 0 ? vyzel::test::WriteSdmModel(data) : vyzel::test::WriteInterleavedModel(data);
}

constexpr int kMaxStagesToRun = 6;
const cv::RotatedRect kBox(cv::Point2f(48, 48), cv::Size2f(50, 50), 12);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int which = data[0] & 3;
  const uint8_t* file = data + 1;
  const size_t length = size - 1;
  const std::string baseline = Baseline(which);
  // Starts as kOk so that a refusal that leaves the status unwritten fails the agreement check.
  regression_model::LoadStatus status = regression_model::LoadStatus::kOk;

  if (which == 0) {
    sdm::SDM model;
    Require(model.loadFromMemory(baseline.data(), baseline.size()), "baseline SDM model");
    const bool ok = model.loadFromMemory(file, length, &status);
    Require(ok == (status == regression_model::LoadStatus::kOk), "status agrees");
    if (!ok) {
      Require(model.stageCount() == 1 && model.pointCount() == 7 && model.pairCount() == 2,
              "refused SDM file keeps the model");
      return 0;
    }
    // The size worked out from the loaded counts must be the exact length, so a file with missing
    // or surplus bytes cannot pass as accepted.
    Require(regression_model::ExpectedFileSize(regression_model::FileLayout::kSdm,
                                               model.stageCount(), model.pointCount(),
                                               model.pairCount()) == length,
            "SDM counts match the length");
    // Placed after the count checks, so long models are still checked but not run, which bounds
    // the time for one input.
    if (model.stageCount() > kMaxStagesToRun) return 0;
    ShapeVec shape;
    float score = -1;
    if (model.detect(Image(CV_8UC3), kBox, shape, score)) {
      Require(shape.rows == 2 * model.pointCount() && Finite(shape), "SDM detect output");
      Require(score >= 0 && score <= 1, "SDM score");
      // track starts from the shape just detected; its outcome is not checked, only that it runs
      // without a crash.
      model.track(Image(CV_8UC3), shape, score);
    }
    return 0;
  }
  if (which == 1) {
    AlignModel model;
    Require(model.loadFromMemory(baseline.data(), baseline.size()), "baseline 72-point model");
    const bool ok = model.loadFromMemory(file, length, &status);
    Require(ok == (status == regression_model::LoadStatus::kOk), "status agrees");
    if (!ok) {
      Require(model.stageCount() == 1 && model.pairCount() == 2, "refused file keeps the model");
      return 0;
    }
    Require(model.pointCount() == 72, "72 points");
    Require(regression_model::ExpectedFileSize(regression_model::FileLayout::kInterleaved,
                                               model.stageCount(), 72, model.pairCount()) == length,
            "counts match the length");
    if (model.stageCount() > kMaxStagesToRun) return 0;
    ShapeVec shape;
    float score = -1;
    if (model.FaceAlign(Image(CV_8UC1), kBox, shape, score)) {
      Require(shape.rows == 144 && Finite(shape), "FaceAlign output");
      model.Tracking(Image(CV_8UC1), shape, score);
    }
    return 0;
  }
  // Values 2 and 3 become parts 0 and 1, the eye and mouth refiners.
  const int part = which - 2;
  FineAlignModel model;
  Require(model.loadFromMemory(baseline.data(), baseline.size(), part), "baseline refiner");
  const bool ok = model.loadFromMemory(file, length, part, &status);
  Require(ok == (status == regression_model::LoadStatus::kOk), "status agrees");
  if (!ok) {
    Require(model.stageCount() == 1 && model.part() == part, "refused file keeps the refiner");
    return 0;
  }
  Require(model.pairCount() == 201 && model.pointCount() == FineAlignModel::pointCountOf(part),
          "refiner counts");
  if (model.stageCount() > kMaxStagesToRun) return 0;
  // fineAlign takes landmarks from the caller, so it gets a ring with the model's own point count.
  ShapeVec shape = Ring(model.pointCount());
  if (model.fineAlign(Image(CV_8UC3), shape)) {
    Require(shape.rows == 2 * model.pointCount() && Finite(shape), "fineAlign output");
  }
  return 0;
}
