// Reader of the regression aligners' model files.
//
// Both layouts are plain little-endian binary with no header or version:
//   int32 S (stages), int32 N (landmarks), int32 D (pairs per row),
//   the mean shape as 2N float32,
//   S stage records, each (SDM layout only) a mask of N uint16 and then
//   2N rows of D packed pairs (uint16 index, float32 weight).
// The SDM layout stores the mean shape as all x values, then all y values;
// the interleaved layout (72-point aligner, fine alignment) stores one
// (x, y) pair per landmark and has no masks. Column D - 1 of every row is
// the bias: its weight is added as is and its index is never read.
//
// The reader trusts nothing in the file: the counts, the length and every
// index are checked against each other and against what a real aligner can
// need before any table is filled, and a file is taken whole or not at all.
// No failure, a failed allocation included, leaves the reader as an
// exception.
#ifndef VYZEL_FACE_ALIGN_REGRESSION_MODEL_HPP_
#define VYZEL_FACE_ALIGN_REGRESSION_MODEL_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mcv.hpp"
#include "shape_vec.hpp"

namespace regression_model {

constexpr int kDescriptorLength = 128;  // descriptor values per landmark
constexpr size_t kHeaderBytes = 12;

// What a real aligner can need, with room to spare: cascades have four to
// seven stages, and even a dense regression of every descriptor value of 76
// points (8.9 MB a stage) fits fourteen times. Each stage costs a
// descriptor pass per alignment and three matrices of memory, so the stage
// count is bounded by itself as well as through the file size.
constexpr int kMaxStages = 32;
constexpr uint64_t kMaxFileBytes = uint64_t{128} << 20;

enum class LoadStatus {
  kOk = 0,
  kCannotOpen,             // missing, unreadable or not a regular file
  kTruncated,              // shorter than the 12-byte header
  kBadStageCount,          // S < 1 or S > kMaxStages
  kUnsupportedPointCount,  // N not one this aligner has models for
  kBadPairCount,           // D outside 1 .. 128 N + 1, or not the required D
  kSizeMismatch,           // length differs from what S, N and D make
  kIndexOutOfRange,        // a feature index of 128 N or more
  kBadMeanShape,           // a non-finite value, or all points at one place
  kBadWeight,              // a non-finite weight
  kUnsupportedPart,        // fine alignment: a part other than eye or mouth
  kTooLarge,               // the counts make a file of more than kMaxFileBytes
  kOutOfMemory,            // the tables could not be allocated
};

// A short English description of a status, for log lines.
const char* Describe(LoadStatus status);

enum class FileLayout {
  kSdm,          // mean shape x block then y block; a mask before each stage
  kInterleaved,  // mean shape as (x, y) pairs; no masks
};

// What a reader accepts besides the layout rules.
struct Requirements {
  std::vector<int> pointCounts;  // the supported N
  int pairs = 0;                 // the one accepted D; 0 accepts 1 .. 128 N + 1
};

// The contents of a model file.
struct Tables {
  int stages = 0;
  int points = 0;
  int pairs = 0;
  ShapeVec meanShape;                         // 2N x 1, x block then y block
  std::vector<mcv::Mat_<float>> weights;      // per stage, 2N x D
  std::vector<mcv::Mat_<uint16_t>> indices;   // per stage, 2N x D
  std::vector<mcv::Mat_<uint16_t>> masks;     // per stage, 1 x N (SDM layout)
};

// The exact length of a complete file for the given counts; 0 when the
// counts are out of range (negative, or a length beyond 2^62).
uint64_t ExpectedFileSize(FileLayout layout, int64_t stages, int64_t points, int64_t pairs);

// Checks the header against the requirements, the bounds and the total
// length of the file. header must hold kHeaderBytes bytes (fewer:
// kTruncated).
LoadStatus CheckHeader(const uint8_t* header, size_t headerLength, uint64_t fileLength,
                       FileLayout layout, const Requirements& req);

// Parses a whole file held in memory. out is written only on success.
LoadStatus Parse(const void* data, size_t length, FileLayout layout, const Requirements& req,
                 Tables& out);

// Reads and parses a file. The header is checked before the rest is read,
// so a file whose length does not match its counts is never read whole.
LoadStatus ReadFile(const std::string& path, FileLayout layout, const Requirements& req,
                    Tables& out);

}  // namespace regression_model

#endif  // VYZEL_FACE_ALIGN_REGRESSION_MODEL_HPP_
