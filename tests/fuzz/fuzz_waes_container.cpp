// The table container reader on arbitrary bytes, and the cipher on whatever
// it accepts. The first byte picks the form of the input (bits 0-1):
//   0: the rest is taken as a container as it is;
//   1: the rest describes damage to the built-in container (a cut, then
//      byte changes), which drives the reader past the header into the
//      streams;
//   2, 3: the rest describes byte changes to the built-in table set before
//      its streams are compressed again, so that containers which inflate
//      cleanly but hold any table values reach the value checks.
// Every accepted table set then deciphers a short and a long buffer, so
// that a value the reader lets through and the block function cannot bear
// shows up as an out-of-bounds read.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "model_decryption/decryption.hpp"
#include "model_decryption/waes.hpp"

using namespace wbaesdecryption;

namespace {

std::size_t Offset24(const std::uint8_t* p) {
  return (static_cast<std::size_t>(p[0]) << 16) | (static_cast<std::size_t>(p[1]) << 8) | p[2];
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The built-in container taken apart: its header, its compressed streams
// and their inflated bytes back to back (the stored byte order).
struct Builtin {
  std::vector<std::uint8_t> header;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::uint8_t> inflated;
  std::size_t stream_start[kWaesStreamCount] = {};
};

const Builtin& TheBuiltin() {
  static const Builtin* builtin = [] {
    auto* b = new Builtin;
    const std::uint8_t* c = get_decrypt_key();
    b->header.assign(c, c + kWaesContainerHeader);
    b->inflated.resize(sizeof(WaesTables));
    std::size_t at = kWaesContainerHeader, out = 0;
    for (std::size_t k = 0; k < kWaesStreamCount; ++k) {
      const std::uint32_t size = Le32(c + 8 + 8 * k);
      b->streams.emplace_back(c + at, c + at + size);
      std::size_t produced = kWaesStreamSizes[k];
      if (uncompressBuffer(b->inflated.data() + out, &produced, c + at, size) != 0) __builtin_trap();
      b->stream_start[k] = out;
      at += size;
      out += kWaesStreamSizes[k];
    }
    return b;
  }();
  return *builtin;
}

// The built-in table set with byte changes, packed again; only the streams
// that changed are compressed anew.
std::vector<std::uint8_t> DamagedTables(const std::uint8_t* data, std::size_t size) {
  const Builtin& b = TheBuiltin();
  std::vector<std::uint8_t> flat = b.inflated;
  bool touched[kWaesStreamCount] = {};
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    const std::size_t offset = Offset24(data + at) % flat.size();
    const std::uint8_t change = data[at + 3];
    flat[offset] ^= change;
    for (std::size_t k = kWaesStreamCount; k-- > 0;) {
      if (offset >= b.stream_start[k]) {
        touched[k] = touched[k] || change != 0;
        break;
      }
    }
  }
  std::vector<std::uint8_t> container = b.header;
  for (std::size_t k = 0; k < kWaesStreamCount; ++k) {
    std::vector<std::uint8_t> stream;
    if (touched[k]) {
      stream.resize(compressBound(static_cast<uLong>(kWaesStreamSizes[k])));
      std::size_t produced = stream.size();
      if (compressBuffer(stream.data(), &produced, flat.data() + b.stream_start[k],
                         kWaesStreamSizes[k]) != 0) {
        __builtin_trap();
      }
      stream.resize(produced);
    } else {
      stream = b.streams[k];
    }
    PutLe32(container.data() + 8 + 8 * k, static_cast<std::uint32_t>(stream.size()));
    container.insert(container.end(), stream.begin(), stream.end());
  }
  return container;
}

// Deciphers with what the reader accepted: a buffer of white-box blocks
// and one with a CBC body.
void Exercise(const WaesTables& tables) {
  std::shared_ptr<const WaesTables> view(&tables, [](const WaesTables*) {});
  const WaesCipher cipher(nullptr, view);
  std::uint8_t in[300], out[300];
  for (std::size_t i = 0; i < sizeof(in); ++i) in[i] = static_cast<std::uint8_t>(i * 7 + 1);
  if (waesDecryptBufferWith(&cipher, in, out, 40) != 0) __builtin_trap();
  if (waesDecryptBufferWith(&cipher, in, out, sizeof(in)) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static WaesTables* tables = new WaesTables;
  if (size == 0) return 0;
  const int form = data[0] & 3;
  if (form == 0) {
    // An exact-size copy, so that a read past the input is seen.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size - 1 + 1]);
    std::memcpy(copy.get(), data + 1, size - 1);
    if (WaesTableReader::readBuffer(*tables, copy.get(), size - 1, WaesDirection::kDecrypt) > 0) {
      Exercise(*tables);
    }
    return 0;
  }
  if (form >= 2) {
    const std::vector<std::uint8_t> container = DamagedTables(data + 1, size - 1);
    if (WaesTableReader::readBuffer(*tables, container.data(), container.size()) > 0) {
      Exercise(*tables);
    }
    return 0;
  }
  const std::uint8_t* builtin = get_decrypt_key();
  const std::size_t builtin_size = get_decrypt_key_size();
  std::size_t cut = builtin_size;
  std::size_t at = 1;
  if (size >= 4) {
    cut = Offset24(data + 1) % (builtin_size + 1);
    at = 4;
  }
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[cut + 1]);
  std::memcpy(copy.get(), builtin, cut);
  for (; at + 4 <= size; at += 4) {
    if (cut == 0) break;
    copy[Offset24(data + at) % cut] ^= data[at + 3];
  }
  long used = WaesTableReader::readBuffer(*tables, copy.get(), cut);
  if (used > static_cast<long>(cut)) __builtin_trap();
  if (used > 0) Exercise(*tables);
  return 0;
}
