// The image library under the name the face code uses for it.
#ifndef VYZEL_UTILS_MCV_HPP_
#define VYZEL_UTILS_MCV_HPP_

#include <opencv2/core.hpp>

namespace mcv = cv;

#endif  // VYZEL_UTILS_MCV_HPP_
