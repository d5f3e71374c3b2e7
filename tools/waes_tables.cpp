// vyzel_waes_tables: makes the white-box table containers for a key, and
// turns a decrypt container into the source file that compiles it into the
// library.
//
//   vyzel_waes_tables generate (--key HEX | --key-file PATH) --seed TEXT
//                              [--encrypt OUT] [--decrypt OUT]
//   vyzel_waes_tables embed CONTAINER OUT.cpp
//
// The key file holds the 32 hex digits (surrounding white space ignored).
// The encrypt container is what enciphers model files: keep it, like the
// key, out of anything that ships (it is written readable by its owner
// only).
//
// Every output is written beside itself and renamed into place once
// complete, and must be none of the inputs nor the other output.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "model_decryption/waes.hpp"
#include "model_decryption/waes_generator.hpp"
#include "tool_common.hpp"

namespace {

using vyzel::tools::ReadFile;
using wbaesdecryption::WaesDirection;

const char kUsage[] =
    "usage: vyzel_waes_tables generate (--key HEX | --key-file PATH) --seed TEXT\n"
    "                                  [--encrypt OUT] [--decrypt OUT]\n"
    "       vyzel_waes_tables embed CONTAINER OUT.cpp\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& message) { return vyzel::tools::Fail("vyzel_waes_tables", message); }

// A key file holds 32 hex digits and some white space.
constexpr std::size_t kMaxKeyFile = 4096;

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

int Generate(int argc, char** argv) {
  vyzel::tools::Options options;
  if (!vyzel::tools::ParseOptions(argc, argv, 2,
                                  {"--key", "--key-file", "--seed", "--encrypt", "--decrypt"}, {},
                                  false, &options)) {
    return Usage();
  }
  std::string key_hex = options.get("--key");
  const std::string key_file = options.get("--key-file");
  const std::string seed = options.get("--seed");
  const std::string enc_path = options.get("--encrypt");
  const std::string dec_path = options.get("--decrypt");
  const bool have_seed = options.has("--seed");
  if (key_hex.empty() == key_file.empty() || !have_seed || (enc_path.empty() && dec_path.empty()) ||
      (options.has("--encrypt") && enc_path.empty()) ||
      (options.has("--decrypt") && dec_path.empty())) {
    return Usage();
  }
  std::string error;
  if (!enc_path.empty() && !dec_path.empty() && vyzel::tools::SameFile(enc_path, dec_path)) {
    return Fail("--encrypt and --decrypt name the same file " + enc_path);
  }
  for (const std::string* out : {&enc_path, &dec_path}) {
    if (!out->empty() && !vyzel::tools::OutputIsNoInput(*out, {key_file}, &error)) {
      return Fail(error);
    }
  }
  if (!key_file.empty()) {
    std::vector<std::uint8_t> text;
    if (!ReadFile(key_file, kMaxKeyFile, &text, &error)) return Fail(error);
    key_hex = Trim(std::string(text.begin(), text.end()));
    std::fill(text.begin(), text.end(), 0);
  }
  std::uint8_t key[16];
  if (!wbaesdecryption::waesParseKey(key_hex, key)) return Fail("the key must be 32 hex digits");
  const struct {
    const std::string& path;
    WaesDirection direction;
  } outputs[] = {{enc_path, WaesDirection::kEncrypt}, {dec_path, WaesDirection::kDecrypt}};
  // Both containers are made before either is written, so that a failure
  // to make one leaves both files as they were.
  std::vector<std::uint8_t> containers[2];
  for (int i = 0; i < 2; ++i) {
    if (!outputs[i].path.empty() &&
        !wbaesdecryption::waesGenerateContainer(key, seed, outputs[i].direction, &containers[i])) {
      std::memset(key, 0, sizeof(key));
      return Fail("out of memory");
    }
  }
  int status = 0;
  for (int i = 0; i < 2; ++i) {
    const auto& o = outputs[i];
    const std::vector<std::uint8_t>& container = containers[i];
    if (o.path.empty()) continue;
    const vyzel::tools::Access access = o.direction == WaesDirection::kEncrypt
                                            ? vyzel::tools::Access::kPrivate
                                            : vyzel::tools::Access::kShared;
    if (!vyzel::tools::WriteFileAtomically(o.path, container.data(), container.size(), access,
                                           &error)) {
      status = Fail(error);
      break;
    }
  }
  std::memset(key, 0, sizeof(key));
  return status;
}

int Embed(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string in_path = argv[2];
  const std::string out_path = argv[3];
  std::string error;
  if (!vyzel::tools::OutputIsNoInput(out_path, {in_path}, &error)) return Fail(error);
  std::vector<std::uint8_t> container;
  if (!ReadFile(in_path, wbaesdecryption::kWaesMaxContainerFile, &container, &error)) {
    return Fail(error);
  }
  // Refuse to build a library around tables that would not load, or around
  // the encrypt tables, which must never ship.
  if (wbaesdecryption::waesContainerTag(container.data(), container.size()) ==
      wbaesdecryption::WaesContainerTag::kEncrypt) {
    return Fail(in_path + " is an encrypt container; the library takes a decrypt container");
  }
  std::unique_ptr<wbaesdecryption::WaesTables> check(new (std::nothrow)
                                                         wbaesdecryption::WaesTables);
  if (!check) return Fail("out of memory");
  if (wbaesdecryption::WaesTableReader::readBuffer(*check, container.data(), container.size(),
                                                   WaesDirection::kDecrypt) <= 0) {
    return Fail(in_path + " is not a table container");
  }
  std::string src;
  src.reserve(container.size() * 4 + 512);
  src +=
      "// Generated by vyzel_waes_tables from the build's decrypt container. Do not edit.\n"
      "#include <cstddef>\n\n"
      "namespace wbaesdecryption {\n"
      "namespace detail {\n\n"
      "extern const unsigned char kBuiltinDecryptContainer[];\n"
      "extern const std::size_t kBuiltinDecryptContainerSize;\n\n"
      "alignas(16) const unsigned char kBuiltinDecryptContainer[] = {\n";
  for (std::size_t i = 0; i < container.size(); i += 24) {
    for (std::size_t j = i; j < container.size() && j < i + 24; ++j) {
      src += std::to_string(container[j]);
      src += ',';
    }
    src += '\n';
  }
  src += "};\nconst std::size_t kBuiltinDecryptContainerSize = " + std::to_string(container.size()) +
         ";\n\n}  // namespace detail\n}  // namespace wbaesdecryption\n";
  if (!vyzel::tools::WriteFileAtomically(out_path, src.data(), src.size(),
                                         vyzel::tools::Access::kShared, &error)) {
    return Fail(error);
  }
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (vyzel::tools::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "generate") return Generate(argc, argv);
  if (command == "embed") return Embed(argc, argv);
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}
