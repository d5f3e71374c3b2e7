// The dense-box detector nets of the kit: a network whose score map fires
// on a bright square of the template's size and whose corner offsets put
// the box where the square is.
#ifndef VYZEL_TOOLS_MODEL_KIT_DETECTOR_MODELS_HPP_
#define VYZEL_TOOLS_MODEL_KIT_DETECTOR_MODELS_HPP_

#include <string>

#include "caffe/parameter.hpp"

namespace vyzel {
namespace kit {

// The square side the detector finds on a pyramid level: the template,
// 24 pixels. In the image that is 24 / s for a level of scale s; for a
// 640 x 480 frame with minFace 30 the levels are 0.8, 0.2 and 0.05
// (squares of 30 and 120 pixels), with minFace 60 they are 0.4 and 0.1
// (60 and 240 pixels).
constexpr int kSquareSide = 24;

// The bright-square detector. Each cell of the 4-pixel grid looks at the
// 48 x 48 window centred on it: score = sigmoid(4 d - 7.6), with d the mean
// of the inner 24 x 24 minus the mean of the ring around it, over the three
// channels of the detector's input (0.01 x (pixel - mean)). A white 24-pixel
// square on black centred on the cell has d = 2.55 and scores 0.93. Squares
// outside about 21 to 32 level pixels, and the edges and corners of larger
// ones, stay below 0.5; levels a factor 4 apart therefore find a square only
// when its side is near 24 / s for one of them. The offsets are the constants (3, 3, -3, -3): a 24 x 24 box centred
// on the cell. Input 1 x 3 x 64 x 64 (the runner reshapes it per level);
// output 1 x 5 x H/4 x W/4 (score, d1..d4).
caffe::NetParameter BrightSquareNet();

// A model's bytes with each weight list quantised at its own scale
// (32767 / max |w|), for nets whose weights are not multiples of 1/1024.
std::string NetModelBytesScaled(const caffe::NetParameter& net);

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_DETECTOR_MODELS_HPP_
