// vyzel_model_pack: enciphers a plain model file into the stored form that
// the library deciphers, and deciphers a stored one back for inspection.
//
//   vyzel_model_pack encrypt [TABLES] IN OUT
//   vyzel_model_pack decrypt [TABLES] IN OUT
//
// TABLES is --tables CONTAINER (an encrypt container to encipher, a
// decrypt container to decipher) or --key HEX --seed TEXT (the tables are
// made in memory, as vyzel_waes_tables would make them). Without it,
// enciphering uses the encrypt container this build made beside its
// built-in tables and deciphering uses the built-in tables.
//
// Enciphering pads the model with zero bytes to a multiple of 16, which the
// net-record reader ignores; deciphering keeps that padding.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model_decryption/decryption.hpp"
#include "model_decryption/waes.hpp"
#include "model_decryption/waes_generator.hpp"
#include "tool_common.hpp"

#ifndef VYZEL_DEFAULT_ENCRYPT_CONTAINER
#define VYZEL_DEFAULT_ENCRYPT_CONTAINER ""
#endif

namespace {

using namespace wbaesdecryption;
using vyzel::tools::ReadFile;

int Usage() {
  std::fprintf(stderr,
               "usage: vyzel_model_pack (encrypt|decrypt) [--tables CONTAINER | --key HEX --seed "
               "TEXT] IN OUT\n");
  return 2;
}

int Fail(const std::string& message) { return vyzel::tools::Fail("vyzel_model_pack", message); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  if (mode != "encrypt" && mode != "decrypt") return Usage();
  const WaesDirection direction =
      mode == "encrypt" ? WaesDirection::kEncrypt : WaesDirection::kDecrypt;
  vyzel::tools::Options options;
  if (!vyzel::tools::ParseOptions(argc, argv, 2, {"--tables", "--key", "--seed"}, true,
                                  &options)) {
    return Usage();
  }
  std::string tables_path = options.get("--tables");
  const std::string key_hex = options.get("--key");
  const std::string seed = options.get("--seed");
  const bool have_seed = options.has("--seed");
  const std::vector<std::string>& files = options.positional;
  const bool by_key = !key_hex.empty();
  if (files.size() != 2 || by_key != have_seed || (by_key && !tables_path.empty())) return Usage();

  std::vector<std::uint8_t> container;
  if (by_key) {
    std::uint8_t key[16];
    if (!waesParseKey(key_hex, key)) return Fail("the key must be 32 hex digits");
    if (!waesGenerateContainer(key, seed, direction, &container)) return Fail("out of memory");
  } else {
    if (tables_path.empty() && direction == WaesDirection::kEncrypt) {
      tables_path = VYZEL_DEFAULT_ENCRYPT_CONTAINER;
      if (tables_path.empty()) return Fail("no encrypt tables: give --tables or --key and --seed");
    }
    if (!tables_path.empty() && !ReadFile(tables_path, &container)) {
      return Fail("cannot read " + tables_path);
    }
  }
  std::shared_ptr<const WaesTables> tables;
  if (by_key || !tables_path.empty()) {
    tables = waesInflateTables(container.data(), container.size());
  } else {
    tables = waesInflateTables(get_decrypt_key(), get_decrypt_key_size());
  }
  if (!tables) return Fail("the tables do not load");
  const WaesCipher cipher(direction == WaesDirection::kEncrypt ? tables : nullptr,
                          direction == WaesDirection::kDecrypt ? tables : nullptr);

  std::vector<std::uint8_t> in, out;
  if (!ReadFile(files[0], &in)) return Fail("cannot read " + files[0]);
  const int rc = direction == WaesDirection::kEncrypt
                     ? waesPackModel(cipher, in.data(), in.size(), &out)
                     : waesUnpackModel(cipher, in.data(), in.size(), &out);
  if (rc != 0) {
    return Fail((in.empty() ? std::string("the input is empty")
                            : "the cipher failed with code " + std::to_string(rc)));
  }
  if (!vyzel::tools::WriteFile(files[1], out.data(), out.size())) return Fail("cannot write " + files[1]);
  return 0;
}
