/*
 * Supplies the cipher tests with generated tables, repeatable data, scratch files and a second way
 * to compute the expected bytes. Containers are made on first request and kept in a locked cache,
 * from which TestCipher inflates its two directions. OracleSeal builds its result from mbed TLS
 * calls only, so a mistake in the tested cipher cannot repeat itself in the expected value. The
 * file helpers report no errors, so callers must check the contents they get back.
 */
#include "waes_fixtures.hpp"

#include <mbedtls/aes.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include "model_decryption/waes_generator.hpp"

namespace vyzel {
namespace test {

using wbaesdecryption::WaesDirection;

const std::uint8_t* FipsKey() {
  static const std::uint8_t key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return key;
}

Bytes FipsKeyBytes() { return Bytes(FipsKey(), FipsKey() + 16); }

// The returned reference stays good for the rest of the run, because map nodes do not move and
// nothing is erased. The lock is held while generating, so two threads asking for the same key and
// direction cannot both do the work.
const Bytes& TestContainer(const Bytes& key, WaesDirection direction) {
  static std::mutex mutex;
  static std::map<std::pair<Bytes, int>, Bytes> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto slot = std::make_pair(key, static_cast<int>(direction));
  auto it = cache.find(slot);
  if (it == cache.end()) {
    Bytes container;
    // The generator gets a bare pointer without a length, so the size must be checked before the
    // call. A throw leaves the cache unchanged, and a later request tries again.
    if (key.size() != 16 ||
        !wbaesdecryption::waesGenerateContainer(key.data(), "test seed", direction, &container)) {
      throw std::runtime_error("cannot generate test tables");
    }
    it = cache.emplace(slot, std::move(container)).first;
  }
  return it->second;
}

std::shared_ptr<const wbaesdecryption::WaesCipher> TestCipher(const Bytes& key) {
  const Bytes& enc = TestContainer(key, WaesDirection::kEncrypt);
  const Bytes& dec = TestContainer(key, WaesDirection::kDecrypt);
  return std::make_shared<const wbaesdecryption::WaesCipher>(
      wbaesdecryption::waesInflateTables(enc.data(), enc.size()),
      wbaesdecryption::waesInflateTables(dec.data(), dec.size()));
}

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  // The seed reaches only the low 32 bits, so the high half of the constant keeps the state from
  // being zero, a value the shifts and xors below could never leave.
  std::uint64_t s = 0x9E3779B97F4A7C15ull ^ seed;
  for (auto& b : out) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    b = static_cast<std::uint8_t>(s >> 24);
  }
  return out;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  // Digits are taken in pairs, and an odd last one is dropped: "abc" gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

Bytes AesEcb(const Bytes& key, const Bytes& data, bool encrypt) {
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  if (encrypt) {
    mbedtls_aes_setkey_enc(&aes, key.data(), 128);
  } else {
    mbedtls_aes_setkey_dec(&aes, key.data(), 128);
  }
  Bytes out(data.size());
  // Only whole blocks are processed; bytes of a partial end stay zero in the output.
  for (std::size_t off = 0; off + 16 <= data.size(); off += 16) {
    mbedtls_aes_crypt_ecb(&aes, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT,
                          data.data() + off, out.data() + off);
  }
  mbedtls_aes_free(&aes);
  return out;
}

namespace {

// ECB with ciphertext stealing: for a partial end, X = E(last whole block),
// then E(partial || end of X) in the whole block's place and the start of X
// after it.
Bytes EcbSteal(const Bytes& key, const Bytes& plain) {
  const std::size_t r = plain.size() % 16;
  if (r == 0) return AesEcb(key, plain, true);
  // A partial input must be longer than 16 bytes, or this subtraction wraps. For 20 bytes, r is 4
  // and whole is 0: x enciphers bytes 0-15, y is bytes 16-19 followed by x[4..15], and the result
  // is E(y) then x[0..3], again 20 bytes.
  const std::size_t whole = plain.size() - r - 16;
  Bytes out = AesEcb(key, Bytes(plain.begin(), plain.begin() + whole), true);
  Bytes x = AesEcb(key, Bytes(plain.begin() + whole, plain.begin() + whole + 16), true);
  Bytes y(plain.begin() + whole + 16, plain.end());
  y.insert(y.end(), x.begin() + r, x.end());
  Bytes cy = AesEcb(key, y, true);
  out.insert(out.end(), cy.begin(), cy.end());
  out.insert(out.end(), x.begin(), x.begin() + r);
  return out;
}

Bytes CbcCs3(const Bytes& key, const std::uint8_t iv_in[16], const Bytes& plain) {
  const std::size_t r = plain.size() % 16;
  Bytes padded = plain;
  padded.resize((plain.size() + 15) / 16 * 16, 0);
  Bytes out(padded.size());
  std::uint8_t iv[16];
  // mbed TLS updates the vector in place, so it works on a copy and the caller's bytes stay as
  // they were.
  std::copy(iv_in, iv_in + 16, iv);
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, key.data(), 128);
  mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, padded.size(), iv, padded.data(), out.data());
  mbedtls_aes_free(&aes);
  if (r == 0) return out;
  // With 200 bytes, r is 8 and the padded output has 208: bytes 0-175 stay, 192-207 come next, and
  // 176-183 end it, giving 200 again.
  Bytes swapped(out.begin(), out.end() - 32);
  swapped.insert(swapped.end(), out.end() - 16, out.end());
  swapped.insert(swapped.end(), out.end() - 32, out.end() - 32 + r);
  return swapped;
}

}  // namespace

Bytes OracleSeal(const Bytes& key, const Bytes& plain) {
  if (plain.size() <= 256) return EcbSteal(key, plain);
  Bytes head = AesEcb(key, Bytes(plain.begin(), plain.begin() + 64), true);
  // The body key is plaintext from the head, so a reader has to decipher the first 64 bytes before
  // the rest. At 257 bytes the body is 193 long, enough for the two blocks that stealing needs.
  Bytes body_key(plain.begin() + 32, plain.begin() + 48);
  Bytes body = CbcCs3(body_key, head.data() + 48, Bytes(plain.begin() + 64, plain.end()));
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

TempPath::TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  path_ = std::string(dir != nullptr ? dir : "/tmp") + "/vyzel_waes_" +
          std::to_string(static_cast<long>(::getpid())) + "_" + name;
  // Drops a leftover from an earlier process that had the same id. Two live objects with the same
  // name share one path, and the first destroyed removes the file for both.
  std::remove(path_.c_str());
}

TempPath::~TempPath() { std::remove(path_.c_str()); }

void WriteBytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as empty, just like one of zero length.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test
}  // namespace vyzel
