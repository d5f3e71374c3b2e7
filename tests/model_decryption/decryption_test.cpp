// wbaesdecryption::Decryption: whole model files into memory with the
// built-in or an installed decrypt table set.
#include "model_decryption/decryption.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "model_decryption/waes.hpp"
#include "model_decryption/waes_generator.hpp"
#include "waes_fixtures.hpp"

namespace vyzel {
namespace test {
namespace {

using wbaesdecryption::Decryption;
using wbaesdecryption::WaesDirection;

// The encrypt side of the built-in tables, made by the build beside them.
std::shared_ptr<const wbaesdecryption::WaesCipher> BuiltinEncrypter() {
  const std::string path = VYZEL_TEST_BUILTIN_ENCRYPT_CONTAINER;
  if (path.empty()) return nullptr;
  Bytes container = ReadBytes(path);
  auto tables = wbaesdecryption::waesInflateTables(container.data(), container.size());
  if (!tables) return nullptr;
  return std::make_shared<const wbaesdecryption::WaesCipher>(tables, nullptr);
}

Bytes SealWith(const wbaesdecryption::WaesCipher& cipher, const Bytes& plain) {
  Bytes sealed(plain.size());
  EXPECT_EQ(0, wbaesdecryption::waesEncryptBufferWith(&cipher, plain.data(), sealed.data(),
                                                      plain.size()));
  return sealed;
}

#define REQUIRE_BUILTIN_ENCRYPTER()                                                  \
  if (!encrypter_) GTEST_SKIP() << "built with a ready decrypt container: no encrypt tables"

class DecryptionTest : public testing::Test {
 protected:
  void SetUp() override {
    wbaesdecryption::waesInstallCipher(nullptr);
    encrypter_ = BuiltinEncrypter();
  }
  void TearDown() override { wbaesdecryption::waesInstallCipher(nullptr); }

