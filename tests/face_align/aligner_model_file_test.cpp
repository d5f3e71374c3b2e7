// The two aligner model layouts: what a complete file loads into, and that
// every malformed file is refused with the model left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "align_model.hpp"
#include "aligner_fixtures.hpp"
#include "fine_align.hpp"
#include "regression_model.hpp"
#include "sdm.hpp"
#include "support/aligner_model_writer.hpp"

namespace {

using aligner_test::MeanShape;
using regression_model::LoadStatus;
using vyzel::test::AlignerModelData;

// Writes v as four little-endian bytes over the ones already at that offset; the string does not
// grow, so at + 3 must lie inside it. The cast to unsigned keeps the shifts well defined for
// negative counts: -1 becomes FF FF FF FF.
void PutI32(std::string& bytes, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

void PutF32(std::string& bytes, size_t at, float v) {
  uint32_t u;
  // Copies the bit pattern instead of converting the number, so a NaN or an infinity reaches the
  // file intact.
  std::memcpy(&u, &v, sizeof u);
  PutI32(bytes, at, static_cast<int32_t>(u));
}

// Low byte first, as in PutI32: 896 is 0x0380 and is stored as 80 03.
void PutU16(std::string& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

// Which loader a case goes through.
enum class Loader { kSdm, kAlign, kFineEye, kFineMouth };

// Loads the bytes into a fresh model and checks that the three ways of reporting the outcome
// agree: the return value, the status and loaded(). Callers then need to compare the status alone.
LoadStatus LoadBytes(Loader loader, const std::string& bytes) {
  // Starting from kOk means a loader that returned false without setting a status would fail the
  // first expectation below.
  LoadStatus status = LoadStatus::kOk;
  switch (loader) {
    case Loader::kSdm: {
      sdm::SDM m;
      const bool ok = m.loadFromMemory(bytes.data(), bytes.size(), &status);
      EXPECT_EQ(ok, status == LoadStatus::kOk);
      EXPECT_EQ(m.loaded(), status == LoadStatus::kOk);
      break;
    }
    case Loader::kAlign: {
      AlignModel m;
      const bool ok = m.loadFromMemory(bytes.data(), bytes.size(), &status);
      EXPECT_EQ(ok, status == LoadStatus::kOk);
      EXPECT_EQ(m.loaded(), status == LoadStatus::kOk);
      break;
    }
    case Loader::kFineEye:
    case Loader::kFineMouth: {
      FineAlignModel m;
      // The refiner needs to be told which part it is loading, because the part decides the
      // accepted point count: 8 for part 0, 14 for part 1.
      const int part = loader == Loader::kFineEye ? 0 : 1;
      const bool ok = m.loadFromMemory(bytes.data(), bytes.size(), part, &status);
      EXPECT_EQ(ok, status == LoadStatus::kOk);
      EXPECT_EQ(m.loaded(), status == LoadStatus::kOk);
      break;
    }
  }
  return status;
}

// Valid models of each loader, small.
AlignerModelData SdmModel() { return vyzel::test::RandomModel(2, MeanShape(7), 3, 11, 0.5f); }
AlignerModelData AlignModelData() { return vyzel::test::RandomModel(1, MeanShape(72), 2, 12, 0.5f); }
// The refiners are given 201 pairs, 200 features and the bias, because their pair count is fixed;
// the table below expects 200 to be refused.
AlignerModelData EyeModel() { return vyzel::test::RandomModel(1, MeanShape(8), 201, 13, 0.5f); }
AlignerModelData MouthModel() { return vyzel::test::RandomModel(2, MeanShape(14), 201, 14, 0.5f); }

// Picks the layout the loader expects. The SDM layout has a mask in front of each stage's pairs,
// the interleaved one has none, so the two cannot be swapped.
std::string Bytes(Loader loader, const AlignerModelData& m) {
  return loader == Loader::kSdm ? vyzel::test::WriteSdmModel(m)
                                : vyzel::test::WriteInterleavedModel(m);
}

// Builds the model anew on each call, so a test may change its copy and still call again for the
// unchanged values.
AlignerModelData ModelFor(Loader loader) {
  switch (loader) {
    case Loader::kSdm:
      return SdmModel();
    case Loader::kAlign:
      return AlignModelData();
    case Loader::kFineEye:
      return EyeModel();
    case Loader::kFineMouth:
      return MouthModel();
  }
  return {};
}

TEST(AlignerModelFile, SdmFileLoadsWhole) {
  AlignerModelData data = SdmModel();
  data.masks[1][3] = 0;
  data.index(0, 5, 2) = 65535;  // the bias column's index is never read
  const std::string bytes = vyzel::test::WriteSdmModel(data);
  // Three 4-byte counts, 14 mean floats, then per stage 7 mask values of 2 bytes and 14 rows of 3
  // pairs at 6 bytes: 12 + 56 + 2 * (14 + 252) = 600.
  EXPECT_EQ(bytes.size(), 12u + 8 * 7 + 2 * (2 * 7 + 12 * 7 * 3));
  ASSERT_EQ(bytes.size(), vyzel::test::SdmFileSize(2, 7, 3));

  vyzel::test::ScopedModelFile file(bytes);
  ASSERT_TRUE(file.ok());
  sdm::SDM model;
  // Starts at a failure value, so the kOk expected below has to come from the loader.
  LoadStatus status = LoadStatus::kCannotOpen;
  ASSERT_TRUE(model.load(file.path(), &status));
  EXPECT_EQ(status, LoadStatus::kOk);
  EXPECT_EQ(model.stageCount(), 2);
  EXPECT_EQ(model.pointCount(), 7);
  EXPECT_EQ(model.pairCount(), 3);
  const ShapeVec mean = model.meanShape();
  ASSERT_EQ(mean.rows, 14);
  for (int r = 0; r < 14; ++r) EXPECT_EQ(mean(r, 0), data.mean[static_cast<size_t>(r)]);
  for (int s = 0; s < 2; ++s) {
    const cv::Mat_<uint16_t> mask = model.stageMask(s);
    const cv::Mat_<float> w = model.stageWeights(s);
    const cv::Mat_<uint16_t> idx = model.stageIndices(s);
    ASSERT_EQ(mask.cols, 7);
    ASSERT_EQ(w.rows, 14);
    ASSERT_EQ(w.cols, 3);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(mask(0, k), data.masks[static_cast<size_t>(s)][static_cast<size_t>(k)]);
    for (int j = 0; j < 14; ++j) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(w(j, k), data.weight(s, j, k));
        EXPECT_EQ(idx(j, k), data.index(s, j, k));
      }
    }
  }
  // Stage 2 is one past the last; asking for it yields an empty matrix, not a failure.
  EXPECT_TRUE(model.stageWeights(2).empty());
}

TEST(AlignerModelFile, InterleavedFileLoadsWhole) {
  // The mean shape is stored as (x, y) pairs and read into the x and y
  // blocks; there are no masks.
  AlignerModelData data = AlignModelData();
  const std::string bytes = vyzel::test::WriteInterleavedModel(data);
  EXPECT_EQ(bytes.size(), 12u + 8 * 72 + 12 * 1 * 72 * 2);
  float x1, y1;
  // Point 1 starts one 8-byte pair after the 12-byte header, so its x is at byte 20 and its y at
  // byte 24. In the data the same two values are 72 entries apart.
  std::memcpy(&x1, bytes.data() + 12 + 8, 4);
  std::memcpy(&y1, bytes.data() + 12 + 12, 4);
  EXPECT_EQ(x1, data.mean[1]);
  EXPECT_EQ(y1, data.mean[72 + 1]);

  AlignModel model;
  ASSERT_TRUE(model.loadFromMemory(bytes.data(), bytes.size()));
  EXPECT_EQ(model.stageCount(), 1);
  EXPECT_EQ(model.pointCount(), 72);
  EXPECT_EQ(model.pairCount(), 2);
  const ShapeVec mean = model.meanShape();
  for (int r = 0; r < 144; ++r) EXPECT_EQ(mean(r, 0), data.mean[static_cast<size_t>(r)]);
  const cv::Mat_<float> w = model.stageWeights(0);
  const cv::Mat_<uint16_t> idx = model.stageIndices(0);
  // A step of 13 visits 12 of the 144 rows, ending exactly on the last one, 143; six fall in the x
  // block and six in the y block.
  for (int j = 0; j < 144; j += 13) {
    EXPECT_EQ(w(j, 0), data.weight(0, j, 0));
    EXPECT_EQ(w(j, 1), data.weight(0, j, 1));
    EXPECT_EQ(idx(j, 0), data.index(0, j, 0));
  }

  FineAlignModel mouth;
  const std::string mouthBytes = vyzel::test::WriteInterleavedModel(MouthModel());
  vyzel::test::ScopedModelFile file(mouthBytes);
  // Goes through a file, while the model above came from memory, so both entry points see the
  // interleaved layout.
  ASSERT_TRUE(mouth.load(file.path(), true, 1));
  EXPECT_EQ(mouth.stageCount(), 2);
  EXPECT_EQ(mouth.pointCount(), 14);
  EXPECT_EQ(mouth.pairCount(), 201);
}

// One way to damage a valid file: change edits the bytes that the loader's own model produces, and
// expected is the status that must result.
struct Mutation {
  const char* name;
  Loader loader;
  std::function<void(std::string&)> change;
  LoadStatus expected;
};

TEST(AlignerModelFile, MalformedFilesAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Offsets in the small SDM model (S 2, N 7, D 3): mean at 12, stage 0's
  // mask at 68, its pairs at 82 (6 bytes each).
  const size_t sdmPairs = 12 + 56 + 14;
  // The 72-point model (S 1, N 72, D 2): pairs from 12 + 576.
  const size_t alignPairs = 12 + 576;
  // The expected statuses also pin the order of the checks. Points 8 no longer fits the file
  // length either, yet must be reported as an unsupported count, so the header's counts are judged
  // before the size. Feature indices run from 0 to 128N - 1, so for 7 points 896 is the first one
  // refused; pairs may reach 128N + 1, the extra one being the bias. A dense 72-point model takes
  // 12 * 72 * 9217 bytes per stage: about 127.4 million for 16 stages and 135.4 million for 17,
  // either side of the 134,217,728 limit.
  const std::vector<Mutation> cases = {
      {"stages 0", Loader::kSdm, [](std::string& b) { PutI32(b, 0, 0); }, LoadStatus::kBadStageCount},
      {"stages -1", Loader::kSdm, [](std::string& b) { PutI32(b, 0, -1); }, LoadStatus::kBadStageCount},
      {"stages 3 for 2 in the file", Loader::kSdm, [](std::string& b) { PutI32(b, 0, 3); }, LoadStatus::kSizeMismatch},
      {"stages huge", Loader::kSdm, [](std::string& b) { PutI32(b, 0, 0x7FFFFFFF); }, LoadStatus::kBadStageCount},
      {"stages 33", Loader::kSdm, [](std::string& b) { PutI32(b, 0, 33); }, LoadStatus::kBadStageCount},
      {"stages 32 for 2 in the file", Loader::kSdm, [](std::string& b) { PutI32(b, 0, 32); }, LoadStatus::kSizeMismatch},
      {"points 0", Loader::kSdm, [](std::string& b) { PutI32(b, 4, 0); }, LoadStatus::kUnsupportedPointCount},
      {"points -7", Loader::kSdm, [](std::string& b) { PutI32(b, 4, -7); }, LoadStatus::kUnsupportedPointCount},
      {"points 8 (no score model)", Loader::kSdm, [](std::string& b) { PutI32(b, 4, 8); }, LoadStatus::kUnsupportedPointCount},
      {"points 15 for 7 in the file", Loader::kSdm, [](std::string& b) { PutI32(b, 4, 15); }, LoadStatus::kSizeMismatch},
      {"pairs 0", Loader::kSdm, [](std::string& b) { PutI32(b, 8, 0); }, LoadStatus::kBadPairCount},
      {"pairs -3", Loader::kSdm, [](std::string& b) { PutI32(b, 8, -3); }, LoadStatus::kBadPairCount},
      {"pairs 128N + 2", Loader::kSdm, [](std::string& b) { PutI32(b, 8, 128 * 7 + 2); }, LoadStatus::kBadPairCount},
      {"pairs 2 for 3 in the file", Loader::kSdm, [](std::string& b) { PutI32(b, 8, 2); }, LoadStatus::kSizeMismatch},
      {"feature index 128N", Loader::kSdm, [=](std::string& b) { PutU16(b, sdmPairs, 896); }, LoadStatus::kIndexOutOfRange},
      {"feature index 65535 in the last row", Loader::kSdm,
       [=](std::string& b) { PutU16(b, sdmPairs + (13 * 3 + 1) * 6, 65535); }, LoadStatus::kIndexOutOfRange},
      {"bias index 65535 is not read", Loader::kSdm, [=](std::string& b) { PutU16(b, sdmPairs + 2 * 6, 65535); }, LoadStatus::kOk},
      {"mask values are free", Loader::kSdm, [](std::string& b) { PutU16(b, 68, 65535); }, LoadStatus::kOk},
      {"mean NaN", Loader::kSdm, [=](std::string& b) { PutF32(b, 12 + 4 * 9, nan); }, LoadStatus::kBadMeanShape},
      {"mean infinite", Loader::kSdm, [=](std::string& b) { PutF32(b, 12, inf); }, LoadStatus::kBadMeanShape},
      {"mean a single point", Loader::kSdm,
       [](std::string& b) {
         // The first seven floats are the x block and the rest the y block, so every point lands
         // on (10, 20). Each value is finite; what is refused is a shape with no extent.
         for (int k = 0; k < 14; ++k) PutF32(b, 12 + 4 * k, k < 7 ? 10.0f : 20.0f);
       },
       LoadStatus::kBadMeanShape},
      {"weight NaN", Loader::kSdm, [=](std::string& b) { PutF32(b, sdmPairs + 2, nan); }, LoadStatus::kBadWeight},
      {"bias infinite", Loader::kSdm, [=](std::string& b) { PutF32(b, sdmPairs + 2 * 6 + 2, -inf); }, LoadStatus::kBadWeight},
      {"one byte more", Loader::kSdm, [](std::string& b) { b.push_back('\0'); }, LoadStatus::kSizeMismatch},
      {"empty", Loader::kSdm, [](std::string& b) { b.clear(); }, LoadStatus::kTruncated},

      {"72-point: points 7", Loader::kAlign, [](std::string& b) { PutI32(b, 4, 7); }, LoadStatus::kUnsupportedPointCount},
      {"72-point: stages 0", Loader::kAlign, [](std::string& b) { PutI32(b, 0, 0); }, LoadStatus::kBadStageCount},
      {"72-point: pairs 128N + 2", Loader::kAlign, [](std::string& b) { PutI32(b, 8, 9218); }, LoadStatus::kBadPairCount},
      {"72-point: index 9216", Loader::kAlign, [=](std::string& b) { PutU16(b, alignPairs, 9216); }, LoadStatus::kIndexOutOfRange},
      {"72-point: bias index free", Loader::kAlign, [=](std::string& b) { PutU16(b, alignPairs + 6, 9999); }, LoadStatus::kOk},
      {"72-point: mean y NaN", Loader::kAlign, [](std::string& b) { PutF32(b, 12 + 4, std::nanf("")); }, LoadStatus::kBadMeanShape},
      {"72-point: one byte less", Loader::kAlign, [](std::string& b) { b.pop_back(); }, LoadStatus::kSizeMismatch},
      {"72-point: header only", Loader::kAlign, [](std::string& b) { b.resize(12); }, LoadStatus::kSizeMismatch},
      // A dense regression of all 9216 values: 16 stages stay within the
      // 128 MiB bound (the file here is short), 17 do not.
      {"72-point: dense, 16 stages", Loader::kAlign,
       [](std::string& b) { PutI32(b, 0, 16); PutI32(b, 8, 9217); }, LoadStatus::kSizeMismatch},
      {"72-point: dense, 17 stages", Loader::kAlign,
       [](std::string& b) { PutI32(b, 0, 17); PutI32(b, 8, 9217); }, LoadStatus::kTooLarge},

      {"eye: pairs 200", Loader::kFineEye, [](std::string& b) { PutI32(b, 8, 200); }, LoadStatus::kBadPairCount},
      {"eye: mouth's point count", Loader::kFineEye, [](std::string& b) { PutI32(b, 4, 14); }, LoadStatus::kUnsupportedPointCount},
      {"eye: index 1024", Loader::kFineEye, [](std::string& b) { PutU16(b, 12 + 64 + 6 * 199, 1024); }, LoadStatus::kIndexOutOfRange},
      {"mouth: eye's point count", Loader::kFineMouth, [](std::string& b) { PutI32(b, 4, 8); }, LoadStatus::kUnsupportedPointCount},
      {"mouth: index 1791 is the last", Loader::kFineMouth, [](std::string& b) { PutU16(b, 12 + 112, 1791); }, LoadStatus::kOk},
      {"mouth: index 1792", Loader::kFineMouth, [](std::string& b) { PutU16(b, 12 + 112, 1792); }, LoadStatus::kIndexOutOfRange},
  };
  for (const Mutation& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from newly written valid bytes, so one mutation cannot carry over into the
    // next case.
    std::string bytes = Bytes(c.loader, ModelFor(c.loader));
    c.change(bytes);
    const LoadStatus status = LoadBytes(c.loader, bytes);
    EXPECT_EQ(status, c.expected) << regression_model::Describe(status);
  }
}

TEST(AlignerModelFile, EveryTruncationIsRefused) {
  for (Loader loader : {Loader::kSdm, Loader::kAlign, Loader::kFineEye}) {
    const std::string bytes = Bytes(loader, ModelFor(loader));
    // The uncut file has to load first; otherwise the refusals below could have a cause other than
    // the cut.
    ASSERT_EQ(LoadBytes(loader, bytes), LoadStatus::kOk);
    for (size_t length = 0; length < bytes.size(); ++length) {
      const std::string cut = bytes.substr(0, length);
      const LoadStatus status = LoadBytes(loader, cut);
      // Below 12 bytes the three counts cannot be read, hence kTruncated. From 12 on the header is
      // whole and valid, so it is the length it implies that disagrees. ASSERT stops at the first
      // wrong length instead of reporting thousands.
      ASSERT_EQ(status, length < 12 ? LoadStatus::kTruncated : LoadStatus::kSizeMismatch)
          << "length " << length;
    }
  }
}

TEST(AlignerModelFile, SizeFormulasMatchTheCounts) {
  // Both layouts, several counts: the exact length loads, one more or one
  // less does not.
  struct Counts {
    int stages, points, pairs;
  };
  // The counts cover both ends of the pair range: 1 is a bias alone, and 9729 is 128 * 76 + 1, the
  // most that 76 points allow. The smallest file is 12 + 56 + 14 + 84 = 166 bytes, the largest
  // nearly 8.9 million.
  for (const Counts c : {Counts{1, 7, 1}, Counts{3, 15, 5}, Counts{2, 24, 129}, Counts{1, 76, 9729}}) {
    SCOPED_TRACE(c.points);
    const std::string bytes =
        vyzel::test::WriteSdmModel(vyzel::test::ZeroModel(c.stages, MeanShape(c.points), c.pairs));
    EXPECT_EQ(regression_model::ExpectedFileSize(regression_model::FileLayout::kSdm, c.stages,
                                                 c.points, c.pairs),
              bytes.size());
    EXPECT_EQ(bytes.size(), 12u + 8 * c.points + c.stages * (2u * c.points + 12u * c.points * c.pairs));
    EXPECT_EQ(LoadBytes(Loader::kSdm, bytes), LoadStatus::kOk);
  }
  // Only the formula is checked here, without writing a file: 12 + 576 + 868320 = 868908 bytes.
  EXPECT_EQ(regression_model::ExpectedFileSize(regression_model::FileLayout::kInterleaved, 5, 72,
                                               201),
            12u + 8 * 72 + 12u * 5 * 72 * 201);
  // A negative count gives 0 instead of wrapping round to a huge unsigned size; no real file is 0
  // bytes long, since the header alone takes 12.
  EXPECT_EQ(regression_model::ExpectedFileSize(regression_model::FileLayout::kSdm, -1, 7, 1), 0u);
}

TEST(AlignerModelFile, FilesThatCannotBeReadAreRefused) {
  sdm::SDM model;
  LoadStatus status = LoadStatus::kOk;
  EXPECT_FALSE(model.load("/nonexistent/7pts.bin", &status));
  EXPECT_EQ(status, LoadStatus::kCannotOpen);
  EXPECT_FALSE(model.load("/tmp", &status));  // a directory opens but is no file
  EXPECT_EQ(status, LoadStatus::kCannotOpen);
  EXPECT_FALSE(model.loaded());
  // A null pointer is refused as truncated even though the length claims 100 bytes.
  EXPECT_FALSE(model.loadFromMemory(nullptr, 100, &status));
  EXPECT_EQ(status, LoadStatus::kTruncated);

  // A file whose header does not match its length is refused before the
  // rest is read.
  std::string bytes = vyzel::test::WriteSdmModel(SdmModel());
  // 30 stages is within the limit of 32, so the stage check passes and the length decides: the
  // header now implies 68 + 30 * 266 = 8048 bytes against the 600 present.
  PutI32(bytes, 0, 30);
  vyzel::test::ScopedModelFile file(bytes);
  AlignModel align;
  EXPECT_FALSE(align.load(file.path(), &status));
  EXPECT_EQ(status, LoadStatus::kUnsupportedPointCount);  // an SDM file of 7 points
  EXPECT_FALSE(model.load(file.path(), &status));
  EXPECT_EQ(status, LoadStatus::kSizeMismatch);
}

// The file that made the bounds necessary: half a million one-pair
// stages of 7 points, 49 MB that pass every other check. It is refused
// before the stages are read, from memory and from a file.
TEST(AlignerModelFile, StageCountIsBoundedByWhatAnAlignerNeeds) {
  const int stages = 500000;
  // A single zero stage supplies a valid header and mean shape; the remaining stages are added
  // below as plain zero bytes.
  std::string bytes = vyzel::test::WriteSdmModel(vyzel::test::ZeroModel(1, MeanShape(7), 1));
  const uint64_t size = vyzel::test::SdmFileSize(stages, 7, 1);
  ASSERT_EQ(size, 12u + 56 + 500000u * (14 + 84));
  // Header and length are changed together so that they agree: 68 + 500000 * 98 = 49,000,068
  // bytes. Zero bytes read as masks of 0, indices of 0 and weights of 0.0, all acceptable, which
  // leaves the stage count as the one reason to refuse.
  PutI32(bytes, 0, stages);
  bytes.resize(size, '\0');
  sdm::SDM model;
  LoadStatus status = LoadStatus::kOk;
  EXPECT_FALSE(model.loadFromMemory(bytes.data(), bytes.size(), &status));
  EXPECT_EQ(status, LoadStatus::kBadStageCount);
  vyzel::test::ScopedModelFile file(bytes);
  EXPECT_FALSE(model.load(file.path(), &status));
  EXPECT_EQ(status, LoadStatus::kBadStageCount);
  EXPECT_FALSE(model.loaded());

  // The bound itself loads.
  const std::string most =
      vyzel::test::WriteSdmModel(vyzel::test::ZeroModel(regression_model::kMaxStages, MeanShape(7), 1));
  // Uses the same model object that has just refused two loads, so this also shows that a refusal
  // does not prevent a later load.
  EXPECT_TRUE(model.loadFromMemory(most.data(), most.size(), &status));
  EXPECT_EQ(model.stageCount(), 32);
}

// Makes the image library's allocations fail from the n-th one on while it
// is installed, with either exception a real shortage raises.
class FailingAllocator : public cv::MatAllocator {
 public:
  enum class Throw { kBadAlloc, kCvException };

