// The per-frame person table of the capture flows. After every frame result
// the flows rebuild it from the processor's targets (ZQFaceProcessor.hpp),
// then pick the person with the largest boundRect and check its landmark
// box against the preview. Target and ZQFacePerson, the two records the
// table is made of, live here too.
//
// All coordinates are the frame image's, in points.
#ifndef VYZEL_IOS_FACE_LOGIC_ZQFACETRACKINGPERSON_HPP_
#define VYZEL_IOS_FACE_LOGIC_ZQFACETRACKINGPERSON_HPP_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

// One face of the current frame, as the processor keeps it.
class Target {
 public:
  const platform::Rect& rect() const { return rect_; }
  void setRect(const platform::Rect& rect) { rect_ = rect; }
  // Declared for the host; the framework never sets it.
  const platform::Image& image() const { return image_; }
  void setImage(platform::Image image) { image_ = std::move(image); }
  const std::vector<platform::Point>& landMarks() const { return landMarks_; }
  void setLandMarks(std::vector<platform::Point> landMarks) { landMarks_ = std::move(landMarks); }
  double score() const { return score_; }
  void setScore(double score) { score_ = score; }
  const std::vector<double>& headPose() const { return headPose_; }
  void setHeadPose(std::vector<double> headPose) { headPose_ = std::move(headPose); }

 private:
  platform::Rect rect_;
  platform::Image image_;
  std::vector<platform::Point> landMarks_;
  double score_ = 0;
  std::vector<double> headPose_;
};

// A person record. The framework writes pid, startDate, rect, pointsCount,
// landMarks and headPose; the other properties are the host's to use.
// Dates are seconds since 1970 on the platform clock; the two that the
// framework never sets start as no date.
class ZQFacePerson {
 public:
  double startDate() const { return startDate_; }
  void setStartDate(double date) { startDate_ = date; }
  const std::optional<double>& endDate() const { return endDate_; }
  void setEndDate(std::optional<double> date) { endDate_ = date; }
  const std::optional<double>& openDoorDate() const { return openDoorDate_; }
  void setOpenDoorDate(std::optional<double> date) { openDoorDate_ = date; }
  const std::vector<platform::Point>& landMarks() const { return landMarks_; }
  void setLandMarks(std::vector<platform::Point> landMarks) { landMarks_ = std::move(landMarks); }
  int64_t pointsCount() const { return pointsCount_; }
  void setPointsCount(int64_t count) { pointsCount_ = count; }
  int64_t POINT_DROP_COUNT() const { return pointDropCount_; }
  void setPOINT_DROP_COUNT(int64_t count) { pointDropCount_ = count; }
  const std::vector<double>& headPose() const { return headPose_; }
  void setHeadPose(std::vector<double> headPose) { headPose_ = std::move(headPose); }
  double bluriness() const { return bluriness_; }
  void setBluriness(double bluriness) { bluriness_ = bluriness; }
  int64_t illum() const { return illum_; }
  void setIllum(int64_t illum) { illum_ = illum; }
  const std::vector<double>& occlusion() const { return occlusion_; }
  void setOcclusion(std::vector<double> occlusion) { occlusion_ = std::move(occlusion); }
  const platform::Rect& rect() const { return rect_; }
  void setRect(const platform::Rect& rect) { rect_ = rect; }

  // The area the flows compare persons by: the face rectangle doubled in
  // both directions around its centre, the origin clamped at 0 (the size is
  // kept). The null and the zero rectangle stand for "no face" and come back
  // as they are. Always computed from rect: setBoundRect keeps its value
  // for the host's reading through storedBoundRect only.
  platform::Rect boundRect() const;
  void setBoundRect(const platform::Rect& rect) { storedBoundRect_ = rect; }
  const platform::Rect& storedBoundRect() const { return storedBoundRect_; }

  int64_t pid() const { return pid_; }
  void setPid(int64_t pid) { pid_ = pid; }
  int64_t uid() const { return uid_; }
  void setUid(int64_t uid) { uid_ = uid; }
  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  const platform::Image& image() const { return image_; }
  void setImage(platform::Image image) { image_ = std::move(image); }

 private:
  double startDate_ = 0;
  std::optional<double> endDate_;
  std::optional<double> openDoorDate_;
  std::vector<platform::Point> landMarks_;
  int64_t pointsCount_ = 0;
  int64_t pointDropCount_ = 0;
  std::vector<double> headPose_;
  double bluriness_ = 0;
  int64_t illum_ = 0;
  std::vector<double> occlusion_;
  platform::Rect rect_;
  platform::Rect storedBoundRect_;
  int64_t pid_ = 0;
  int64_t uid_ = 0;
  std::optional<std::string> name_;
  platform::Image image_;
};

// The shared person table, face id to person. One stream of frames on one
// thread uses it; nothing here locks.
class ZQFaceTrackingPerson {
 public:
  using Persons = std::map<int64_t, std::shared_ptr<ZQFacePerson>>;

  static ZQFaceTrackingPerson& sharedInstance();

  // Rebuilds the table from the shared processor's targets: every target
  // whose id is not -1 becomes a new person, stamped with one reading of
  // the platform clock for the whole call. No record survives from the
  // previous frame.
  void updateState();

  // The flows read the table and empty it when a frame gap resets the
  // tracking state.
  Persons& persons() { return persons_; }
  const Persons& persons() const { return persons_; }

 private:
  ZQFaceTrackingPerson() = default;
  Persons persons_;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACE_LOGIC_ZQFACETRACKINGPERSON_HPP_
