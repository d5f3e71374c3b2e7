// The white-box block cipher, the buffer and file forms, AES-128-CBC and the
// process-wide context.
#include <mbedtls/aes.h>
#include <mbedtls/platform_util.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "model_decryption/waes.hpp"

namespace wbaesdecryption {

namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kWhiteBoxOnly = 256;  // longer buffers get a CBC body
constexpr std::size_t kHead = 64;           // white-box part of a long buffer

// Byte i of the state (column-major, row i % 4) is taken from this byte of
// the previous state: ShiftRows for enciphering, its inverse for
// deciphering.
constexpr std::uint8_t kShiftRows[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};
constexpr std::uint8_t kInvShiftRows[16] = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};

inline std::uint8_t Nibble(std::uint32_t word, int n) {
  return static_cast<std::uint8_t>((word >> (4 * n)) & 0xF);
}

// The readers refuse XOR tables with values of 16 or more, but a table set
// may also be made in memory: every XOR table's value is cut to its nibble
// before it indexes anything, so that no table set can lead a lookup out of
// its table.
inline std::uint8_t Low4(std::uint8_t v) { return v & 0xF; }

// Folds 16 nibbles through one 15-table XOR tree of `bank` at nibble `n`.
inline std::uint8_t FoldTree(const std::uint8_t (&bank)[15][32][256], int n,
                             const std::uint8_t (&leaves)[16]) {
  std::uint8_t v[31];
  std::memcpy(v, leaves, 16);
  for (int k = 0; k < 15; ++k) {
    v[16 + k] = Low4(bank[k][n][(v[2 * k] << 4) | v[2 * k + 1]]);
  }
  return v[30];
}

// Combines four encoded words through the three XOR tables per nibble.
inline std::uint32_t FoldColumn(const std::uint8_t (&t)[3][8][256], const std::uint32_t w[4]) {
  std::uint32_t out = 0;
  for (int n = 0; n < 8; ++n) {
    std::uint8_t x0 = Low4(t[0][n][(Nibble(w[0], n) << 4) | Nibble(w[1], n)]);
    std::uint8_t x1 = Low4(t[1][n][(Nibble(w[2], n) << 4) | Nibble(w[3], n)]);
    out |= static_cast<std::uint32_t>(Low4(t[2][n][(x0 << 4) | x1])) << (4 * n);
  }
  return out;
}

// 16 byte-to-128-bit lookups folded by one XOR bank.
inline void MixStage(const std::uint8_t (&mix)[16][256][16],
                     const std::uint8_t (&bank)[15][32][256], const std::uint8_t in[16],
                     const std::uint8_t (&order)[16], std::uint8_t out[16]) {
  const std::uint8_t* rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = mix[i][in[order[i]]];
  for (int byte = 0; byte < 16; ++byte) {
    std::uint8_t lo[16], hi[16];
    for (int i = 0; i < 16; ++i) {
      lo[i] = rows[i][byte] & 0xF;
      hi[i] = rows[i][byte] >> 4;
    }
    out[byte] = static_cast<std::uint8_t>(FoldTree(bank, 2 * byte, lo) |
                                          (FoldTree(bank, 2 * byte + 1, hi) << 4));
  }
}

constexpr std::uint8_t kIdentity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

