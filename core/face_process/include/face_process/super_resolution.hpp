// SuperResolution: the network that raises the resolution of an ID-card
// photo. It runs on the shared ID-photo view (idphoto_net.hpp); its output
// planes may be larger than its input.
#ifndef VYZEL_FACE_PROCESS_SUPER_RESOLUTION_HPP_
#define VYZEL_FACE_PROCESS_SUPER_RESOLUTION_HPP_

#include <string>

#include "idphoto_net.hpp"

class SuperResolution : public IdPhotoNet {
 public:
  // No network.
  SuperResolution();
  // An enciphered model file (timed as "SuperResolution").
  explicit SuperResolution(const std::string& path);
  // One model record in memory, serving as structure and weights.
  SuperResolution(const void* buffer, int length);
  SuperResolution(const SuperResolution&) = default;
};

#endif  // VYZEL_FACE_PROCESS_SUPER_RESOLUTION_HPP_
