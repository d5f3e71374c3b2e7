// The chunked file forms: exact round trips, the stored layout and the
// result codes, including inputs no enciphered file can be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "model_decryption/waes.hpp"
#include "waes_fixtures.hpp"

namespace vyzel {
namespace test {
namespace {

using wbaesdecryption::waesDecryptFile;
using wbaesdecryption::waesEncryptFile;

// SetUp installs tables for both directions as the cipher that the file calls use, and TearDown
// takes it out again so that no test inherits it. A fatal failure in SetUp skips the test body but
// still runs TearDown.
class WaesFile : public testing::Test {
 protected:
  void SetUp() override {
    // Both references point into the fixture cache, a std::map, so making the second container
    // does not invalidate the first.
    const Bytes& enc = TestContainer(FipsKeyBytes(), wbaesdecryption::WaesDirection::kEncrypt);
    const Bytes& dec = TestContainer(FipsKeyBytes(), wbaesdecryption::WaesDirection::kDecrypt);
    ASSERT_EQ(0, wbaesdecryption::waesInitFromBuffers(enc.data(), enc.size(), dec.data(), dec.size()));
  }
  void TearDown() override { wbaesdecryption::waesInstallCipher(nullptr); }

  static bool Exists(const TempPath& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
  }

  TempPath plain_{"plain"}, sealed_{"sealed"}, opened_{"opened"};
};

// The sizes sit on and around the block and chunk edges. A 300-byte input with 4096-byte chunks
// pads to 304, so the stored file has 305 bytes and ends in 4.
TEST_F(WaesFile, RoundTripAndLayout) {
  struct Case {
    int chunk;
    std::size_t size;
  } cases[] = {
      {4096, 0},    {4096, 1},    {4096, 15},   {4096, 16},       {4096, 17},
      {4096, 300},  {4096, 4090}, {4096, 4095}, {4096, 4096},     {4096, 4097},
      {4096, 12293}, {16, 0},     {16, 5},      {16, 16},         {16, 33},
      {64, 64 * 7}, {512, 1000},  {512, 1024},  {4096, 3 * 4096 + 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chunk " << c.chunk << " size " << c.size);
    const Bytes data = RandomBytes(c.size, static_cast<std::uint32_t>(c.size + c.chunk));
    WriteBytes(plain_.str(), data);
    ASSERT_EQ(0, waesEncryptFile(plain_.c_str(), sealed_.c_str(), c.chunk));
    const Bytes sealed = ReadBytes(sealed_.str());
    // Whole chunks, then the last chunk padded to 16, then its pad count.
    const std::size_t chunk = static_cast<std::size_t>(c.chunk);
    std::size_t whole = c.size / chunk, rest = c.size % chunk;
    // An input that ends on a chunk edge has a full last chunk, not an empty one after it: 4096
    // bytes give whole 0 and rest 4096, hence 4097 stored bytes with count 0. The test on whole
    // keeps size 0 out of this step, where the subtraction would wrap; an empty input is stored as
    // the count byte 0 alone.
    if (rest == 0 && whole > 0) {
      --whole;
      rest = chunk;
    }
    const std::size_t padded = (rest + 15) / 16 * 16;
    ASSERT_EQ(sealed.size(), whole * chunk + padded + 1);
    EXPECT_EQ(sealed.back(), padded - rest);
    ASSERT_EQ(0, waesDecryptFile(sealed_.c_str(), opened_.c_str(), c.chunk));
    EXPECT_EQ(ReadBytes(opened_.str()), data);
  }
}

TEST_F(WaesFile, ChunksAreBuffersOfTheCipher) {
  // Each chunk is one waesEncryptBuffer call of its own.
  const Bytes data = RandomBytes(4096 + 100, 77);
  WriteBytes(plain_.str(), data);
  ASSERT_EQ(0, waesEncryptFile(plain_.c_str(), sealed_.c_str(), 4096));
  const Bytes sealed = ReadBytes(sealed_.str());
  Bytes first(data.begin(), data.begin() + 4096);
  Bytes last(data.begin() + 4096, data.end());
  // The 100 bytes left after the first chunk are zero-filled to 112, which is where the count of
  // 12 comes from. The two chunks also take different paths in the oracle: 4096 bytes is over its
  // 256-byte limit, 112 is under it.
  last.resize(112, 0);
  Bytes expected = OracleSeal(FipsKeyBytes(), first);
  Bytes tail = OracleSeal(FipsKeyBytes(), last);
  expected.insert(expected.end(), tail.begin(), tail.end());
  expected.push_back(12);
  EXPECT_EQ(sealed, expected);
}

TEST_F(WaesFile, ArgumentAndOpenCodes) {
  WriteBytes(plain_.str(), RandomBytes(100, 1));
  TempPath missing("missing");
  // Both functions have the same signature, so one list of pointers can run the same argument
  // checks in either direction.
  for (auto* f : {waesEncryptFile, waesDecryptFile}) {
    EXPECT_EQ(-1, f(plain_.c_str(), sealed_.c_str(), 100));
    EXPECT_EQ(-1, f(plain_.c_str(), sealed_.c_str(), 0));
    EXPECT_EQ(-1, f(plain_.c_str(), sealed_.c_str(), -16));
    EXPECT_EQ(-2, f(nullptr, sealed_.c_str(), 4096));
    EXPECT_EQ(-2, f(plain_.c_str(), nullptr, 4096));
    EXPECT_EQ(1, f(missing.c_str(), sealed_.c_str(), 4096));
    EXPECT_EQ(1, f(plain_.c_str(), "/nonexistent-dir/out", 4096));
    // The same file as input and output would be emptied before it is read.
    EXPECT_EQ(-2, f(plain_.c_str(), plain_.c_str(), 4096));
    // The return code alone would not show that the input survived, so its length is checked as
    // well.
    EXPECT_EQ(100u, ReadBytes(plain_.str()).size());
  }
  wbaesdecryption::waesInstallCipher(nullptr);
  EXPECT_EQ(1, waesEncryptFile(plain_.c_str(), sealed_.c_str(), 4096));
  EXPECT_EQ(1, waesDecryptFile(plain_.c_str(), sealed_.c_str(), 4096));
  // Nothing in this test enciphers or deciphers successfully, so an output here would have been
  // left by a refused call.
  EXPECT_FALSE(Exists(sealed_));
}

TEST_F(WaesFile, MalformedInputIsRefusedAndLeavesNoOutput) {
  // 5000 bytes are one whole chunk and 904 more, padded to 912 with a count of 8.
  const Bytes data = RandomBytes(5000, 3);
  WriteBytes(plain_.str(), data);
  ASSERT_EQ(0, waesEncryptFile(plain_.c_str(), sealed_.c_str(), 4096));
  const Bytes good = ReadBytes(sealed_.str());  // 4096 + 912 + 1 bytes
  ASSERT_EQ(good.size(), 4096u + 912u + 1u);
  struct Case {
    const char* what;
    Bytes data;
  };
  // Rounding up to 16 adds at most 15 bytes, so a count of 16 cannot come from the writer even
  // though the length is right.
  Bytes count16 = good;
  count16.back() = 16;
  // 4104 bytes in all: less the count byte and the first chunk, 7 remain, which is no whole block.
  // The fault shows only after a full chunk could already have been written, so this case checks
  // that partial output is removed too.
  Bytes chunk_and_short_tail(good.begin(), good.begin() + 4096);
  chunk_and_short_tail.insert(chunk_and_short_tail.end(), 8, 0);
  std::vector<Case> cases = {
      {"empty", {}},
      {"count only, not zero", {3}},
      {"tail not a multiple of 16", Bytes(good.begin(), good.end() - 2)},
      {"count of 16", count16},
      {"tail of 15 bytes", Bytes(16, 0)},
      {"whole chunk, then a short tail", chunk_and_short_tail},
  };
  for (const Case& c : cases) {
    WriteBytes(sealed_.str(), c.data);
    // Clearing the path first ties the existence check below to this call.
    std::remove(opened_.c_str());
    EXPECT_EQ(-5, waesDecryptFile(sealed_.c_str(), opened_.c_str(), 4096)) << c.what;
    EXPECT_FALSE(Exists(opened_)) << c.what;
  }
}

}  // namespace
}  // namespace test
}  // namespace vyzel
