#include "fine_align.hpp"

#include <cmath>
#include <new>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "aligner_checks.hpp"
#include "fine_align_tables.hpp"
#include "landmark_utils.hpp"
#include "utils/logging.hpp"

namespace {

using regression_model::LoadStatus;

mcv::Point_<float> BoxCentre(const std::vector<mcv::Point_<float>>& points) {
  mcv::Point_<float> tl, br;
  getBoundingBox(points, tl, br);
  return mcv::Point_<float>((tl.x + br.x) / 2, (tl.y + br.y) / 2);
}

bool Finite2x3(const mcv::Mat_<float>& m) {
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (!std::isfinite(m(r, c))) return false;
    }
  }
  return true;
}

}  // namespace

int FineAlignModel::pointCountOf(int part) {
  switch (part) {
    case kEye:
      return eye::kPoints;
    case kMouth:
      return mouth::kPoints;
    default:
      return 0;
  }
}

bool FineAlignModel::PartRequirements(int part, LoadStatus* status,
                                      regression_model::Requirements& req) {
  const int points = pointCountOf(part);
  if (points == 0) {
    if (status != nullptr) *status = LoadStatus::kUnsupportedPart;
    VZ_DATA_LOG("fine align load: part %d is neither eye (0) nor mouth (1), refiner left as it was\n",
                part);
    return false;
  }
  req.pointCounts = {points};
  req.pairs = kPairs;
  return true;
}

FineAlignModel::FineAlignModel(int part) { load(std::string(), false, part); }

FineAlignModel::FineAlignModel(const std::string& path, bool fromFile, int part) {
  load(path, fromFile, part);
}