void waesCryptBlock(const WaesTables& t, WaesDirection direction, const std::uint8_t in[16],
                    std::uint8_t out[16]) noexcept {
  const std::uint8_t(&order)[16] =
      direction == WaesDirection::kEncrypt ? kShiftRows : kInvShiftRows;
  std::uint8_t state[16];
  MixStage(t.mixIn, t.mixXor[0], in, kIdentity, state);
  for (int r = 0; r < WaesTables::kMiddleRounds; ++r) {
    std::uint8_t next[16];
    for (int c = 0; c < 4; ++c) {
      std::uint32_t words[4];
      for (int k = 0; k < 4; ++k) {
        int i = 4 * c + k;
        words[k] = t.roundA[r][i][state[order[i]]];
      }
      std::uint32_t mixed = FoldColumn(t.xorA[r][c], words);
      for (int k = 0; k < 4; ++k) {
        words[k] = t.roundB[r][4 * c + k][(mixed >> (8 * k)) & 0xFF];
      }
      std::uint32_t column = FoldColumn(t.xorB[r][c], words);
      for (int k = 0; k < 4; ++k) next[4 * c + k] = static_cast<std::uint8_t>(column >> (8 * k));
    }
    std::memcpy(state, next, 16);
  }
  MixStage(t.mixOut, t.mixXor[1], state, order, out);
  mbedtls_platform_zeroize(state, sizeof(state));
}

bool WaesCipher::cryptBlock(const std::uint8_t in[16], std::uint8_t out[16],
                            WaesDirection direction) const noexcept {
  const WaesTables* tables =
      direction == WaesDirection::kEncrypt ? encrypt_.get() : decrypt_.get();
  if (tables == nullptr) return false;
  waesCryptBlock(*tables, direction, in, out);
  return true;
}

// ---------------------------------------------------------------------------
// The context in use.

namespace {

std::mutex& ContextMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const WaesCipher>& ContextSlot() {
  static std::shared_ptr<const WaesCipher> s_WAES;
  return s_WAES;
}

}  // namespace

std::shared_ptr<const WaesCipher> waesCurrentCipher() noexcept {
  std::lock_guard<std::mutex> lock(ContextMutex());
  return ContextSlot();
}

void waesInstallCipher(std::shared_ptr<const WaesCipher> cipher) noexcept {
  std::shared_ptr<const WaesCipher> previous;
  {
    std::lock_guard<std::mutex> lock(ContextMutex());
    previous = std::move(ContextSlot());
    ContextSlot() = std::move(cipher);
  }
  // `previous` is released outside the lock: its tables may be the last
  // reference to 1 MB of memory.
}

std::shared_ptr<const WaesCipher> waesInstallCipherIfCurrent(
    const std::shared_ptr<const WaesCipher>& expected,
    std::shared_ptr<const WaesCipher> replacement) noexcept {
  std::shared_ptr<const WaesCipher> previous;
  std::lock_guard<std::mutex> lock(ContextMutex());
  if (ContextSlot() == expected) {
    previous = std::move(ContextSlot());
    ContextSlot() = std::move(replacement);
  }
  return ContextSlot();
}

// ---------------------------------------------------------------------------
// Initialisation.

namespace {

int MakeCipher(std::shared_ptr<const WaesTables> enc, std::shared_ptr<const WaesTables> dec) {
  std::shared_ptr<const WaesCipher> cipher;
  try {
    cipher = std::make_shared<const WaesCipher>(std::move(enc), std::move(dec));
  } catch (...) {
    return -3;
  }
  waesInstallCipher(std::move(cipher));
  return 0;
}

// -1 cannot open, -3 empty or not inflating; 0 with `out` set otherwise.
int TablesFromFile(const char* path, WaesDirection direction,
                   std::shared_ptr<const WaesTables>* out) {
  std::shared_ptr<WaesTables> tables;
  try {
    tables = std::make_shared<WaesTables>();
  } catch (...) {
    return -3;
  }
  long used = WaesTableReader::read(*tables, path, direction);
  if (used == -1) return -1;
  if (used <= 0) return -3;
  *out = std::move(tables);
  return 0;
}

}  // namespace

int waesInitFromBuffers(const std::uint8_t* encrypt_container, std::size_t encrypt_length,
                        const std::uint8_t* decrypt_container,
                        std::size_t decrypt_length) noexcept {
  std::shared_ptr<const WaesTables> enc, dec;
  if (encrypt_container != nullptr) {
    enc = waesInflateTables(encrypt_container, encrypt_length, WaesDirection::kEncrypt);
    if (!enc) return -3;
  }
  if (decrypt_container != nullptr) {
    dec = waesInflateTables(decrypt_container, decrypt_length, WaesDirection::kDecrypt);
    if (!dec) return -3;
  }
  return MakeCipher(std::move(enc), std::move(dec));
}

