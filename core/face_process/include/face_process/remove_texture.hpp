// RemoveTexture: the network that removes the mesh texture printed over an
// ID-card photo. It runs on the shared ID-photo view (idphoto_net.hpp).
#ifndef VYZEL_FACE_PROCESS_REMOVE_TEXTURE_HPP_
#define VYZEL_FACE_PROCESS_REMOVE_TEXTURE_HPP_

#include <string>

#include "idphoto_net.hpp"

class RemoveTexture : public IdPhotoNet {
 public:
  // No network.
  RemoveTexture();
  // An enciphered model file (timed as "RemoveTexture").
  explicit RemoveTexture(const std::string& path);
  // One model record in memory, serving as structure and weights.
  RemoveTexture(const void* buffer, int length);
  RemoveTexture(const RemoveTexture&) = default;
};

#endif  // VYZEL_FACE_PROCESS_REMOVE_TEXTURE_HPP_
