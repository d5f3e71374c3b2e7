// The cipher library behind enciphered model files: a white-box AES-128 block
// cipher driven by table sets inflated from table containers, AES-128-CBC
// (mbed TLS) for the body of long buffers, and the chunked file forms.
//
// Buffer layout of an enciphered buffer of n bytes:
//   n <= 256: every 16-byte block is enciphered by the white-box cipher.
//   n  > 256: bytes 0-63 by the white-box cipher; the rest by AES-128-CBC
//             under the key held in plaintext bytes 32-47, with the
//             enciphered bytes 48-63 as the initialisation vector.
// A length that is not a multiple of 16 ends with ciphertext stealing, so
// every byte survives the round trip and the output has the input's length;
// buffers shorter than one block are refused.
//
// Every function here reports failures through its result and never throws.
#ifndef VYZEL_MODEL_DECRYPTION_WAES_HPP_
#define VYZEL_MODEL_DECRYPTION_WAES_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace wbaesdecryption {

// Table container: all sizes unsigned 32-bit little-endian.
//   bytes 0-7   : a tag; "VYWB" then 'E' or 'D' names the direction the
//                 tables were made for (the generator writes "VYWB", the
//                 direction, '1' and two zero bytes)
//   bytes 8+8k  : compressed size of stream k (k = 0..5); the four bytes
//                 after each size are not read
//   bytes 56... : the six zlib streams back to back
constexpr std::size_t kWaesContainerHeader = 56;
constexpr std::size_t kWaesStreamCount = 6;
constexpr std::size_t kWaesStreamSizes[kWaesStreamCount] = {245760, 131072, 147456,
                                                           147456, 221184, 221184};
// Containers read from files are cut at this size.
constexpr std::size_t kWaesMaxContainerFile = 1u << 20;

// One direction's table set, the six streams inflated back to back. Every
// 4-bit XOR table is 256 bytes indexed by (a << 4) | b, its encoded nibble in
// the low four bits. Nibble n of a byte string is the low nibble of byte n/2
// for even n and its high nibble for odd n; byte k of a 32-bit word is
// (w >> 8k) & 0xff.
struct WaesTables {
  static constexpr int kMiddleRounds = 9;
  // Stream 1: the XOR trees folding the 16 input-mixing words (bank 0) and
  // the 16 output-mixing words (bank 1), 15 tables per nibble of 32.
  std::uint8_t mixXor[2][15][32][256];
  // Stream 2: byte to 128-bit tables at the input and at the output.
  std::uint8_t mixIn[16][256][16];
  std::uint8_t mixOut[16][256][16];
  // Streams 3 and 4: byte-to-word tables of the middle rounds, first the
  // round functions under a 32-bit mixing bijection, then the tables that
  // remove that mixing and apply the next round's byte mixing.
  std::uint32_t roundA[kMiddleRounds][16][256];
  std::uint32_t roundB[kMiddleRounds][16][256];
  // Streams 5 and 6: the XOR trees combining four words per column, three
  // tables per nibble of 8, after roundA and after roundB.
  std::uint8_t xorA[kMiddleRounds][4][3][8][256];
  std::uint8_t xorB[kMiddleRounds][4][3][8][256];
};
static_assert(sizeof(WaesTables) == 1114112, "table set must be 1,114,112 bytes");

enum class WaesDirection { kEncrypt = 0, kDecrypt = 1 };

// What a container's tag says of its direction. A container without the
// "VYWB" tag, or with another letter after it, names none; it is read for
// either direction, as containers made elsewhere may carry anything there.
enum class WaesContainerTag { kNone, kEncrypt, kDecrypt };
WaesContainerTag waesContainerTag(const std::uint8_t* container, std::size_t length) noexcept;

// The white-box block function of one table set. The direction picks the
// row order (ShiftRows or its inverse) the tables were built for.
void waesCryptBlock(const WaesTables& tables, WaesDirection direction,
                    const std::uint8_t in[16], std::uint8_t out[16]) noexcept;