  // The current default is saved before this object replaces it. In the other order previous_
  // would point at this object, and the destructor would leave the library with a dangling
  // allocator. The default is process-wide, so matrices created elsewhere during this lifetime are
  // counted too.
  FailingAllocator(int succeed, Throw kind)
      : std_(cv::Mat::getStdAllocator()), left_(succeed), kind_(kind) {
    previous_ = cv::Mat::getDefaultAllocator();
    cv::Mat::setDefaultAllocator(this);
  }
  // Puts back whatever was installed before, so nested instances have to be destroyed in reverse
  // order of creation.
  ~FailingAllocator() override { cv::Mat::setDefaultAllocator(previous_); }
  // A copy would run the destructor a second time and could uninstall the allocator while the
  // first object still relies on it.
  FailingAllocator(const FailingAllocator&) = delete;
  FailingAllocator& operator=(const FailingAllocator&) = delete;

  bool failed() const { return failed_; }

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    // Requests that bring their own data are not counted, since && skips the decrement for them.
    // With succeed = 2 the counter goes 2, 1, 0: two requests pass and the third fails. It then
    // stays below zero, so the later ones fail too.
    if (data == nullptr && left_-- <= 0) {
      failed_ = true;
      if (kind_ == Throw::kBadAlloc) throw std::bad_alloc();
      // Raises cv::Exception, which is not a std::bad_alloc, so a loader that catches just the
      // latter would let this one escape.
      CV_Error(cv::Error::StsNoMem, "Failed to allocate");
    }
    // The standard allocator owns what it makes, so that matrices may
    // outlive this one.
    return std_->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return std_->allocate(u, flags, usage);
  }
  void deallocate(cv::UMatData* u) const override { std_->deallocate(u); }

