/*
 * Reads the device's IPv4 address and substitutes the text "error" for a missing one, so callers
 * must compare against that text.
 */
#include "Utils/DeviceUtil.hpp"

#include "platform/device.hpp"

namespace vyzel {
namespace ios {

std::string DeviceUtil::ipAddress() { return platform::Ipv4Address().value_or("error"); }

}  // namespace ios
}  // namespace vyzel
