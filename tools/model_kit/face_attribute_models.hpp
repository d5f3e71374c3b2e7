// The face-attribute nets of the kit: networks on a 1 x 3 x 144 x 144 crop
// whose three outputs (a regression value and two classifications) are
// chosen constants, or whose regression value follows the crop.
#ifndef VYZEL_TOOLS_MODEL_KIT_FACE_ATTRIBUTE_MODELS_HPP_
#define VYZEL_TOOLS_MODEL_KIT_FACE_ATTRIBUTE_MODELS_HPP_

#include <vector>

#include "caffe/parameter.hpp"

namespace vyzel {
namespace kit {

struct AttributeOutputs {
  float regression = 0.f;      // output 0 (one value)
  std::vector<float> first;    // output 1, one value per class
  std::vector<float> second;   // output 2; empty: the net has two outputs only
  // When 0 .. 2, output 0 is `regression` plus the mean of that plane of the
  // normalised input ((v - 128) / 256 per pixel); else the constant alone.
  int probe_channel = -1;
};

// The outputs of "attribute.binary" (multiples of 1/1024: stored exactly).
// Output 1 has its maximum at index 1, output 2 at index 2.
AttributeOutputs KitAttributeOutputs();

// Input 1 x 3 x 144 x 144, the mean of each plane, then one inner product
// per output (zero weights but the probe's, the values as biases). The
// outputs are named "attr0", "attr1", "attr2" (the net lists its outputs
// by name).
caffe::NetParameter AttributeNet(const AttributeOutputs& outputs);

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_FACE_ATTRIBUTE_MODELS_HPP_
