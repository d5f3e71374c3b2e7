#include "face_pools.hpp"

#include <opencv2/core.hpp>

#include <algorithm>
#include <memory>

// Static initialisation builds these in the order of their definitions: the
// aligners, then the pools in list order; exit destroys them in reverse.
AlignModel sdm_model;
sdm::SDM sdm_Npts_model;

#define VYZEL_FACE_POOL(global, field, Runner, made, step) FacePool<Runner> global;
#include "face_pool_list.inc"
#undef VYZEL_FACE_POOL

namespace {

// The instances a pool gets when its tracker is made: none for a network
// pool (which could not be built without its file), n default-built ones
// otherwise.
template <int N, class Box>
int FillAtCreation(Box& box) {
  if constexpr (N > 0) {
    return box.create(N);
  } else {
    (void)box;
    return 0;
  }
}

}  // namespace

FaceTracker* create_instance() noexcept {
  try {
    std::unique_ptr<FaceTracker> tracker(new FaceTracker());
    std::unique_ptr<TrackerObjects> objects(new TrackerObjects());
#define VYZEL_FACE_POOL(global, field, Runner, made, step) \
  if (FillAtCreation<made>(objects->field) != 0) return nullptr;
#include "face_pool_list.inc"
#undef VYZEL_FACE_POOL
    tracker->trackerObjects = objects.release();
    return tracker.release();
  } catch (...) {
    return nullptr;
  }
}

void destroy_instance(FaceTracker* tracker) noexcept {
  if (tracker == nullptr) return;
  if (TrackerObjects* objects = tracker->trackerObjects) {
    struct Step {
      int order;
      void (*empty)(TrackerObjects&);
    };
    Step steps[] = {
#define VYZEL_FACE_POOL(global, field, Runner, made, step) \
  {step, [](TrackerObjects& o) { o.field.destory_all(); }},
#include "face_pool_list.inc"
#undef VYZEL_FACE_POOL
    };
    std::stable_sort(std::begin(steps), std::end(steps),
                     [](const Step& a, const Step& b) { return a.order < b.order; });
    for (const Step& s : steps) s.empty(*objects);
    tracker->trackerObjects = nullptr;
    delete objects;
  }
  delete tracker;
}

TrackerObjects** global_get_this_objects(FaceTracker* tracker) noexcept {
  return tracker ? &tracker->trackerObjects : nullptr;
}

TrackerObjects* tracker_object(FaceTracker* tracker) noexcept {
  return tracker ? tracker->trackerObjects : nullptr;
}

TrackerObjects* tracker_object(FaceTracker& tracker) noexcept { return tracker.trackerObjects; }

void setNumberOfThreads(int n) noexcept {
  try {
    cv::setNumThreads(n);
  } catch (...) {
    // The library refused the count; its setting stays.
  }
}
