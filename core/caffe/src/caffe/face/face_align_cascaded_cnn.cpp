#include "caffe/face/face_align_cascaded_cnn.hpp"

#include <cmath>

#include "caffe/common.hpp"
#include "caffe/face/runner_input.hpp"
#include "face_score.hpp"
#include "shape_vec.hpp"
#include "utils/logging.hpp"

namespace {

constexpr const char* kWho = "FaceAlignCascadedCNN";

bool UsableImage(const mcv::Mat& img) {
  if (img.empty()) return false;
  if (img.type() != CV_8UC3) {
    LOG(ERROR) << kWho << ": the image must be 8-bit three-channel (type " << img.type() << ")";
    return false;
  }
  return true;
}

// A rectangle a crop can be cut from: finite, with a positive width (the
// crop's scale).
bool UsableRect(const mcv::RotatedRect& r) {
  const bool ok = std::isfinite(r.center.x) && std::isfinite(r.center.y) &&
                  std::isfinite(r.angle) && std::isfinite(r.size.width) && r.size.width > 0;
  if (!ok) {
    LOG(ERROR) << kWho << ": no crop from the face rectangle (" << r.center.x << ", "
               << r.center.y << ") " << r.size.width << " x " << r.size.height << " at "
               << r.angle << " degrees";
  }
  return ok;
}

// Where one face reads its values: the coordinate and score outputs (the
// same output when there is one), points per face and values per item.
struct OutputLayout {
  const caffe::Blob<float>* coords = nullptr;
  const caffe::Blob<float>* scores = nullptr;  // null: scores are 1.0
  int points = 0;
  long long coordStride = 0;
  long long scoreStride = 0;
};

// The outputs of a pass over `items` faces, checked before anything is
// read: each must hold `items` items of at least 2 values per point.
bool ReadLayout(const caffe::Net<float>& net, int items, OutputLayout* layout) {
  const int outputs = net.num_outputs();
  if (outputs != 1 && outputs != 2) {
    LOG(ERROR) << kWho << ": the network has " << outputs << " outputs; 1 or 2 are read";
    return false;
  }
  int coordIndex = 0, scoreIndex = -1;
  if (outputs == 2) {
    coordIndex = vyzel::runner::outputIndexByName(net, "landmark_predict");
    scoreIndex = vyzel::runner::outputIndexByName(net, "landmark_score");
    if (coordIndex < 0) coordIndex = 0;
    if (scoreIndex < 0) scoreIndex = 0;
  }
  const caffe::Blob<float>* coords = vyzel::runner::checkedOutput(net, coordIndex, 0, kWho);
  if (coords == nullptr) return false;
  if (coords->num_axes() < 1 || coords->num() < items) {
    LOG(ERROR) << kWho << ": the landmark output " << coords->shape_string() << " holds fewer than "
               << items << " items";
    return false;
  }
  layout->coords = coords;
  layout->coordStride = coords->count(1);
  // With one output every value of an item is a coordinate; with two the
  // channels count them.
  const long long values = outputs == 1 ? layout->coordStride : coords->channels();
  layout->points = static_cast<int>(values / 2);
  if (layout->coordStride < 2LL * layout->points) {
    LOG(ERROR) << kWho << ": the landmark output " << coords->shape_string()
               << " holds too few values per item for " << layout->points << " points";
    return false;
  }
  if (scoreIndex >= 0) {
    const caffe::Blob<float>* scores = vyzel::runner::checkedOutput(net, scoreIndex, 0, kWho);
    if (scores == nullptr) return false;
    if (scores->num_axes() < 1 || scores->num() < items ||
        scores->count(1) < 2LL * layout->points) {
      LOG(ERROR) << kWho << ": the score output " << scores->shape_string() << " holds too few"
                 << " values for " << items << " items of " << layout->points << " points";
      return false;
    }
    layout->scores = scores;
    layout->scoreStride = scores->count(1);
  }
  return true;
}

// Face `item`'s points (crop pixels) and point scores. Without a score
// output the score list keeps its entries and gains 1.0 for new ones.
void ReadItem(const OutputLayout& layout, int item, std::vector<mcv::Point_<float>>& pts,
              std::vector<float>& scores) {
  const int n = layout.points;
  const float* c = layout.coords->cpu_data() + item * layout.coordStride;
  pts.resize(n);
  for (int i = 0; i < n; ++i) pts[i] = mcv::Point_<float>(c[2 * i], c[2 * i + 1]);
  if (layout.scores == nullptr) {
    scores.resize(n, 1.0f);
    return;
  }
  const float* s = layout.scores->cpu_data() + item * layout.scoreStride;
  scores.resize(n);
  for (int i = 0; i < n; ++i) scores[i] = (s[2 * i] + s[2 * i + 1]) / 2;
}

}  // namespace

FaceAlignCascadedCNN::FaceAlignCascadedCNN(const std::string& path) { init(path); }

FaceAlignCascadedCNN::FaceAlignCascadedCNN(const char* data, long length) {
  set_net(vyzel::runner::LoadRunnerNetFromBuffer(data, length, vyzel::runner::Quantized()));
}

void FaceAlignCascadedCNN::init(const std::string& path) {
  AutoTimerPrint timer("--perf--", "init", "", __LINE__);
  set_net(vyzel::runner::LoadRunnerNetFromFile(path, vyzel::runner::Quantized()));
}

