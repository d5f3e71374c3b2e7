// Two measures of a face given by its landmarks: an upright, normalised
// crop of the face (cropFace and the buffer forms CropFaceImg) and the
// face's brightness (getIllumination).
//
// The crop fits seven key landmarks (eye corners, nose tip, mouth corners)
// by a least-squares similarity onto a fixed reference layout. The layout
// is scaled so that its 64-unit span becomes rows / enlargeRatio crop
// pixels, and centred at (cols / 2, rows / 2), integer halving; a larger
// ratio shows more of the surroundings. The face's size follows the crop's
// height, so a crop that is not square keeps the face's scale of a square
// crop of the same height and centres it across the width.
//
// Key landmarks by the length of the landmark list:
//   72 points: 13, 17, 30, 34, 57, 58, 62
//   15 points: 0, 1, 4, 5, 8, 11, 13
//    7 points: all seven in their order
//
// Nothing here throws; a call that cannot crop reports it and leaves every
// output as it was.
#ifndef VYZEL_FACEAPI_FACE_CROP_HPP_
#define VYZEL_FACEAPI_FACE_CROP_HPP_

#include <cstddef>
#include <vector>

#include "utils/mcv.hpp"

namespace vyzel {
namespace crop {

// The seven reference key points in a 128 x 128 frame: x values, then y.
extern const float kReferenceKeyX[7];
extern const float kReferenceKeyY[7];

// The largest crop side: larger crops are refused (a registration crop is a
// few hundred pixels; this keeps a 4-byte-per-pixel crop well inside the
// core's buffer limit).
constexpr int kMaxCropSide = 8192;

// Indexes of the key landmarks of a list of `count` points, or null for a
// count other than 7, 15 or 72.
const int* KeyPointIndexes(int count);

}  // namespace crop
}  // namespace vyzel

// Crops `image` (8-bit, 1, 3 or 4 channels: grey, BGR or BGRA) to a rows x
// cols BGRA image (alpha 255) in `crop` and maps every landmark into crop
// pixels in `cropLandmarks`. A `crop` of rows x cols CV_8UC4 pixels is
// written in place (a header over a caller's buffer stays one); any other
// is replaced by a new image.
//
// False, with both outputs untouched, for: an empty image or one of another
// depth or channel count; a landmark list of another length than 7, 15 or
// 72; landmarks that are not finite or whose key points all coincide; rows
// or cols outside 1 .. kMaxCropSide; an enlarge ratio that is not a finite
// number above 0; or an allocation that fails.
bool cropFace(const mcv::Mat& image, const std::vector<mcv::Point_<float>>& landmarks, int rows,
              int cols, float enlargeRatio, mcv::Mat& crop,
              std::vector<mcv::Point_<float>>& cropLandmarks);

// The crop of cropFace written into the caller's buffer `out` (rows x cols
// pixels of 4 bytes, B, G, R, A, rows one after another) and the mapped
// landmarks into `outPoints` (2 x count ints, x and y interleaved, truncated
// toward zero). `points` holds `count` x, y pairs. Returns 0, or -1 when
// cropFace refuses or a pointer is null; on -1 nothing is written.
int CropFaceImg(const mcv::Mat& image, const int* points, int count, int rows, int cols,
                float enlargeRatio, unsigned char* out, int* outPoints);

// The exported form: the host's RGBA buffer (imageRows x imageCols pixels of
// image type 1 or CV_8UC4) is turned into BGR with getBGRImg, cropped as
// above, and the crop is handed back in R, G, B, A order. The checked form
// also takes the length in bytes of `rgba` and `out` and the number of ints
// `outPoints` has room for, and refuses buffers shorter than the call needs
// (rgba: imageRows x imageCols x 4; out: rows x cols x 4; outPoints:
// 2 x count). The short form takes each buffer to be exactly that long.
// Returns 0, or -1 with nothing written.
int CropFaceImg(const unsigned char* rgba, size_t rgbaLength, int imageRows, int imageCols,
                int imageType, const int* points, int count, int rows, int cols,
                float enlargeRatio, unsigned char* out, size_t outLength, int* outPoints,
                size_t outPointsCount);
int CropFaceImg(unsigned char* rgba, int imageRows, int imageCols, int imageType, int* points,
                int count, int rows, int cols, float enlargeRatio, unsigned char* out,
                int* outPoints);

// The axis-aligned box of the points: x = (int) min x, y = (int) min y,
// width = (int) (max x - min x), height = (int) (max y - min y). False (box
// untouched) for an empty list or coordinates that are not finite or whose
// box does not fit in int.
bool boundingBox(const std::vector<mcv::Point_<float>>& points, mcv::Rect_<int>& box);

// The mean grey value, truncated, of the central 32 x 32 pixels of a 64 x 64
// frame laid over the face: the frame's centre on the centre of the
// landmarks' bounding box, its side 0.9 times the box's mean side (bilinear,
// black outside the image). 0 .. 255; -1 when it cannot be measured: an
// empty image or one that is not 8-bit with 1, 3 or 4 channels, or
// landmarks for which boundingBox fails or whose box has no extent.
int getIllumination(const mcv::Mat& image, const std::vector<mcv::Point_<float>>& landmarks);

#endif  // VYZEL_FACEAPI_FACE_CROP_HPP_
