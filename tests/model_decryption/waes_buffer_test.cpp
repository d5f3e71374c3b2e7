// Buffers: the white-box head and the CBC body against compositions of
// mbed TLS calls, the result codes, and exact round trips of every length.
#include <gtest/gtest.h>
#include <mbedtls/aes.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "model_decryption/waes.hpp"
#include "waes_fixtures.hpp"

namespace vyzel {
namespace test {
namespace {

using wbaesdecryption::waesDecryptBufferWith;
using wbaesdecryption::waesEncryptBufferWith;

TEST(WaesBuffer, MatchesIndependentComposition) {
  const Bytes key = FipsKeyBytes();
  auto cipher = TestCipher(key);
  // 100: white-box only, ending in a stolen block; 256: the last white-box
  // only length; 272: white-box head and whole CBC blocks; 257 and 1,000:
  // a CBC body that ends in a partial block.
  for (std::size_t n : {16u, 100u, 256u, 257u, 272u, 1000u}) {
    SCOPED_TRACE(n);
    Bytes plain = RandomBytes(n, static_cast<std::uint32_t>(n));
    Bytes expected = OracleSeal(key, plain);
    Bytes sealed(n), opened(n);
    ASSERT_EQ(0, waesEncryptBufferWith(cipher.get(), plain.data(), sealed.data(), n));
    EXPECT_EQ(sealed, expected);
    ASSERT_EQ(0, waesDecryptBufferWith(cipher.get(), expected.data(), opened.data(), n));
    EXPECT_EQ(opened, plain);
  }
}

// The body key is plaintext bytes 32-47 and the vector is ciphertext bytes
// 48-63: changing byte 40 of the plaintext changes the whole body.
TEST(WaesBuffer, BodyKeyComesFromTheHead) {
  auto cipher = TestCipher(FipsKeyBytes());
  Bytes plain = RandomBytes(512, 7), sealed_a(512), sealed_b(512);
  waesEncryptBufferWith(cipher.get(), plain.data(), sealed_a.data(), plain.size());
  plain[40] ^= 1;
  waesEncryptBufferWith(cipher.get(), plain.data(), sealed_b.data(), plain.size());
  int same_body_bytes = 0;
  for (std::size_t i = 64; i < 512; ++i) same_body_bytes += sealed_a[i] == sealed_b[i];
  EXPECT_LT(same_body_bytes, 16);
  EXPECT_EQ(0, std::memcmp(sealed_a.data(), sealed_b.data(), 32));
}

TEST(WaesBuffer, EveryLengthRoundTrips) {
  auto cipher = TestCipher(FipsKeyBytes());
  for (std::size_t n = 1; n <= 600; ++n) {
    SCOPED_TRACE(n);
    Bytes plain = RandomBytes(n, static_cast<std::uint32_t>(n) * 31);
    Bytes sealed(n, 0xAA), opened(n, 0x55);
    int enc = waesEncryptBufferWith(cipher.get(), plain.data(), sealed.data(), n);
    int dec = waesDecryptBufferWith(cipher.get(), plain.data(), opened.data(), n);
    if (n < 16) {
      // Less than one block cannot be enciphered without growing: refused,
      // nothing written.
      EXPECT_EQ(enc, -2);
      EXPECT_EQ(dec, -2);
      EXPECT_EQ(sealed, Bytes(n, 0xAA));
      EXPECT_EQ(opened, Bytes(n, 0x55));
      continue;
    }
    ASSERT_EQ(enc, 0);
    ASSERT_EQ(dec, 0);
    EXPECT_NE(sealed, plain);
    ASSERT_EQ(0, waesDecryptBufferWith(cipher.get(), sealed.data(), opened.data(), n));
    EXPECT_EQ(opened, plain);
  }
}

TEST(WaesBuffer, InPlaceEqualsSeparateBuffers) {
  auto cipher = TestCipher(FipsKeyBytes());
  for (std::size_t n : {20u, 100u, 300u, 1000u}) {
    Bytes plain = RandomBytes(n, 9), sealed(n);
    waesEncryptBufferWith(cipher.get(), plain.data(), sealed.data(), n);
    Bytes work = plain;
    ASSERT_EQ(0, waesEncryptBufferWith(cipher.get(), work.data(), work.data(), n));
    EXPECT_EQ(work, sealed) << n;
    ASSERT_EQ(0, waesDecryptBufferWith(cipher.get(), work.data(), work.data(), n));
    EXPECT_EQ(work, plain) << n;
  }
}

TEST(WaesBuffer, ResultCodes) {
  auto cipher = TestCipher(FipsKeyBytes());
  const Bytes& dec = TestContainer(FipsKeyBytes(), wbaesdecryption::WaesDirection::kDecrypt);
  wbaesdecryption::WaesCipher decrypt_only(
      nullptr, wbaesdecryption::waesInflateTables(dec.data(), dec.size()));
  Bytes in(100, 1), out(100);
  struct Case {
    const char* what;
    const wbaesdecryption::WaesCipher* cipher;
    const std::uint8_t* in;
    std::uint8_t* out;
    std::size_t n;
    int enc, dec;
  } cases[] = {
      {"zero length", cipher.get(), in.data(), out.data(), 0, -2, -2},
      {"null input", cipher.get(), nullptr, out.data(), 100, -2, -2},
      {"null output", cipher.get(), in.data(), nullptr, 100, -2, -2},
      {"no context", nullptr, in.data(), out.data(), 100, 1, 1},
      {"direction not loaded", &decrypt_only, in.data(), out.data(), 100, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waesEncryptBufferWith(c.cipher, c.in, c.out, c.n), c.enc) << c.what;
    EXPECT_EQ(waesDecryptBufferWith(c.cipher, c.in, c.out, c.n), c.dec) << c.what;
  }
}

TEST(WaesBuffer, InstalledContextIsUsed) {
  const Bytes key = FipsKeyBytes();
  const Bytes& enc = TestContainer(key, wbaesdecryption::WaesDirection::kEncrypt);
  const Bytes& dec = TestContainer(key, wbaesdecryption::WaesDirection::kDecrypt);
  wbaesdecryption::waesInstallCipher(nullptr);
  Bytes plain = RandomBytes(300, 3), sealed(300), opened(300);
  EXPECT_EQ(1, wbaesdecryption::waesDecryptBuffer(plain.data(), opened.data(), 300));
  ASSERT_EQ(0, wbaesdecryption::waesInitFromBuffers(enc.data(), enc.size(), dec.data(), dec.size()));
  ASSERT_EQ(0, wbaesdecryption::waesEncryptBuffer(plain.data(), sealed.data(), 300));
  EXPECT_EQ(sealed, OracleSeal(key, plain));
  // Through the table of entry points as well.
  const wbaesdecryption::GSECF& f = wbaesdecryption::waesFunctions();
  ASSERT_EQ(0, f.waesDecryptBuffer(sealed.data(), opened.data(), 300));
  EXPECT_EQ(opened, plain);
  // Decrypt tables only: enciphering is no longer possible.
  ASSERT_EQ(0, f.waesInitFromBuffers(nullptr, 0, dec.data(), dec.size()));
  EXPECT_EQ(1, f.waesEncryptBuffer(plain.data(), sealed.data(), 300));
  EXPECT_EQ(0, f.waesDecryptBuffer(sealed.data(), opened.data(), 300));
  wbaesdecryption::waesInstallCipher(nullptr);
}

// Threads decipher with the context in use while another thread keeps
// replacing it; every result must stay exact (and under AddressSanitizer no
// table may be freed while in use).
TEST(WaesBuffer, ReplacingTheContextWhileOthersDecipher) {
  const Bytes key = FipsKeyBytes();
  const Bytes& dec = TestContainer(key, wbaesdecryption::WaesDirection::kDecrypt);
  ASSERT_EQ(0, wbaesdecryption::waesInitFromBuffers(nullptr, 0, dec.data(), dec.size()));
  const Bytes plain = RandomBytes(2000, 11);
  const Bytes sealed = OracleSeal(key, plain);
  std::atomic<int> failures{0}, rounds{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      Bytes out(sealed.size());
      for (int i = 0; i < 5 || !stop; ++i) {
        if (wbaesdecryption::waesDecryptBuffer(sealed.data(), out.data(), out.size()) != 0 ||
            out != plain) {
          ++failures;
        }
        ++rounds;
      }
    });
  }
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(0, wbaesdecryption::waesInitFromBuffers(nullptr, 0, dec.data(), dec.size()));
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_GT(rounds, 15);
  EXPECT_EQ(failures, 0);
  wbaesdecryption::waesInstallCipher(nullptr);
}

// AES-128-CBC with ciphertext stealing: RFC 3962's vectors for lengths
// with a partial end (these use the same block order), plain mbed TLS CBC
// for whole blocks.
TEST(AesCbcCrypt, StealingMatchesRfc3962) {
  const Bytes key = FromHex("636869636b656e207465726979616b69");
  const std::uint8_t iv[16] = {};
  const Bytes text = FromHex(
      "4920776f756c64206c696b652074686520"
      "47656e6572616c20476175277320436869636b656e2c20706c656173652c");
  const struct {
    std::size_t n;
    const char* out;
  } vectors[] = {
      {17, "c6353568f2bf8cb4d8a580362da7ff7f97"},
      {31, "fc00783e0efdb2c1d445d4c8eff7ed2297687268d6ecccc0c07b25e25ecfe5"},
      {47,
       "97687268d6ecccc0c07b25e25ecfe584b3fffd940c16a18c1b5549d2f838029e"
       "39312523a78662d5be7fcbcc98ebf5"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.n);
    Bytes plain(text.begin(), text.begin() + v.n), sealed(v.n), opened(v.n);
    ASSERT_EQ(0, wbaesdecryption::aesCbcCrypt(1, key.data(), iv, v.n, plain.data(), sealed.data()));
    EXPECT_EQ(sealed, FromHex(v.out));
    ASSERT_EQ(0, wbaesdecryption::aesCbcCrypt(2, key.data(), iv, v.n, sealed.data(), opened.data()));
    EXPECT_EQ(opened, plain);
  }
}

TEST(AesCbcCrypt, WholeBlocksAreStandardCbc) {
  const Bytes key = RandomBytes(16, 1);
  const Bytes iv = RandomBytes(16, 2);
  const Bytes plain = RandomBytes(160, 3);
  Bytes ours(160), theirs(160), back(160);
  ASSERT_EQ(0, wbaesdecryption::aesCbcCrypt(1, key.data(), iv.data(), 160, plain.data(), ours.data()));
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, key.data(), 128);
  std::uint8_t chain[16];
  std::copy(iv.begin(), iv.end(), chain);
  mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, 160, chain, plain.data(), theirs.data());
  mbedtls_aes_free(&aes);
  EXPECT_EQ(ours, theirs);
  ASSERT_EQ(0, wbaesdecryption::aesCbcCrypt(2, key.data(), iv.data(), 160, ours.data(), back.data()));
  EXPECT_EQ(back, plain);
}

TEST(AesCbcCrypt, ResultCodes) {
  const Bytes key(16, 1), iv(16, 2), in(32, 3);
  Bytes out(32, 9);
  EXPECT_EQ(-1, wbaesdecryption::aesCbcCrypt(0, key.data(), iv.data(), 32, in.data(), out.data()));
  EXPECT_EQ(-1, wbaesdecryption::aesCbcCrypt(3, key.data(), iv.data(), 32, in.data(), out.data()));
  EXPECT_EQ(MBEDTLS_ERR_AES_INVALID_INPUT_LENGTH,
            wbaesdecryption::aesCbcCrypt(1, key.data(), iv.data(), 15, in.data(), out.data()));
  EXPECT_EQ(MBEDTLS_ERR_AES_BAD_INPUT_DATA,
            wbaesdecryption::aesCbcCrypt(2, nullptr, iv.data(), 32, in.data(), out.data()));
  EXPECT_EQ(Bytes(32, 9), out);
  EXPECT_EQ(0, wbaesdecryption::aesCbcCrypt(1, key.data(), iv.data(), 0, in.data(), out.data()));
}

}  // namespace
}  // namespace test
}  // namespace vyzel
