#include "caffe/util/io.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <sstream>
#include <utility>
#include <vector>

#include "caffe/common.hpp"
#include "layer_subrecords.hpp"

namespace caffe {
namespace {

// Bytes taken from the source at once. Lists are filled chunk by chunk, so
// a stream that runs dry stops the read before a count has sized anything.
constexpr size_t kChunkBytes = size_t{1} << 16;
// Record lists (layers, blobs, rules, strings) reserve no more than this up
// front; they grow as their items are parsed.
constexpr size_t kMaxRecordReserve = 64;

// Smallest encoded size of one list item, for the early count check.
constexpr size_t kIntBytes = 4;
constexpr size_t kStringMinBytes = 4;
constexpr size_t kShapeMinBytes = 4;
constexpr size_t kRuleMinBytes = 3 * 4 + 2 * 4;
constexpr size_t kBlobMinBytes = 4 * 4 + 3 * 4;
constexpr size_t kLayerMinBytes = 2 * 4 + 4 + 7 * 4;

inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t AsInt(const uint8_t* p) {
  const uint32_t u = Le32(p);
  int32_t v;
  std::memcpy(&v, &u, sizeof(v));
  return v;
}
inline float AsReal(const uint8_t* p) {
  const uint32_t u = Le32(p);
  float v;
  std::memcpy(&v, &u, sizeof(v));
  return v;
}
inline int16_t AsInt16(const uint8_t* p) {
  const uint16_t u = static_cast<uint16_t>(p[0] | (p[1] << 8));
  int16_t v;
  std::memcpy(&v, &u, sizeof(v));
  return v;
}

// A bounded memory buffer.
class MemorySource {
 public:
  static constexpr bool kKnowsEnd = true;

  MemorySource(const void* data, size_t length)
      : p_(static_cast<const uint8_t*>(data)), left_(data ? length : 0) {}

  // Exactly n (> 0) bytes, or null when fewer are left.
  const uint8_t* Take(size_t n) {
    if (n > left_ || p_ == nullptr) return nullptr;
    const uint8_t* r = p_;
    p_ += n;
    left_ -= n;
    used_ += n;
    return r;
  }
  bool MayHold(uint64_t n) const { return n <= left_; }
  size_t left() const { return left_; }
  size_t used() const { return used_; }

 private:
  const uint8_t* p_;
  size_t left_;
  size_t used_ = 0;
};

// An input stream, whose end is only known once it is reached.
class StreamSource {
 public:
  static constexpr bool kKnowsEnd = false;

  explicit StreamSource(std::istream& stream) : stream_(stream) {}

  // Exactly n (0 < n <= kChunkBytes) bytes, or null when the stream runs dry
  // (a partial field does not count as read).
  const uint8_t* Take(size_t n) {
    if (buffer_.size() < n) buffer_.resize(n);
    stream_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(n));
    const std::streamsize got = stream_.gcount();
    if (got < 0 || static_cast<size_t>(got) != n) return nullptr;
    used_ += n;
    return buffer_.data();
  }
  bool MayHold(uint64_t) const { return true; }
  size_t left() const { return 0; }
  size_t used() const { return used_; }

 private:
  std::istream& stream_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
};

template <class Source>
class Parser {
 public:
  Parser(Source& source, bool quantized) : src_(source), quantized_(quantized) {}

  const std::string& error() const { return error_; }

  // Keeps the first fault; `offset` is where the faulty field starts.
  bool Fail(const std::string& what, size_t offset) {
    if (error_.empty()) {
      std::ostringstream os;
      os << "Net record: " << what << " at byte " << offset;
      error_ = os.str();
    }
    return false;
  }
  bool Fail(const std::string& what) { return Fail(what, src_.used()); }

  bool Net(NetParameter& net) {
    return String(net.name_) && StringList(net.input_) && ShapeList(net.input_shape_) &&
           IntList(net.input_sizes_) && Int(net.state_.level_) && Int(net.state_.phase_) &&
           StringList(net.state_.stage_) && Flag(net.net_option_1_) &&
           Flag(net.net_option_2_) && LayerList(net.layer_);
  }

