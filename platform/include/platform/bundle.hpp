// Bundles: folders of resources looked up by file name. The main bundle's
// folder is a setting (settings.hpp); resource bundles are folders inside
// it, opened with Bundle::WithPath.
//
// A look-up takes a file name relative to the bundle and refuses, with no
// value, an empty name, an absolute path, a ".." component, and any name
// whose real path (symbolic links resolved) leaves the bundle's folder; a
// name that names nothing gives no value too.
#ifndef VYZEL_PLATFORM_BUNDLE_HPP_
#define VYZEL_PLATFORM_BUNDLE_HPP_

#include <optional>
#include <string>

namespace vyzel {
namespace platform {

class Bundle {
 public:
  // The main bundle, or no value when its folder does not exist.
  static std::optional<Bundle> Main();
  // The folder at path as a bundle, or no value when it is not a folder.
  static std::optional<Bundle> WithPath(const std::string& path);

  // The bundle's folder, symbolic links resolved.
  const std::string& path() const { return root_; }

  // The real path of the resource name + "." + type (just name when type is
  // empty) inside this bundle.
  std::optional<std::string> PathForResource(const std::string& name,
                                             const std::string& type = std::string()) const;

 private:
  explicit Bundle(std::string root) : root_(std::move(root)) {}
  std::string root_;
};

// The app's Documents and Library folders under the home folder setting.
// Neither is created.
std::string DocumentsFolder();
std::string LibraryFolder();

// path + "/" + component, with no doubled separator.
std::string AppendPathComponent(const std::string& path, const std::string& component);

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_BUNDLE_HPP_
