// vyzel_model_pack: enciphers a plain model file into the stored form that
// the library deciphers, and deciphers a stored one back for inspection.
//
//   vyzel_model_pack encrypt [TABLES] IN OUT
//   vyzel_model_pack decrypt [TABLES] [--raw] IN OUT
//
// TABLES is --tables CONTAINER (an encrypt container to encipher, a
// decrypt container to decipher) or --key HEX --seed TEXT (the tables are
// made in memory, as vyzel_waes_tables would make them). Without it,
// enciphering uses the encrypt container this build made beside its
// built-in tables and deciphering uses the built-in tables.
//
// Enciphering pads the model with zero bytes to a multiple of 16, which the
// net-record reader ignores; deciphering keeps that padding. The stored form
// has no integrity check, so deciphering with the wrong tables yields noise:
// the result must read as net records (one or two, then nothing but zero
// bytes) or nothing is written; --raw writes whatever comes out.
//
// OUT is written beside itself and renamed into place once complete, and
// must be none of the input files.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "caffe/util/io.hpp"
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

// Model files of the networks are a few tens of megabytes; this leaves
// room for far larger ones.
constexpr std::size_t kMaxModelBytes = std::size_t{1} << 30;

const char kUsage[] =
    "usage: vyzel_model_pack encrypt [--tables CONTAINER | --key HEX --seed TEXT] IN OUT\n"
    "       vyzel_model_pack decrypt [--tables CONTAINER | --key HEX --seed TEXT] [--raw] IN OUT\n"
    "\n"
    "encrypt  enciphers the model IN into OUT (default tables: this build's encrypt container)\n"
    "decrypt  deciphers IN into OUT (default tables: the built-in ones); the result must read\n"
    "         as net records unless --raw is given\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& message) { return vyzel::tools::Fail("vyzel_model_pack", message); }

// One net record, or a structure record and a weight record, in either
// form of stored floats, then nothing but the packer's zero padding.
bool ReadsAsNetRecords(const std::vector<std::uint8_t>& data) {
  for (bool quantized : {false, true}) {
    std::size_t at = 0;
    bool ok = true;
    for (int record = 0; record < 2 && ok; ++record) {
      std::size_t rest = at;
      while (rest < data.size() && data[rest] == 0) ++rest;
      if (record > 0 && rest == data.size()) break;
      caffe::NetParameter parsed;
      std::size_t used = 0;
      ok = caffe::LoadNetParameterFromMemory(data.data() + at, data.size() - at, parsed,
                                             quantized, &used) &&
           used > 0;
      at += used;
    }
    if (!ok) continue;
    while (at < data.size() && data[at] == 0) ++at;
    if (at == data.size()) return true;
  }
  return false;
}

const char* DirectionName(WaesDirection d) {
  return d == WaesDirection::kEncrypt ? "an encrypt" : "a decrypt";
}

int Run(int argc, char** argv) {
  if (vyzel::tools::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  if (mode != "encrypt" && mode != "decrypt") return Usage();
  const WaesDirection direction =
      mode == "encrypt" ? WaesDirection::kEncrypt : WaesDirection::kDecrypt;
  vyzel::tools::Options options;
  const bool parsed =
      direction == WaesDirection::kDecrypt
          ? vyzel::tools::ParseOptions(argc, argv, 2, {"--tables", "--key", "--seed"}, {"--raw"},
                                       true, &options)
          : vyzel::tools::ParseOptions(argc, argv, 2, {"--tables", "--key", "--seed"}, {}, true,
                                       &options);
  if (!parsed) return Usage();
  std::string tables_path = options.get("--tables");
  const std::string key_hex = options.get("--key");
  const std::string seed = options.get("--seed");
  const bool have_seed = options.has("--seed");
  const bool raw = options.has("--raw");
  const std::vector<std::string>& files = options.positional;
  const bool by_key = !key_hex.empty();
  if (files.size() != 2 || by_key != have_seed || (by_key && !tables_path.empty()) ||
      (options.has("--tables") && tables_path.empty())) {
    return Usage();
  }
  const std::string& in_path = files[0];
  const std::string& out_path = files[1];
  if (!by_key && tables_path.empty() && direction == WaesDirection::kEncrypt) {
    tables_path = VYZEL_DEFAULT_ENCRYPT_CONTAINER;
    if (tables_path.empty()) return Fail("no encrypt tables: give --tables or --key and --seed");
  }
  std::string error;
  if (!vyzel::tools::OutputIsNoInput(out_path, {in_path, tables_path}, &error)) return Fail(error);

  std::vector<std::uint8_t> container;
  if (by_key) {
    std::uint8_t key[16];
    if (!waesParseKey(key_hex, key)) return Fail("the key must be 32 hex digits");
    if (!waesGenerateContainer(key, seed, direction, &container)) return Fail("out of memory");
  } else if (!tables_path.empty()) {
    if (!ReadFile(tables_path, kWaesMaxContainerFile, &container, &error)) return Fail(error);
    const WaesContainerTag tag = waesContainerTag(container.data(), container.size());
    const WaesDirection other = direction == WaesDirection::kEncrypt ? WaesDirection::kDecrypt
                                                                     : WaesDirection::kEncrypt;
    if (tag == (other == WaesDirection::kEncrypt ? WaesContainerTag::kEncrypt
                                                 : WaesContainerTag::kDecrypt)) {
      return Fail(tables_path + " is " + DirectionName(other) + " container; " + mode + " needs " +
                  DirectionName(direction) + " container");
    }
  }
  std::shared_ptr<const WaesTables> tables;
  if (by_key || !tables_path.empty()) {
    tables = waesInflateTables(container.data(), container.size(), direction);
  } else {
    tables = waesInflateTables(get_decrypt_key(), get_decrypt_key_size(), direction);
  }
  if (!tables) {
    return Fail((tables_path.empty() ? std::string("the built-in tables") : tables_path) +
                " is not a table container");
  }
  const WaesCipher cipher(direction == WaesDirection::kEncrypt ? tables : nullptr,
                          direction == WaesDirection::kDecrypt ? tables : nullptr);

  std::vector<std::uint8_t> in, out;
  if (!ReadFile(in_path, kMaxModelBytes, &in, &error)) return Fail(error);
  if (in.empty()) return Fail(in_path + " is empty");
  const int rc = direction == WaesDirection::kEncrypt
                     ? waesPackModel(cipher, in.data(), in.size(), &out)
                     : waesUnpackModel(cipher, in.data(), in.size(), &out);
  if (rc != 0) return Fail("the cipher failed on " + in_path + " with code " + std::to_string(rc));
  if (direction == WaesDirection::kDecrypt && !raw && !ReadsAsNetRecords(out)) {
    return Fail(in_path + " does not decipher to net records (wrong tables, or not an "
                "enciphered model); nothing written");
  }
  if (!vyzel::tools::WriteFileAtomically(out_path, out.data(), out.size(),
                                         vyzel::tools::Access::kShared, &error)) {
    return Fail(error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}
