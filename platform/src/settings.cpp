/*
 * Answers questions about the process and its machine by trying sources in a fixed order: a value
 * set from code, then a VYZEL_ environment variable, then a system value or constant. The setters
 * write to one shared structure under its mutex, and passing nullopt clears an override so that
 * the later sources count again. Results are not cached, so a query sees the latest override and
 * environment.
 */
#include "platform/settings.hpp"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace vyzel {
namespace platform {
namespace settings {
namespace {

struct Overrides {
  std::mutex mutex;
  std::optional<std::string> main_bundle, identifier, home, system_version, interface;
  std::optional<double> scale;
};

Overrides& overrides() {
  static Overrides* o = new Overrides();  // never destroyed: usable at exit
  return *o;
}

// An empty variable counts as unset and sends the caller on to its next source. An override
// holding an empty string, by contrast, is returned as it is.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// The member pointer picks the field, so one locked reader serves all the string settings. The
// value is copied while the lock is held.
std::optional<std::string> Get(std::optional<std::string> Overrides::*field) {
  Overrides& o = overrides();
  std::lock_guard<std::mutex> lock(o.mutex);
  return o.*field;
}

void Set(std::optional<std::string> Overrides::*field, std::optional<std::string> value) {
  Overrides& o = overrides();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.*field = std::move(value);
}

std::string ProgramFolder() {
  std::vector<char> buf(4096);
  // readlink adds no terminating null, so the path is built from the returned length.
  // "/opt/app/tool" gives "/opt/app", and "/tool" gives "/".
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string MainBundleFolder() {
  if (auto v = Get(&Overrides::main_bundle)) return *v;
  if (auto v = Env("VYZEL_MAIN_BUNDLE")) return *v;
  return ProgramFolder();
}

std::string BundleIdentifier() {
  if (auto v = Get(&Overrides::identifier)) return *v;
  if (auto v = Env("VYZEL_BUNDLE_IDENTIFIER")) return *v;
  const char* name = program_invocation_short_name;
  return name ? name : "";
}

std::string HomeFolder() {
  if (auto v = Get(&Overrides::home)) return *v;
  if (auto v = Env("VYZEL_HOME")) return *v;
  if (auto v = Env("HOME")) return *v;
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  // A return of 0 with found still null means that the user has no entry. pw_dir points into buf,
  // so it has to become a std::string before buf goes away.
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

std::string SystemVersion() {
  if (auto v = Get(&Overrides::system_version)) return *v;
  if (auto v = Env("VYZEL_SYSTEM_VERSION")) return *v;
  struct utsname u;
  if (uname(&u) != 0) return "";
  return u.release;
}

std::string NetworkInterface() {
  if (auto v = Get(&Overrides::interface)) return *v;
  if (auto v = Env("VYZEL_NET_INTERFACE")) return *v;
  return "en0";
}

double ScreenScale() {
  {
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    if (o.scale) return *o.scale;
  }
  if (auto v = Env("VYZEL_SCREEN_SCALE")) {
    char* end = nullptr;
    const double s = std::strtod(v->c_str(), &end);
    // The whole text has to be a number: "2.5" is taken, while "2x", "nan" and "-1" fall through
    // to 1.0.
    if (end && *end == '\0' && std::isfinite(s) && s > 0) return s;
  }
  return 1.0;
}

void SetMainBundleFolder(std::optional<std::string> v) { Set(&Overrides::main_bundle, std::move(v)); }
void SetBundleIdentifier(std::optional<std::string> v) { Set(&Overrides::identifier, std::move(v)); }
void SetHomeFolder(std::optional<std::string> v) { Set(&Overrides::home, std::move(v)); }
void SetSystemVersion(std::optional<std::string> v) { Set(&Overrides::system_version, std::move(v)); }
void SetNetworkInterface(std::optional<std::string> v) { Set(&Overrides::interface, std::move(v)); }
void SetScreenScale(std::optional<double> v) {
  Overrides& o = overrides();
  std::lock_guard<std::mutex> lock(o.mutex);
  // Zero, negative and non-finite values clear the override instead of being stored, so a stored
  // scale is usable without a further check.
  o.scale = (v && std::isfinite(*v) && *v > 0) ? v : std::nullopt;
}

}  // namespace settings
}  // namespace platform
}  // namespace vyzel
