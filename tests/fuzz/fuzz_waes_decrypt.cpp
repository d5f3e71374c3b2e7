// Deciphering arbitrary input: the chunked file form (whose tail and
// padding count come from the input) and the buffer forms, with the
// built-in decrypt tables.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model_decryption/decryption.hpp"
#include "model_decryption/waes.hpp"

using namespace wbaesdecryption;

namespace {

std::string ScratchPath(const char* what) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_waes_decrypt_" +
         std::to_string(static_cast<long>(::getpid())) + "_" + what;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready =
      waesInitFromBuffers(nullptr, 0, get_decrypt_key(), get_decrypt_key_size()) == 0;
  static const std::string in_path = ScratchPath("in"), out_path = ScratchPath("out");
  if (!ready) __builtin_trap();
  if (size == 0) return 0;
  static const int kChunks[4] = {16, 48, 256, 4096};
  const int chunk = kChunks[data[0] & 3];
  ++data;
  --size;

  std::FILE* f = std::fopen(in_path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  int rc = waesDecryptFile(in_path.c_str(), out_path.c_str(), chunk);
  if (rc == 0) {
    // What was written must be consistent with the input: at most the data
    // bytes, i.e. the input without its count byte.
    std::FILE* o = std::fopen(out_path.c_str(), "rb");
    if (o == nullptr) __builtin_trap();
    std::fseek(o, 0, SEEK_END);
    long written = std::ftell(o);
    std::fclose(o);
    if (written < 0 || static_cast<std::size_t>(written) + 1 > size) __builtin_trap();
  }
  std::remove(out_path.c_str());

  std::string in(reinterpret_cast<const char*>(data), size), out;
  Decryption d;
  rc = d.decrypt_buff(in, out);
  if (out.size() != in.size()) __builtin_trap();
  if ((size < 16) != (rc != 0)) __builtin_trap();
  return 0;
}
