// Deciphering a 10 MB model buffer beside mbed TLS AES-128-CBC alone on the
// same data: the white-box head is 64 bytes, so both should run at about
// the same speed. Bytes per second are reported for each.
#include <benchmark/benchmark.h>
#include <mbedtls/aes.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "model_decryption/waes.hpp"
#include "model_decryption/waes_generator.hpp"

namespace {

using namespace wbaesdecryption;

constexpr std::size_t kSize = 10u << 20;

struct Fixture {
  std::shared_ptr<const WaesCipher> cipher;
  std::vector<std::uint8_t> plain, sealed, out;
  Fixture() : plain(kSize), sealed(kSize), out(kSize) {
    const std::uint8_t key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<std::uint8_t> enc, dec;
    waesGenerateContainer(key, "bench", WaesDirection::kEncrypt, &enc);
    waesGenerateContainer(key, "bench", WaesDirection::kDecrypt, &dec);
    cipher = std::make_shared<const WaesCipher>(waesInflateTables(enc.data(), enc.size()),
                                                waesInflateTables(dec.data(), dec.size()));
    std::uint32_t s = 12345;
    for (auto& b : plain) {
      s = s * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(s >> 24);
    }
    waesEncryptBufferWith(cipher.get(), plain.data(), sealed.data(), kSize);
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_WaesDecryptBuffer10MB(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    int rc = waesDecryptBufferWith(f.cipher.get(), f.sealed.data(), f.out.data(), kSize);
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  if (f.out != f.plain) state.SkipWithError("deciphering is wrong");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_WaesDecryptBuffer10MB)->Unit(benchmark::kMillisecond);

void BM_MbedTlsCbcDecrypt10MB(benchmark::State& state) {
  Fixture& f = Data();
  const std::uint8_t key[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  for (auto _ : state) {
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_dec(&aes, key, 128);
    std::uint8_t iv[16] = {};
    int rc = mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, kSize, iv, f.sealed.data(),
                                   f.out.data());
    mbedtls_aes_free(&aes);
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_MbedTlsCbcDecrypt10MB)->Unit(benchmark::kMillisecond);

// One white-box block, the cost every model load pays four times.
void BM_WhiteBoxBlock(benchmark::State& state) {
  Fixture& f = Data();
  std::uint8_t block[16] = {};
  for (auto _ : state) {
    f.cipher->cryptBlock(block, block, WaesDirection::kDecrypt);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_WhiteBoxBlock);

// Inflating a table set: paid once per process (or per installed set).
void BM_InflateTables(benchmark::State& state) {
  const std::uint8_t key[16] = {};
  std::vector<std::uint8_t> dec;
  waesGenerateContainer(key, "bench", WaesDirection::kDecrypt, &dec);
  for (auto _ : state) {
    auto tables = waesInflateTables(dec.data(), dec.size());
    benchmark::DoNotOptimize(tables);
  }
}
BENCHMARK(BM_InflateTables)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
