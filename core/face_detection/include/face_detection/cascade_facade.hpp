// The facade's adapter from a BGR image to the cascade detector and back to
// face rectangles: what detector type 0 of the facade's detection runs.
#ifndef VYZEL_FACE_DETECTION_CASCADE_FACADE_HPP_
#define VYZEL_FACE_DETECTION_CASCADE_FACADE_HPP_

#include <vector>

#include <opencv2/core.hpp>

namespace mcv = cv;

struct FDFace;
struct FDModelTable;

// One detected face as the facade's rectangle: centre = corner sum x 0.25,
// width = |corner 0 - corner 1| (the left edge), height = |corner 1 -
// corner 2|, each the integer part of the root of an integer sum of squares.
mcv::RotatedRect cascadeFaceToRect(const FDFace& face);

// Runs the cascade detector (all views, full level, minimum face size
// minFace) on an 8-bit BGR image and replaces `faces` by one rectangle per
// face: the centre is the mean of the four corners, the width runs from
// corner 0 to corner 1 and the height from corner 1 to corner 2, the angle
// is the face's. An image without pixels leaves `faces` as it was; an image
// the detector refuses leaves it empty.
void faceDetect(const mcv::Mat& image, std::vector<mcv::RotatedRect>& faces, int minFace);
// The same with a host's model table (the stock models when null).
void faceDetect(const mcv::Mat& image, std::vector<mcv::RotatedRect>& faces, int minFace,
                const FDModelTable* models);

#endif  // VYZEL_FACE_DETECTION_CASCADE_FACADE_HPP_