 private:
  const cv::MatAllocator* std_;
  cv::MatAllocator* previous_ = nullptr;
  // Mutable, like failed_, because the library declares allocate const while the count has to
  // change with each request.
  mutable int left_;
  Throw kind_;
  mutable bool failed_ = false;
};

// Every allocation of every loader in turn fails, by either exception: the
// loader returns false with kOutOfMemory, throws nothing, and the model
// that was there stays loaded and unchanged.
TEST(AlignerModelFile, AllocationFailuresStayInTheLoader) {
  for (Loader loader : {Loader::kSdm, Loader::kAlign, Loader::kFineMouth}) {
    for (auto kind : {FailingAllocator::Throw::kBadAlloc, FailingAllocator::Throw::kCvException}) {
      // Packs both loop values into one number: kFineMouth with kCvException gives 3 * 10 + 1 =
      // 31.
      SCOPED_TRACE(static_cast<int>(loader) * 10 + static_cast<int>(kind));
      const std::string before = Bytes(loader, ModelFor(loader));
      AlignerModelData next = ModelFor(loader);
      // Makes the new file differ from the loaded one in its first mean value, for the SDM model
      // 41 against 40, so that a half-finished replacement shows up in the check at the end of the
      // loop.
      next.mean[0] += 1.0f;
      const std::string bytes = Bytes(loader, next);
      vyzel::test::ScopedModelFile file(bytes);
      for (bool fromFile : {false, true}) {
        bool loaded = false;
        // Each round lets one more allocation through, so every allocation of the load gets its
        // turn to be the first that fails. The loop ends with the first load that succeeds; the
        // cap of 100 keeps it finite if none does.
        for (int succeed = 0; succeed < 100 && !loaded; ++succeed) {
          sdm::SDM sdmModel;
          AlignModel alignModel;
          FineAlignModel fineModel;
          // Loads the old model while allocations still work. Just the model that belongs to this
          // loader is filled; the other two stay empty.
          ASSERT_TRUE(loader == Loader::kSdm     ? sdmModel.loadFromMemory(before.data(), before.size())
                      : loader == Loader::kAlign ? alignModel.loadFromMemory(before.data(), before.size())
                                                 : fineModel.loadFromMemory(before.data(), before.size(), 1));
          LoadStatus status = LoadStatus::kOk;
          bool failed = false;
          {
            // The inner scope removes the allocator before the checks run, as those may allocate
            // matrices themselves.
            FailingAllocator failing(succeed, kind);
            switch (loader) {
              case Loader::kSdm:
                loaded = fromFile ? sdmModel.load(file.path(), &status)
                                  : sdmModel.loadFromMemory(bytes.data(), bytes.size(), &status);
                break;
              case Loader::kAlign:
                loaded = fromFile ? alignModel.load(file.path(), &status)
                                  : alignModel.loadFromMemory(bytes.data(), bytes.size(), &status);
                break;
              default:
                loaded = fromFile ? fineModel.load(file.path(), true, 1, &status)
                                  : fineModel.loadFromMemory(bytes.data(), bytes.size(), 1, &status);
                break;
            }
            // Has to be read before the scope closes and destroys the allocator.
            failed = failing.failed();
          }
          // Holds in both directions: a failed allocation must not be reported as a success, and a
          // load without one must not fail.
          EXPECT_EQ(loaded, !failed) << succeed;
          // After a success the model holds the new mean, so the checks for the old one no longer
          // apply.
          if (loaded) break;
          EXPECT_EQ(status, LoadStatus::kOutOfMemory) << succeed;
          const ShapeVec mean = loader == Loader::kSdm     ? sdmModel.meanShape()
                                : loader == Loader::kAlign ? alignModel.meanShape()
                                                           : fineModel.meanShape();
          EXPECT_EQ(mean(0, 0), ModelFor(loader).mean[0]) << succeed;
        }
        // Fails if all 100 rounds ran out, which would mean no round reached a complete load.
        EXPECT_TRUE(loaded) << "the load never got past its allocations";
      }
    }
  }
}