  bool String(std::string& s) {
    s.clear();
    int32_t n = 0;
    if (!Int(n)) return false;
    if (n < 0) return Fail("negative string length " + std::to_string(n), src_.used() - 4);
    if (!src_.MayHold(static_cast<uint64_t>(n))) return Oversize("string length", n);
    size_t left = static_cast<size_t>(n);
    bool cut = false;
    while (left > 0) {
      const size_t k = std::min(left, kChunkBytes);
      const uint8_t* p = Take(k);
      if (!p) return false;
      if (!cut) {
        const void* zero = std::memchr(p, 0, k);
        const size_t keep = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : k;
        s.append(reinterpret_cast<const char*>(p), keep);
        cut = zero != nullptr;
      }
      left -= k;
    }
    return true;
  }

 private:
  const uint8_t* Take(size_t n) {
    const uint8_t* p = src_.Take(n);
    if (!p) Fail("data ends early");
    return p;
  }

  // The field (just read) holds more items than the bytes left could carry.
  bool Oversize(const char* what, int32_t n) {
    return Fail(std::string(what) + " " + std::to_string(n) + " exceeds the " +
                    std::to_string(src_.left()) + " bytes left",
                src_.used() - 4);
  }

  bool Int(int32_t& v) {
    const uint8_t* p = Take(4);
    if (!p) return false;
    v = AsInt(p);
    return true;
  }
  bool Real(float& v) {
    const uint8_t* p = Take(4);
    if (!p) return false;
    v = AsReal(p);
    return true;
  }
  bool Flag(bool& v) {
    int32_t i = 0;
    if (!Int(i)) return false;
    v = i != 0;
    return true;
  }

  // A list count, checked against the bytes its items need at the least
  // (plus a header, such as a scale, that only a non-empty list has).
  bool Count(size_t& count, size_t item_bytes, size_t header_bytes = 0) {
    int32_t n = 0;
    if (!Int(n)) return false;
    if (n < 0) return Fail("negative count " + std::to_string(n), src_.used() - 4);
    const uint64_t need = static_cast<uint64_t>(n) * item_bytes + (n > 0 ? header_bytes : 0);
    if (!src_.MayHold(need)) {
      return Oversize("count", n);
    }
    count = static_cast<size_t>(n);
    return true;
  }

  // `count` fixed-size items, converted one by one, read chunk by chunk.
  template <class T, class Convert>
  bool Array(size_t count, size_t item_bytes, std::vector<T>& out, Convert convert) {
    out.clear();
    const size_t per_chunk = kChunkBytes / item_bytes;
    out.reserve(Source::kKnowsEnd ? count : std::min(count, per_chunk));
    while (count > 0) {
      const size_t k = std::min(count, per_chunk);
      const uint8_t* p = Take(k * item_bytes);
      if (!p) return false;
      const size_t old = out.size();
      out.resize(old + k);
      for (size_t i = 0; i < k; ++i) out[old + i] = convert(p + i * item_bytes);
      count -= k;
    }
    return true;
  }

  bool IntList(std::vector<int>& out) {
    size_t n = 0;
    return Count(n, kIntBytes) && Array(n, 4, out, AsInt);
  }
  bool RealList(std::vector<float>& out) {
    size_t n = 0;
    return Count(n, 4) && Array(n, 4, out, AsReal);
  }
  bool FlagList(std::vector<bool>& out) {
    size_t n = 0;
    return Count(n, 4) && Array(n, 4, out, [](const uint8_t* p) { return AsInt(p) != 0; });
  }

  // A list of records, grown as each item is parsed.
  template <class T, class Item>
  bool Records(std::vector<T>& out, size_t item_min_bytes, Item item) {
    out.clear();
    size_t n = 0;
    if (!Count(n, item_min_bytes)) return false;
    out.reserve(std::min(n, kMaxRecordReserve));
    for (size_t i = 0; i < n; ++i) {
      out.emplace_back();
      if (!item(out.back())) return false;
    }
    return true;
  }

