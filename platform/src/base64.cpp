#include "platform/base64.hpp"

#include <mbedtls/base64.h>

namespace vyzel {
namespace platform {

std::string Base64Encode(const uint8_t* data, size_t length, const Base64Options& options) {
  if (data == nullptr || length == 0) return std::string();
  size_t needed = 0;
  mbedtls_base64_encode(nullptr, 0, &needed, data, length);  // sizes only
  std::string flat(needed, '\0');
  size_t written = 0;
  if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(&flat[0]), flat.size(), &written,
                            data, length) != 0) {
    return std::string();
  }
  flat.resize(written);
  size_t line = 0;
  switch (options.line_length) {
    case Base64Options::LineLength::kNone: return flat;
    case Base64Options::LineLength::k64: line = 64; break;
    case Base64Options::LineLength::k76: line = 76; break;
  }
  const char* ending = "\r\n";
  if (options.line_ending == Base64Options::LineEnding::kCr) ending = "\r";
  if (options.line_ending == Base64Options::LineEnding::kLf) ending = "\n";
  std::string out;
  out.reserve(flat.size() + (flat.size() / line + 1) * 2);
  for (size_t at = 0; at < flat.size(); at += line) {
    if (at > 0) out += ending;
    out.append(flat, at, line);
  }
  return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(const std::string& text) {
  std::string flat;
  flat.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') flat += c;
  }
  if (flat.empty()) return std::vector<uint8_t>();
  // mbed TLS accepts a missing final padding and blanks; the platform does
  // not, so the text is held to whole groups of the alphabet first.
  if (flat.size() % 4 != 0) return std::nullopt;
  for (char c : flat) {
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!alphabet) return std::nullopt;
  }
  std::vector<uint8_t> out(flat.size() / 4 * 3);
  size_t written = 0;
  if (mbedtls_base64_decode(out.data(), out.size(), &written,
                            reinterpret_cast<const unsigned char*>(flat.data()),
                            flat.size()) != 0) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

}  // namespace platform
}  // namespace vyzel
