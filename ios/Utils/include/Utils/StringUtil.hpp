// Trimming and percent-encoding of strings (UTF-8).
#ifndef VYZEL_IOS_UTILS_STRINGUTIL_HPP_
#define VYZEL_IOS_UTILS_STRINGUTIL_HPP_

#include <optional>
#include <string>

namespace vyzel {
namespace ios {

class StringUtil {
 public:
  // nil for nil or an empty string; otherwise the string without leading
  // and trailing white space and line breaks (Unicode's, e.g. U+3000 too),
  // so a string of blanks alone becomes "".
  static std::optional<std::string> trimWhitespaceOfString(const std::optional<std::string>& s);
  // Every UTF-8 byte percent-encoded (upper-case hex) except the letters,
  // digits and "-", ".", "_", "~"; nil for nil.
  static std::optional<std::string> URLEncodedString(const std::optional<std::string>& s);
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_UTILS_STRINGUTIL_HPP_
