/*
 * Finds face landmarks by supervised regression on a 128 x 128 grey frame cut out around the face.
 * detect derives that frame from a face box, track from the landmarks of the previous image; both
 * then start from the mean shape and go through Finish, which runs the stages, scores the result
 * and maps it back to the image. Loading parses into separate tables and installs them only on
 * success. The stage loops rely on index checks made at that time.
 */
#include "sdm.hpp"

#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "aligner_checks.hpp"
#include "descriptor.hpp"
#include "face_score.hpp"
#include "utils/logging.hpp"

namespace sdm {

namespace {

using regression_model::LoadStatus;

// Limits the landmark counts only; the remaining requirements keep their defaults.
regression_model::Requirements SdmRequirements() {
  regression_model::Requirements req;
  req.pointCounts = SupportedPointCounts();
  return req;
}

// The grey 128 x 128 frame: the colour image warped by invM (image into
// frame), then converted.
mcv::Mat GreyFrame(const mcv::Mat& image, const mcv::Mat& invM, int size) {
  mcv::Mat colour(size, size, CV_8UC3);
  // warpAffine takes the source-to-destination map and inverts it internally, which is why invM is
  // passed and not M. Frame pixels that fall outside the image become black.
  mcv::warpAffine(image, colour, invM, mcv::Size(size, size), mcv::INTER_LINEAR,
                  mcv::BORDER_CONSTANT, mcv::Scalar(0));
  mcv::Mat grey;
  mcv::cvtColor(colour, grey, mcv::COLOR_BGR2GRAY);
  return grey;
}

}  // namespace

// The static list is built once, on first use, and the reference stays valid afterwards. faceFrame
// has its own placement for 7 and 24 points, so a new count needs a look there too.
const std::vector<int>& SupportedPointCounts() {
  static const std::vector<int> counts = {7, 15, 24, 72, 76};
  return counts;
}

// Installs a complete model. RunStages reads masks_, weights_ and indices_ with the same stage
// number, so the three must come from the same load.
void SDM::Assign(regression_model::Tables&& tables) {
  masks_ = std::move(tables.masks);
  TakeTables(std::move(tables));
}

// A failed load returns before Assign and keeps the current model. Assign replaces the members
// without a lock, so load must not overlap with detect or track on the same object.
bool SDM::load(const std::string& path, LoadStatus* status) {
  AutoTimerPrint timer("--perf--", "load", "sdm OLD", __LINE__);
  regression_model::Tables tables;
  if (!ReadTables(path, regression_model::FileLayout::kSdm, SdmRequirements(), "sdm", "model",
                  status, tables)) {
    return false;
  }
  Assign(std::move(tables));
  return true;
}

bool SDM::loadFromMemory(const void* data, size_t length, LoadStatus* status) {
  AutoTimerPrint timer("--perf--", "load", "sdm OLD", __LINE__);
  regression_model::Tables tables;
  if (!ParseTables(data, length, regression_model::FileLayout::kSdm, SdmRequirements(), "sdm",
                   "model", status, tables)) {
    return false;
  }
  Assign(std::move(tables));
  return true;
}

// Places the box centre at framePoint and sets the scale from the box width alone; the height
// plays no part. 0.0078125 is 1 / 128, so a 100 pixel wide box with factor 2 gives 1.5625 image
// pixels per frame pixel, and the frame spans 200 image pixels. Factor 1.3 for 7 points narrows
// that to 130, and 1.8 for 24 points to 180.
SimilarityTrans SDM::faceFrame(const mcv::RotatedRect& box, int pointCount) {
  mcv::Point2f framePoint(64.0f, 160.0f / 3.0f);
  float factor = 2.0f;
  if (pointCount == 7) {
    framePoint.y = 640.0f / 11.0f;
    factor = 1.3f;
  } else if (pointCount == 24) {
    factor = 1.8f;
  }
  const float angle = aligner_detail::FrameAngle(box.angle);
  const float scale = factor * box.size.width * 0.0078125f;
  SimilarityTrans frame;
  frame.setTransMatrix(box.center, framePoint, angle, scale);
  return frame;
}

// Refines shape in place, so after a false return it may already carry the updates of earlier
// stages. Finish therefore runs it on start and not on the caller's shape.
bool SDM::RunStages(const mcv::Mat& grey, ShapeVec& shape, mcv::Mat& row) const {
  const int rows = 2 * points_;
  for (int i = 0; i < stages_; ++i) {
    const mcv::Mat_<float>& weights = weights_[static_cast<size_t>(i)];
    const mcv::Mat_<uint16_t>& indices = indices_[static_cast<size_t>(i)];
    const int pairs = weights.cols;
    if (!descriptor::desc.Compute(grey, shape, meanShape_, masks_[static_cast<size_t>(i)], row) ||
        row.total() != static_cast<size_t>(regression_model::kDescriptorLength) * points_) {
      return false;
    }
    const float* features = row.ptr<float>();
    // The bias column meets the constant 1.0 that x keeps in its last place.
    mcv::Mat_<float> x(1, pairs, 1.0f);
    float* xs = x[0];
    ShapeVec offset(rows, 1, 0.0f);
    for (int j = 0; j < rows; ++j) {
      const uint16_t* idx = indices[j];
      // Indices were checked against the row length when the model loaded.
      for (int k = 0; k < pairs - 1; ++k) xs[k] = features[idx[k]];
      // The dot product comes back as a double and is narrowed once per coordinate.
      offset(j, 0) = static_cast<float>(weights.row(j).dot(x));
    }
    shape += offset;
  }
  return true;
}

// Takes start in frame coordinates and writes shape and score only after the last check has
// passed. start is passed by value but its data is still shared, so callers must hand over a
// matrix they can afford to have overwritten.
bool SDM::Finish(const mcv::Mat& grey, const SimilarityTrans& frame, ShapeVec start,
                 ShapeVec& shape, float& score) const {
  mcv::Mat row;
  if (!RunStages(grey, start, row)) return false;
  // The last stage described the shape before its own update.
  const float s = FaceScoreModel::scoring(row, meanShape_.rows / 2);
  ShapeVec mapped;
  frame.transShape(start, mapped, 0);
  // transShape leaves mapped empty when its matrix is unusable, and the row count catches that.
  if (mapped.rows != 2 * points_ || !aligner_detail::AllFinite(mapped)) {
    VZ_DATA_LOG("sdm: landmarks not finite, shape left unchanged\n");
    return false;
  }
  shape = mapped;
  score = s;
  return true;
}

bool SDM::detect(const mcv::Mat& image, const mcv::RotatedRect& box, ShapeVec& shape,
                 float& score) const {
  AutoTimerPrint timer("--perf--", "detect", "sdm OLD", __LINE__);
  if (!loaded()) {
    VZ_DATA_LOG("sdm detect: no model loaded\n");
    return false;
  }
  if (!aligner_detail::UsableImage(image, CV_8UC3) || !aligner_detail::UsableBox(box)) {
    VZ_DATA_LOG("sdm detect: image is not 8-bit BGR or the face box is unusable\n");
    return false;
  }
  const SimilarityTrans frame = faceFrame(box, points_);
  const mcv::Mat grey = GreyFrame(image, frame.invM, kFrameSize);
  // The clone is essential: the stages add into this matrix, and without it they would alter the
  // model's own mean shape.
  return Finish(grey, frame, meanShape_.clone(), shape, score);
}

// shape carries the previous landmarks in and the new ones out. When tracking fails it keeps the
// previous ones.
bool SDM::track(const mcv::Mat& image, ShapeVec& shape, float& score) const {
  AutoTimerPrint timer("--perf--", "track", "sdm OLD", __LINE__);
  if (!loaded()) {
    VZ_DATA_LOG("sdm track: no model loaded\n");
    return false;
  }
  if (!aligner_detail::UsableImage(image, CV_8UC3) ||
      !aligner_detail::UsableShape(shape, points_)) {
    VZ_DATA_LOG("sdm track: image is not 8-bit BGR or the shape is not %d usable points\n",
                points_);
    return false;
  }
  // M maps the mean-shape frame onto the previous face, invM the image
  // into the frame.
  SimilarityTrans frame;
  // The fit alone is not enough: both directions are needed, invM to cut out the frame and M to
  // bring the landmarks back.
  if (!frame.setTransMatrix(shape, meanShape_) || !aligner_detail::Invertible(frame.M)) {
    VZ_DATA_LOG("sdm track: no similarity from the shape onto the mean shape\n");
    return false;
  }
  const mcv::Mat grey = GreyFrame(image, frame.invM, kFrameSize);

  ShapeVec previous;
  frame.transShape(shape, previous, 1);
  // Position, size and rotation of the previous face live on in the frame; its individual landmark
  // positions do not, since the stages start from the mean shape. The fit already maps centroid
  // onto centroid, so the shift below is only of rounding size.
  ShapeVec start = meanShape_.clone();
  start.doTranslate(previous.getXMean() - meanShape_.getXMean(),
                    previous.getYMean() - meanShape_.getYMean());
  return Finish(grey, frame, start, shape, score);
}

}  // namespace sdm
