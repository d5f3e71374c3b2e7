// The white-box block cipher computes AES-128 under the key its tables were
// made for, in both directions.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "model_decryption/waes.hpp"
#include "model_decryption/waes_generator.hpp"
#include "waes_fixtures.hpp"

namespace vyzel {
namespace test {
namespace {

using wbaesdecryption::WaesDirection;
using wbaesdecryption::WaesTables;

struct KnownAnswer {
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendices C.1 and B.
const KnownAnswer kFips[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
};

TEST(WaesBlock, FipsVectorsBothDirections) {
  for (const KnownAnswer& v : kFips) {
    SCOPED_TRACE(v.key);
    auto cipher = TestCipher(FromHex(v.key));
    ASSERT_TRUE(cipher->encryptLoaded() && cipher->decryptLoaded());
    Bytes plain = FromHex(v.plain), sealed = FromHex(v.cipher), out(16);
    ASSERT_TRUE(cipher->cryptBlock(plain.data(), out.data(), WaesDirection::kEncrypt));
    EXPECT_EQ(out, sealed);
    ASSERT_TRUE(cipher->cryptBlock(sealed.data(), out.data(), WaesDirection::kDecrypt));
    EXPECT_EQ(out, plain);
  }
}

TEST(WaesBlock, RandomBlocksMatchMbedTls) {
  for (std::uint32_t k = 0; k < 3; ++k) {
    Bytes key = RandomBytes(16, 100 + k);
    auto cipher = TestCipher(key);
    Bytes blocks = RandomBytes(16 * 64, 200 + k);
    Bytes enc_expected = AesEcb(key, blocks, true);
    Bytes dec_expected = AesEcb(key, blocks, false);
    Bytes enc(blocks.size()), dec(blocks.size());
    for (std::size_t off = 0; off < blocks.size(); off += 16) {
      cipher->cryptBlock(blocks.data() + off, enc.data() + off, WaesDirection::kEncrypt);
      cipher->cryptBlock(blocks.data() + off, dec.data() + off, WaesDirection::kDecrypt);
    }
    EXPECT_EQ(enc, enc_expected) << "key " << k;
    EXPECT_EQ(dec, dec_expected) << "key " << k;
  }
}

TEST(WaesBlock, UnloadedDirectionRefuses) {
  const Bytes& dec = TestContainer(FipsKeyBytes(), WaesDirection::kDecrypt);
  wbaesdecryption::WaesCipher only_dec(nullptr,
                                       wbaesdecryption::waesInflateTables(dec.data(), dec.size()));
  std::uint8_t in[16] = {}, out[16] = {};
  EXPECT_FALSE(only_dec.cryptBlock(in, out, WaesDirection::kEncrypt));
  EXPECT_TRUE(only_dec.cryptBlock(in, out, WaesDirection::kDecrypt));
  EXPECT_EQ(only_dec.rounds(), 10);
  EXPECT_EQ(only_dec.chunkSize(), 4096);
}

// The seed changes every table while the function stays AES under the key;
// the same key and seed always give the same container.
TEST(WaesBlock, SeedChangesTablesNotTheCipher) {
  auto a = std::make_unique<WaesTables>(), b = std::make_unique<WaesTables>();
  ASSERT_TRUE(wbaesdecryption::waesGenerateTables(FipsKey(), "one", WaesDirection::kDecrypt, a.get()));
  ASSERT_TRUE(wbaesdecryption::waesGenerateTables(FipsKey(), "two", WaesDirection::kDecrypt, b.get()));
  const auto* pa = reinterpret_cast<const std::uint8_t*>(a.get());
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b.get());
  std::size_t offset = 0;
  for (std::size_t k = 0; k < wbaesdecryption::kWaesStreamCount; ++k) {
    EXPECT_NE(0, std::memcmp(pa + offset, pb + offset, wbaesdecryption::kWaesStreamSizes[k]))
        << "stream " << k;
    offset += wbaesdecryption::kWaesStreamSizes[k];
  }
  Bytes sealed = FromHex(kFips[0].cipher), out_a(16), out_b(16);
  wbaesdecryption::waesCryptBlock(*a, WaesDirection::kDecrypt, sealed.data(), out_a.data());
  wbaesdecryption::waesCryptBlock(*b, WaesDirection::kDecrypt, sealed.data(), out_b.data());
  EXPECT_EQ(out_a, FromHex(kFips[0].plain));
  EXPECT_EQ(out_b, out_a);

