#include "platform/bundle.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/settings.hpp"

namespace vyzel {
namespace platform {
namespace {

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names that stay inside the bundle by their spelling alone: relative, with
// no ".." component and no NUL.
bool NameLooksInside(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<Bundle> Bundle::Main() { return WithPath(settings::MainBundleFolder()); }

std::optional<Bundle> Bundle::WithPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::optional<std::string> root = RealPath(path);
  if (!root || !IsFolder(*root)) return std::nullopt;
  return Bundle(*root);
}

std::optional<std::string> Bundle::PathForResource(const std::string& name,
                                                   const std::string& type) const {
  const std::string file = type.empty() ? name : name + "." + type;
  if (name.empty() || !NameLooksInside(file)) return std::nullopt;
  std::optional<std::string> real = RealPath(AppendPathComponent(root_, file));
  if (!real) return std::nullopt;
  // A link may point anywhere; only what really lies below the folder counts.
  const std::string prefix = root_ == "/" ? root_ : root_ + "/";
  if (real->size() <= prefix.size() || real->compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  return real;
}

std::string DocumentsFolder() {
  return AppendPathComponent(settings::HomeFolder(), "Documents");
}

std::string LibraryFolder() { return AppendPathComponent(settings::HomeFolder(), "Library"); }

std::string AppendPathComponent(const std::string& path, const std::string& component) {
  if (path.empty()) return component;
  if (component.empty()) return path;
  if (path.back() == '/') return path + component;
  return path + "/" + component;
}

}  // namespace platform
}  // namespace vyzel
