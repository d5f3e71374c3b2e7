// What the device says about itself: its system version, its machine
// identifier and model name, and the IPv4 address of a network interface.
#ifndef VYZEL_PLATFORM_DEVICE_HPP_
#define VYZEL_PLATFORM_DEVICE_HPP_

#include <optional>
#include <string>

struct ifaddrs;

namespace vyzel {
namespace platform {

// The system version setting (settings.hpp).
std::string SystemVersion();

// The machine field of uname ("iPhone9,1" on a phone, "x86_64" here).
std::string MachineName();

// The marketing name of a machine identifier ("iPhone9,1" is "iPhone 7",
// "x86_64" is "iPhone Simulator"); an identifier the table does not know is
// returned unchanged.
std::string ModelName(const std::string& machine);

// The dotted IPv4 address of the interface named name in an interface list:
// the last IPv4 entry of that name wins; entries without an address are
// skipped; no entry gives no value.
std::optional<std::string> Ipv4AddressIn(const struct ifaddrs* list, const std::string& name);

// The same over the system's list (getifaddrs) for the network interface
// setting; no value when the list cannot be read.
std::optional<std::string> Ipv4Address();
std::optional<std::string> Ipv4Address(const std::string& name);

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_DEVICE_HPP_