int waesInitFromFiles(const char* encrypt_path, const char* decrypt_path) noexcept {
  std::shared_ptr<const WaesTables> enc, dec;
  if (encrypt_path != nullptr) {
    int rc = TablesFromFile(encrypt_path, WaesDirection::kEncrypt, &enc);
    if (rc != 0) return rc;
  }
  if (decrypt_path != nullptr) {
    int rc = TablesFromFile(decrypt_path, WaesDirection::kDecrypt, &dec);
    if (rc != 0) return rc;
  }
  return MakeCipher(std::move(enc), std::move(dec));
}

// ---------------------------------------------------------------------------
// AES-128-CBC with ciphertext stealing.

int aesCbcCrypt(int mode, const std::uint8_t key[16], const std::uint8_t iv[16],
                std::size_t length, const std::uint8_t* input, std::uint8_t* output) noexcept {
  if (mode != 1 && mode != 2) return -1;
  if (length == 0) return 0;
  if (key == nullptr || iv == nullptr || input == nullptr || output == nullptr) {
    return MBEDTLS_ERR_AES_BAD_INPUT_DATA;
  }
  if (length < kBlock) return MBEDTLS_ERR_AES_INVALID_INPUT_LENGTH;

  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  int rc = mode == 1 ? mbedtls_aes_setkey_enc(&aes, key, 128) : mbedtls_aes_setkey_dec(&aes, key, 128);
  std::uint8_t chain[kBlock];
  std::uint8_t a[kBlock], b[kBlock];
  std::memcpy(chain, iv, kBlock);
  const std::size_t tail = length % kBlock;
  // Whole blocks before the stolen pair (all of them when nothing is stolen).
  const std::size_t plain_cbc = tail == 0 ? length : (length / kBlock - 1) * kBlock;
  if (rc == 0 && plain_cbc > 0) {
    rc = mbedtls_aes_crypt_cbc(&aes, mode == 1 ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT,
                               plain_cbc, chain, input, output);
  }
  if (rc == 0 && tail != 0) {
    const std::uint8_t* in = input + plain_cbc;
    std::uint8_t* out = output + plain_cbc;
    if (mode == 1) {
      // C_q = E(P_q ^ chain); C_last = E((P* || 0) ^ C_q); written as
      // C_last then the first `tail` bytes of C_q.
      for (std::size_t i = 0; i < kBlock; ++i) a[i] = in[i] ^ chain[i];
      rc = mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, a, a);
      if (rc == 0) {
        std::memcpy(b, a, kBlock);
        for (std::size_t i = 0; i < tail; ++i) b[i] ^= in[kBlock + i];
        rc = mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, b, b);
      }
      if (rc == 0) {
        std::memcpy(out + kBlock, a, tail);
        std::memcpy(out, b, kBlock);
      }
    } else {
      // D(C_last) = (P* || 0) ^ C_q, which gives back the hidden end of C_q.
      rc = mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_DECRYPT, in, a);
      if (rc == 0) {
        std::memcpy(b, in + kBlock, tail);
        std::memcpy(b + tail, a + tail, kBlock - tail);  // b = C_q
        for (std::size_t i = 0; i < tail; ++i) a[i] ^= b[i];  // P*
        std::uint8_t stolen[kBlock];
        std::memcpy(stolen, a, tail);
        rc = mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_DECRYPT, b, a);
        if (rc == 0) {
          for (std::size_t i = 0; i < kBlock; ++i) out[i] = a[i] ^ chain[i];
          std::memcpy(out + kBlock, stolen, tail);
        }
        mbedtls_platform_zeroize(stolen, sizeof(stolen));
      }
    }
  }
  mbedtls_aes_free(&aes);
  mbedtls_platform_zeroize(chain, sizeof(chain));
  mbedtls_platform_zeroize(a, sizeof(a));
  mbedtls_platform_zeroize(b, sizeof(b));
  return rc;
}

