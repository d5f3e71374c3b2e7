// The image library under the name the face code uses for it; the alias is
// shared with the pixel-format code in core/utils.
#ifndef VYZEL_FACE_ALIGN_MCV_HPP_
#define VYZEL_FACE_ALIGN_MCV_HPP_

#include "utils/mcv.hpp"

#endif  // VYZEL_FACE_ALIGN_MCV_HPP_