// A cipher context: immutable once made, shared by every call that holds it.
class WaesCipher {
 public:
  static constexpr int kRounds = 10;
  static constexpr int kChunkSize = 4096;

  WaesCipher(std::shared_ptr<const WaesTables> encrypt_tables,
             std::shared_ptr<const WaesTables> decrypt_tables) noexcept
      : encrypt_(std::move(encrypt_tables)), decrypt_(std::move(decrypt_tables)) {}

  int rounds() const noexcept { return kRounds; }
  int chunkSize() const noexcept { return kChunkSize; }
  bool encryptLoaded() const noexcept { return encrypt_ != nullptr; }
  bool decryptLoaded() const noexcept { return decrypt_ != nullptr; }
  const std::shared_ptr<const WaesTables>& encryptTables() const noexcept { return encrypt_; }
  const std::shared_ptr<const WaesTables>& decryptTables() const noexcept { return decrypt_; }

  // One 16-byte block; false when the direction's table set is not loaded.
  bool cryptBlock(const std::uint8_t in[16], std::uint8_t out[16],
                  WaesDirection direction) const noexcept;

 private:
  std::shared_ptr<const WaesTables> encrypt_;
  std::shared_ptr<const WaesTables> decrypt_;
};

// The process-wide context in use. Readers take a reference for the whole
// of a call, so a context installed meanwhile by another thread never frees
// tables still in use. Empty until something is installed.
std::shared_ptr<const WaesCipher> waesCurrentCipher() noexcept;
// Installs `cipher` as the context in use (null clears it).
void waesInstallCipher(std::shared_ptr<const WaesCipher> cipher) noexcept;
// Installs `replacement` only if the context in use is still `expected`;
// returns the context in use afterwards.
std::shared_ptr<const WaesCipher> waesInstallCipherIfCurrent(
    const std::shared_ptr<const WaesCipher>& expected,
    std::shared_ptr<const WaesCipher> replacement) noexcept;

class WaesTableReader {
 public:
  // Inflates the six streams of `container` (its `length` bytes) into
  // `tables`. Returns the container bytes used (56 plus the six sizes), or
  // -2 when the header or a size does not fit in `length`, a stream does
  // not inflate to its exact size, or a 4-bit XOR table holds a value of 16
  // or more (it would index past the table that it feeds). `tables` is
  // undefined after a failure.
  static long readBuffer(WaesTables& tables, const std::uint8_t* container,
                         std::size_t length) noexcept;
  // The same for the tables of one direction: -2 also when the container's
  // tag names the other one.
  static long readBuffer(WaesTables& tables, const std::uint8_t* container, std::size_t length,
                         WaesDirection direction) noexcept;
  // The same with a container read from the first 1 MiB of a file: -1 when
  // the file cannot be opened or read (a directory included), -2 when
  // memory runs out or readBuffer fails, 0 (tables untouched) when the file
  // is empty.
  static long read(WaesTables& tables, const char* path) noexcept;
  static long read(WaesTables& tables, const char* path, WaesDirection direction) noexcept;
};

// A table set inflated from a container, of either direction or of the one
// given. Null with `*result` set to -2 when the container does not inflate
// (or is tagged for the other direction), -4 when memory runs out.
std::shared_ptr<const WaesTables> waesInflateTables(const std::uint8_t* container,
                                                    std::size_t length,
                                                    long* result = nullptr) noexcept;
std::shared_ptr<const WaesTables> waesInflateTables(const std::uint8_t* container,
                                                    std::size_t length, WaesDirection direction,
                                                    long* result = nullptr) noexcept;

// The six entry points.
//
// Make a fresh context from the given containers (null: that direction is
// left unloaded) and install it. 0 on success; -3 when a container fails to
// inflate or is tagged for the other direction, and then the context in use
// is left as it was. From files: -1 when a file cannot be opened, -3 when
// one is empty or fails to inflate.
int waesInitFromFiles(const char* encrypt_path, const char* decrypt_path) noexcept;
int waesInitFromBuffers(const std::uint8_t* encrypt_container, std::size_t encrypt_length,
                        const std::uint8_t* decrypt_container,
                        std::size_t decrypt_length) noexcept;
