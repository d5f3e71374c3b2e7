// The tracking bridge: one FaceTracker fed with image frames, its settings
// written from the setters below, its state handed back as platform values.
// The capture framework uses the shared instance from one thread at a time;
// tests may build their own instances (each owns its own tracker).
#ifndef VYZEL_IOS_VYZEL_FACEVERIFIER_HPP_
#define VYZEL_IOS_VYZEL_FACEVERIFIER_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Vyzel/LivenessState.hpp"
#include "Vyzel/TrackedFaceInfoModel.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"

class FaceTracker;

namespace vyzel {
namespace ios {

class FaceVerifier {
 public:
  static FaceVerifier& sharedInstance();

  // Creates the tracker and loads its landmark, score and visible-light
  // detector models of type 1 from the model bundle.
  FaceVerifier();
  ~FaceVerifier();
  FaceVerifier(const FaceVerifier&) = delete;
  FaceVerifier& operator=(const FaceVerifier&) = delete;

  // Model loading (paths from PathUtils).
  void initAligningModelWithType(int type);
  void initScoreModelWithType(int type);
  void initDetectModelWithType(int type);
  void initImgQualityModelWithType(int type);
  bool existDetectPath(int type);

  // Settings, each written into the tracker's settings at once.
  void setNotFaceThr(double thr);
  void setEulurAngleThrPitch(int64_t pitch, int64_t yaw, int64_t roll);
  void setIllumThr(int64_t thr);
  void setBlurThr(double thr);
  void setOccluThr(double thr);
  void setDetectMethodType(int64_t type);
  void setAlignMethodType(int64_t type);
  void setTrackByDetectionInterval(double ms);
  void setDetectInVideoInterval(double ms);
  void setIfNeedFineAlign(bool v);
  void setIsVerifyLive(bool v);
  void setIsCheckQuality(bool v);
  void setMinFaceSize(int64_t size);
  void setCropFaceSizeWithWidth(double width);
  void setCropFaceEnlargeRatio(double ratio);
  void setMaxRegImgNum(int64_t num);
  int64_t getCropFaceSize() const;
  void setLogVisible(bool visible);
  std::string getVersion() const;
  int errorCode() const;

  // Per-frame steps. The two prepare forms return the tracker's frame code,
  // 19 when the detector file of detectType is missing or the frame cannot
  // be converted.
  int prepareDataWithImage(const platform::Image& image, int andActionType);
  int prepareDataForMaxFaceWithImage(const platform::Image& image, int andActionType);
  void trackWithImage(const platform::Image& image, uint64_t andMaxFaceCount);
  void clearTrackedFaces();

  // Reading the tracker (each works on a copy of the tracked faces).
  std::vector<TrackedFaceInfoModel> getTrackedFace() const;
  LivenessState livenessState() const;
  bool isUnderTrack() const;
  std::vector<std::vector<platform::Point>> faceShapes() const;
  // nil with no tracked face; else one image per registration crop of the
  // first face, in stored order, each at the side the crop was taken with
  // (a crop that is no square of pixels is left out).
  std::optional<std::vector<platform::Image>> regImages() const;
  // nil with no tracked face; else the first face's landmarks at each of its
  // registration crops: one list of 2N ints (x, y interleaved) per crop.
  std::optional<std::vector<std::vector<int64_t>>> landmarks() const;

  // Single-image helpers. Null out-pointers are not written.
  void imageQualityWith(const platform::Image& image,
                        const std::vector<platform::Point>* andFaceShape,
                        int64_t andNumOfPoints, double* bluriness, int64_t* illum,
                        std::vector<float>* occlusion, int64_t* nOccluPart);
  void cropFaceImageWith(const platform::Image& image,
                         const std::vector<platform::Point>* FaceShape, int64_t numOfPoints,
                         int64_t faceImageWidth, int64_t faceImageHeight,
                         platform::Image* cropImage, std::vector<platform::Point>* cropShaps);

  // The group-verification request text, kept in httpString: pretty JSON
  // with the crops under "images" as Base64 text of JPEG files (quality
  // 0.9); nil when the request cannot be written.
  void generateHttpStringWithAction(int action, const std::optional<std::string>& andUserName,
                                    const std::optional<std::string>& andAppId);
  const std::optional<std::string>& httpString() const { return httpString_; }
  void setHttpString(std::optional<std::string> text) { httpString_ = std::move(text); }

  // Model flags.
  bool alignModelInited() const { return alignModelInited_; }
  void setAlignModelInited(bool v) { alignModelInited_ = v; }
  bool imgQualityModelInited() const { return imgQualityModelInited_; }
  void setImgQualityModelInited(bool v) { imgQualityModelInited_ = v; }
  bool scoreModelInited() const { return scoreModelInited_; }
  void setScoreModelInited(bool v) { scoreModelInited_ = v; }
  bool detectModelInited() const { return detectModelInited_; }
  void setDetectModelInited(bool v) { detectModelInited_ = v; }
  bool recognizeModelInited() const { return recognizeModelInited_; }
  void setRecognizeModelInited(bool v) { recognizeModelInited_ = v; }
  bool trackimgQualityModelInited() const { return trackimgQualityModelInited_; }
  void setTrackimgQualityModelInited(bool v) { trackimgQualityModelInited_ = v; }
  int detectType() const { return detectType_; }
  void setDetectType(int v) { detectType_ = v; }

  // The tracker itself, for tests and the host's diagnostics.
  FaceTracker* faceTracker() const { return faceTracker_; }

 private:
  FaceTracker* faceTracker_ = nullptr;
  bool alignModelInited_ = false;
  bool imgQualityModelInited_ = false;
  bool scoreModelInited_ = false;
  bool detectModelInited_ = false;
  bool recognizeModelInited_ = false;
  bool trackimgQualityModelInited_ = false;
  int detectType_ = 1;
  std::optional<std::string> httpString_;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_VYZEL_FACEVERIFIER_HPP_
