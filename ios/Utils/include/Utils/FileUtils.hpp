// The app's Documents and Library folders (under the platform's home folder
// setting). Neither is created.
#ifndef VYZEL_IOS_UTILS_FILEUTILS_HPP_
#define VYZEL_IOS_UTILS_FILEUTILS_HPP_

#include <string>

namespace vyzel {
namespace ios {

class FileUtils {
 public:
  static std::string documentRootPath();
  static std::string libraryRootPath();
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_UTILS_FILEUTILS_HPP_
