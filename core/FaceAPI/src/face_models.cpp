#include "face_models.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "caffe/face/runner_input.hpp"
#include "caffe/util/io.hpp"
#include "model_decryption/decryption.hpp"
#include "utils/logging.hpp"

namespace vyzel {
namespace facade {

std::shared_mutex& global_aligner_mutex() {
  static std::shared_mutex mutex;
  return mutex;
}

bool HoldsTwoNetRecords(const char* data, long length) {
  if (data == nullptr || length <= 0) return false;
  const size_t total = static_cast<size_t>(length);
  size_t first = 0;
  size_t second = 0;
  caffe::NetParameter record;
  if (!caffe::LoadNetParameterFromMemory(data, total, record, true, &first)) return false;
  caffe::NetParameter weights;
  return caffe::LoadNetParameterFromMemory(data + first, total - first, weights, true, &second);
}

int LandmarkNetPoints(const caffe::Net<float>& net) {
  const int outputs = net.num_outputs();
  if (outputs < 1) return 0;
  int index = 0;
  if (outputs == 2) index = std::max(0, vyzel::runner::outputIndexByName(net, "landmark_predict"));
  const caffe::Blob<float>* coords = net.output_blobs()[static_cast<size_t>(index)];
  if (coords == nullptr || coords->num_axes() < 1) return 0;
  const long long values = outputs == 1 ? coords->count(1) : coords->channels();
  return static_cast<int>(values / 2);
}

}  // namespace facade
}  // namespace vyzel

namespace {

using vyzel::facade::global_aligner_mutex;
using vyzel::facade::kMaxLandmarks;

// The deciphered model file, owned. Empty when the file is missing or
// cannot be deciphered.
struct ModelBuffer {
  std::unique_ptr<char[]> bytes;
  long length = 0;
};

ModelBuffer Decipher(const char* path) {
  ModelBuffer buffer;
  char* out = nullptr;
  long length = 0;
  {
    wbaesdecryption::Decryption decryption;
    if (decryption.decrypt_from_file(path, out, length) != 0 || out == nullptr) return buffer;
  }
  buffer.bytes.reset(out);
  buffer.length = length;
  return buffer;
}

// A network pool filled from an enciphered file. A filled pool is left
// alone without reading; a file that does not give two whole records
// builds nothing.
template <class R>
int LoadNetPool(FacePool<R>& pool, int n, const char* path) {
  if (path == nullptr) return -1;
  if (!pool.empty()) return 0;
  ModelBuffer buffer = Decipher(path);
  if (!buffer.bytes || !vyzel::facade::HoldsTwoNetRecords(buffer.bytes.get(), buffer.length)) {
    return -1;
  }
  return pool.create(n, static_cast<const char*>(buffer.bytes.get()), buffer.length) == 0 ? 0
                                                                                           : -1;
}

// The landmark network pool: as LoadNetPool, and a network that gives more
// points than the callers' buffers hold (seen on a probe built first) fills
// nothing.
int LoadLandmarkPool(FacePool<FaceAlignCascadedCNN>& pool, int n, const char* path) {
  if (path == nullptr) return -1;
  if (!pool.empty()) return 0;
  ModelBuffer buffer = Decipher(path);
  if (!buffer.bytes || !vyzel::facade::HoldsTwoNetRecords(buffer.bytes.get(), buffer.length)) {
    return -1;
  }
  const char* bytes = buffer.bytes.get();
  {
    FaceAlignCascadedCNN probe(bytes, buffer.length);
    if (!probe.has_net() || vyzel::facade::LandmarkNetPoints(*probe.net()) > kMaxLandmarks) {
      return -1;
    }
  }
  return pool.create(n, bytes, buffer.length) == 0 ? 0 : -1;
}

// The aligner files: read aside, swapped in under the aligner lock; a file
// that does not load, or holds more points than the callers' buffers, keeps
// the model that was there.
int LoadAligner72(const char* path) {
  AlignModel fresh;
  if (!fresh.load(std::string(path))) return -1;
  std::unique_lock<std::shared_mutex> lock(global_aligner_mutex());
  sdm_model = std::move(fresh);
  return 0;
}

int LoadAlignerN(const char* path) {
  sdm::SDM fresh;
  if (!fresh.load(std::string(path)) || fresh.pointCount() > kMaxLandmarks) return -1;
  std::unique_lock<std::shared_mutex> lock(global_aligner_mutex());
  sdm_Npts_model = std::move(fresh);
  return 0;
}

}  // namespace

int detectModelInit(FacePool<FaceDetectCNN>& pool, int n, const char* path, int type) {
  AutoTimerPrint timer("--perf--", "detectModelInit", "", __LINE__);
  if (type == 0) return -2;
  if (type != 1 && type != 2) return 0;
  return LoadNetPool(pool, n, path);
}

int detectModelInitN(int n, const char* path, int type) {
  AutoTimerPrint timer("--perf--", "detectModelInitN", "", __LINE__);
  return detectModelInit(type == 2 ? gface_detect_nir_big_box : gface_detect_box, n, path, type);
}

int detectModelInit(const char* path, int type) { return detectModelInitN(1, path, type); }

int trackerDetectModelInit(FaceTracker* tracker, const char* path, int type) {
  AutoTimerPrint timer("--perf--", "trackerDetectModelInit", "", __LINE__);
  TrackerObjects* objects = tracker_object(tracker);
  if (objects == nullptr) return -1;
  return detectModelInit(type == 2 ? objects->detect_nir : objects->detect, 1, path, type);
}

