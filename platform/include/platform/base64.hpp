// Base64 (RFC 4648, standard alphabet, with padding) through mbed TLS, with
// the platform's line options: no breaks, or lines of 64 or 76 characters
// separated by CR LF (the default when a line length is chosen), CR or LF.
// No line ending follows the last line.
#ifndef VYZEL_PLATFORM_BASE64_HPP_
#define VYZEL_PLATFORM_BASE64_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyzel {
namespace platform {

struct Base64Options {
  enum class LineLength { kNone, k64, k76 };
  enum class LineEnding { kCrLf, kCr, kLf };
  LineLength line_length = LineLength::kNone;
  LineEnding line_ending = LineEnding::kCrLf;

  static Base64Options Lines64() { return Base64Options{LineLength::k64, LineEnding::kCrLf}; }
};

std::string Base64Encode(const uint8_t* data, size_t length,
                         const Base64Options& options = Base64Options());
inline std::string Base64Encode(const std::vector<uint8_t>& data,
                                const Base64Options& options = Base64Options()) {
  return Base64Encode(data.data(), data.size(), options);
}

// The bytes of a Base64 text; CR and LF anywhere are skipped, any other
// character outside the alphabet, or a wrong length or padding, gives no
// value.
std::optional<std::vector<uint8_t>> Base64Decode(const std::string& text);

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_BASE64_HPP_
