// The single-image entry to the face core: each method takes an image (or
// landmarks), hands the core the image's RGBA pixel buffer and gives the
// results back as platform values. The visible-light detector, the landmark
// network, the face-score network (all type 1) and the silent-liveness model
// are loaded when the object is made; the others on first use, once each.
// The object's tracker serves trackFaceInImage only.
//
// The host uses the shared instance; calls run on the caller's thread, one
// at a time (the model pools take no lock). Tests may build their own
// instances: every instance has its own tracker and load records, the model
// pools behind them are process-wide.
//
// Landmarks come in as points whose x and y are cut toward zero to integers
// and go out as whole-numbered points. A method given a count n reads the
// first n points of its array and refuses (writes nothing, returns its nil
// or failure value) an n that is negative or larger than the array. Every
// method does nothing when its image is empty.
//
// A face rectangle of detectFaceInImage / alignFaceInImage carries the
// core's face record field by field, not an axis-aligned box: origin.x and
// origin.y the centre, size.width the side of the square, size.height its
// angle in degrees.
#ifndef VYZEL_IOS_VYZEL_VYZEL_HPP_
#define VYZEL_IOS_VYZEL_VYZEL_HPP_

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Vyzel/LivenessState.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"

class FaceTracker;

namespace vyzel {
namespace ios {

class Vyzel {
 public:
  // Records of the model types loaded: key and value the type in decimal.
  using TypeRecord = std::map<std::string, std::string>;
  // A face part's points, by part name (faceDetailFromFaceShapeArray).
  using FaceDetail = std::map<std::string, std::vector<platform::Point>>;
  // "pitch", "yaw", "roll" in degrees.
  using HeadPoseAngles = std::map<std::string, float>;

  // Made on first use, living for the whole process with its tracker.
  static Vyzel& sharedInstance();

  // Makes the tracker and loads the type-1 alignment, score and detection
  // models and, when its file is in the model bundle, the visible-light
  // silent-liveness model.
  Vyzel();
  // Releases the tracker (the shared instance is never destroyed).
  ~Vyzel();
  Vyzel(const Vyzel&) = delete;
  Vyzel& operator=(const Vyzel&) = delete;

  // Load once per type: the matching init... unless the record holds the
  // type; the type is recorded either way, so a file that was missing is
  // not looked for again.
  void checkAlignModelInitWithType(int type);
  void checkScoreModelInitWithType(int type);
  void checkDetectModelInitWithType(int type);
  // The core initialisers with the model bundle's paths (the three-class
  // parsing files for every parsing type).
  void initAligningModelWithType(int type);
  void initScoreModelWithType(int type);
  void initDetectModelWithType(int type);
  void initParsingModelWithType(int type);

  // A model file counts as present when its path is given and not empty.
  bool existPasringModel() const;
  bool existRemoveTextureModel() const;
  bool existSuperResolutionModel() const;
  // These two log "not exist nirDetectPath" / "not exist livenessSilentPath"
  // when the file is absent.
  bool existDetectNIRPath() const;
  bool existLivenessSlientPath() const;

  // Faces of the detector `withMethodType` (1 visible light, 2 near
  // infrared; 0, the cascade, is withdrawn here and only logs "BOOST废弃").
  // Writes the count and, when it is at least 1, the face rectangles (no
  // face leaves the rectangles untouched). Nothing without both out-pointers.
  void detectFaceInImage(const platform::Image& image, int withMethodType,
                         std::vector<platform::Rect>* andGetFaceRects, int64_t* andFaceNumber,
                         int64_t andMinimumFaceSize);
  // Landmarks of the face in the rectangle (see above) by alignment type
  // 0 to 3: the points (at most landmarkNumberWithType), their count and the
  // score (the face-score network's value for type 1). An unknown type or
  // a missing out-pointer writes nothing.
  void alignFaceInImage(const platform::Image& image, int withMethodType,
                        const platform::Rect& andFaceRect,
                        std::vector<platform::Point>* andOutputFaceShape,
                        int64_t* andNumOfPoints, double* andScore);
  // 72 for types 0 and 1, 7 for 2, 15 for 3, 0 for any other type.
  static uint64_t landmarkNumberWithType(int type);
  // Refines the eyes and the mouth of a 72-point shape in place; other
  // counts, or more points than the type has, leave the shape as it is.
  void fineAlignFaceInImage(const platform::Image& image, int withMethodType,
                            std::vector<platform::Point>* andFaceShape, int64_t andNumOfPoints);
  // Re-aligns a face from its previous n points with the object's tracker
  // (whose type-1 models load on first use) and writes the score.
  void trackFaceInImage(const platform::Image& image, int withMethodType,
                        std::vector<platform::Point>* andFaceShape, int64_t andNumOfPoints,
                        double* andScore);
  // The label mask (rows x cols bytes, one per pixel) of the three-class
  // parsing network for a 72-point shape, or null: no parsing model, a
  // shape whose size is not n, a parsing that gave no mask. The caller owns
  // the mask and releases it with delete[] (not free).
  char* parsingFaceInImage(const platform::Image& image, int withParsingModelType,
                           const std::vector<platform::Point>& andFaceShape,
                           int64_t andNumOfPoints);
  // Head pose of n landmarks (7, 15, 24 or 72); nil for a count the pose
  // cannot be estimated from. The image size does not enter.
  std::optional<HeadPoseAngles> headPostEstimationWithFaceShape(
      const std::vector<platform::Point>& faceShape, int64_t andImgDataRowNum,
      int64_t andImgColumNum, int64_t andNumOfPoints);
  std::optional<HeadPoseAngles> headPostEstimationWithImage(
      const platform::Image& image, const std::vector<platform::Point>& andFaceShape,
      int64_t andNumOfPoints);
  // One step of action liveness on the process-wide action-liveness
  // instance: flag 0 starts a new sequence. The state is set from the
  // core's record, which is all zero when the step wrote nothing.
  void livenessDetectInImage(const platform::Image& image,
                             const std::vector<platform::Point>* andFaceShape,
                             int64_t andNumOfPoints, int64_t andFlag,
                             LivenessState* andOutPutState);
  // The visible-light silent-liveness score of a face given by (at least)
  // 72 landmarks; -1 without the model, without 72 landmarks, or when the
  // classifier gives no score.
  double livenessSilentDetectInImage(const platform::Image& image,
                                     const std::vector<platform::Point>* faceShape);
  // The ID photo with its texture removed / at raised resolution, with the
  // result's size. Nothing without the model file or an out-pointer; a
  // failure logs "去网纹处理失败" / "图片分辨率处理失败" and writes nothing.
  void removeTextureWith(const platform::Image& image, int64_t* outImageWidth,
                         int64_t* outImageHeight, platform::Image* outImage);
  void superResolutionWith(const platform::Image& image, int64_t* outImageWidth,
                           int64_t* outImageHeight, platform::Image* outImage);
  // The nine face parts of a 72-point shape ("contour", "lefteye:",
  // "lefteyebrow", "righteye", "righteyebrow", "nose", "nosetip",
  // "lipsouter", "lipsinner"), each a list of the shape's points; nil for
  // fewer than 72 points.
  static std::optional<FaceDetail> faceDetailFromFaceShapeArray(
      const std::vector<platform::Point>& faceShape);

