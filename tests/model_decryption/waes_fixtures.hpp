// Table sets and oracles shared by the cipher tests. Generated tables are
// made once per test program.
#ifndef VYZEL_TESTS_MODEL_DECRYPTION_WAES_FIXTURES_HPP_
#define VYZEL_TESTS_MODEL_DECRYPTION_WAES_FIXTURES_HPP_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model_decryption/waes.hpp"

namespace vyzel {
namespace test {

using Bytes = std::vector<std::uint8_t>;

// The key of the FIPS-197 example vector, 000102...0f.
const std::uint8_t* FipsKey();

// A generated container for `key` (16 bytes) and the fixed test seed.
const Bytes& TestContainer(const Bytes& key, wbaesdecryption::WaesDirection direction);
Bytes FipsKeyBytes();
// Both directions for `key`, inflated from the test containers.
std::shared_ptr<const wbaesdecryption::WaesCipher> TestCipher(const Bytes& key);

// Deterministic pseudo-random bytes.
Bytes RandomBytes(std::size_t n, std::uint32_t seed);
Bytes FromHex(const std::string& hex);

// Independent oracles built on mbed TLS alone.
// AES-128 ECB of whole blocks.
Bytes AesEcb(const Bytes& key, const Bytes& data, bool encrypt);
// The stored form of `plain` under `key`: up to 256 bytes ECB with
// ciphertext stealing; longer: the first 64 bytes ECB, the rest CBC under
// plain[32..47] with the enciphered bytes 48-63 as vector, its partial end
// (if any) stolen as in CBC-CS3: CBC over the zero-padded data, last two
// blocks swapped, the new last one cut to the data's length.
Bytes OracleSeal(const Bytes& key, const Bytes& plain);

// A scratch file path unique to this process and `name`, removed at exit
// of the returned object.
class TempPath {
 public:
  explicit TempPath(const std::string& name);
  ~TempPath();
  const std::string& str() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};
void WriteBytes(const std::string& path, const Bytes& data);
Bytes ReadBytes(const std::string& path);

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_MODEL_DECRYPTION_WAES_FIXTURES_HPP_
