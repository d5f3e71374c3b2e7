// The device's IPv4 address for the group-verification request.
#ifndef VYZEL_IOS_UTILS_DEVICEUTIL_HPP_
#define VYZEL_IOS_UTILS_DEVICEUTIL_HPP_

#include <string>

namespace vyzel {
namespace ios {

class DeviceUtil {
 public:
  // The dotted address of the network interface setting ("en0" unless
  // set), the last IPv4 entry of that interface winning; "error" when there
  // is none or the interface list cannot be read.
  static std::string ipAddress();
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_UTILS_DEVICEUTIL_HPP_
