#include "remove_texture.hpp"

namespace {
constexpr const char* kWho = "RemoveTexture";
}  // namespace

RemoveTexture::RemoveTexture() : IdPhotoNet(kWho) {}

RemoveTexture::RemoveTexture(const std::string& path) : IdPhotoNet(kWho, path) {}

RemoveTexture::RemoveTexture(const void* buffer, int length) : IdPhotoNet(kWho, buffer, length) {}