  Bytes c1, c2;
  ASSERT_TRUE(wbaesdecryption::waesGenerateContainer(FipsKey(), "one", WaesDirection::kDecrypt, &c1));
  ASSERT_TRUE(wbaesdecryption::waesGenerateContainer(FipsKey(), "one", WaesDirection::kDecrypt, &c2));
  EXPECT_EQ(c1, c2);
}

// No table is a plain AES T-box: the first round's byte tables never agree
// with S(x ^ k) for any key byte k, and every 4-bit XOR table is a true
// encoded XOR (a Latin square) rather than the plain one.
TEST(WaesBlock, TablesHideTheRoundFunctions) {
  auto t = std::make_unique<WaesTables>();
  ASSERT_TRUE(wbaesdecryption::waesGenerateTables(FipsKey(), "test seed", WaesDirection::kEncrypt,
                                                  t.get()));
  // The S-box from its definition, to compare against.
  std::uint8_t sbox[256];
  for (int x = 0; x < 256; ++x) {
    std::uint8_t inv = 0;
    for (int y = 1; x != 0 && y < 256; ++y) {
      if (wbaesdecryption::gmult(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
        inv = static_cast<std::uint8_t>(y);
      }
    }
    std::uint8_t s = inv;
    for (int k = 1; k <= 4; ++k) s ^= static_cast<std::uint8_t>((inv << k) | (inv >> (8 - k)));
    sbox[x] = s ^ 0x63;
  }
  for (int i = 0; i < 16; ++i) {
    for (int byte = 0; byte < 4; ++byte) {
      for (int k = 0; k < 256; ++k) {
        int agree = 0;
        for (int x = 0; x < 256; ++x) {
          agree += ((t->roundA[0][i][x] >> (8 * byte)) & 0xFF) == sbox[x ^ k];
        }
        EXPECT_LT(agree, 32) << "table " << i << " byte " << byte << " key byte " << k;
      }
    }
  }
  int plain_xor = 0;
  for (int n = 0; n < 8; ++n) {
    const std::uint8_t* x = t->xorA[0][0][0][n];
    bool is_plain = true;
    for (int a = 0; a < 16; ++a) {
      bool seen_row[16] = {}, seen_col[16] = {};
      for (int b = 0; b < 16; ++b) {
        ASSERT_LT(x[(a << 4) | b], 16);
        seen_row[x[(a << 4) | b]] = true;
        seen_col[x[(b << 4) | a]] = true;
        is_plain = is_plain && x[(a << 4) | b] == (a ^ b);
      }
      for (int v = 0; v < 16; ++v) ASSERT_TRUE(seen_row[v] && seen_col[v]);
    }
    plain_xor += is_plain;
  }
  EXPECT_EQ(plain_xor, 0);
}

TEST(WaesBlock, GmultMatchesTheAesField) {
  // FIPS-197 section 4.2: {57} x {83} = {c1}, {57} x {13} = {fe}.
  EXPECT_EQ(wbaesdecryption::gmult(0x57, 0x83), 0xc1);
  EXPECT_EQ(wbaesdecryption::gmult(0x57, 0x13), 0xfe);
  EXPECT_EQ(wbaesdecryption::gmult(0x57, 0x02), 0xae);
  EXPECT_EQ(wbaesdecryption::gmult(0x00, 0xff), 0x00);
  EXPECT_EQ(wbaesdecryption::gmult(0x01, 0xb7), 0xb7);
}

TEST(WaesBlock, PrintHelpers) {
  testing::internal::CaptureStdout();
  wbaesdecryption::printByte(0x0a);
  std::printf("|");
  const std::uint8_t bytes[5] = {0x00, 0x1f, 0xa0, 0xff, 0x07};
  wbaesdecryption::matShow(bytes, 5);
  wbaesdecryption::matShow(nullptr, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "0x0a|0: 0x00\t1: 0x1f\t2: 0xa0\t3: 0xff\n4: 0x07\n");
}

}  // namespace
}  // namespace test
}  // namespace vyzel