  FaceTracker* tracker() const { return tracker_; }

  bool sdmAlignModelInited() const { return sdmAlignModelInited_.load(); }
  void setSdmAlignModelInited(bool v) { sdmAlignModelInited_.store(v); }
  bool cdnnAlignModelInited() const { return cdnnAlignModelInited_.load(); }
  void setCdnnAlignModelInited(bool v) { cdnnAlignModelInited_.store(v); }
  bool outlineParsingModelInited() const { return outlineParsingModelInited_; }
  void setOutlineParsingModelInited(bool v) { outlineParsingModelInited_ = v; }
  bool featureParsingModelInited() const { return featureParsingModelInited_; }
  void setFeatureParsingModelInited(bool v) { featureParsingModelInited_ = v; }
  bool detectNIRModelInited() const { return detectNIRModelInited_; }
  void setDetectNIRModelInited(bool v) { detectNIRModelInited_ = v; }
  bool trackAlignModelInited() const { return trackAlignModelInited_; }
  void setTrackAlignModelInited(bool v) { trackAlignModelInited_ = v; }
  bool trackScoreModelInited() const { return trackScoreModelInited_; }
  void setTrackScoreModelInited(bool v) { trackScoreModelInited_ = v; }
  bool trackDetectModelInited() const { return trackDetectModelInited_; }
  void setTrackDetectModelInited(bool v) { trackDetectModelInited_ = v; }
  bool livenessSilentModelInited() const { return livenessSilentModelInited_; }
  void setLivenessSilentModelInited(bool v) { livenessSilentModelInited_ = v; }
  bool removeTextureModelInited() const { return removeTextureModelInited_; }
  void setRemoveTextureModelInited(bool v) { removeTextureModelInited_ = v; }
  bool superResolutionModelInited() const { return superResolutionModelInited_; }
  void setSuperResolutionModelInited(bool v) { superResolutionModelInited_ = v; }

  const TypeRecord& initedAlignModels() const { return initedAlignModels_; }
  void setInitedAlignModels(TypeRecord v) { initedAlignModels_ = std::move(v); }
  const TypeRecord& initedParsingModels() const { return initedParsingModels_; }
  void setInitedParsingModels(TypeRecord v) { initedParsingModels_ = std::move(v); }
  const TypeRecord& initedScoreModels() const { return initedScoreModels_; }
  void setInitedScoreModels(TypeRecord v) { initedScoreModels_ = std::move(v); }
  const TypeRecord& initedDetectModel() const { return initedDetectModel_; }
  void setInitedDetectModel(TypeRecord v) { initedDetectModel_ = std::move(v); }

 private:
  // The enhancement both ID-photo methods share.
  using PhotoCall = int (*)(int, unsigned char*, int, int, int, unsigned char**, int*, int*);
  static void EnhancePhoto(const platform::Image& image, PhotoCall call, const char* failure,
                           int64_t* outImageWidth, int64_t* outImageHeight,
                           platform::Image* outImage);

  FaceTracker* tracker_ = nullptr;
  std::atomic<bool> sdmAlignModelInited_{false};
  std::atomic<bool> cdnnAlignModelInited_{false};
  bool outlineParsingModelInited_ = false;
  bool featureParsingModelInited_ = false;
  bool detectNIRModelInited_ = false;
  bool trackAlignModelInited_ = false;
  bool trackScoreModelInited_ = false;
  bool trackDetectModelInited_ = false;
  bool livenessSilentModelInited_ = false;
  bool removeTextureModelInited_ = false;
  bool superResolutionModelInited_ = false;
  // The process-wide action-liveness pool given its instance (the core's
  // single-image liveness step has none until a caller provides it).
  bool actionLivenessModelInited_ = false;
  TypeRecord initedAlignModels_;
  TypeRecord initedParsingModels_;
  TypeRecord initedScoreModels_;
  TypeRecord initedDetectModel_;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_VYZEL_VYZEL_HPP_
