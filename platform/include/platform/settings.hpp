// Where the platform layer finds what a device would know by itself. Each
// setting is read from its environment variable on every use, unless a
// program (or a test) has set it with the matching setter, which wins; a
// setter given no value goes back to the variable.
//
// | Setting             | Variable                | Default                                 |
// |---------------------|-------------------------|-----------------------------------------|
// | main bundle folder  | VYZEL_MAIN_BUNDLE       | the folder of the running program       |
// | bundle identifier   | VYZEL_BUNDLE_IDENTIFIER | the running program's file name         |
// | home folder         | VYZEL_HOME              | $HOME, else the user's passwd entry     |
// | system version      | VYZEL_SYSTEM_VERSION    | the kernel release (uname)              |
// | network interface   | VYZEL_NET_INTERFACE     | "en0"                                   |
// | screen scale        | VYZEL_SCREEN_SCALE      | 1                                       |
#ifndef VYZEL_PLATFORM_SETTINGS_HPP_
#define VYZEL_PLATFORM_SETTINGS_HPP_

#include <optional>
#include <string>

namespace vyzel {
namespace platform {
namespace settings {

std::string MainBundleFolder();
std::string BundleIdentifier();
std::string HomeFolder();
std::string SystemVersion();
std::string NetworkInterface();
// A positive finite number; anything else in the variable gives 1.
double ScreenScale();

void SetMainBundleFolder(std::optional<std::string> value);
void SetBundleIdentifier(std::optional<std::string> value);
void SetHomeFolder(std::optional<std::string> value);
void SetSystemVersion(std::optional<std::string> value);
void SetNetworkInterface(std::optional<std::string> value);
void SetScreenScale(std::optional<double> value);

}  // namespace settings
}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_SETTINGS_HPP_
