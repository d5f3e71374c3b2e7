// The table container reader on arbitrary bytes. Half of the inputs are
// taken as they are; the other half describe damage to the built-in
// container (a cut and byte changes), so that the reader is driven past
// the header into the streams.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "model_decryption/decryption.hpp"
#include "model_decryption/waes.hpp"

using namespace wbaesdecryption;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static WaesTables* tables = new WaesTables;
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    WaesTableReader::readBuffer(*tables, data + 1, size - 1);
    return 0;
  }
  const std::uint8_t* builtin = get_decrypt_key();
  const std::size_t builtin_size = get_decrypt_key_size();
  std::size_t cut = builtin_size;
  std::size_t at = 1;
  if (size >= 4) {
    cut = ((static_cast<std::size_t>(data[1]) << 16) | (data[2] << 8) | data[3]) % (builtin_size + 1);
    at = 4;
  }
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[cut + 1]);
  std::memcpy(copy.get(), builtin, cut);
  for (; at + 4 <= size; at += 4) {
    if (cut == 0) break;
    std::size_t offset = ((static_cast<std::size_t>(data[at]) << 16) | (data[at + 1] << 8) |
                          data[at + 2]) % cut;
    copy[offset] ^= data[at + 3];
  }
  long used = WaesTableReader::readBuffer(*tables, copy.get(), cut);
  if (used > static_cast<long>(cut)) __builtin_trap();
  return 0;
}