bool FineAlignModel::AssignBuiltin(int part) {
  const int points = pointCountOf(part);
  const float* beta = part == kEye ? eye::Beta.data() : mouth::Beta.data();
  const uint16_t* mask = part == kEye ? eye::mask.data() : mouth::mask.data();
  const float* mean = part == kEye ? eye::mean_shape.data() : mouth::mean_shape.data();
  const int rows = 2 * points;
  const size_t stageValues = static_cast<size_t>(rows) * kPairs;
  std::vector<mcv::Mat_<float>> weights;
  std::vector<mcv::Mat_<uint16_t>> indices;
  // Headers over the constant tables: nothing is copied, and nothing here
  // ever writes through them (the stages work on clones). Only the lists
  // of headers are allocated, and a failure there leaves the refiner as it
  // was.
  try {
    weights.reserve(fine_align_tables::kStages);
    indices.reserve(fine_align_tables::kStages);
    for (int i = 0; i < fine_align_tables::kStages; ++i) {
      weights.emplace_back(rows, kPairs, const_cast<float*>(beta + stageValues * i));
      indices.emplace_back(rows, kPairs, const_cast<uint16_t*>(mask + stageValues * i));
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const mcv::Exception&) {
    return false;
  }
  stages_ = fine_align_tables::kStages;
  points_ = points;
  part_ = part;
  meanShape_ = ShapeVec(rows, 1, const_cast<float*>(mean));
  weights_ = std::move(weights);
  indices_ = std::move(indices);
  return true;
}

bool FineAlignModel::load(const std::string& path, bool fromFile, int part, LoadStatus* status) {
  AutoTimerPrint timer("--perf--", "load", "fine align OLD", __LINE__);
  regression_model::Requirements req;
  if (!PartRequirements(part, status, req)) return false;
  if (!fromFile) {
    const bool assigned = AssignBuiltin(part);
    if (status != nullptr) *status = assigned ? LoadStatus::kOk : LoadStatus::kOutOfMemory;
    return assigned;
  }
  regression_model::Tables tables;
  if (!ReadTables(path, regression_model::FileLayout::kInterleaved, req, "fine align", "refiner",
                  status, tables)) {
    return false;
  }
  TakeTables(std::move(tables));
  part_ = part;
  return true;
}

bool FineAlignModel::loadFromMemory(const void* data, size_t length, int part,
                                    LoadStatus* status) {
  AutoTimerPrint timer("--perf--", "load", "fine align OLD", __LINE__);
  regression_model::Requirements req;
  if (!PartRequirements(part, status, req)) return false;
  regression_model::Tables tables;
  if (!ParseTables(data, length, regression_model::FileLayout::kInterleaved, req, "fine align",
                   "refiner", status, tables)) {
    return false;
  }
  TakeTables(std::move(tables));
  part_ = part;
  return true;
}

mcv::Mat_<float> FineAlignModel::getWarpingMap(const std::vector<mcv::Point_<int>>& points) const {
  if (!loaded() || points.size() != static_cast<size_t>(points_)) return mcv::Mat_<float>();
  ShapeVec p;
  p.fromPointList(points);
  ShapeVec pc = p.clone();
  pc.zeroGravity();
  const ShapeVec& q = meanShape_;
  const double pp = pc.dot(pc);
  if (!(pp > 0.0) || !std::isfinite(pp)) return mcv::Mat_<float>();
  const float a = static_cast<float>(q.dot(pc) / pp);
  float cross = 0.0f;
  for (int k = 0; k < points_; ++k) {
    cross += pc(k, 0) * q(points_ + k, 0) - pc(points_ + k, 0) * q(k, 0);
  }
  const float b = static_cast<float>(cross / pp);
  const float t = std::atan2(b, a);
  const float s = std::sqrt(a * a + b * b);

  std::vector<mcv::Point_<float>> meanPoints, inputPoints;
  q.toPointList(meanPoints);
  p.toPointList(inputPoints);
  const mcv::Point_<float> cq = BoxCentre(meanPoints);
  const mcv::Point_<float> cp = BoxCentre(inputPoints);

  mcv::Mat_<float> r(2, 3);
  r(0, 0) = s * std::cos(t);
  r(0, 1) = s * std::sin(-t);
  r(1, 0) = -(s * std::sin(-t));
  r(1, 1) = r(0, 0);
  r(0, 2) = cq.x - cp.x * r(0, 0) - cp.y * r(0, 1);
  r(1, 2) = cq.y - cp.x * r(1, 0) - cp.y * r(1, 1);
  return r;
}

bool FineAlignModel::predict(const mcv::Mat& frame, ShapeVec& shape) const {
  mcv::Mat row;
  return PredictOnFrame(frame, shape, row, "fine align", "empty refiner");
}

bool FineAlignModel::fineAlign(const mcv::Mat& image, ShapeVec& shape) const {
  AutoTimerPrint timer("--perf--", "fineAlign", "fine align OLD", __LINE__);
  if (!loaded()) {
    VZ_DATA_LOG("fineAlign: empty refiner\n");
    return false;
  }
  if (!aligner_detail::UsableImage(image, CV_8UC3) || shape.rows != 2 * points_ ||
      shape.cols != 1) {
    VZ_DATA_LOG("fineAlign: image is not 8-bit BGR or the shape is not %d points\n", points_);
    return false;
  }
  if (!aligner_detail::AllFinite(shape)) {
    VZ_DATA_LOG("fineAlign: shape not finite\n");
    return false;
  }
  std::vector<mcv::Point_<int>> points;
  shape.toPointList(points);
  const mcv::Mat_<float> r = getWarpingMap(points);
  if (r.empty() || !Finite2x3(r) || !(r(0, 0) * r(1, 1) - r(0, 1) * r(1, 0) != 0.0f)) {
    VZ_DATA_LOG("fineAlign: points all at one place, nothing to refine\n");
    return false;
  }
  const mcv::Mat_<float> v = invertAffine2x3(r);

  mcv::Mat grey;
  mcv::cvtColor(image, grey, mcv::COLOR_BGR2GRAY);
  mcv::Mat frame(kFrameSize, kFrameSize, CV_8UC1);
  mcv::warpAffine(grey, frame, r, mcv::Size(kFrameSize, kFrameSize), mcv::INTER_LINEAR,
                  mcv::BORDER_CONSTANT, mcv::Scalar(0));

  ShapeVec current = meanShape_.clone();
  if (!predict(frame, current)) return false;
  ShapeVec out(shape.rows, 1, 0.0f);
  for (int k = 0; k < points_; ++k) {
    const float x = current(k, 0), y = current(points_ + k, 0);
    out(k, 0) = v(0, 2) + (x * v(0, 0) + y * v(0, 1));
    out(points_ + k, 0) = v(1, 2) + (x * v(1, 0) + y * v(1, 1));
    if (!std::isfinite(out(k, 0)) || !std::isfinite(out(points_ + k, 0))) {
      VZ_DATA_LOG("fineAlign: refined points not finite, shape left unchanged\n");
      return false;
    }
  }
  shape = out;
  return true;
}

bool finetuneLandmark(const mcv::Mat& image, const FineAlignModel& refiner,
                      std::vector<mcv::Point_<float>>& points, int first, int count) {
  if (first < 0 || count < 1 || count != refiner.pointCount() ||
      static_cast<size_t>(first) > points.size() ||
      static_cast<size_t>(count) > points.size() - static_cast<size_t>(first)) {
    VZ_DATA_LOG("finetuneLandmark: %d points from %d of %zu, refiner of %d points\n", count,
                first, points.size(), refiner.pointCount());
    return false;
  }
  const std::vector<mcv::Point_<float>> run(points.begin() + first, points.begin() + first + count);
  ShapeVec shape;
  shape.fromPointList(run);
  if (!refiner.fineAlign(image, shape)) return false;
  for (int k = 0; k < count; ++k) {
    points[static_cast<size_t>(first + k)] = mcv::Point_<float>(shape(k, 0), shape(count + k, 0));
  }
  return true;
}
