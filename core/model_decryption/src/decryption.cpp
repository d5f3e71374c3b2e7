#include "model_decryption/decryption.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "model_decryption/waes.hpp"

namespace wbaesdecryption {

namespace detail {
// Written by the build from the decrypt container it generated or was given.
extern const unsigned char kBuiltinDecryptContainer[];
extern const std::size_t kBuiltinDecryptContainerSize;
}  // namespace detail

const unsigned char* get_decrypt_key() noexcept { return detail::kBuiltinDecryptContainer; }
std::size_t get_decrypt_key_size() noexcept { return detail::kBuiltinDecryptContainerSize; }

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The size of a regular file, or -1. Seeking to the end is no measure for
// anything else: a directory opens and reports a size of LONG_MAX.
long FileSize(std::FILE* f) {
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) >
          static_cast<unsigned long long>(std::numeric_limits<long>::max())) {
    return -1;
  }
  return static_cast<long>(st.st_size);
}

// Reads the whole file into a new[] buffer. 0 with `data`/`size` set (data
// null for an empty file), or -1.
int ReadWhole(const char* path, std::unique_ptr<char[]>* data, long* size) {
  if (path == nullptr) return -1;
  File f(std::fopen(path, "rb"));
  if (!f) return -1;
  long n = FileSize(f.get());
  if (n < 0) return -1;
  *size = n;
  data->reset();
  if (n == 0) return 0;
  data->reset(new (std::nothrow) char[static_cast<std::size_t>(n)]);
  if (!*data) return -1;
  if (std::fread(data->get(), 1, static_cast<std::size_t>(n), f.get()) !=
      static_cast<std::size_t>(n)) {
    data->reset();
    return -1;
  }
  return 0;
}

// The built-in set, inflated once per process; a failure is kept too, so
// that a broken build does not retry on every model load.
std::shared_ptr<const WaesTables> BuiltinTables() {
  static const std::shared_ptr<const WaesTables> tables =
      waesInflateTables(get_decrypt_key(), get_decrypt_key_size(), WaesDirection::kDecrypt);
  return tables;
}

// The context to decipher with: the installed one when it holds decrypt
// tables, else the installed one completed with the built-in set. Null
// with `*rc` = -3 when the built-in set does not load.
std::shared_ptr<const WaesCipher> DecryptContext(int* rc) {
  std::shared_ptr<const WaesCipher> current = waesCurrentCipher();
  while (!current || !current->decryptLoaded()) {
    std::shared_ptr<const WaesTables> builtin = BuiltinTables();
    if (!builtin) {
      *rc = -3;
      return nullptr;
    }
    std::shared_ptr<const WaesCipher> completed;
    try {
      completed = std::make_shared<const WaesCipher>(
          current ? current->encryptTables() : nullptr, std::move(builtin));
    } catch (...) {
      *rc = -3;
      return nullptr;
    }
    // A host that installs its own tables meanwhile wins.
    current = waesInstallCipherIfCurrent(current, std::move(completed));
  }
  *rc = 0;
  return current;
}

int DecryptBytes(const char* in, char* out, std::size_t length) {
  int rc = 0;
  std::shared_ptr<const WaesCipher> cipher = DecryptContext(&rc);
  if (!cipher) return rc;
  return waesDecryptBufferWith(cipher.get(), reinterpret_cast<const std::uint8_t*>(in),
                               reinterpret_cast<std::uint8_t*>(out), length);
}

}  // namespace

int Decryption::decrypt_from_file(const char* path, char*& out, long& length) {
  length = 0;
  std::unique_ptr<char[]> sealed;
  long size = 0;
  if (ReadWhole(path, &sealed, &size) != 0 || size == 0) return -1;
  std::unique_ptr<char[]> plain(new (std::nothrow) char[static_cast<std::size_t>(size)]);
  if (!plain) return -1;
  if (DecryptBytes(sealed.get(), plain.get(), static_cast<std::size_t>(size)) != 0) return -1;
  out = plain.release();
  length = size;
  return 0;
}

int Decryption::decrypt_buff(const std::string& in, std::string& out) {
  try {
    out.resize(in.size());
  } catch (...) {
    return -2;
  }
  return DecryptBytes(in.data(), &out[0], in.size());
}

int Decryption::get_content(const char* path, std::string& out) {
  std::unique_ptr<char[]> data;
  long size = 0;
  if (ReadWhole(path, &data, &size) != 0) return -1;
  try {
    out.assign(data.get() != nullptr ? data.get() : "", static_cast<std::size_t>(size));
  } catch (...) {
    return -1;
  }
  return 0;
}

int Decryption::decrypt_file(const char* path, std::istringstream& out) {
  std::string sealed;
  if (get_content(path, sealed) != 0 || sealed.empty()) return -1;
  std::string plain;
  if (decrypt_buff(sealed, plain) != 0) return -1;
  try {
    out.str(std::move(plain));
    out.clear();
  } catch (...) {
    return -1;
  }
  return 0;
}

long Decryption::get_file_content(const char* path, char*& out) {
  std::unique_ptr<char[]> data;
  long size = 0;
  if (ReadWhole(path, &data, &size) != 0 || size == 0) return 0;
  out = data.release();
  return size;
}

int Decryption::install_decrypt_tables(const char* path) {
  if (path == nullptr) return -1;
  return waesInitFromFiles(nullptr, path);
}

int Decryption::install_decrypt_tables(const std::uint8_t* container, std::size_t length) {
  if (container == nullptr) return -3;
  return waesInitFromBuffers(nullptr, 0, container, length);
}

}  // namespace wbaesdecryption
