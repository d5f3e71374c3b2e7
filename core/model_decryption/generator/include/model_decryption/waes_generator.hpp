// Making table containers and enciphered model files: the core of the
// table generator and of the model packer. Not part of the shipped library
// (vyzel_model_decryption); tools and tests link vyzel_waes_generator.
#ifndef VYZEL_MODEL_DECRYPTION_WAES_GENERATOR_HPP_
#define VYZEL_MODEL_DECRYPTION_WAES_GENERATOR_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model_decryption/waes.hpp"

namespace wbaesdecryption {

// The table set that computes AES-128 under `key` in `direction` (the
// forward cipher for kEncrypt, the inverse cipher for kDecrypt). Every
// intermediate value is hidden behind random nibble encodings and GF(2)
// mixing bijections drawn from a generator seeded with `seed`, the key and
// the direction: the same three always give the same tables.
// Returns false only when memory runs out.
bool waesGenerateTables(const std::uint8_t key[16], const std::string& seed,
                        WaesDirection direction, WaesTables* tables);

// The same tables packed as a container (tag, six sizes, six zlib streams).
bool waesGenerateContainer(const std::uint8_t key[16], const std::string& seed,
                           WaesDirection direction, std::vector<std::uint8_t>* container);

// Packs a table set into a container; false when compression fails.
bool waesWriteContainer(const WaesTables& tables, WaesDirection direction,
                        std::vector<std::uint8_t>* container);

// 32 hex digits into 16 bytes; false for anything else.
bool waesParseKey(const std::string& hex, std::uint8_t key[16]);

// Enciphers a plain model file into its stored form: the plaintext padded
// with zero bytes to a multiple of 16 (the net-record reader ignores bytes
// after the record), then waesEncryptBufferWith. 0, -2 for an empty model,
// -4 when memory runs out, or the cipher's code.
int waesPackModel(const WaesCipher& cipher, const std::uint8_t* plain, std::size_t length,
                  std::vector<std::uint8_t>* sealed);
// Deciphers a stored model file (whole, padding kept). 0 or the cipher's code.
int waesUnpackModel(const WaesCipher& cipher, const std::uint8_t* sealed, std::size_t length,
                    std::vector<std::uint8_t>* plain);

}  // namespace wbaesdecryption

#endif  // VYZEL_MODEL_DECRYPTION_WAES_GENERATOR_HPP_
