// The three-sensor liveness checker's models and classifier steps
// (namespace LIVENESS3): its own process-wide classifiers (slot 0
// near-infrared, ratio 1.3; slot 1 depth, 1.0; slot 3 visible light, 3.0),
// landmark and face-score networks and regression aligners, apart from the
// two-sensor checker's; and the steps its frame check runs, exported for
// hosts that run them on their own.
//
// Images are wrapped, never copied, and only read. Landmarks are x, y int
// pairs in image pixels. A classifier that gives no score (no network, a
// crop it refuses) leaves the score as it was and the step reports it.
#ifndef VYZEL_FACE_LIVE_LIVE3_HPP_
#define VYZEL_FACE_LIVE_LIVE3_HPP_

#include <vector>

#include "checker_core.hpp"
#include "liveness_debug_log.hpp"
#include "mcv.hpp"

namespace LIVENESS3 {

// Classifier slots and their box enlarge ratios.
constexpr int kNirSlot = 0;
constexpr int kDepthSlot = 1;
constexpr int kVisSlot = 3;
constexpr float kNirRatio = 1.3f;
constexpr float kDepthRatio = 1.0f;
constexpr float kVisRatio = 3.0f;
// The depth step's crop spans the face width once (silent depth liveness
// takes three widths).
constexpr float kDepthStepCropRatio = 1.0f;

// The namespace's models, made on first use and kept to process exit.
vyzel::live::CheckerModels& models();

// Loaders. A new classifier from the enciphered file at `path` replaces the
// slot's (slots 0, 1 and 3; others: nothing). Method 1 the landmark network
// (kept once loaded), 0 the 72-point regression aligner, 2 and 3 the
// N-point one. The face-score network is kept once loaded. Both return 0.
void livenessModelInit(const char* path, int slot);
int alignModelInit(const char* path, const char* ignored, int method);
int scoreModelInit(const char* path, const char* ignored, int ignored2);

// Re-aligns n landmarks in place with the namespace's aligners (see
// vyzel::live::CheckerModels::tracking); with the value-log switch on it
// says which aligner runs. The raw form takes the host's RGBA buffer (image
// type as getBGRImg takes it). 0 done, -1 refused.
int tracking(const mcv::Mat& image, int method, int* landmarks, int n, float* score);
int tracking(unsigned char* data, int rows, int cols, int type, int method, int* landmarks, int n,
             float* score);

// The near-infrared gate: the image turned grey (BGRA and BGR; any other
// image as it is), then the raw form below with the landmarks as given.
// 1 scored; 0 not (no classifier, an empty image, an image that is not
// grey after that, no score), with the raw form's data lines.
int livenessDetection_NIR(const mcv::Mat& nir, const int* landmarks, int n, float& score);
// Raw forms on rows x cols pixels: the near-infrared classifier's first
// value on a grey image (type 0); the visible-light classifier's second
// value on a BGR image (type 16). 1 scored, 0 not; the score is written
// only when scored.
int livenessDetection_NIR(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score);
int livenessDetection_VIS(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score);
// The visible-light classifier's first value on a BGR image; true when
// scored.
bool livenessDetection_VIS_L(const mcv::Mat& vis, const std::vector<int>& landmarks, float& score);

// The depth step on a 16-bit single-channel depth image: the upright
// 400 x 400 crop spanning the face width (rotate_img_with_shape, ratio 1.0),
// normalised to 8 bits into `crop` (normaliize_depth_img), `bad` the count
// of unusable landmarks from point 13 on, the landmark list replaced by the
// n points in the crop (truncated toward zero), and the depth classifier's
// first value. False, everything untouched, without a depth classifier, for
// an image that is not 16-bit single-channel or a list of other than 2n
// ints; false with crop, bad and landmarks set when the classifier gives no
// score.
bool livenessDetection_depth(const mcv::Mat& depth, mcv::Mat& crop, std::vector<int>& landmarks,
                             int n, float& score, int& bad);

// The depth geometry of silent liveness (see live.hpp), under this
// namespace's names.
void rotate_img_with_shape(mcv::Mat& image, std::vector<mcv::Point_<float>>& points, float ratio);
int normaliize_depth_img(const mcv::Mat& depth, mcv::Mat& out,
                         const std::vector<mcv::Point_<float>>& points);
void getPointSetCenterScale_inline2(const mcv::Mat_<float>& shape, mcv::Point_<float>& centre,
                                    float& scale);
void getPointSetCenterScaleOri_inline2(const std::vector<mcv::Point_<float>>& points,
                                       mcv::Point_<float>& centre, float& scale, float& angle);
// Centre and width as getPointSetCenterScale_inline2 gives them for a
// one-row matrix x0, y0, x1, y1, ..., and the angle (radians) of the line
// from point a to point b. Indexes outside the shape leave the angle as it
// was.
void getPointSetCenterScaleOri_inline2(const mcv::Mat_<float>& shape, int a, int b,
                                       mcv::Point_<float>& centre, float& scale, float& angle);

// The log helpers (save_log, get_latest_folder, dirExists,
// landmarklist2ptsVec) are in liveness_debug_log.hpp.
using vyzel::live::drawShape2;
using vyzel::live::get_width;

}  // namespace LIVENESS3

#endif  // VYZEL_FACE_LIVE_LIVE3_HPP_
