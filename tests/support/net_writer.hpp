// Writes net records built in code in the exact binary layout that
// caffe::LoadNetParameterFromFile / LoadNetParameterFromMemory read, and
// offers small builders that make records convenient in tests, examples and
// tools.
//
// A model is written either as one record, or as a structure record (the
// layers without their stored blobs) followed by a weight record (the full
// record), which is how model files are read as a stream. Stored float data
// is written as plain reals or in the 16-bit quantised form (one real scale
// s, then q = round(x * s) as signed 16-bit values); double data is always
// written quantised, as the reader expects.
#ifndef VYZEL_TESTS_SUPPORT_NET_WRITER_HPP_
#define VYZEL_TESTS_SUPPORT_NET_WRITER_HPP_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "caffe/parameter.hpp"

namespace vyzel {
namespace test {

// How stored blob data is written.
struct BlobEncoding {
  // Float data as scale + 16-bit values (read back with quantized = true).
  bool quantized = false;
  // The scale for quantised data (float data when `quantized`, and double
  // data always); 0 picks 32767 / max|x| for each list.
  float scale = 0.f;
};

// Little-endian byte builder for hand-made (also malformed) records.
class ByteWriter {
 public:
  ByteWriter& Int(int32_t v);
  ByteWriter& Real(float v);
  ByteWriter& Int16(int16_t v);
  ByteWriter& Flag(bool v) { return Int(v ? 1 : 0); }
  // Length, then the bytes (no terminator).
  ByteWriter& String(const std::string& s);
  ByteWriter& Raw(const void* data, size_t n);
  ByteWriter& Raw(const std::string& bytes) { return Raw(bytes.data(), bytes.size()); }

  const std::string& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

// The scale the writer picks for a list of values: 32767 / max|x| over the
// finite values, or 1 when there is no non-zero finite value.
float ChooseScale(const std::vector<float>& values);
float ChooseScale(const std::vector<double>& values);
// round(x * s), saturated to the 16-bit range; NaN gives 0.
int16_t Quantize(double x, float s);

// One net record.
std::string WriteNetRecord(const caffe::NetParameter& net, const BlobEncoding& encoding = {});
void AppendNetRecord(const caffe::NetParameter& net, const BlobEncoding& encoding,
                     std::string& out);
// The record with every layer's stored blobs removed.
caffe::NetParameter StructureOf(const caffe::NetParameter& net);
// The structure record followed by the weight record.
std::string WriteModel(const caffe::NetParameter& net, const BlobEncoding& encoding = {});
// WriteModel into a file; false when it cannot be written.
bool WriteModelFile(const std::string& path, const caffe::NetParameter& net,
                    const BlobEncoding& encoding = {});

// Builders.
caffe::BlobShape MakeShape(std::initializer_list<int> dims);
caffe::BlobShape MakeShape(const std::vector<int>& dims);
caffe::LayerParameter MakeLayer(const std::string& name, const std::string& type,
                                const std::vector<std::string>& bottoms = {},
                                const std::vector<std::string>& tops = {});
// A stored blob with `shape` in its shape list (legacy sizes left 0).
caffe::BlobProto MakeBlob(const std::vector<int>& shape, const std::vector<float>& values);
// A stored blob with the four legacy sizes and no shape list.
caffe::BlobProto MakeLegacyBlob(int num, int channels, int height, int width,
                                const std::vector<float>& values);
// An "Input" layer with one top of the given shape.
caffe::LayerParameter MakeInputLayer(const std::string& name, const std::string& top,
                                     const std::vector<int>& shape);
caffe::NetParameter MakeNet(const std::string& name,
                            const std::vector<caffe::LayerParameter>& layers);

// The path of the first member that differs between two records ("" when
// they are equal); reals are compared by their bits.
std::string FirstDifference(const caffe::NetParameter& a, const caffe::NetParameter& b);
std::string FirstDifference(const caffe::LayerParameter& a, const caffe::LayerParameter& b);

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_NET_WRITER_HPP_
