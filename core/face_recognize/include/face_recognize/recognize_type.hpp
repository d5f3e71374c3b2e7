// The kind of photo a recognition feature is made from. It selects the
// recognition model and the score map; every operation that takes it
// refuses a value outside 0..2.
#ifndef VYZEL_FACE_RECOGNIZE_RECOGNIZE_TYPE_HPP_
#define VYZEL_FACE_RECOGNIZE_RECOGNIZE_TYPE_HPP_

#include <cstdint>

enum RecognizeType : int32_t {
  kRecognizeIdPhoto = 0,
  kRecognizeLivePhoto = 1,
  kRecognizeNirPhoto = 2,
};

#endif  // VYZEL_FACE_RECOGNIZE_RECOGNIZE_TYPE_HPP_