  bool StringList(std::vector<std::string>& out) {
    return Records(out, kStringMinBytes, [this](std::string& s) { return String(s); });
  }
  bool ShapeList(std::vector<BlobShape>& out) {
    return Records(out, kShapeMinBytes, [this](BlobShape& s) { return IntList(s.dim_); });
  }

  bool Rule(NetStateRule& r) {
    return Int(r.phase_) && Int(r.min_level_) && Int(r.max_level_) && StringList(r.stage_) &&
           StringList(r.not_stage_);
  }

  // Float data: plain reals, or (quantised) a scale and 16-bit values.
  bool FloatData(std::vector<float>& out) {
    size_t n = 0;
    if (!quantized_) return Count(n, 4) && Array(n, 4, out, AsReal);
    if (!Count(n, 2, 4)) return false;
    out.clear();
    if (n == 0) return true;
    float s = 0.f;
    if (!Real(s)) return false;
    return Array(n, 2, out, [s](const uint8_t* p) { return static_cast<float>(AsInt16(p)) / s; });
  }

  // Double data: always a scale and 16-bit values, each the widening of the
  // float quotient.
  bool DoubleData(std::vector<double>& out) {
    size_t n = 0;
    if (!Count(n, 2, 4)) return false;
    out.clear();
    if (n == 0) return true;
    float s = 0.f;
    if (!Real(s)) return false;
    return Array(n, 2, out, [s](const uint8_t* p) {
      return static_cast<double>(static_cast<float>(AsInt16(p)) / s);
    });
  }

  bool Blob(BlobProto& b) {
    return Int(b.num_) && Int(b.channels_) && Int(b.height_) && Int(b.width_) &&
           IntList(b.shape_.dim_) && FloatData(b.data_) && DoubleData(b.double_data_);
  }

  bool LayerList(std::vector<LayerParameter>& out) {
    return Records(out, kLayerMinBytes, [this](LayerParameter& l) { return Layer(l); });
  }

  bool Layer(LayerParameter& l) {
    return String(l.name_) && String(l.type_) && Int(l.phase_) && StringList(l.bottom_) &&
           StringList(l.top_) && RealList(l.loss_weight_) && FlagList(l.propagate_down_) &&
           Records(l.include_, kRuleMinBytes, [this](NetStateRule& r) { return Rule(r); }) &&
           Records(l.exclude_, kRuleMinBytes, [this](NetStateRule& r) { return Rule(r); }) &&
           Records(l.blobs_, kBlobMinBytes, [this](BlobProto& b) { return Blob(b); }) &&
           SubRecord(l);
  }

  // The field operations that the settings table (layer_subrecords.hpp)
  // walks.
  struct Fields {
    Parser& p;
    bool Int(int32_t& v) { return p.Int(v); }
    bool Real(float& v) { return p.Real(v); }
    bool Flag(bool& v) { return p.Flag(v); }
    bool IntIsOne(bool& v) {
      int32_t i = 0;
      if (!p.Int(i)) return false;
      v = i == 1;
      return true;
    }
    bool String(std::string& v) { return p.String(v); }
    bool IntList(std::vector<int>& v) { return p.IntList(v); }
    bool RealList(std::vector<float>& v) { return p.RealList(v); }
    bool ShapeList(std::vector<BlobShape>& v) { return p.ShapeList(v); }
    bool EltwiseOp(EltwiseParameter_EltwiseOp& op) {
      int32_t i = 0;
      if (!p.Int(i)) return false;
      op = i == 0   ? EltwiseParameter_EltwiseOp_PROD
           : i == 2 ? EltwiseParameter_EltwiseOp_MAX
                    : EltwiseParameter_EltwiseOp_SUM;
      return true;
    }
  };

