// What the two multi-sensor liveness checkers (LIVENESS, two sensors, and
// LIVENESS3, three sensors) have in common, written once:
//
//   - CheckerModels: a namespace's process-wide models (liveness
//     classifiers by slot, the landmark and face-score networks and the two
//     regression aligners) behind one mutex, with the loaders, `tracking`
//     and the classifier calls both namespaces export;
//   - PersonChecker: the checker itself without its frame check, a
//     ThreadPool with one worker, the state, the current person and that
//     person's counters, the start of every frame check (log gate, same or
//     new person) and the size and pose rejections;
//   - CheckHandle: the host's handle (get_state, clear_state, ownership);
//   - get_width and drawShape2.
//
// Person ids and get_state (both checkers): a poll with an id that is not
// the checker's current person reports 0 (no verdict for that person) and
// changes nothing. The current person's verdict is cleared only by
// clear_state or by a frame of another person, so a host polling with a
// stale id can never wipe a verdict that the worker has just reached or is
// about to reach.
#ifndef VYZEL_FACE_LIVE_CHECKER_CORE_HPP_
#define VYZEL_FACE_LIVE_CHECKER_CORE_HPP_

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "align_model.hpp"
#include "liveness_debug_log.hpp"
#include "mcv.hpp"
#include "sdm.hpp"
#include "thread_pool.hpp"

class FaceLiveness;
class FaceAlignCascadedCNN;
class FaceScore;

namespace vyzel {
namespace live {

constexpr int kCheckerLandmarks = 72;
// The most points `tracking` re-aligns (the regression aligners' largest
// layout).
constexpr int kMaxTrackedPoints = 76;

// A namespace's models. One mutex covers loading and every use: the runners
// keep per-call buffers in their networks, so two workers must not run one
// at the same time either.
class CheckerModels {
 public:
  static constexpr int kSlots = 4;

  // `sayMethod`: `tracking` writes which aligner it runs as a data line
  // ("SDM: tracking" for method 0, "CDNN: tracking" for 1 to 3).
  explicit CheckerModels(bool sayMethod);
  CheckerModels(const CheckerModels&) = delete;
  CheckerModels& operator=(const CheckerModels&) = delete;
  ~CheckerModels();

  std::mutex& mutex() { return mutex_; }

  // A new classifier from the enciphered file at `path` with the given box
  // enlarge ratio replaces the slot's; null path or a slot outside 0 to 3:
  // nothing. A file that does not decipher leaves a classifier without a
  // network, which scores nothing.
  void load_classifier(const char* path, int slot, float ratio);
  // Method 1: the landmark network, unless one is loaded; 0: the 72-point
  // regression aligner; 2 or 3: the N-point regression aligner (a file that
  // does not load keeps the model that was there). Other methods: nothing.
  void load_aligner(const char* path, int method);
  // The face-score network, unless one is loaded.
  void load_score(const char* path);

  // Re-aligns n landmarks (x, y int pairs) in place on an 8-bit BGR image
  // and writes the score: method 1 the landmark network (the face score of
  // the new points when a face-score network is loaded, else the shape
  // score; at least 13 points), 0 the 72-point regression aligner on the
  // grey image, 2 and 3 the N-point one; other methods, or an aligner that
  // is not loaded or gives no points, change nothing. 0 done (or nothing to
  // do), -1 refused (not an 8-bit BGR image, a null list or score, n outside
  // 1 to 76).
  int tracking(const mcv::Mat& image, int method, int* landmarks, int n, float* score);
  int tracking_locked(const mcv::Mat& image, int method, int* landmarks, int n, float* score);
  // The same on the host's RGBA buffer (image type as getBGRImg takes it);
  // -1 for a buffer getBGRImg cannot turn into a BGR image.
  int tracking(unsigned char* data, int rows, int cols, int type, int method, int* landmarks,
               int n, float* score);

