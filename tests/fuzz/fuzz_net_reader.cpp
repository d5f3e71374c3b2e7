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
#include "caffe/net.hpp"
#include "capped_allocator.hpp"
#include "caffe/syncedmem.hpp"
#include "caffe/util/io.hpp"
#include "caffe/util/net_writer.hpp"
#include "support/net_records.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  caffe::LogMessage::enable = false;
  vyzel::fuzz::StartCappedInput();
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

  caffe::NetParameter structure = record;
  structure.state_.phase_ = 1;
  caffe::Net<float> net(structure, nullptr);
  net.CopyTrainedLayersFrom(record);
  return 0;
}