TEST(AlignerModelFile, FailedReloadKeepsTheModel) {
  const AlignerModelData first = vyzel::test::BiasModel(MeanShape(7), aligner_test::Biases(2, 7, 3.0f));
  const std::string good = vyzel::test::WriteSdmModel(first);
  // Takes 4 stages and 15 points against the good model's 2 and 7, so any part of it that got
  // through would show in the counts. Dropping the last byte leaves the header valid and makes the
  // length wrong.
  std::string bad = vyzel::test::WriteSdmModel(vyzel::test::ZeroModel(4, MeanShape(15), 1));
  bad.pop_back();

  const cv::Mat image = aligner_test::Texture(300, 400, 3, 5);
  const cv::RotatedRect box(cv::Point2f(200, 150), cv::Size2f(128, 128), 10);
  sdm::SDM model;
  ASSERT_TRUE(model.loadFromMemory(good.data(), good.size()));
  ShapeVec before;
  float scoreBefore = -1;
  // Records what the good model computes before any failed load, so that its weights are compared
  // through their effect and not just its counts.
  ASSERT_TRUE(model.detect(image, box, before, scoreBefore));

  EXPECT_FALSE(model.loadFromMemory(bad.data(), bad.size()));
  vyzel::test::ScopedModelFile badFile(bad);
  EXPECT_FALSE(model.load(badFile.path()));
  EXPECT_FALSE(model.load("/nonexistent"));
  EXPECT_EQ(model.stageCount(), 2);
  EXPECT_EQ(model.pointCount(), 7);
  ShapeVec after;
  float scoreAfter = -1;
  ASSERT_TRUE(model.detect(image, box, after, scoreAfter));
  // Exact equality is intended: unchanged weights on the same image and box must repeat the same
  // arithmetic, so no tolerance is needed.
  EXPECT_EQ(cv::norm(before, after, cv::NORM_INF), 0.0);
  EXPECT_EQ(scoreBefore, scoreAfter);

  // The same for the 72-point aligner and a file-loaded refiner.
  const std::string alignGood = vyzel::test::WriteInterleavedModel(AlignModelData());
  AlignModel align;
  ASSERT_TRUE(align.loadFromMemory(alignGood.data(), alignGood.size()));
  // Shortens the file by passing a smaller length; the buffer itself stays whole.
  EXPECT_FALSE(align.loadFromMemory(alignGood.data(), alignGood.size() - 1));
  EXPECT_TRUE(align.loaded());
  EXPECT_EQ(align.pairCount(), 2);

  // The constructor already loads a model for part 0, so there is one to lose without any earlier
  // load call.
  FineAlignModel eye(0);
  // One pair fewer than the 201 that the refiners require.
  const std::string eyeBad = vyzel::test::WriteInterleavedModel(vyzel::test::ZeroModel(1, MeanShape(8), 200));
  EXPECT_FALSE(eye.loadFromMemory(eyeBad.data(), eyeBad.size(), 0));
  // Part 2 names neither refiner, the valid ones being 0 and 1.
  EXPECT_FALSE(eye.load("", false, 2));
  EXPECT_TRUE(eye.loaded());
  EXPECT_EQ(eye.part(), 0);
  // Four stages can only be the constructor's model, since the refused file had one.
  EXPECT_EQ(eye.stageCount(), 4);
}

}  // namespace
