#include "platform/device.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <cstring>

#include "platform/settings.hpp"

namespace vyzel {
namespace platform {
namespace {

struct ModelRow {
  const char* machine;
  const char* name;
};

constexpr ModelRow kModels[] = {
    {"iPhone1,1", "iPhone 2G"},      {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},     {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "iPhone 4"},       {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4S"},      {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5"},       {"iPhone5,3", "iPhone 5c"},
    {"iPhone5,4", "iPhone 5c"},      {"iPhone6,1", "iPhone 5s"},
    {"iPhone6,2", "iPhone 5s"},      {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},       {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"}, {"iPhone8,4", "iPhone SE"},
    {"iPhone9,1", "iPhone 7"},       {"iPhone9,2", "iPhone 7 Plus"},
    {"iPod1,1", "iPod Touch 1G"},    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},    {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch 5G"},    {"iPad1,1", "iPad 1G"},
    {"iPad2,1", "iPad 2"},           {"iPad2,2", "iPad 2"},
    {"iPad2,3", "iPad 2"},           {"iPad2,4", "iPad 2"},
    {"iPad2,5", "iPad Mini 1G"},     {"iPad2,6", "iPad Mini 1G"},
    {"iPad2,7", "iPad Mini 1G"},     {"iPad3,1", "iPad 3"},
    {"iPad3,2", "iPad 3"},           {"iPad3,3", "iPad 3"},
    {"iPad3,4", "iPad 4"},           {"iPad3,5", "iPad 4"},
    {"iPad3,6", "iPad 4"},           {"iPad4,1", "iPad Air"},
    {"iPad4,2", "iPad Air"},         {"iPad4,3", "iPad Air"},
    {"iPad4,4", "iPad Mini 2G"},     {"iPad4,5", "iPad Mini 2G"},
    {"iPad4,6", "iPad Mini 2G"},     {"i386", "iPhone Simulator"},
    {"x86_64", "iPhone Simulator"},
};

}  // namespace

std::string SystemVersion() { return settings::SystemVersion(); }

std::string MachineName() {
  struct utsname u;
  if (uname(&u) != 0) return "";
  return std::string(u.machine, strnlen(u.machine, sizeof(u.machine)));
}

std::string ModelName(const std::string& machine) {
  for (const ModelRow& row : kModels) {
    if (machine == row.machine) return row.name;
  }
  return machine;
}

std::optional<std::string> Ipv4AddressIn(const struct ifaddrs* list, const std::string& name) {
  std::optional<std::string> found;
  for (const struct ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if (it->ifa_name == nullptr || name != it->ifa_name) continue;
    struct sockaddr_in address;
    std::memcpy(&address, it->ifa_addr, sizeof(address));
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text))) found = std::string(text);
  }
  return found;
}

std::optional<std::string> Ipv4Address() { return Ipv4Address(settings::NetworkInterface()); }

std::optional<std::string> Ipv4Address(const std::string& name) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found = Ipv4AddressIn(list, name);
  freeifaddrs(list);
  return found;
}

}  // namespace platform
}  // namespace vyzel
