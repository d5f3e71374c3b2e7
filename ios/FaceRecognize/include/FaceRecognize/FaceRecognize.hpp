// The host app's recognition entry. The host chooses a recognition type
// (0 ID photo, 1 live photo, 2 near-infrared photo); the bridge loads that
// type's recognition model and score map from the model bundle once, turns
// images into feature data and compares two features as a cosine or as a
// 0-100 similarity.
//
// Feature data: n x 4 bytes, the n floats of a feature exactly as the
// extractor hands them out (scrambled, see feature_calc.hpp). nil (an empty
// optional) means the extraction did not get as far as the feature step; an
// empty vector means it ran and yielded no feature.
//
// The host uses the shared instance, from one thread at a time; tests may
// build their own instances. The models live in process-wide pools, so what
// one instance loads serves every instance.
#ifndef VYZEL_IOS_FACERECOGNIZE_FACERECOGNIZE_HPP_
#define VYZEL_IOS_FACERECOGNIZE_FACERECOGNIZE_HPP_

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

class FaceRecognize {
 public:
  using FeatureData = std::optional<std::vector<uint8_t>>;

  // recognizeType() while no type has been chosen.
  static constexpr int kNoRecognizeType = 5;

  static FaceRecognize& sharedInstance();

  // Loads the visible-light detector and the landmark network (type 1),
  // each once by its flag; no recognition type is chosen.
  FaceRecognize();
  FaceRecognize(const FaceRecognize&) = delete;
  FaceRecognize& operator=(const FaceRecognize&) = delete;

  // Chooses type 0, 1 or 2 and loads its models, each only while its flag
  // is clear; the flag is set after the load call even when the file was
  // missing, so a file added later is not picked up. Type 2 also loads the
  // near-infrared detector when its file is present. Any other type does
  // nothing.
  void initModelWithRecognizeType(uint64_t type);
  // The recognition model / score map of type t (0..2) when its file is
  // present.
  void initRecognizeModel(int t);
  void initRecognizeComparePath(int t);
  // The detector of type t (2 near infrared, else visible light) when its
  // file is present.
  void initDetectModelWithType(int t);
  // The landmark model of alignment type t.
  void initAligningModelWithType(int t);

  // Whether the model files are in the model bundle; each logs its line
  // when one is not.
  bool existRecognizeModel(int t);
  bool existRecognizeCompareLivePath(int t);
  bool existDetectPath(int t);

  // The feature of the widest face the detector finds (minFaceSize 0 means
  // 100), aligned by its 72 landmarks.
  FeatureData extractFeatureWithImage(const platform::Image& image, int minFaceSize);
  // The feature of the face with the host's landmarks (each cut toward zero
  // to whole pixels); no detector is needed.
  FeatureData extractFeatureWithImage(const platform::Image& image,
                                      const std::vector<platform::Point>* landmarks);

  // The cosine of two features; -1 on failure.
  double getFaceFeatureDistance(const FeatureData& first, const FeatureData& secondFaceFeature);
  // The 0-100 similarity through row 0 of the current type's score map;
  // -1 on failure.
  int getFaceSimilarity(const FeatureData& first, const FeatureData& secondFaceFeature);

  // Performance and value logging of the core on or off.
  void setLogVisible(bool v);

  // The face extractFeatureWithImage takes from `count` faces of the
  // detector's face array (4 ints per face, width at 2): the first whose
  // width is strictly greater than every earlier one's, starting from 0, so
  // ties go to the earlier face and the first face is taken when no width
  // is above 0. -1 for no face.
  static int widestFace(const int* faces, int count);

  // Properties.
  bool recognizeIDPhotoModelInited() const { return recognizeIDPhotoModelInited_; }
  void setRecognizeIDPhotoModelInited(bool v) { recognizeIDPhotoModelInited_ = v; }
  bool recognizeLiveModelInited() const { return recognizeLiveModelInited_; }
  void setRecognizeLiveModelInited(bool v) { recognizeLiveModelInited_ = v; }
  bool recognizeNIRModelInited() const { return recognizeNIRModelInited_; }
  void setRecognizeNIRModelInited(bool v) { recognizeNIRModelInited_ = v; }
  bool detectModelInited() const { return detectModelInited_; }
  void setDetectModelInited(bool v) { detectModelInited_ = v; }
  bool alignModelInited() const { return alignModelInited_; }
  void setAlignModelInited(bool v) { alignModelInited_ = v; }
  bool detectNIRModelInited() const { return detectNIRModelInited_; }
  void setDetectNIRModelInited(bool v) { detectNIRModelInited_ = v; }
  bool recognizeCompareIDPhotoModelInited() const { return recognizeCompareIDPhotoModelInited_; }
  void setRecognizeCompareIDPhotoModelInited(bool v) { recognizeCompareIDPhotoModelInited_ = v; }
  bool recognizeCompareLiveModelInited() const { return recognizeCompareLiveModelInited_; }
  void setRecognizeCompareLiveModelInited(bool v) { recognizeCompareLiveModelInited_ = v; }
  bool recognizeCompareNIRModelInited() const { return recognizeCompareNIRModelInited_; }
  void setRecognizeCompareNIRModelInited(bool v) { recognizeCompareNIRModelInited_ = v; }
  int recognizeType() const { return recognizeType_; }
  void setRecognizeType(int v) { recognizeType_ = v; }

 private:
  // The checks both extraction methods start with.
  bool canExtract();
  // The checks both comparisons start with.
  bool canCompare(const FeatureData& first, const FeatureData& second);
  // The feature of `pointCount` landmarks on the image (c floats copied
  // out of the extractor's buffer); empty for a type outside 0..2.
  std::vector<uint8_t> extract(void* bgr, int* landmarks, int pointCount) const;

  bool recognizeIDPhotoModelInited_ = false;
  bool recognizeLiveModelInited_ = false;
  bool recognizeNIRModelInited_ = false;
  bool detectModelInited_ = false;
  bool alignModelInited_ = false;
  bool detectNIRModelInited_ = false;
  bool recognizeCompareIDPhotoModelInited_ = false;
  bool recognizeCompareLiveModelInited_ = false;
  bool recognizeCompareNIRModelInited_ = false;
  int recognizeType_ = kNoRecognizeType;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACERECOGNIZE_FACERECOGNIZE_HPP_
