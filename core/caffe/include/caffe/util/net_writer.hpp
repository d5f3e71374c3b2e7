// The net-record writer: writes net records built in code in the exact
// binary layout that caffe::LoadNetParameterFromFile /
// LoadNetParameterFromMemory read (caffe/util/io.hpp), and offers small
// builders that make records convenient in tools, examples, benchmarks and
// tests. Not part of the shipped library: link vyzel_net_writer.
//
// A model is written either as one record, or as a structure record (the
// layers without their stored blobs) followed by a weight record (the full
// record), which is how model files are read as a stream. Stored float data
// is written as plain reals or in the 16-bit quantised form (one real scale
// s, then q = round(x * s) as signed 16-bit values); double data is always
// written quantised, as the reader expects.
#ifndef CAFFE_UTIL_NET_WRITER_HPP_
#define CAFFE_UTIL_NET_WRITER_HPP_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "caffe/parameter.hpp"

namespace caffe {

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
inline caffe::LayerParameter MakeLayer(const std::string& name, const std::string& type,
                                       const std::vector<std::string>& bottoms,
                                       const std::vector<std::string>& tops) {
  caffe::LayerParameter p;
  p.name_ = name;
  p.type_ = type;
  p.bottom_ = bottoms;
  p.top_ = tops;
  return p;
}

// An "Input" layer whose tops all get `shape`.
inline caffe::LayerParameter MakeInput(const std::string& name,
                                       const std::vector<std::string>& tops,
                                       const std::vector<int>& shape) {
  caffe::LayerParameter p = MakeLayer(name, "Input", {}, tops);
  caffe::BlobShape s;
  s.dim_ = shape;
  p.input_param_.shape_.push_back(s);
  return p;
}

// A stored blob of the given shape holding `values`.
inline caffe::BlobProto MakeBlobProto(const std::vector<int>& shape,
                                      const std::vector<float>& values) {
  caffe::BlobProto b;
  b.shape_.dim_ = shape;
  b.data_ = values;
  return b;
}

// A "Convolution" layer with a square kernel, bias, one group and dilation
// 1, holding its two blobs: weights (outputs x inputs x kernel x kernel),
// then bias.
inline caffe::LayerParameter MakeConvolutionLayer(const std::string& name,
                                                  const std::string& bottom,
                                                  const std::string& top, int outputs, int inputs,
                                                  int kernel, int stride, int pad,
                                                  const std::vector<float>& weights,
                                                  const std::vector<float>& bias) {
  caffe::LayerParameter p = MakeLayer(name, "Convolution", {bottom}, {top});
  caffe::ConvolutionParameter& c = p.convolution_param_;
  c.num_output_ = outputs;
  c.bias_term_ = true;
  c.kernel_size_ = {kernel};
  c.stride_ = {stride};
  c.pad_ = {pad};
  c.dilation_ = {1};
  c.group_ = 1;
  c.axis_ = 1;
  p.blobs_ = {MakeBlobProto({outputs, inputs, kernel, kernel}, weights),
              MakeBlobProto({outputs}, bias)};
  return p;
}

caffe::BlobShape MakeShape(std::initializer_list<int> dims);
caffe::BlobShape MakeShape(const std::vector<int>& dims);
// A stored blob with `shape` in its shape list (legacy sizes left 0).
inline caffe::BlobProto MakeBlob(const std::vector<int>& shape, const std::vector<float>& values) {
  return MakeBlobProto(shape, values);
}
// An "Input" layer with one top of the given shape.
inline caffe::LayerParameter MakeInputLayer(const std::string& name, const std::string& top,
                                            const std::vector<int>& shape) {
  return MakeInput(name, {top}, shape);
}
// A stored blob with the four legacy sizes and no shape list.
caffe::BlobProto MakeLegacyBlob(int num, int channels, int height, int width,
                                const std::vector<float>& values);
caffe::NetParameter MakeNet(const std::string& name,
                            const std::vector<caffe::LayerParameter>& layers);
// A filler whose members all differ: value base, min, max, mean and std
// base + 1 to base + 4, sparse and fan mode int(base) + 5 and + 6.
inline caffe::FillerParameter MakeFiller(const char* type, float base) {
  caffe::FillerParameter f;
  f.type_ = type;
  f.value_ = base;
  f.min_ = base + 1;
  f.max_ = base + 2;
  f.mean_ = base + 3;
  f.std_ = base + 4;
  f.sparse_ = static_cast<int>(base) + 5;
  f.fan_mode_ = static_cast<int>(base) + 6;
  return f;
}

// The path of the first member that differs between two records ("" when
// they are equal); reals are compared by their bits.
std::string FirstDifference(const caffe::NetParameter& a, const caffe::NetParameter& b);
std::string FirstDifference(const caffe::LayerParameter& a, const caffe::LayerParameter& b);

}  // namespace caffe

#endif  // CAFFE_UTIL_NET_WRITER_HPP_