// Buffers with the context in use. 0 on success; -2 for a null buffer or a
// length below 16 (0 included); 1 when the direction's table set is not
// loaded; an mbed TLS error code when the CBC part fails. `in` and `out` may
// be the same buffer, but must not partly overlap.
int waesEncryptBuffer(const std::uint8_t* in, std::uint8_t* out, std::size_t length) noexcept;
int waesDecryptBuffer(const std::uint8_t* in, std::uint8_t* out, std::size_t length) noexcept;
// The same with an explicit context (null counts as nothing loaded).
int waesEncryptBufferWith(const WaesCipher* cipher, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t length) noexcept;
int waesDecryptBufferWith(const WaesCipher* cipher, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t length) noexcept;
// Chunked file forms. The enciphered file holds whole chunks of
// `chunk_size` bytes, each enciphered on its own, then the last chunk
// zero-padded to a multiple of 16, then one byte with the padding count.
// 0 on success; -1 when chunk_size is not a positive multiple of 16; -2 for
// a null path; 1 when a file cannot be opened; -4 when memory runs out; -5
// for a short read or write, or (deciphering) a tail or padding count that
// no enciphered file can have; a buffer function's code when it fails.
int waesEncryptFile(const char* in_path, const char* out_path, int chunk_size) noexcept;
int waesDecryptFile(const char* in_path, const char* out_path, int chunk_size) noexcept;

// The table of the six entry points, in the order above.
struct GSECF {
  int (*waesInitFromFiles)(const char*, const char*) noexcept;
  int (*waesInitFromBuffers)(const std::uint8_t*, std::size_t, const std::uint8_t*,
                             std::size_t) noexcept;
  int (*waesEncryptBuffer)(const std::uint8_t*, std::uint8_t*, std::size_t) noexcept;
  int (*waesDecryptBuffer)(const std::uint8_t*, std::uint8_t*, std::size_t) noexcept;
  int (*waesEncryptFile)(const char*, const char*, int) noexcept;
  int (*waesDecryptFile)(const char*, const char*, int) noexcept;
};
const GSECF& waesFunctions() noexcept;

// AES-128-CBC over mbed TLS: mode 1 enciphers, 2 deciphers, any other mode
// returns -1. A length that is not a multiple of 16 ends with ciphertext
// stealing (the last two blocks swapped, as in Kerberos); a length of 1 to
// 15 returns MBEDTLS_ERR_AES_INVALID_INPUT_LENGTH; 0 does nothing. The key
// schedule is wiped before returning. 0 or the AES module's error code.
int aesCbcCrypt(int mode, const std::uint8_t key[16], const std::uint8_t iv[16],
                std::size_t length, const std::uint8_t* input, std::uint8_t* output) noexcept;

// zlib streams (the format miniz reads and writes). Compression at the
// default level. `*dest_length` holds the capacity on entry and the new
// length on success. 0, or -1 on failure.
int compressBuffer(std::uint8_t* dest, std::size_t* dest_length, const std::uint8_t* source,
                   std::size_t source_length) noexcept;
int uncompressBuffer(std::uint8_t* dest, std::size_t* dest_length, const std::uint8_t* source,
                     std::size_t source_length) noexcept;

// Helpers kept for debugging sessions; nothing in the library calls them.
// Multiplication in GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1.
std::uint8_t gmult(std::uint8_t a, std::uint8_t b) noexcept;
// "0x" and two hex digits on standard output.
void printByte(std::uint8_t b) noexcept;
// Index and hex value pairs, four per line, on standard output.
void matShow(const std::uint8_t* bytes, std::size_t n) noexcept;

}  // namespace wbaesdecryption

#endif  // VYZEL_MODEL_DECRYPTION_WAES_HPP_