// ---------------------------------------------------------------------------
// Buffers.

namespace {

// ECB over the white-box cipher with ciphertext stealing for a partial last
// block; `length` >= 16.
void WhiteBoxEcb(const WaesTables& tables, WaesDirection dir, const std::uint8_t* in,
                 std::uint8_t* out, std::size_t length) {
  const std::size_t tail = length % kBlock;
  const std::size_t whole = tail == 0 ? length : (length / kBlock - 1) * kBlock;
  for (std::size_t off = 0; off < whole; off += kBlock) {
    waesCryptBlock(tables, dir, in + off, out + off);
  }
  if (tail == 0) return;
  in += whole;
  out += whole;
  // Enciphering: X = E(P_full); the block E(P* || end of X) is written first,
  // then the start of X. Deciphering undoes it with the same steps:
  // D(first) = P* || end of X, which completes X, and D(X) = P_full.
  std::uint8_t a[kBlock], b[kBlock];
  waesCryptBlock(tables, dir, in, a);
  std::memcpy(b, in + kBlock, tail);
  std::memcpy(b + tail, a + tail, kBlock - tail);
  waesCryptBlock(tables, dir, b, b);
  std::memcpy(out + kBlock, a, tail);
  std::memcpy(out, b, kBlock);
  mbedtls_platform_zeroize(a, sizeof(a));
  mbedtls_platform_zeroize(b, sizeof(b));
}

int CheckBuffer(const WaesCipher* cipher, WaesDirection dir, const std::uint8_t* in,
                const std::uint8_t* out, std::size_t length) {
  if (in == nullptr || out == nullptr || length < kBlock) return -2;
  if (cipher == nullptr ||
      (dir == WaesDirection::kEncrypt ? !cipher->encryptLoaded() : !cipher->decryptLoaded())) {
    return 1;
  }
  return 0;
}

}  // namespace

int waesEncryptBufferWith(const WaesCipher* cipher, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t length) noexcept {
  const WaesDirection dir = WaesDirection::kEncrypt;
  if (int rc = CheckBuffer(cipher, dir, in, out, length)) return rc;
  const WaesTables& tables = *cipher->encryptTables();
  if (length <= kWhiteBoxOnly) {
    WhiteBoxEcb(tables, dir, in, out, length);
    return 0;
  }
  std::uint8_t key[kBlock], iv[kBlock];
  std::memcpy(key, in + 32, kBlock);  // before `out` may overwrite `in`
  WhiteBoxEcb(tables, dir, in, out, kHead);
  std::memcpy(iv, out + 48, kBlock);
  int rc = aesCbcCrypt(1, key, iv, length - kHead, in + kHead, out + kHead);
  mbedtls_platform_zeroize(key, sizeof(key));
  return rc;
}

int waesDecryptBufferWith(const WaesCipher* cipher, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t length) noexcept {
  const WaesDirection dir = WaesDirection::kDecrypt;
  if (int rc = CheckBuffer(cipher, dir, in, out, length)) return rc;
  const WaesTables& tables = *cipher->decryptTables();
  if (length <= kWhiteBoxOnly) {
    WhiteBoxEcb(tables, dir, in, out, length);
    return 0;
  }
  std::uint8_t key[kBlock], iv[kBlock];
  std::memcpy(iv, in + 48, kBlock);  // before `out` may overwrite `in`
  WhiteBoxEcb(tables, dir, in, out, kHead);
  std::memcpy(key, out + 32, kBlock);
  int rc = aesCbcCrypt(2, key, iv, length - kHead, in + kHead, out + kHead);
  mbedtls_platform_zeroize(key, sizeof(key));
  return rc;
}