bool previousLandmarkRect(const std::vector<mcv::Point_<float>>& pts, mcv::RotatedRect& rect) {
  if (pts.size() < 13) {
    LOG(ERROR) << kWho << ": previous landmarks need at least 13 points (points 0 and 12 are"
               << " read); " << pts.size() << " given";
    return false;
  }
  ShapeVec shape;
  shape.fromPointList(pts);
  shape.getRotRect({0, 12}, rect);
  return true;
}

bool align(caffe::Net<float>& net, const mcv::Mat& crop, std::vector<mcv::Point_<float>>& pts,
           std::vector<float>& scores) {
  if (!setImg(net, crop)) return false;
  if (!vyzel::runner::runForward(net, kWho)) return false;
  OutputLayout layout;
  if (!ReadLayout(net, 1, &layout)) return false;
  ReadItem(layout, 0, pts, scores);
  return true;
}

bool landmark_detect(caffe::Net<float>& net, const mcv::Mat& img, const mcv::RotatedRect& rect,
                     float k, std::vector<mcv::Point_<float>>& pts, std::vector<float>& scores) {
  if (!UsableImage(img) || !UsableRect(rect)) return false;
  vyzel::runner::BlobDims input;
  if (!vyzel::runner::inputDims(net, &input, kWho)) return false;
  const SimilarityTrans t = faceCropTransform(rect, k, input.width, input.height);
  mcv::Mat crop;
  if (!cutFaceCrop(img, t, mcv::Size(input.width, input.height), CV_8UC3, kCropBilinear, crop)) {
    return false;
  }
  std::vector<mcv::Point_<float>> inCrop;
  std::vector<float> newScores = scores;
  if (!align(net, crop, inCrop, newScores)) return false;
  pts = pointsIntoImage(t, inCrop);
  scores.swap(newScores);
  return true;
}

bool landmark_detect(caffe::Net<float>& net, const mcv::Mat& img,
                     const std::vector<mcv::RotatedRect>& rects, float k,
                     std::vector<std::vector<mcv::Point_<float>>>& ptsList,
                     std::vector<std::vector<float>>& scoresList) {
  if (rects.empty() || !UsableImage(img)) return false;
  vyzel::runner::BlobDims input;
  if (!vyzel::runner::inputDims(net, &input, kWho)) return false;
  const int n = static_cast<int>(rects.size());
  if (!vyzel::runner::reshapeInput(net, n, input.channels, input.height, input.width, kWho)) {
    return false;
  }
  caffe::Blob<float>& blob = *net.input_blobs()[0];
  std::vector<SimilarityTrans> transforms(rects.size());
  // A face whose rectangle gives no crop keeps its batch item (black) and
  // its entries as they were; the other faces are aligned.
  std::vector<bool> usable(rects.size());
  mcv::Mat crop;
  const mcv::Size size(input.width, input.height);
  for (int i = 0; i < n; ++i) {
    usable[i] = UsableRect(rects[i]);
    if (usable[i]) {
      transforms[i] = faceCropTransform(rects[i], k, input.width, input.height);
      if (!cutFaceCrop(img, transforms[i], size, CV_8UC3, kCropBilinear, crop)) return false;
    } else {
      crop.create(size, CV_8UC3);
      crop.setTo(mcv::Scalar::all(0));
    }
    if (!setImg(blob, crop, i)) return false;
  }
  if (!vyzel::runner::runForward(net, kWho)) return false;
  OutputLayout layout;
  if (!ReadLayout(net, n, &layout)) return false;
  ptsList.resize(rects.size());
  scoresList.resize(rects.size());
  for (int i = 0; i < n; ++i) {
    if (!usable[i]) continue;
    std::vector<mcv::Point_<float>> inCrop;
    ReadItem(layout, i, inCrop, scoresList[i]);
    ptsList[i] = pointsIntoImage(transforms[i], inCrop);
  }
  return true;
}

void FaceAlignCascadedCNN::detect(const mcv::Mat& img, const mcv::RotatedRect& rect,
                                  std::vector<mcv::Point_<float>>& pts,
                                  std::vector<float>& scores, float& faceScore) {
  if (!has_net()) return;
  mcv::RotatedRect from = rect;
  if (!pts.empty() && !previousLandmarkRect(pts, from)) {
    faceScore = 0.0f;
    return;
  }
  if (!landmark_detect(*net(), img, from, kEnlarge, pts, scores)) {
    // Nothing was placed: no evidence of a face, and no image to score.
    faceScore = 0.0f;
    return;
  }
  faceScore = FaceScoreModel::scoring(img, pts);
}

void FaceAlignCascadedCNN::detect(const mcv::Mat& img, const std::vector<mcv::RotatedRect>& rects,
                                  std::vector<std::vector<mcv::Point_<float>>>& ptsList,
                                  std::vector<std::vector<float>>& scoresList,
                                  std::vector<float>& faceScores) {
  AutoTimerPrint timer("--perf--", "detect", "align Cascaded CNN", __LINE__);
  if (!has_net() || rects.empty()) return;
  if (ptsList.size() < rects.size()) ptsList.resize(rects.size());
  std::vector<mcv::RotatedRect> from(rects);
  for (size_t i = 0; i < rects.size(); ++i) {
    // A face whose previous landmarks cannot give a rectangle starts from
    // its detector rectangle.
    if (!ptsList[i].empty()) previousLandmarkRect(ptsList[i], from[i]);
  }
  landmark_detect(*net(), img, from, kEnlarge, ptsList, scoresList);
  faceScores.resize(rects.size(), 0.0f);
}