  bool has_classifier(int slot);
  bool has_classifier_locked(int slot) const;
  // The value at `index` of the slot's scores for the image (any type the
  // classifier takes) and the landmarks (x, y pairs, used as floats); false,
  // `score` untouched, without a classifier or when it gives fewer values.
  bool score(int slot, const mcv::Mat& image, const std::vector<int>& landmarks, size_t index,
             float& score);
  bool score_locked(int slot, const mcv::Mat& image, const std::vector<int>& landmarks,
                    size_t index, float& score);
  // A raw classifier form: the slot's value at `index` on rows x cols pixels
  // of `requiredType` with n landmarks. 1 scored, 0 not (another type, a
  // buffer the core cannot wrap, a null list or score, n outside 1 to 76,
  // no classifier or no value); the score is written only when scored.
  int raw_score(int slot, int requiredType, size_t index, const unsigned char* data, int rows,
                int cols, int type, const int* landmarks, int n, float* score);

 private:
  std::mutex mutex_;
  bool say_method_;
  std::unique_ptr<FaceLiveness> slots_[kSlots];
  std::unique_ptr<FaceAlignCascadedCNN> align_;
  std::unique_ptr<FaceScore> score_;
  AlignModel sdm_model_;
  sdm::SDM sdm_npts_model_;
};

// A raw buffer of rows x cols pixels of `type` that the core can wrap: a
// non-null buffer, a positive size whose byte count fits an int index.
bool WrappableRaw(const unsigned char* data, int rows, int cols, int type);

// The limits a checker rejects a frame by, and the states it reports then.
struct FrameLimits {
  int min_width;
  int max_width;
  float max_pose_degrees;
  int too_small_state;
  int too_large_state;
  int turned_state;
};

// How a checker's counter moves on a judged frame and when its visible-light
// classifier decides.
struct CounterRule {
  int test_from;         // the count before the frame at which the test runs
  float live_above;      // a visible-light score above this is live
  float clear_fail;      // below this the counter restarts at `restart`, else at 0
  int restart;
  int cap;               // the most the counter holds after a test
  int spoof_step;        // what a clearly spoofed frame takes off ...
  int floor;             // ... down to this
  int max_tested;        // more judged frames than this: the check gives up
  int live_state;
  int gave_up_state;
};

// A multi-sensor checker without its frame check: one worker thread on one
// queue, the state, the current person and that person's counters. Each
// checker keeps its own counters, so two checkers never disturb each
// other's count.
class PersonChecker : public conc::ThreadPool {
 public:
  static constexpr int kChecking = 0;

  // Stops and joins the worker before the members go.
  ~PersonChecker() override;

  // The state for `personId`: the checker's state for its current person,
  // 0 for any other id (nothing changes then).
  int get_state(int personId) const;
  // State 0; the person and the counters stay, so the next good frame may
  // decide at once.
  void clear_state() { state_.store(kChecking); }
  int person_id() const { return person_id_.load(); }
  int live_detected_count() const { return live_detected_count_.load(); }
  int tested_time() const { return tested_time_.load(); }

 protected:
  // One worker thread on one queue, started.
  PersonChecker();

  // Queues the call make() builds (with its deep copies of the frame) unless
  // a frame waits already; checked and appended under the queue's lock, so
  // concurrent producers never queue two. Without the asynchronous flag the
  // call runs at once. True when the frame was taken.
  template <class Make>
  bool offer(Make&& make) {
    if (!async_) {
      make()();
      return true;
    }
    return tasks_.add_task_if_idle(std::forward<Make>(make));
  }

  // The start of every frame check: the log's timing gate, then the person.
  // Same person: false when its verdict (the live or the gave-up state)
  // stands. New person: counters 0, the person id, state 0. `gate` receives
  // whether the gate opened.
  bool begin_person_frame(DebugLog& log, int personId, int liveState, int gaveUpState,
                          bool& gate);

  // The size and pose test of a frame (landmarks as 144 ints; the head pose
  // is estimated on a copy): sets the rejection state, writes its data line
  // ("face size" or "pose") and returns true when the frame is rejected.
  bool reject_by_size_and_pose(const std::vector<int>& landmarks, const FrameLimits& limits);

