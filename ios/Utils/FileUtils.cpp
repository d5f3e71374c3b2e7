/*
 * Passes the platform's two folder paths through unchanged; PathUtils builds its model root on the
 * Documents one.
 */
#include "Utils/FileUtils.hpp"

#include "platform/bundle.hpp"

namespace vyzel {
namespace ios {

std::string FileUtils::documentRootPath() { return platform::DocumentsFolder(); }
std::string FileUtils::libraryRootPath() { return platform::LibraryFolder(); }

}  // namespace ios
}  // namespace vyzel
