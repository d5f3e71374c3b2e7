// What the two ID-photo enhancers (texture removal, super resolution) share:
// both run an image-to-image network on the same fixed view of the photo
// and turn its first three output planes into an 8-bit BGR image.
//
//   scale     s = max(220 / rows, 178 / cols) (double, rounded to float);
//             the photo is resized by s on both axes, bilinear, so that it
//             covers at least 220 rows and 178 columns
//   region    the central 175 x 207 (width x height) of the scaled photo,
//             at x = (cols' - 175) / 2, y = (rows' - 207) / 2, each rounded
//             to the nearest integer with halves away from zero
//   input     1 x 3 x 207 x 175, plane by plane in B, G, R order, each
//             value v as v / 127.5 - 1 (0 -> -1, 255 -> 1)
//   output    planes 0, 1, 2 of output blob 0 as channels B, G, R: each
//             value p as the integer part of (p + 1) x 127.5, saturated to
//             0 .. 255 (a NaN gives 0); the result has the planes' size.
//
// Refused (no result, one engine "ERROR" line): an image that is empty or
// not 8-bit BGR, a photo with a side below kMinPhotoSide, one whose scaled
// canvas would have a side above kMaxCanvasSide (an extreme aspect ratio),
// a network whose first output has fewer than three planes or a pass that
// does not complete.
//
// Each instance holds a lock around its network pass, so two threads that
// share an instance take turns instead of overwriting each other's blobs.
// Models are float two-record files, enciphered for the path form.
#ifndef VYZEL_FACE_PROCESS_IDPHOTO_NET_HPP_
#define VYZEL_FACE_PROCESS_IDPHOTO_NET_HPP_

#include <mutex>
#include <string>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/face/cnn_runner.hpp"
#include "caffe/net.hpp"
#include "mcv.hpp"

namespace idphoto {

constexpr int kCoverRows = 220;   // the scaled photo is at least this high
constexpr int kCoverCols = 178;   // and this wide
constexpr int kRegionRows = 207;  // the network's view of it
constexpr int kRegionCols = 175;
// A photo with a side below this holds no face to enhance.
constexpr int kMinPhotoSide = 8;
// The scaled photo is built whole before its region is taken: a side above
// this (a photo hundreds of times wider than high, say) is refused rather
// than allocated.
constexpr int kMaxCanvasSide = 8192;

// Where the network's view of a rows x cols photo comes from.
struct PhotoLayout {
  float scale = 0.f;
  mcv::Size canvas;  // the scaled photo, as the bilinear resize makes it
  mcv::Rect region;  // inside the canvas
};

// The layout of a rows x cols photo. False (with a line naming `who`) for a
// photo that is refused (see above).
bool PlanPhoto(int rows, int cols, PhotoLayout* layout, const char* who);

// One output value as a byte.
unsigned char PlaneByte(float p);

}  // namespace idphoto

class IdPhotoNet : public vyzel::runner::CnnRunner {
 public:
  // A twin network over the other's weights, with a lock of its own.
  IdPhotoNet(const IdPhotoNet& other);
  IdPhotoNet& operator=(const IdPhotoNet&) = delete;

  // Reads the two records from an std::istream (passed untyped) and builds
  // the network; a null stream or a model that does not read leaves the
  // instance without a network.
  void init(void* stream);

  // The enhanced view of the BGR photo into `result` (8-bit BGR, the size
  // of the output planes). False, `result` untouched, when the instance has
  // no network or the photo or network is refused.
  bool predict(const mcv::Mat& bgr, mcv::Mat& result);

  // Fills the input from `crop`, runs the net and copies out the planes of
  // its first output. Takes no lock: predict holds the instance's lock
  // around it.
  bool predict_net(caffe::Net<float>& net, const mcv::Mat& crop,
                   std::vector<mcv::Mat_<float>>& planes);

  // Reshapes the first input blob to 1 x channels x rows x cols of the
  // image and fills it with the scaled values.
  static bool set_img_inline(caffe::Net<float>& net, const mcv::Mat& img);
  // Writes the 8-bit image plane by plane into `data` (rows x cols x
  // channels values), as v / 127.5 - 1 when `scale` is set, else as v.
  static bool set_img_inline(float* data, const mcv::Mat& img, bool scale);
  // Output blob 0 (N x C x H x W) as N x C single-channel H x W images,
  // copied from its consecutive H x W blocks in blob order.
  static bool get_mask_my(const std::vector<caffe::Blob<float>*>& outputs,
                          std::vector<mcv::Mat_<float>>& planes);

  const char* who() const { return who_; }

 protected:
  // No network.
  explicit IdPhotoNet(const char* who);
  // An enciphered model file; a file that is missing or cannot be
  // deciphered writes, with the value log on, "can not open file: <path>".
  // Timed under `who`.
  IdPhotoNet(const char* who, const std::string& path);
  // One record at `buffer` that serves as structure and as weights; never
  // reads outside the `length` bytes.
  IdPhotoNet(const char* who, const void* buffer, int length);

 private:
  const char* who_;
  std::mutex forward_mutex_;
};

#endif  // VYZEL_FACE_PROCESS_IDPHOTO_NET_HPP_
