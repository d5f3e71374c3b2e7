// Table containers: zlib streams, the container reader and the cache of the
// built-in table set.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "model_decryption/waes.hpp"

namespace wbaesdecryption {

namespace {

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The word tables are stored little-endian; a big-endian host turns them
// round once after inflating.
void WordsToHostOrder(WaesTables& tables) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  auto swap_all = [](std::uint32_t* words, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) words[i] = __builtin_bswap32(words[i]);
  };
  swap_all(&tables.roundA[0][0][0], sizeof(tables.roundA) / 4);
  swap_all(&tables.roundB[0][0][0], sizeof(tables.roundB) / 4);
#else
  (void)tables;
#endif
}

std::uint8_t* StreamTarget(WaesTables& tables, std::size_t k) {
  auto* base = reinterpret_cast<std::uint8_t*>(&tables);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < k; ++i) offset += kWaesStreamSizes[i];
  return base + offset;
}

// Each 4-bit XOR table's value is one half of the index into the next
// table, so a value of 16 or more would read past that table's row.
bool NibbleTablesInRange(const WaesTables& tables) {
  auto nibbles = [](const void* table, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(table);
    std::uint8_t high = 0;
    for (std::size_t i = 0; i < n; ++i) high |= p[i];
    return (high & 0xF0) == 0;
  };
  return nibbles(tables.mixXor, sizeof(tables.mixXor)) &&
         nibbles(tables.xorA, sizeof(tables.xorA)) && nibbles(tables.xorB, sizeof(tables.xorB));
}

bool TagAllows(const std::uint8_t* container, std::size_t length, WaesDirection direction) {
  const WaesContainerTag tag = waesContainerTag(container, length);
  return tag == WaesContainerTag::kNone ||
         (tag == WaesContainerTag::kEncrypt) == (direction == WaesDirection::kEncrypt);
}

// The first 1 MiB of a regular file. 0 with the bytes, -1 when the file
// cannot be opened or read, -2 when memory runs out.
long ReadContainerFile(const char* path, std::unique_ptr<std::uint8_t[]>* buffer,
                       std::size_t* got) {
  if (path == nullptr) return -1;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -1;
  buffer->reset(new (std::nothrow) std::uint8_t[kWaesMaxContainerFile]);
  if (!*buffer) {
    std::fclose(file);
    return -2;
  }
  // A directory opens on some systems and then fails to read.
  *got = std::fread(buffer->get(), 1, kWaesMaxContainerFile, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? -1 : 0;
}

}  // namespace

WaesContainerTag waesContainerTag(const std::uint8_t* container, std::size_t length) noexcept {
  if (container == nullptr || length < 5 || std::memcmp(container, "VYWB", 4) != 0) {
    return WaesContainerTag::kNone;
  }
  if (container[4] == 'E') return WaesContainerTag::kEncrypt;
  if (container[4] == 'D') return WaesContainerTag::kDecrypt;
  return WaesContainerTag::kNone;
}

int compressBuffer(std::uint8_t* dest, std::size_t* dest_length, const std::uint8_t* source,
                   std::size_t source_length) noexcept {
  if (dest == nullptr || dest_length == nullptr || (source == nullptr && source_length != 0)) {
    return -1;
  }
  if (*dest_length > std::numeric_limits<uLong>::max() ||
      source_length > std::numeric_limits<uLong>::max()) {
    return -1;
  }
  static const Bytef kEmpty = 0;
  uLongf out_length = static_cast<uLongf>(*dest_length);
  int rc = compress2(dest, &out_length, source != nullptr ? source : &kEmpty,
                     static_cast<uLong>(source_length), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) return -1;
  *dest_length = out_length;
  return 0;
}

int uncompressBuffer(std::uint8_t* dest, std::size_t* dest_length, const std::uint8_t* source,
                     std::size_t source_length) noexcept {
  if (dest == nullptr || dest_length == nullptr || source == nullptr) return -1;
  if (*dest_length > std::numeric_limits<uInt>::max() ||
      source_length > std::numeric_limits<uInt>::max()) {
    return -1;
  }
  // inflate directly rather than uncompress(): it is told the exact source
  // length and must reach the stream's end within it.
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  if (inflateInit(&zs) != Z_OK) return -1;
  zs.next_in = const_cast<Bytef*>(source);
  zs.avail_in = static_cast<uInt>(source_length);
  zs.next_out = dest;
  zs.avail_out = static_cast<uInt>(*dest_length);
  int rc = inflate(&zs, Z_FINISH);
  std::size_t produced = zs.total_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return -1;
  *dest_length = produced;
  return 0;
}

long WaesTableReader::readBuffer(WaesTables& tables, const std::uint8_t* container,
                                 std::size_t length) noexcept {
  if (container == nullptr || length < kWaesContainerHeader) return -2;
  std::size_t sizes[kWaesStreamCount];
  std::size_t offset = kWaesContainerHeader;
  for (std::size_t k = 0; k < kWaesStreamCount; ++k) {
    sizes[k] = ReadLe32(container + 8 + 8 * k);
    if (sizes[k] > length - offset) return -2;
    offset += sizes[k];
  }
  offset = kWaesContainerHeader;
  for (std::size_t k = 0; k < kWaesStreamCount; ++k) {
    std::size_t produced = kWaesStreamSizes[k];
    if (uncompressBuffer(StreamTarget(tables, k), &produced, container + offset, sizes[k]) != 0 ||
        produced != kWaesStreamSizes[k]) {
      return -2;
    }
    offset += sizes[k];
  }
  if (!NibbleTablesInRange(tables)) return -2;
  WordsToHostOrder(tables);
  return static_cast<long>(offset);
}

long WaesTableReader::readBuffer(WaesTables& tables, const std::uint8_t* container,
                                 std::size_t length, WaesDirection direction) noexcept {
  if (!TagAllows(container, length, direction)) return -2;
  return readBuffer(tables, container, length);
}

long WaesTableReader::read(WaesTables& tables, const char* path) noexcept {
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t got = 0;
  if (long rc = ReadContainerFile(path, &buffer, &got)) return rc;
  if (got == 0) return 0;
  return readBuffer(tables, buffer.get(), got);
}

long WaesTableReader::read(WaesTables& tables, const char* path,
                           WaesDirection direction) noexcept {
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t got = 0;
  if (long rc = ReadContainerFile(path, &buffer, &got)) return rc;
  if (got == 0) return 0;
  return readBuffer(tables, buffer.get(), got, direction);
}

namespace {

std::shared_ptr<const WaesTables> Inflate(const std::uint8_t* container, std::size_t length,
                                          const WaesDirection* direction, long* result) {
  std::shared_ptr<WaesTables> tables;
  try {
    tables = std::make_shared<WaesTables>();
  } catch (...) {
    if (result != nullptr) *result = -4;
    return nullptr;
  }
  const long used = direction != nullptr
                        ? WaesTableReader::readBuffer(*tables, container, length, *direction)
                        : WaesTableReader::readBuffer(*tables, container, length);
  if (result != nullptr) *result = used;
  if (used < 0) return nullptr;
  return tables;
}

}  // namespace

std::shared_ptr<const WaesTables> waesInflateTables(const std::uint8_t* container,
                                                    std::size_t length, long* result) noexcept {
  return Inflate(container, length, nullptr, result);
}

std::shared_ptr<const WaesTables> waesInflateTables(const std::uint8_t* container,
                                                    std::size_t length, WaesDirection direction,
                                                    long* result) noexcept {
  return Inflate(container, length, &direction, result);
}

}  // namespace wbaesdecryption
