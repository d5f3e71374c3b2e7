#include "super_resolution.hpp"

namespace {
constexpr const char* kWho = "SuperResolution";
}  // namespace

SuperResolution::SuperResolution() : IdPhotoNet(kWho) {}

SuperResolution::SuperResolution(const std::string& path) : IdPhotoNet(kWho, path) {}

SuperResolution::SuperResolution(const void* buffer, int length) : IdPhotoNet(kWho, buffer, length) {}
