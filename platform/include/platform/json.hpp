// JSON values, texts and their parsing, through nlohmann-json. Objects keep
// their keys in insertion order, so a text lists keys in the order the code
// put them in.
//
// WriteJson prints the platform's forms: compact, or pretty with two-space
// indents, one member or element per line, `"key" : value`, and an empty
// object or array as its brackets around an empty line. Like the platform's
// writer it escapes "/" as "\/", writes other non-ASCII text as UTF-8 (or as
// \u escapes when asked for ASCII) and refuses NaN, infinities and text that
// is not UTF-8. Nothing here throws.
#ifndef VYZEL_PLATFORM_JSON_HPP_
#define VYZEL_PLATFORM_JSON_HPP_

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vyzel {
namespace platform {

using Json = nlohmann::ordered_json;

struct JsonWriteOptions {
  bool pretty = false;
  // Non-ASCII characters as \u escapes (pairs beyond the basic plane), so
  // that the text is plain ASCII.
  bool ascii = false;

  static JsonWriteOptions Pretty() { return JsonWriteOptions{true, false}; }
};

// The text of value, or no value when it holds something JSON cannot state.
std::optional<std::string> WriteJson(const Json& value,
                                     const JsonWriteOptions& options = JsonWriteOptions());

// The value of a JSON text; no value when the text is not JSON.
std::optional<Json> ParseJson(const std::string& text);

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_JSON_HPP_