  // The start of a frame check up to its classifiers: the person
  // (begin_person_frame, with the rule's live and gave-up states), then the
  // size and pose test; a frame that goes on sets state 0 and counts as
  // judged. False when the check stops here.
  bool begin_judged_frame(DebugLog& log, int personId, const std::vector<int>& landmarks,
                          const FrameLimits& limits, const CounterRule& rule, bool& gate);

  // The counter step of a judged frame. `passed`: the frame counts up, and
  // once the count before it reaches the rule's `test_from`, visTest() runs
  // the visible-light classifier (and writes its line and log) and returns
  // its score, which decides. Else `spoofed`: the counter takes the rule's
  // step off. Last, the give-up test.
  template <class VisTest>
  void count_frame(bool passed, bool spoofed, const CounterRule& rule, VisTest&& visTest) {
    if (passed) {
      const int old = live_detected_count_.fetch_add(1);
      if (old >= rule.test_from) {
        const float vis = visTest();
        if (vis > rule.live_above) {
          state_.store(rule.live_state);
        } else {
          live_detected_count_.store(vis < rule.clear_fail ? rule.restart : 0);
        }
        if (live_detected_count_.load() > rule.cap) live_detected_count_.store(rule.cap);
      }
    } else if (spoofed) {
      const int lowered = live_detected_count_.load() - rule.spoof_step;
      live_detected_count_.store(lowered < rule.floor ? rule.floor : lowered);
    }
    if (tested_time_.load() > rule.max_tested) state_.store(rule.gave_up_state);
  }

  std::atomic<int> state_{kChecking};
  bool async_ = true;
  std::atomic<int> person_id_{-1};
  std::atomic<int> live_detected_count_{0};
  std::atomic<int> tested_time_{0};

 private:
  conc::CaseAsyncTasks tasks_{this};
};

// The host's handle: one owned checker. A handle made with the default
// constructor holds none; its methods then do nothing (get_state reads 0).
template <class Checker>
class CheckHandle {
 public:
  CheckHandle() = default;
  explicit CheckHandle(Checker* checker) : checker_(checker) {}
  ~CheckHandle() { delete checker_; }
  CheckHandle(const CheckHandle&) = delete;
  CheckHandle& operator=(const CheckHandle&) = delete;

  void get_state(int& state, int personId) const {
    state = checker_ ? checker_->get_state(personId) : PersonChecker::kChecking;
  }
  // The id is not used: the state of the current person goes to 0.
  void clear_state(int) {
    if (checker_) checker_->clear_state();
  }
  Checker* checker() const { return checker_; }

 protected:
  Checker* checker_ = nullptr;
};

// A started checker in a new handle; null when either allocation (or the
// worker's start) fails.
template <class Handle, class Checker>
Handle* MakeCheckHandle() {
  Checker* checker = nullptr;
  try {
    checker = new Checker();
  } catch (...) {
    return nullptr;
  }
  if (checker->thread_count() != 1) {
    delete checker;
    return nullptr;
  }
  Handle* handle = new (std::nothrow) Handle(checker);
  if (handle == nullptr) delete checker;
  return handle;
}

// ((max x - min x) + (max y - min y)) / 2 over the x, y pairs; the extremes
// start at -1000000 and 1000000, so an empty list gives -2000000.
int get_width(const std::vector<int>& landmarks);

// A filled circle of radius 2 at every point (x, y pairs); with exactly 72
// points also 1-pixel lines in (255, 0, 0) along the contour, the eyes, the
// brows, the nose and the mouth. Points off the image are clipped.
void drawShape2(const std::vector<int>& landmarks, mcv::Mat& image, const mcv::Scalar& colour);
// The circles only.
void drawShape2(const std::vector<mcv::Point>& points, mcv::Mat& image, const mcv::Scalar& colour);

}  // namespace live
}  // namespace vyzel

#endif  // VYZEL_FACE_LIVE_CHECKER_CORE_HPP_