int waesEncryptBuffer(const std::uint8_t* in, std::uint8_t* out, std::size_t length) noexcept {
  std::shared_ptr<const WaesCipher> cipher = waesCurrentCipher();
  return waesEncryptBufferWith(cipher.get(), in, out, length);
}

int waesDecryptBuffer(const std::uint8_t* in, std::uint8_t* out, std::size_t length) noexcept {
  std::shared_ptr<const WaesCipher> cipher = waesCurrentCipher();
  return waesDecryptBufferWith(cipher.get(), in, out, length);
}

// ---------------------------------------------------------------------------
// Files.

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int CheckFileArgs(const char* in_path, const char* out_path, int chunk_size) {
  if (chunk_size <= 0 || chunk_size % static_cast<int>(kBlock) != 0) return -1;
  if (in_path == nullptr || out_path == nullptr) return -2;
  // Opening the output would empty the input before it is read.
  struct stat a, b;
  if (::stat(in_path, &a) == 0 && ::stat(out_path, &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    return -2;
  }
  return 0;
}

bool WriteAll(std::FILE* f, const std::uint8_t* data, std::size_t n) {
  return n == 0 || std::fwrite(data, 1, n, f) == n;
}

// Reads up to `n` bytes; false on a read error.
bool ReadUpTo(std::FILE* f, std::uint8_t* data, std::size_t n, std::size_t* got) {
  *got = std::fread(data, 1, n, f);
  return std::ferror(f) == 0;
}

}  // namespace

namespace {

int EncryptStream(const WaesCipher& cipher, std::FILE* in, std::FILE* out, std::size_t chunk) {
  std::unique_ptr<std::uint8_t[]> plain(new (std::nothrow) std::uint8_t[chunk]);
  std::unique_ptr<std::uint8_t[]> sealed(new (std::nothrow) std::uint8_t[chunk]);
  if (!plain || !sealed) return -4;
  // A full chunk is known to be the last one only when the next read comes
  // back empty, so each chunk is written after the following read.
  std::size_t got = 0;
  if (!ReadUpTo(in, plain.get(), chunk, &got)) return -5;
  int rc = 0;
  for (;;) {
    if (got < chunk) {
      const std::size_t padded = (got + kBlock - 1) / kBlock * kBlock;
      std::memset(plain.get() + got, 0, padded - got);
      if (padded > 0) rc = waesEncryptBufferWith(&cipher, plain.get(), sealed.get(), padded);
      const std::uint8_t count = static_cast<std::uint8_t>(padded - got);
      if (rc == 0 && (!WriteAll(out, sealed.get(), padded) || !WriteAll(out, &count, 1))) rc = -5;
      break;
    }
    rc = waesEncryptBufferWith(&cipher, plain.get(), sealed.get(), chunk);
    if (rc != 0) break;
    if (!ReadUpTo(in, plain.get(), chunk, &got)) {
      rc = -5;
      break;
    }
    if (!WriteAll(out, sealed.get(), chunk)) {
      rc = -5;
      break;
    }
    if (got == 0) {
      // The input ended on a chunk boundary: that chunk had no padding.
      const std::uint8_t count = 0;
      if (!WriteAll(out, &count, 1)) rc = -5;
      break;
    }
  }
  mbedtls_platform_zeroize(plain.get(), chunk);
  return rc;
}

int DecryptStream(const WaesCipher& cipher, std::FILE* in, std::FILE* out, std::size_t chunk) {
  // One chunk and the byte after it: the last data chunk (whole or padded)
  // is known only when the input ends right after its count byte.
  std::unique_ptr<std::uint8_t[]> sealed(new (std::nothrow) std::uint8_t[chunk + 1]);
  std::unique_ptr<std::uint8_t[]> plain(new (std::nothrow) std::uint8_t[chunk]);
  if (!sealed || !plain) return -4;
  std::size_t pending = 0;
  std::size_t body = 0;
  int rc = 0;
  for (;;) {
    std::size_t got = 0;
    if (!ReadUpTo(in, sealed.get() + pending, chunk + 1 - pending, &got)) return -5;
    pending += got;
    if (pending <= chunk) {
      if (pending == 0) return -5;  // not even the count byte
      body = pending - 1;
      break;
    }
    std::uint8_t next = 0;
    if (!ReadUpTo(in, &next, 1, &got)) return -5;
    if (got == 0) {
      body = chunk;
      break;
    }
    rc = waesDecryptBufferWith(&cipher, sealed.get(), plain.get(), chunk);
    if (rc == 0 && !WriteAll(out, plain.get(), chunk)) rc = -5;
    if (rc != 0) break;
    sealed[0] = sealed[chunk];
    sealed[1] = next;
    pending = 2;
  }
  if (rc == 0) {
    // The last data part: a multiple of 16 bytes, then its padding count,
    // which is below 16 and within that part.
    const std::size_t pad = sealed[body];
    if (body % kBlock != 0 || pad >= kBlock || pad > body) {
      rc = -5;
    } else if (body > 0) {
      rc = waesDecryptBufferWith(&cipher, sealed.get(), plain.get(), body);
      if (rc == 0 && !WriteAll(out, plain.get(), body - pad)) rc = -5;
    }
  }
  mbedtls_platform_zeroize(plain.get(), chunk);
  return rc;
}

int CryptFile(WaesDirection dir, const char* in_path, const char* out_path, int chunk_size) {
  if (int rc = CheckFileArgs(in_path, out_path, chunk_size)) return rc;
  std::shared_ptr<const WaesCipher> cipher = waesCurrentCipher();
  if (!cipher || !(dir == WaesDirection::kEncrypt ? cipher->encryptLoaded()
                                                  : cipher->decryptLoaded())) {
    return 1;
  }
  File in(std::fopen(in_path, "rb"));
  if (!in) return 1;
  File out(std::fopen(out_path, "wb"));
  if (!out) return 1;
  const std::size_t chunk = static_cast<std::size_t>(chunk_size);
  int rc = dir == WaesDirection::kEncrypt ? EncryptStream(*cipher, in.get(), out.get(), chunk)
                                          : DecryptStream(*cipher, in.get(), out.get(), chunk);
  if (std::fclose(out.release()) != 0 && rc == 0) rc = -5;
  // A failed run leaves no half-written output behind.
  if (rc != 0) std::remove(out_path);
  return rc;
}

}  // namespace