  std::shared_ptr<const wbaesdecryption::WaesCipher> encrypter_;
  TempPath file_{"model.bin"};
  Decryption d_;
};

TEST_F(DecryptionTest, FileIntoBufferWithBuiltinTables) {
  REQUIRE_BUILTIN_ENCRYPTER();
  for (std::size_t n : {16u, 100u, 256u, 1000u, 70001u}) {
    SCOPED_TRACE(n);
    const Bytes plain = RandomBytes(n, static_cast<std::uint32_t>(n));
    WriteBytes(file_.str(), SealWith(*encrypter_, plain));
    char* out = nullptr;
    long length = -7;
    ASSERT_EQ(0, d_.decrypt_from_file(file_.c_str(), out, length));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(length, static_cast<long>(n));
    EXPECT_EQ(Bytes(out, out + length), plain);
    delete[] out;
  }
}

TEST_F(DecryptionTest, FileFailuresAreMinusOneAndAllocateNothing) {
  TempPath empty("empty.bin"), short_file("short.bin"), missing("missing.bin");
  WriteBytes(empty.str(), {});
  WriteBytes(short_file.str(), Bytes(10, 1));  // below one block: cannot be deciphered
  const struct {
    const char* what;
    const char* path;
  } cases[] = {{"missing", missing.c_str()},
               {"empty", empty.c_str()},
               {"shorter than a block", short_file.c_str()},
               {"a directory", "/"},
               {"null path", nullptr}};
  for (const auto& c : cases) {
    char sentinel = 0;
    char* out = &sentinel;
    long length = 99;
    EXPECT_EQ(-1, d_.decrypt_from_file(c.path, out, length)) << c.what;
    EXPECT_EQ(out, &sentinel) << c.what;
    EXPECT_EQ(length, 0) << c.what;
    std::istringstream stream("unchanged");
    EXPECT_EQ(-1, d_.decrypt_file(c.path, stream)) << c.what;
    EXPECT_EQ(stream.str(), "unchanged") << c.what;
  }
}

TEST_F(DecryptionTest, BrokenHostTablesAreRefused) {
  REQUIRE_BUILTIN_ENCRYPTER();
  // A host installs decrypt tables that turn out broken: the install fails
  // and the built-in tables stay in use.
  Bytes junk(4000, 0x33);
  EXPECT_EQ(-3, Decryption::install_decrypt_tables(junk.data(), junk.size()));
  EXPECT_EQ(-3, Decryption::install_decrypt_tables(nullptr, 0));
  EXPECT_EQ(-1, Decryption::install_decrypt_tables(static_cast<const char*>(nullptr)));
  const Bytes plain = RandomBytes(500, 1);
  WriteBytes(file_.str(), SealWith(*encrypter_, plain));
  std::istringstream stream;
  ASSERT_EQ(0, d_.decrypt_file(file_.c_str(), stream));
  EXPECT_EQ(stream.str(), std::string(plain.begin(), plain.end()));
}

TEST_F(DecryptionTest, BufferAndStreamForms) {
  REQUIRE_BUILTIN_ENCRYPTER();
  const Bytes plain = RandomBytes(3000, 2);
  const Bytes sealed = SealWith(*encrypter_, plain);
  std::string out = "old";
  ASSERT_EQ(0, d_.decrypt_buff(std::string(sealed.begin(), sealed.end()), out));
  EXPECT_EQ(out, std::string(plain.begin(), plain.end()));
  EXPECT_EQ(-2, d_.decrypt_buff("", out));
  EXPECT_EQ(-2, d_.decrypt_buff("0123456789", out));

  WriteBytes(file_.str(), sealed);
  std::istringstream stream;
  ASSERT_EQ(0, d_.decrypt_file(file_.c_str(), stream));
  std::string read_back((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  EXPECT_EQ(read_back, std::string(plain.begin(), plain.end()));
}

TEST_F(DecryptionTest, PlainContentReaders) {
  const Bytes data = RandomBytes(1234, 3);
  WriteBytes(file_.str(), data);
  std::string content;
  ASSERT_EQ(0, d_.get_content(file_.c_str(), content));
  EXPECT_EQ(content, std::string(data.begin(), data.end()));
  char* raw = nullptr;
  ASSERT_EQ(1234, d_.get_file_content(file_.c_str(), raw));
  EXPECT_EQ(Bytes(raw, raw + 1234), data);
  delete[] raw;

  TempPath empty("empty.bin"), missing("missing.bin");
  WriteBytes(empty.str(), {});
  ASSERT_EQ(0, d_.get_content(empty.c_str(), content));
  EXPECT_TRUE(content.empty());
  EXPECT_EQ(-1, d_.get_content(missing.c_str(), content));
  char sentinel = 0;
  char* untouched = &sentinel;
  EXPECT_EQ(0, d_.get_file_content(missing.c_str(), untouched));
  EXPECT_EQ(0, d_.get_file_content(empty.c_str(), untouched));
  EXPECT_EQ(untouched, &sentinel);
}

// A host replaces the built-in tables with its own before loading models;
// tables installed for enciphering only leave the built-in decrypt set in
// use.
TEST_F(DecryptionTest, HostInstalledTables) {
  REQUIRE_BUILTIN_ENCRYPTER();
  const Bytes host_key = RandomBytes(16, 42);
  const Bytes& host_dec = TestContainer(host_key, WaesDirection::kDecrypt);
  const Bytes& host_enc = TestContainer(host_key, WaesDirection::kEncrypt);
  auto host = TestCipher(host_key);
  const Bytes plain = RandomBytes(800, 4);
  const Bytes host_sealed = SealWith(*host, plain);
  const Bytes builtin_sealed = SealWith(*encrypter_, plain);
  std::string out;

  ASSERT_EQ(0, Decryption::install_decrypt_tables(host_dec.data(), host_dec.size()));
  ASSERT_EQ(0, d_.decrypt_buff(std::string(host_sealed.begin(), host_sealed.end()), out));
  EXPECT_EQ(out, std::string(plain.begin(), plain.end()));

  TempPath tables("host.tables");
  WriteBytes(tables.str(), host_dec);
  wbaesdecryption::waesInstallCipher(nullptr);
  ASSERT_EQ(0, Decryption::install_decrypt_tables(tables.c_str()));
  WriteBytes(file_.str(), host_sealed);
  char* buf = nullptr;
  long length = 0;
  ASSERT_EQ(0, d_.decrypt_from_file(file_.c_str(), buf, length));
  EXPECT_EQ(Bytes(buf, buf + length), plain);
  delete[] buf;

  ASSERT_EQ(0, wbaesdecryption::waesInitFromBuffers(host_enc.data(), host_enc.size(), nullptr, 0));
  ASSERT_EQ(0, d_.decrypt_buff(std::string(builtin_sealed.begin(), builtin_sealed.end()), out));
  EXPECT_EQ(out, std::string(plain.begin(), plain.end()));
  // The encrypt tables the host installed are still there.
  auto now = wbaesdecryption::waesCurrentCipher();
  ASSERT_TRUE(now && now->encryptLoaded() && now->decryptLoaded());
  EXPECT_EQ(0, wbaesdecryption::waesEncryptBuffer(plain.data(), out.empty() ? nullptr :
                reinterpret_cast<std::uint8_t*>(&out[0]), plain.size()));
  EXPECT_EQ(out, std::string(host_sealed.begin(), host_sealed.end()));
}

TEST_F(DecryptionTest, ModelLoadsOnManyThreads) {
  REQUIRE_BUILTIN_ENCRYPTER();
  const Bytes plain = RandomBytes(20000, 5);
  WriteBytes(file_.str(), SealWith(*encrypter_, plain));
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Decryption d;
      for (int i = 0; i < 10; ++i) {
        char* out = nullptr;
        long length = 0;
        if (d.decrypt_from_file(file_.c_str(), out, length) == 0 &&
            Bytes(out, out + length) == plain) {
          ++ok[t];
        }
        delete[] out;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 10));
}

}  // namespace
}  // namespace test
}  // namespace vyzel
