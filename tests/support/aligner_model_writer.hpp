// Writes the two regression-aligner model layouts byte by byte
// (little-endian), for tests, benchmarks and fuzz seeds.
//
// The writer serialises exactly what it is given: the header holds the
// three counts of the record and the tables follow as they stand, so a
// test can write a consistent model or any malformed one.
#ifndef VYZEL_TESTS_SUPPORT_ALIGNER_MODEL_WRITER_HPP_
#define VYZEL_TESTS_SUPPORT_ALIGNER_MODEL_WRITER_HPP_

#include <cstdint>
#include <string>
#include <vector>

namespace vyzel {
namespace test {

struct AlignerModelData {
  int32_t stages = 0;
  int32_t points = 0;
  int32_t pairs = 0;
  // The mean shape as N x values, then N y values (the interleaved layout
  // writes it as pairs).
  std::vector<float> mean;
  // Per stage: N mask values (SDM layout only), and 2N x D indices and
  // weights in row-major order (row j = coordinate j, column D - 1 = bias).
  std::vector<std::vector<uint16_t>> masks;
  std::vector<std::vector<uint16_t>> indices;
  std::vector<std::vector<float>> weights;

  // Index and weight of row j, column k of a stage.
  uint16_t& index(int stage, int row, int column);
  float& weight(int stage, int row, int column);
};

// SDM layout: S, N, D; mean x block, y block; per stage mask, then pairs.
std::string WriteSdmModel(const AlignerModelData& model);
// Interleaved layout (72-point aligner, fine alignment): S, N, D; mean as
// (x, y) pairs; per stage the pairs.
std::string WriteInterleavedModel(const AlignerModelData& model);

// 12 + 8N + S (2N + 12ND) and 12 + 8N + 12SND.
uint64_t SdmFileSize(int64_t stages, int64_t points, int64_t pairs);
uint64_t InterleavedFileSize(int64_t stages, int64_t points, int64_t pairs);

// A model of the given counts with every weight 0, every mask entry 1 and
// feature indices k x step in column k (step = max(1, (128N - 1) / (D - 1)),
// so they ascend below 128N); the bias columns' indices hold 128N.
AlignerModelData ZeroModel(int stages, const std::vector<float>& mean, int pairs);
// ZeroModel with the bias weight of coordinate j at stage s set to
// biases[s][j].
AlignerModelData BiasModel(const std::vector<float>& mean,
                           const std::vector<std::vector<float>>& biases, int pairs = 1);
// Random ascending feature indices below 128N and weights uniform in
// (-scale, scale), deterministic per seed on every platform; biases in
// (-scale, scale) too.
AlignerModelData RandomModel(int stages, const std::vector<float>& mean, int pairs, uint32_t seed,
                             float scale);

// A file of the given bytes in the temporary directory, removed when the
// object goes.
class ScopedModelFile {
 public:
  explicit ScopedModelFile(const std::string& bytes);
  ~ScopedModelFile();
  ScopedModelFile(const ScopedModelFile&) = delete;
  ScopedModelFile& operator=(const ScopedModelFile&) = delete;
  const std::string& path() const { return path_; }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_ALIGNER_MODEL_WRITER_HPP_
