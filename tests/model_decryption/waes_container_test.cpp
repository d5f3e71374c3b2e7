// Table containers: layout, the reader's bounds, and installing tables.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model_decryption/decryption.hpp"
#include "model_decryption/waes.hpp"
#include "model_decryption/waes_generator.hpp"
#include "waes_fixtures.hpp"

namespace vyzel {
namespace test {
namespace {

using wbaesdecryption::kWaesStreamSizes;
using wbaesdecryption::WaesDirection;
using wbaesdecryption::WaesTableReader;
using wbaesdecryption::WaesTables;

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Layout read with zlib alone: six sizes at 8, 16, ..., 48, streams from
// 56 that inflate to the six table sizes.
TEST(WaesContainer, LayoutInflatesWithZlib) {
  const Bytes& c = TestContainer(FipsKeyBytes(), WaesDirection::kDecrypt);
  std::size_t offset = 56;
  for (std::size_t k = 0; k < 6; ++k) {
    std::uint32_t size = Le32(c, 8 + 8 * k);
    ASSERT_LE(offset + size, c.size());
    Bytes out(kWaesStreamSizes[k] + 1);
    uLongf out_len = static_cast<uLongf>(out.size());
    ASSERT_EQ(Z_OK, uncompress(out.data(), &out_len, c.data() + offset, size)) << k;
    EXPECT_EQ(out_len, kWaesStreamSizes[k]);
    offset += size;
  }
  EXPECT_EQ(offset, c.size());
  auto tables = std::make_unique<WaesTables>();
  EXPECT_EQ(static_cast<long>(c.size()), WaesTableReader::readBuffer(*tables, c.data(), c.size()));
  // Trailing bytes are not the container's.
  Bytes longer = c;
  longer.resize(c.size() + 100, 0xEE);
  EXPECT_EQ(static_cast<long>(c.size()),
            WaesTableReader::readBuffer(*tables, longer.data(), longer.size()));
}

TEST(WaesContainer, BuiltinContainerLoads) {
  ASSERT_NE(wbaesdecryption::get_decrypt_key(), nullptr);
  auto tables = std::make_unique<WaesTables>();
  EXPECT_EQ(static_cast<long>(wbaesdecryption::get_decrypt_key_size()),
            WaesTableReader::readBuffer(*tables, wbaesdecryption::get_decrypt_key(),
                                        wbaesdecryption::get_decrypt_key_size()));
}

// A stream of the right kind but the wrong inflated size.
Bytes WithShortStream(const Bytes& c, std::size_t k) {
  Bytes small(kWaesStreamSizes[k] - 16, 0);
  uLongf len = compressBound(static_cast<uLong>(small.size()));
  Bytes packed(len);
  compress(packed.data(), &len, small.data(), static_cast<uLong>(small.size()));
  packed.resize(len);
  Bytes out(c.begin(), c.begin() + 56);
  std::size_t offset = 56;
  for (std::size_t i = 0; i < 6; ++i) {
    std::uint32_t size = Le32(c, 8 + 8 * i);
    if (i == k) {
      PutLe32(out, 8 + 8 * i, static_cast<std::uint32_t>(packed.size()));
      out.insert(out.end(), packed.begin(), packed.end());
    } else {
      out.insert(out.end(), c.begin() + offset, c.begin() + offset + size);
    }
    offset += size;
  }
  return out;
}

TEST(WaesContainer, MalformedContainersAreRefused) {
  const Bytes& c = TestContainer(FipsKeyBytes(), WaesDirection::kDecrypt);
  struct Case {
    std::string what;
    Bytes data;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only, cut", Bytes(c.begin(), c.begin() + 55)});
  cases.push_back({"header only", Bytes(c.begin(), c.begin() + 56)});
  for (std::size_t cut : {57u, 1000u, 400000u}) {
    cases.push_back({"cut at " + std::to_string(cut), Bytes(c.begin(), c.begin() + cut)});
  }
  cases.push_back({"cut by one byte", Bytes(c.begin(), c.end() - 1)});
  {
    Bytes huge = c;
    PutLe32(huge, 8 + 8 * 2, 0xFFFFFFF0u);
    cases.push_back({"size beyond the container", huge});
  }
  {
    // Sizes that each fit but not together.
    Bytes sum = c;
    PutLe32(sum, 8, static_cast<std::uint32_t>(c.size() - 56));
    cases.push_back({"sizes beyond the container together", sum});
  }
  {
    Bytes flipped = c;
    flipped[56 + Le32(c, 8) + 40] ^= 0x5A;
    cases.push_back({"corrupted second stream", flipped});
  }
  for (std::size_t k : {0u, 5u}) {
    cases.push_back({"stream " + std::to_string(k) + " inflates short", WithShortStream(c, k)});
  }
  auto tables = std::make_unique<WaesTables>();
  for (const Case& k : cases) {
    // An exact-size copy, so that AddressSanitizer sees any read past it.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[k.data.size() + 1]);
    if (!k.data.empty()) std::memcpy(exact.get(), k.data.data(), k.data.size());
    EXPECT_EQ(-2, WaesTableReader::readBuffer(*tables, exact.get(), k.data.size())) << k.what;
    EXPECT_EQ(-3, wbaesdecryption::waesInitFromBuffers(nullptr, 0, exact.get(), k.data.size()))
        << k.what;
  }
  EXPECT_EQ(-2, WaesTableReader::readBuffer(*tables, nullptr, 100));
}

// The table set of a container, inflated.
std::unique_ptr<WaesTables> Inflated(const Bytes& c) {
  auto tables = std::make_unique<WaesTables>();
  EXPECT_EQ(static_cast<long>(c.size()), WaesTableReader::readBuffer(*tables, c.data(), c.size()));
  return tables;
}

Bytes Packed(const WaesTables& tables, WaesDirection direction) {
  Bytes out;
  EXPECT_TRUE(wbaesdecryption::waesWriteContainer(tables, direction, &out));
  return out;
}

// Containers whose streams all inflate to their exact sizes, but whose XOR
// tables hold values that would index past the table they feed. Each is
// refused by the reader and by every way of installing tables, and the
// context in use stays as it was.
TEST(WaesContainer, TableValuesOutOfRangeAreRefused) {
  const Bytes& c = TestContainer(FipsKeyBytes(), WaesDirection::kDecrypt);
  struct Case {
    const char* what;
    std::function<void(WaesTables&)> damage;
  };
  const std::vector<Case> cases = {
      {"input XOR tree, first entry 16", [](WaesTables& t) { t.mixXor[0][0][0][0] = 16; }},
      {"output XOR tree, last entry 0xFF", [](WaesTables& t) { t.mixXor[1][14][31][255] = 0xFF; }},
      {"round XOR A, one entry 0x80", [](WaesTables& t) { t.xorA[4][2][1][5][77] = 0x80; }},
      {"round XOR A, all 0xFF",
       [](WaesTables& t) { std::memset(t.xorA, 0xFF, sizeof(t.xorA)); }},
      {"round XOR B, last entry 0x10", [](WaesTables& t) { t.xorB[8][3][2][7][255] = 0x10; }},
  };
  wbaesdecryption::waesInstallCipher(nullptr);
  ASSERT_EQ(0, wbaesdecryption::Decryption::install_decrypt_tables(c.data(), c.size()));
  const auto before = wbaesdecryption::waesCurrentCipher();
  TempPath file("out_of_range.tables");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto tables = Inflated(c);
    k.damage(*tables);
    const Bytes bad = Packed(*tables, WaesDirection::kDecrypt);
    auto scratch = std::make_unique<WaesTables>();
    EXPECT_EQ(-2, WaesTableReader::readBuffer(*scratch, bad.data(), bad.size()));
    EXPECT_EQ(-3, wbaesdecryption::waesInitFromBuffers(nullptr, 0, bad.data(), bad.size()));
    EXPECT_EQ(-3, wbaesdecryption::Decryption::install_decrypt_tables(bad.data(), bad.size()));
    WriteBytes(file.str(), bad);
    EXPECT_EQ(-2, WaesTableReader::read(*scratch, file.c_str()));
    EXPECT_EQ(-3, wbaesdecryption::Decryption::install_decrypt_tables(file.c_str()));
    EXPECT_EQ(before, wbaesdecryption::waesCurrentCipher());
  }
  // The byte-valued tables take any value: a changed entry there is no
  // fault of the container, only of its cipher.
  auto tables = Inflated(c);
  tables->mixIn[3][200][9] = 0xFF;
  tables->roundB[8][15][255] = 0xFFFFFFFFu;
  const Bytes changed = Packed(*tables, WaesDirection::kDecrypt);
  auto scratch = std::make_unique<WaesTables>();
  EXPECT_EQ(static_cast<long>(changed.size()),
            WaesTableReader::readBuffer(*scratch, changed.data(), changed.size()));
  wbaesdecryption::waesInstallCipher(nullptr);
}

// A table set made in memory is not checked by any reader; the block
// function cuts every XOR table value to its nibble, so high bits there
// change nothing (and reach no other table).
TEST(WaesContainer, BlockFunctionIgnoresHighBitsOfXorTables) {
  const Bytes& c = TestContainer(FipsKeyBytes(), WaesDirection::kEncrypt);
  auto tables = Inflated(c);
  auto marked = std::make_unique<WaesTables>(*tables);
  auto mark = [](void* table, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(table);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(p[i] | ((i * 37) & 0xF0));
  };
  mark(marked->mixXor, sizeof(marked->mixXor));
  mark(marked->xorA, sizeof(marked->xorA));
  mark(marked->xorB, sizeof(marked->xorB));
  const Bytes plain = RandomBytes(64, 11);
  const Bytes want = AesEcb(FipsKeyBytes(), plain, true);
  for (std::size_t at = 0; at < plain.size(); at += 16) {
    std::uint8_t out[16];
    wbaesdecryption::waesCryptBlock(*marked, WaesDirection::kEncrypt, plain.data() + at, out);
    EXPECT_EQ(Bytes(out, out + 16), Bytes(want.begin() + at, want.begin() + at + 16)) << at;
  }
}

// The tag names the direction; a container of the other direction is
// refused where one direction is wanted, and an untagged one is taken for
// either.
TEST(WaesContainer, DirectionTagIsRead) {
  using wbaesdecryption::WaesContainerTag;
  const Bytes& enc = TestContainer(FipsKeyBytes(), WaesDirection::kEncrypt);
  const Bytes& dec = TestContainer(FipsKeyBytes(), WaesDirection::kDecrypt);
  EXPECT_EQ(WaesContainerTag::kEncrypt, wbaesdecryption::waesContainerTag(enc.data(), enc.size()));
  EXPECT_EQ(WaesContainerTag::kDecrypt, wbaesdecryption::waesContainerTag(dec.data(), dec.size()));
  Bytes untagged = dec;
  std::fill(untagged.begin(), untagged.begin() + 8, 0);
  Bytes other_letter = dec;
  other_letter[4] = 'X';
  EXPECT_EQ(WaesContainerTag::kNone,
            wbaesdecryption::waesContainerTag(untagged.data(), untagged.size()));
  EXPECT_EQ(WaesContainerTag::kNone,
            wbaesdecryption::waesContainerTag(other_letter.data(), other_letter.size()));
  EXPECT_EQ(WaesContainerTag::kNone, wbaesdecryption::waesContainerTag(dec.data(), 4));
  EXPECT_EQ(WaesContainerTag::kNone, wbaesdecryption::waesContainerTag(nullptr, 100));

  auto tables = std::make_unique<WaesTables>();
  const long whole = static_cast<long>(dec.size());
  EXPECT_EQ(-2, WaesTableReader::readBuffer(*tables, enc.data(), enc.size(), WaesDirection::kDecrypt));
  EXPECT_EQ(-2, WaesTableReader::readBuffer(*tables, dec.data(), dec.size(), WaesDirection::kEncrypt));
  EXPECT_EQ(whole, WaesTableReader::readBuffer(*tables, dec.data(), dec.size(), WaesDirection::kDecrypt));
  EXPECT_EQ(whole, WaesTableReader::readBuffer(*tables, untagged.data(), untagged.size(),
                                               WaesDirection::kEncrypt));
  EXPECT_EQ(whole, WaesTableReader::readBuffer(*tables, dec.data(), dec.size()));
  EXPECT_EQ(static_cast<long>(enc.size()), WaesTableReader::readBuffer(*tables, enc.data(), enc.size()));

  wbaesdecryption::waesInstallCipher(nullptr);
  EXPECT_EQ(-3, wbaesdecryption::waesInitFromBuffers(nullptr, 0, enc.data(), enc.size()));
  EXPECT_EQ(-3, wbaesdecryption::waesInitFromBuffers(dec.data(), dec.size(), nullptr, 0));
  EXPECT_EQ(-3, wbaesdecryption::Decryption::install_decrypt_tables(enc.data(), enc.size()));
  TempPath enc_file("tagged_enc.tables");
  WriteBytes(enc_file.str(), enc);
  EXPECT_EQ(-3, wbaesdecryption::waesInitFromFiles(nullptr, enc_file.c_str()));
  EXPECT_EQ(-3, wbaesdecryption::Decryption::install_decrypt_tables(enc_file.c_str()));
  EXPECT_EQ(-2, WaesTableReader::read(*tables, enc_file.c_str(), WaesDirection::kDecrypt));
  EXPECT_EQ(nullptr, wbaesdecryption::waesCurrentCipher());
  EXPECT_EQ(nullptr, wbaesdecryption::waesInflateTables(enc.data(), enc.size(),
                                                        WaesDirection::kDecrypt));

  // The untagged decrypt container still deciphers what the encrypt one
  // enciphered.
  ASSERT_EQ(0, wbaesdecryption::Decryption::install_decrypt_tables(untagged.data(), untagged.size()));
  const Bytes plain = RandomBytes(32, 3);
  const Bytes sealed = AesEcb(FipsKeyBytes(), plain, true);
  Bytes opened(32);
  ASSERT_EQ(0, wbaesdecryption::waesDecryptBuffer(sealed.data(), opened.data(), 32));
  EXPECT_EQ(opened, plain);
  wbaesdecryption::waesInstallCipher(nullptr);
}

TEST(WaesContainer, FailedInitKeepsTheContextInUse) {
  const Bytes& dec = TestContainer(FipsKeyBytes(), WaesDirection::kDecrypt);
  ASSERT_EQ(0, wbaesdecryption::waesInitFromBuffers(nullptr, 0, dec.data(), dec.size()));
  auto before = wbaesdecryption::waesCurrentCipher();
  Bytes junk(5000, 7);
  EXPECT_EQ(-3, wbaesdecryption::waesInitFromBuffers(junk.data(), junk.size(), dec.data(),
                                                     dec.size()));
  EXPECT_EQ(before, wbaesdecryption::waesCurrentCipher());
  wbaesdecryption::waesInstallCipher(nullptr);
}

TEST(WaesContainer, InitFromFiles) {
  const Bytes& enc = TestContainer(FipsKeyBytes(), WaesDirection::kEncrypt);
  const Bytes& dec = TestContainer(FipsKeyBytes(), WaesDirection::kDecrypt);
  TempPath enc_file("enc.tables"), dec_file("dec.tables"), empty("empty.tables"),
      junk("junk.tables"), padded("padded.tables"), missing("missing.tables");
  WriteBytes(enc_file.str(), enc);
  WriteBytes(dec_file.str(), dec);
  WriteBytes(empty.str(), {});
  WriteBytes(junk.str(), Bytes(3000, 1));
  // Only the first MiB of a file is read; the container sits inside it.
  Bytes big = dec;
  big.resize(3u << 20, 0x11);
  WriteBytes(padded.str(), big);

  EXPECT_EQ(-1, wbaesdecryption::waesInitFromFiles(nullptr, missing.c_str()));
  // A folder opens on Linux but cannot be read.
  EXPECT_EQ(-1, wbaesdecryption::waesInitFromFiles(nullptr, "/"));
  EXPECT_EQ(-1, wbaesdecryption::Decryption::install_decrypt_tables("/"));
  EXPECT_EQ(-3, wbaesdecryption::waesInitFromFiles(nullptr, empty.c_str()));
  EXPECT_EQ(-3, wbaesdecryption::waesInitFromFiles(junk.c_str(), dec_file.c_str()));
  EXPECT_EQ(0, wbaesdecryption::waesInitFromFiles(nullptr, padded.c_str()));
  ASSERT_EQ(0, wbaesdecryption::waesInitFromFiles(enc_file.c_str(), dec_file.c_str()));
  auto cipher = wbaesdecryption::waesCurrentCipher();
  ASSERT_TRUE(cipher && cipher->encryptLoaded() && cipher->decryptLoaded());
  Bytes plain = RandomBytes(48, 5), sealed(48);
  ASSERT_EQ(0, wbaesdecryption::waesEncryptBuffer(plain.data(), sealed.data(), 48));
  EXPECT_EQ(sealed, AesEcb(FipsKeyBytes(), plain, true));

  auto tables = std::make_unique<WaesTables>();
  EXPECT_EQ(-1, WaesTableReader::read(*tables, missing.c_str()));
  EXPECT_EQ(0, WaesTableReader::read(*tables, empty.c_str()));
  EXPECT_EQ(-2, WaesTableReader::read(*tables, junk.c_str()));
  EXPECT_EQ(static_cast<long>(dec.size()), WaesTableReader::read(*tables, padded.c_str()));
  wbaesdecryption::waesInstallCipher(nullptr);
}

TEST(WaesCompress, RoundTripsAndReadsZlib) {
  Bytes data = RandomBytes(3000, 4);
  data.insert(data.end(), 5000, 0x42);
  Bytes packed(compressBound(static_cast<uLong>(data.size())));
  std::size_t packed_len = packed.size();
  ASSERT_EQ(0, wbaesdecryption::compressBuffer(packed.data(), &packed_len, data.data(), data.size()));
  EXPECT_LT(packed_len, data.size());
  // zlib itself reads our stream...
  Bytes check(data.size());
  uLongf check_len = static_cast<uLongf>(check.size());
  ASSERT_EQ(Z_OK, uncompress(check.data(), &check_len, packed.data(), static_cast<uLong>(packed_len)));
  EXPECT_EQ(check, data);
  // ...and we read it back.
  Bytes out(data.size() + 10);
  std::size_t out_len = out.size();
  ASSERT_EQ(0, wbaesdecryption::uncompressBuffer(out.data(), &out_len, packed.data(), packed_len));
  out.resize(out_len);
  EXPECT_EQ(out, data);
  // Failures: too small a target, a cut stream, null buffers.
  std::size_t small = 100;
  EXPECT_EQ(-1, wbaesdecryption::uncompressBuffer(out.data(), &small, packed.data(), packed_len));
  std::size_t cap = out.size();
  EXPECT_EQ(-1, wbaesdecryption::uncompressBuffer(out.data(), &cap, packed.data(), packed_len / 2));
  std::size_t tiny = 4;
  EXPECT_EQ(-1, wbaesdecryption::compressBuffer(packed.data(), &tiny, data.data(), data.size()));
  EXPECT_EQ(-1, wbaesdecryption::compressBuffer(nullptr, &tiny, data.data(), data.size()));
  EXPECT_EQ(-1, wbaesdecryption::uncompressBuffer(out.data(), &cap, nullptr, 10));
}

}  // namespace
}  // namespace test
}  // namespace vyzel