int waesEncryptFile(const char* in_path, const char* out_path, int chunk_size) noexcept {
  return CryptFile(WaesDirection::kEncrypt, in_path, out_path, chunk_size);
}

int waesDecryptFile(const char* in_path, const char* out_path, int chunk_size) noexcept {
  return CryptFile(WaesDirection::kDecrypt, in_path, out_path, chunk_size);
}

// ---------------------------------------------------------------------------

const GSECF& waesFunctions() noexcept {
  static const GSECF table = {waesInitFromFiles, waesInitFromBuffers, waesEncryptBuffer,
                              waesDecryptBuffer, waesEncryptFile,     waesDecryptFile};
  return table;
}

std::uint8_t gmult(std::uint8_t a, std::uint8_t b) noexcept {
  std::uint8_t p = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) p ^= a;
    bool carry = (a & 0x80) != 0;
    a = static_cast<std::uint8_t>(a << 1);
    if (carry) a ^= 0x1B;
    b >>= 1;
  }
  return p;
}

void printByte(std::uint8_t b) noexcept { std::printf("0x%02x", b); }

void matShow(const std::uint8_t* bytes, std::size_t n) noexcept {
  if (bytes == nullptr) return;
  for (std::size_t i = 0; i < n; ++i) {
    std::printf("%zu: 0x%02x", i, bytes[i]);
    std::printf((i % 4 == 3 || i + 1 == n) ? "\n" : "\t");
  }
}

}  // namespace wbaesdecryption