  // The settings of the layer's type; a type without settings has no bytes.
  bool SubRecord(LayerParameter& l) {
    Fields fields{*this};
    if (!subrecord::Walk(fields, l)) return false;
    SpreadSingleValues(l);
    return true;
  }

  // A single listed pad, kernel or stride stands for both axes unless they
  // were given.
  static void SpreadSingleValues(LayerParameter& l) {
    if (l.type_ == "Convolution" || l.type_ == "Deconvolution") {
      ConvolutionParameter& c = l.convolution_param_;
      auto spread = [](const std::vector<int>& list, int& h, int& w) {
        if (!list.empty() && h == 0 && w == 0) h = w = list[0];
      };
      spread(c.pad_, c.pad_h_, c.pad_w_);
      spread(c.kernel_size_, c.kernel_h_, c.kernel_w_);
      spread(c.stride_, c.stride_h_, c.stride_w_);
    } else if (l.type_ == "Pooling") {
      PoolingParameter& p = l.pooling_param_;
      auto spread = [](int single, int& h, int& w) {
        if (single != 0 && h == 0 && w == 0) h = w = single;
      };
      spread(p.pad_, p.pad_h_, p.pad_w_);
      spread(p.kernel_size_, p.kernel_h_, p.kernel_w_);
      spread(p.stride_, p.stride_h_, p.stride_w_);
    }
  }

  Source& src_;
  const bool quantized_;
  std::string error_;
};

// Runs `parse` and turns an exception (a failed allocation, a stream set to
// throw) into an ordinary failure.
template <class Source, class Parse>
bool Guarded(Parser<Source>& parser, Parse parse) {
  try {
    return parse();
  } catch (const std::exception& e) {
    return parser.Fail(std::string("cannot be read (") + e.what() + ")");
  } catch (...) {
    return parser.Fail("cannot be read");
  }
}

template <class Source>
bool Load(Source& source, NetParameter& record, bool quantized) {
  Parser<Source> parser(source, quantized);
  NetParameter parsed;
  if (!Guarded(parser, [&] { return parser.Net(parsed); })) {
    record = NetParameter();
    LOG(ERROR) << parser.error();
    return false;
  }
  record = std::move(parsed);
  return true;
}

}  // namespace

bool LoadNetParameterFromFile(std::istream& stream, NetParameter& record, bool quantized) {
  StreamSource source(stream);
  return Load(source, record, quantized);
}

bool LoadNetParameterFromFile(void* stream, NetParameter& record, bool quantized) {
  if (stream == nullptr) {
    record = NetParameter();
    LOG(ERROR) << "Net record: no stream to read from";
    return false;
  }
  return LoadNetParameterFromFile(*static_cast<std::istream*>(stream), record, quantized);
}

bool LoadNetParameterFromMemory(const void* data, size_t length, NetParameter& record,
                                bool quantized, size_t* consumed) {
  if (consumed) *consumed = 0;
  MemorySource source(data, length);
  if (!Load(source, record, quantized)) return false;
  if (consumed) *consumed = source.used();
  return true;
}

bool readString(void* stream, std::string& value) {
  value.clear();
  if (stream == nullptr) {
    LOG(ERROR) << "Net record: no stream to read from";
    return false;
  }
  StreamSource source(*static_cast<std::istream*>(stream));
  Parser<StreamSource> parser(source, false);
  std::string s;
  if (!Guarded(parser, [&] { return parser.String(s); })) {
    LOG(ERROR) << parser.error();
    return false;
  }
  value = std::move(s);
  return true;
}

bool readStringM(const void*& cursor, size_t& remaining, std::string& value) {
  value.clear();
  MemorySource source(cursor, remaining);
  Parser<MemorySource> parser(source, false);
  std::string s;
  if (!Guarded(parser, [&] { return parser.String(s); })) {
    LOG(ERROR) << parser.error();
    return false;
  }
  cursor = static_cast<const uint8_t*>(cursor) + source.used();
  remaining -= source.used();
  value = std::move(s);
  return true;
}

}  // namespace caffe