int alignModelInit(FacePool<FaceAlignCascadedCNN>& pool, int n, const char* path,
                   const char* /*secondPath*/, int type) {
  AutoTimerPrint timer("--perf--", "alignModelInit", "", __LINE__);
  switch (type) {
    case 0:
      return path ? LoadAligner72(path) : -1;
    case 1:
      return LoadLandmarkPool(pool, n, path);
    case 2:
    case 3:
      return path ? LoadAlignerN(path) : -1;
    default:
      return 0;
  }
}

int alignModelInitN(int n, const char* path, const char* secondPath, int type) {
  AutoTimerPrint timer("--perf--", "alignModelInitN", "", __LINE__);
  return alignModelInit(gface_align_box, n, path, secondPath, type);
}

int alignModelInit(const char* path, const char* secondPath, int type) {
  AutoTimerPrint timer("--perf--", "alignModelInit", "", __LINE__);
  return alignModelInitN(1, path, secondPath, type);
}

int trackerAlignModelInit(FaceTracker* tracker, const char* path, const char* secondPath,
                          int type) {
  AutoTimerPrint timer("--perf--", "trackerAlignModelInit", "", __LINE__);
  TrackerObjects* objects = tracker_object(tracker);
  if (objects == nullptr) return -1;
  return alignModelInit(objects->align, 1, path, secondPath, type);
}

int parsingModelInit(FacePool<FaceParsing_caffe>& parsing7, FacePool<FaceParsing_caffe>& parsing3,
                     int n, const char* path, const char* /*secondPath*/, int type) {
  AutoTimerPrint timer("--perf--", "parsingModelInit", "", __LINE__);
  if (type == 1) return LoadNetPool(parsing3, n, path);
  if (type == 2) return LoadNetPool(parsing7, n, path);
  return 0;
}

int parsingModelInit(int n, const char* path, const char* secondPath, int type) {
  return parsingModelInit(gface_parsing7_box, gface_parsing3_box, n, path, secondPath, type);
}

int parsingModelInit(const char* path, const char* secondPath, int type) {
  return parsingModelInit(1, path, secondPath, type);
}

int trackerParsingModelInit(FaceTracker* tracker, const char* path, const char* secondPath,
                            int type) {
  TrackerObjects* objects = tracker_object(tracker);
  if (objects == nullptr) return -1;
  return parsingModelInit(objects->parsing7, objects->parsing3, 1, path, secondPath, type);
}

int imgQualityModelInit(FacePool<Faceblur>& blur, FacePool<FaceOcclusion>& occlusion, int n,
                        const char* path, const char* /*secondPath*/, int type) {
  AutoTimerPrint timer("--perf--", "imgQualityModelInit", "", __LINE__);
  if (type == 1) return LoadNetPool(blur, n, path);
  if (type == 2) return LoadNetPool(occlusion, n, path);
  return 0;
}

int imgQualityModelInit(int n, const char* path, const char* secondPath, int type) {
  return imgQualityModelInit(gface_blur_box, gface_occlusion_box, n, path, secondPath, type);
}

int imgQualityModelInit(const char* path, const char* secondPath, int type) {
  return imgQualityModelInit(1, path, secondPath, type);
}

int trackerImgQualityModelInit(FaceTracker* tracker, const char* path, const char* secondPath,
                               int type) {
  TrackerObjects* objects = tracker_object(tracker);
  if (objects == nullptr) return -1;
  return imgQualityModelInit(objects->blur, objects->occlusion, 1, path, secondPath, type);
}

int scoreModelInit(FacePool<FaceScore>& pool, int n, const char* path, const char* /*secondPath*/,
                   int /*type*/) {
  AutoTimerPrint timer("--perf--", "scoreModelInit", "", __LINE__);
  return LoadNetPool(pool, n, path);
}

int scoreModelInitN(int n, const char* path) {
  return scoreModelInit(gface_score_box, n, path, nullptr, 0);
}

int scoreModelInit(const char* path, const char* /*secondPath*/) {
  return scoreModelInitN(1, path);
}

int trackerScoreModelInit(FaceTracker* tracker, const char* path, const char* secondPath,
                          int type) {
  TrackerObjects* objects = tracker_object(tracker);
  if (objects == nullptr) return -1;
  return scoreModelInit(objects->score, 1, path, secondPath, type);
}

int actionLivenessModelInitN(FacePool<liveness>& pool, int n, const char* path, int type) {
  AutoTimerPrint timer("--perf--", "actionLivenessModelInitN", "", __LINE__);
  if (type != 0 && type != 1) return 0;
  if (path == nullptr) return -1;
  pool.create(n);  // a filled pool keeps its instances
  bool loaded = false;
  for (int i = 0; i < n && i < pool.size(); ++i) {
    liveness* instance = pool.at(i);
    if (instance == nullptr) continue;
    const bool ok = type == 0 ? instance->init_eye_caffe_model(path)
                              : instance->init_mouth_caffe_model(path);
    loaded = loaded || ok;
  }
  return loaded ? 0 : -1;
}

int trackerActionLivenessModelInit(FaceTracker* tracker, const char* path, int type) {
  TrackerObjects* objects = tracker_object(tracker);
  if (objects == nullptr) return -1;
  return actionLivenessModelInitN(objects->action_liveness, 1, path, type);
}

int actionLivenessModelInit(int n, const char* path, int type) {
  if (path != nullptr && (type == 0 || type == 1)) {
    return actionLivenessModelInitN(gface_liveness_box, n, path, type);
  }
  if (n <= 0) return -1;
  gface_liveness_box.create(n);  // a filled pool keeps its instances
  return gface_liveness_box.empty() ? -1 : 0;
}
