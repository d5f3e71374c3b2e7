// Deciphers enciphered model files into memory, where the net-record reader
// parses them. The output always has the input's length; nothing is removed.
//
// The decrypt table set is the one installed in the process (see
// install_decrypt_tables), or else the container compiled into the library,
// inflated once on first use. Any number of threads may decipher at once.
#ifndef VYZEL_MODEL_DECRYPTION_DECRYPTION_HPP_
#define VYZEL_MODEL_DECRYPTION_DECRYPTION_HPP_

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace wbaesdecryption {

// The decrypt table container compiled into the library, and its length.
const unsigned char* get_decrypt_key() noexcept;
std::size_t get_decrypt_key_size() noexcept;

class Decryption {
 public:
  Decryption() = default;
  ~Decryption() = default;

  // The whole file, deciphered, into a new[] buffer of the file's length
  // (the caller frees it with delete[]). 0 on success. -1 when the file is
  // missing, unreadable or empty, or when it cannot be deciphered (tables
  // that do not load, a file shorter than 16 bytes); then `out` is left
  // untouched, nothing stays allocated and `length` is 0.
  int decrypt_from_file(const char* path, char*& out, long& length);
  // `out` = `in` deciphered, same length. 0, or the cipher's code: -2 for
  // fewer than 16 bytes, -3 when the tables do not load, ...
  int decrypt_buff(const std::string& in, std::string& out);
  // The file's content into `out`: 0, or -1 when it cannot be read.
  int get_content(const char* path, std::string& out);
  // The file deciphered as the content of `out`: 0, or -1 when the file is
  // missing, unreadable or empty or cannot be deciphered (`out` unchanged).
  int decrypt_file(const char* path, std::istringstream& out);
  // The whole file into a new[] buffer; returns its length, or 0 when it
  // cannot be read or is empty (then nothing is allocated and `out` is left
  // untouched).
  long get_file_content(const char* path, char*& out);

  // Installs the decrypt container that every later model load uses in
  // place of the built-in one (the encrypt tables in use are dropped, as
  // with waesInitFromBuffers). 0; -1 when the file cannot be opened or
  // read; -3 when the container is empty, does not inflate, holds table
  // values out of their range or is tagged as an encrypt container, and
  // then the tables in use stay as they were.
  static int install_decrypt_tables(const char* path);
  static int install_decrypt_tables(const std::uint8_t* container, std::size_t length);
};

}  // namespace wbaesdecryption

#endif  // VYZEL_MODEL_DECRYPTION_DECRYPTION_HPP_
