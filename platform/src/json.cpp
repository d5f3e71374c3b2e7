#include "platform/json.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vyzel {
namespace platform {
namespace {

// Decodes one UTF-8 sequence at s[i]; false for a malformed one.
bool NextCodePoint(const std::string& s, size_t& i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  size_t extra;
  uint32_t min;
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    extra = 1;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    extra = 2;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    extra = 3;
    min = 0x10000;
  } else {
    return false;
  }
  if (i + extra >= s.size()) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

bool WriteString(const std::string& s, bool ascii, std::string& out) {
  out += '"';
  char buf[16];
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    uint32_t cp;
    if (!NextCodePoint(s, i, cp)) return false;
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '/': out += "\\/"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (cp < 0x20) {
      std::snprintf(buf, sizeof(buf), "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else if (cp < 0x80 || !ascii) {
      out.append(s, start, i - start);
    } else if (cp < 0x10000) {
      std::snprintf(buf, sizeof(buf), "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      const uint32_t v = cp - 0x10000;
      std::snprintf(buf, sizeof(buf), "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                    static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
      out += buf;
    }
  }
  out += '"';
  return true;
}

void Indent(int depth, std::string& out) { out.append(static_cast<size_t>(depth) * 2, ' '); }

bool Write(const Json& v, const JsonWriteOptions& o, int depth, std::string& out) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; return true;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: out += v.dump(); return true;
    case Json::value_t::number_float:
      if (!std::isfinite(v.get<double>())) return false;
      out += v.dump();
      return true;
    case Json::value_t::string: return WriteString(v.get_ref<const std::string&>(), o.ascii, out);
    case Json::value_t::array:
    case Json::value_t::object: {
      const bool object = v.is_object();
      out += object ? '{' : '[';
      if (o.pretty) out += '\n';
      if (v.empty() && o.pretty) {
        out += '\n';
        Indent(depth, out);
      }
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += o.pretty ? ",\n" : ",";
        first = false;
        if (o.pretty) Indent(depth + 1, out);
        if (object) {
          if (!WriteString(it.key(), o.ascii, out)) return false;
          out += o.pretty ? " : " : ":";
        }
        if (!Write(it.value(), o, depth + 1, out)) return false;
      }
      if (o.pretty && !v.empty()) {
        out += '\n';
        Indent(depth, out);
      }
      out += object ? '}' : ']';
      return true;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: return false;
  }
  return false;
}

}  // namespace

std::optional<std::string> WriteJson(const Json& value, const JsonWriteOptions& options) {
  std::string out;
  if (!Write(value, options, 0, out)) return std::nullopt;
  return out;
}

std::optional<Json> ParseJson(const std::string& text) {
  Json v = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace platform
}  // namespace vyzel
