// Eye and mouth fine alignment: refines the 8 points of an eye (part 0) or
// the 14 points of the mouth (part 1) of an existing landmark set.
//
// The part is normalised into its own 128 x 128 grey frame by a similarity
// onto the part's mean shape, four regression stages on whole-frame
// gradient descriptors (SIFT_Desc) run from the mean shape, and the result
// is mapped back. The input points matter only through that similarity:
// they are truncated to integers before it is fitted.
//
// Eye points run from one corner (0) over the upper lid (1 to 3) to the
// other corner (4) and back along the lower lid (5 to 7); the mouth's first
// eight points run the same way along the outer lip line and points 8 to
// 13 along the inner one. In the 72-point layout that is points 13 to 20
// (the left eye; the right eye goes through the same refiner on the
// mirrored image) and 58 to 71.
#ifndef VYZEL_FACE_ALIGN_FINE_ALIGN_HPP_
#define VYZEL_FACE_ALIGN_FINE_ALIGN_HPP_

#include <cstddef>
#include <string>
#include <vector>

#include "mcv.hpp"
#include "regression_model.hpp"
#include "regression_stages.hpp"
#include "shape_vec.hpp"

class FineAlignModel : public regression_detail::RegressionStages {
 public:
  enum Part { kEye = 0, kMouth = 1 };
  static constexpr int kPairs = 201;  // 200 feature pairs and the bias

  // An empty refiner: it refuses to refine until a load succeeds.
  FineAlignModel() = default;
  // The built-in tables of part 0 (eye) or 1 (mouth); any other part gives
  // an empty refiner.
  explicit FineAlignModel(int part);
  // load(path, fromFile, part) at construction.
  FineAlignModel(const std::string& path, bool fromFile, int part);

  // fromFile false: the built-in tables of the part (the path is not used).
  // fromFile true: trained tables from a file in the interleaved layout of
  // the 72-point aligner with N = 8 (eye) or 14 (mouth) and D = 201, any
  // number of stages. A part other than 0 or 1, or a failed read, leaves
  // the refiner as it was and returns false (status, when given, receives
  // the reason).
  bool load(const std::string& path, bool fromFile, int part,
            regression_model::LoadStatus* status = nullptr);
  // The file form from memory.
  bool loadFromMemory(const void* data, size_t length, int part,
                      regression_model::LoadStatus* status = nullptr);

  // Refines a shape of N points given in image coordinates on an 8-bit BGR
  // image, in place. False, with the shape unchanged, for an empty
  // refiner, an image that is not 8-bit 3-channel of at least 3 x 3, a
  // shape of another size, or points (after truncation) that are not
  // finite or all lie at one place.
  bool fineAlign(const mcv::Mat& image, ShapeVec& shape) const;
  // The 2 x 3 similarity from the image into the part's frame: the
  // rotation and scale of the least-squares fit of the points onto the
  // mean shape, and the translation that carries the centre of the points'
  // bounding box onto the centre of the mean shape's box. Empty for an
  // empty refiner, another point count, or points all at one place.
  mcv::Mat_<float> getWarpingMap(const std::vector<mcv::Point_<int>>& points) const;
  // The stages on a 128 x 128 8-bit grey frame from the given shape (frame
  // coordinates), in place. False, unchanged, for an empty refiner,
  // another frame or another shape size.
  bool predict(const mcv::Mat& frame, ShapeVec& shape) const;

  int part() const { return part_; }

  // The point count of a part: 8 for the eye, 14 for the mouth, else 0.
  static int pointCountOf(int part);

 private:
  // The requirements a file of the part must meet; false (logged, status
  // set) for a part that is neither eye nor mouth.
  static bool PartRequirements(int part, regression_model::LoadStatus* status,
                               regression_model::Requirements& req);
  // Takes the built-in tables of the part: the stage tables and the mean
  // shape become headers over the constant tables, never written (a
  // file's tables are owned).
  bool AssignBuiltin(int part);

  int part_ = -1;
};

// Refines points first .. first + count - 1 of a landmark list in place
// with the refiner; no other point is touched. False, with the list
// unchanged, when the run does not lie inside the list, count is not the
// refiner's point count, or the refiner refuses.
bool finetuneLandmark(const mcv::Mat& image, const FineAlignModel& refiner,
                      std::vector<mcv::Point_<float>>& points, int first, int count);

#endif  // VYZEL_FACE_ALIGN_FINE_ALIGN_HPP_
