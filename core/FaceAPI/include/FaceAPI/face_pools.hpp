// The facade's model pools and the trackers' pool sets: the global pools and
// regression aligners that the single-image operations share, TrackerObjects
// (the pools of one tracker), create_instance / destroy_instance and
// setNumberOfThreads.
//
// The pools are listed once, in face_pool_list.inc; the global pools, the
// fields of TrackerObjects and the steps of create_instance and
// destroy_instance all come from that list. Adding a runner class means its
// header below and its line there.
//
// Everything is created empty by static initialisation (the aligners first,
// then the pools in list order) and no file is read at start; the
// initialisers fill them. No lock: see utils/object_box.hpp.
#ifndef VYZEL_FACEAPI_FACE_POOLS_HPP_
#define VYZEL_FACEAPI_FACE_POOLS_HPP_

#include "align_model.hpp"
#include "caffe/face/face_align_cascaded_cnn.hpp"
#include "caffe/face/face_blur_cnn.hpp"
#include "caffe/face/face_detect_cnn.hpp"
#include "caffe/face/face_occlusion_cnn.hpp"
#include "caffe/face/face_parsing_cnn.hpp"
#include "caffe/face/face_score_cnn.hpp"
#include "face_tracker.hpp"
#include "liveness.hpp"
#include "utils/object_box.hpp"
#include "sdm.hpp"

// A pool of runners of class R.
template <class R>
using FacePool = conc::ObjectBox<FaceObjectProxy<R>>;

// The global regression aligners: the 72-point aligner and the aligner for
// 7 or 15 points, shared by the single-image operations and every tracker.
extern AlignModel sdm_model;
extern sdm::SDM sdm_Npts_model;

#define VYZEL_FACE_POOL(global, field, Runner, made, step) extern FacePool<Runner> global;
#include "face_pool_list.inc"
#undef VYZEL_FACE_POOL

// The pools of one tracker, fields in list order; destroyed in the reverse
// order.
struct TrackerObjects {
#define VYZEL_FACE_POOL(global, field, Runner, made, step) FacePool<Runner> field;
#include "face_pool_list.inc"
#undef VYZEL_FACE_POOL
};

// A new tracker with its default settings and its own pool set, in which
// only the pools that need no model file have their instances (the
// action-liveness pool its one). Null when memory runs out.
FaceTracker* create_instance() noexcept;

// Empties the tracker's pools (in the order of face_pool_list.inc's steps),
// destroys them and the tracker. Null does nothing. Only for trackers made
// by create_instance.
void destroy_instance(FaceTracker* tracker) noexcept;

// The address of the tracker's pool-set pointer, and the pointer itself;
// null for a null tracker.
TrackerObjects** global_get_this_objects(FaceTracker* tracker) noexcept;
TrackerObjects* tracker_object(FaceTracker* tracker) noexcept;
TrackerObjects* tracker_object(FaceTracker& tracker) noexcept;

// Worker threads of the image library's parallel loops (cv::setNumThreads:
// 0 runs them on the calling thread, a negative count restores the
// library's default).
void setNumberOfThreads(int n) noexcept;

#endif  // VYZEL_FACEAPI_FACE_POOLS_HPP_
