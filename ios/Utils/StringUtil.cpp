/*
 * Trims Unicode white space from both ends of UTF-8 text and percent-encodes text for URLs.
 * Trimming decodes whole code points, since a space such as U+3000 takes several bytes, while
 * encoding works byte by byte and needs no decoding.
 */
#include "Utils/StringUtil.hpp"

#include <cstdint>

namespace vyzel {
namespace ios {
namespace {

bool IsWhitespace(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The code point starting at byte i and its length; a malformed byte reads
// as itself with length 1 (never white space).
uint32_t DecodeAt(const std::string& s, size_t i, size_t& len) {
  const uint8_t b0 = static_cast<uint8_t>(s[i]);
  size_t extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
  if (b0 >= 0x80 && b0 < 0xC0) extra = 0;
  // The sequence would run past the end of the string, so only its first byte is consumed.
  if (i + extra >= s.size()) {
    len = 1;
    return 0xFFFD;
  }
  // The mask strips the length bits from the lead byte: for E3 80 80, 0xE3 & 0x0F leaves 3, and
  // two shifts by 6 make it 0x3000.
  uint32_t cp = extra == 0 ? b0 : (b0 & (0x3F >> extra));
  for (size_t k = 1; k <= extra; ++k) {
    const uint8_t b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  len = extra + 1;
  return cp;
}

bool IsContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<std::string> StringUtil::trimWhitespaceOfString(
    const std::optional<std::string>& s) {
  // Null and empty input both give no value, but text made only of white space gives an empty
  // string that does have a value.
  if (!s || s->empty()) return std::nullopt;
  const std::string& t = *s;
  size_t begin = 0;
  while (begin < t.size()) {
    size_t len;
    if (!IsWhitespace(DecodeAt(t, begin, len))) break;
    begin += len;
  }
  size_t end = t.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte, because a multi-byte space can only be
    // recognised from its start.
    size_t start = end - 1;
    while (start > begin && IsContinuation(t[start])) --start;
    size_t len;
    const uint32_t cp = DecodeAt(t, start, len);
    // The decoded character must end exactly at end. In a space followed by a stray 0x80, decoding
    // from the space covers one byte of two, so trimming stops and both bytes stay.
    if (start + len != end || !IsWhitespace(cp)) break;
    end = start;
  }
  return t.substr(begin, end - begin);
}

std::optional<std::string> StringUtil::URLEncodedString(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three output bytes per input byte is the worst case, so the string never has to grow in the
  // loop.
  out.reserve(s->size() * 3);
  for (char ch : *s) {
    // The unsigned cast keeps the table index within 0 to 15 for bytes from 0x80 up, where a
    // signed char would shift to a negative index. The bytes C3 A9 become %C3%A9.
    const uint8_t c = static_cast<uint8_t>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace ios
}  // namespace vyzel
