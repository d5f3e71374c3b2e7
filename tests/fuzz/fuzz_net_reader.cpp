// Feeds arbitrary bytes to the net record reader and builds a net from what
// it reads. The first byte chooses the blob form (bit 0: quantised); the rest
// is the record. Beyond memory safety the target checks that both reader
// forms agree, that a failed read leaves an empty record, and that a record
// read in the plain form survives being written and read again. A record
// that reads is then built as a net in the test phase and given its own
// stored weights, as a model runner does with a deciphered buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "caffe/common.hpp"
#include "caffe/syncedmem.hpp"
#include "caffe/util/io.hpp"
#if __has_include("caffe/net.hpp")
#include "caffe/net.hpp"
#define VYZEL_FUZZ_NET 1
#endif
#include "support/net_writer.hpp"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_net_reader: %s\n", what);
    std::abort();
  }
}

// Double data always passes through the 16-bit form, so only the rest of a
// record is expected to survive a second write exactly.
caffe::NetParameter WithoutDoubleData(caffe::NetParameter net) {
  for (caffe::LayerParameter& l : net.layer_) {
    for (caffe::BlobProto& b : l.blobs_) b.double_data_.clear();
  }
  return net;
}

// Blob memory for one input is capped, so that a record asking for huge
// blobs meets a failed allocation (which the engine must survive) instead
// of exhausting the fuzzer's memory. Freed blocks are not given back to the
// budget: it bounds what one input may ever ask for.
constexpr size_t kMaxBlock = size_t{16} << 20;
constexpr size_t kMaxTotal = size_t{256} << 20;
size_t g_allocated = 0;

void* CappedAllocator(size_t size) {
  if (size > kMaxBlock || g_allocated + size > kMaxTotal) return nullptr;
  g_allocated += size;
  return std::malloc(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  caffe::LogMessage::enable = false;
  caffe::internal::SetHostAllocator(&CappedAllocator);
  g_allocated = 0;
  if (size == 0) return 0;
  const bool quantized = (data[0] & 1) != 0;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;

  caffe::NetParameter record;
  size_t consumed = 0;
  const bool ok = caffe::LoadNetParameterFromMemory(body, length, record, quantized, &consumed);
  Require(ok ? consumed <= length : consumed == 0, "consumed out of range");
  if (!ok) Require(vyzel::test::FirstDifference(record, caffe::NetParameter()).empty(),
                   "failed read left data in the record");

  std::istringstream stream(std::string(reinterpret_cast<const char*>(body), length));
  caffe::NetParameter streamed;
  const bool stream_ok = caffe::LoadNetParameterFromFile(stream, streamed, quantized);
  Require(stream_ok == ok, "stream and memory forms disagree on success");
  Require(vyzel::test::FirstDifference(record, streamed).empty(),
          "stream and memory forms read different records");
  if (!ok) return 0;

  if (!quantized) {
    const std::string again = vyzel::test::WriteNetRecord(record);
    caffe::NetParameter reread;
    Require(caffe::LoadNetParameterFromMemory(again.data(), again.size(), reread, false),
            "a written record does not read back");
    Require(vyzel::test::FirstDifference(WithoutDoubleData(record), WithoutDoubleData(reread))
                .empty(),
            "a written record reads back differently");
  }

#ifdef VYZEL_FUZZ_NET
  caffe::NetParameter structure = record;
  structure.state_.phase_ = 1;
  caffe::Net<float> net(structure, nullptr);
  net.CopyTrainedLayersFrom(record);
#endif
  return 0;
}
