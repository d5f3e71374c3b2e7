// FaceTracker's state: the settings and their defaults, the face records,
// the process-wide face ids with their wrap, and the tracker's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <thread>
#include <vector>

#include "face_tracker.hpp"
#include "support/scripted_clock.hpp"

namespace {

// The address of a member, for checking declaration order.
template <class T>
const char* At(const T& member) {
  // The parameter is a reference, so this is the address of the member itself and not of a copy.
  // The common pointer type lets members of different types go into one array.
  return reinterpret_cast<const char*>(&member);
}

TEST(TrackerConf, DefaultsOfANewTracker) {
  const FaceTracker tracker;
  const TrackerConf& c = tracker.trackerConf;
  EXPECT_FLOAT_EQ(c.not_face_thr, 0.5f);
  // The vector comparison covers the length too: there must be exactly three thresholds.
  EXPECT_EQ(c.eulur_angle_thr, (std::vector<float>{15, 15, 15}));
  EXPECT_FLOAT_EQ(c.illum_thr, 40);
  EXPECT_FLOAT_EQ(c.blur_thr, 0.7f);
  EXPECT_FLOAT_EQ(c.occlu_thr, 0.5f);
  EXPECT_EQ(c.detect_method, 1);
  EXPECT_EQ(c.align_method, 1);
  EXPECT_EQ(c.reserved_0, 0);
  EXPECT_EQ(c.skip_sleepness_info, 1);
  EXPECT_EQ(c.track_by_detection_interval, 500);
  EXPECT_EQ(c.detect_in_video_interval, 1000);
  EXPECT_FALSE(c.need_fine_align);
  EXPECT_FALSE(c.verify_live);
  EXPECT_FALSE(c.check_quality);
  for (bool f : c.reserved_flags) EXPECT_FALSE(f);
  EXPECT_EQ(c.min_face_size, 100);
  EXPECT_EQ(c.crop_face_size, 256);
  EXPECT_FLOAT_EQ(c.crop_face_enlarge_ratio, 3.0f);
  EXPECT_EQ(c.max_reg_img_num, 3);
  EXPECT_EQ(c.min_reg_img_interval, 300);
  EXPECT_TRUE(tracker.trackedFaces.empty());
  // A tracker built directly has no pool set; create_instance is what supplies one.
  EXPECT_EQ(tracker.trackerObjects, nullptr);
}

TEST(TrackerConf, FieldsKeepTheirOrder) {
  const TrackerConf c;
  // The members are listed in the expected order and their addresses must rise. Moving, say,
  // blur_thr ahead of illum_thr in the struct would put a smaller address after a larger one and
  // fail the check.
  const char* order[] = {At(c.not_face_thr),
                         At(c.eulur_angle_thr),
                         At(c.illum_thr),
                         At(c.blur_thr),
                         At(c.occlu_thr),
                         At(c.detect_method),
                         At(c.align_method),
                         At(c.reserved_0),
                         At(c.skip_sleepness_info),
                         At(c.track_by_detection_interval),
                         At(c.detect_in_video_interval),
                         At(c.need_fine_align),
                         At(c.verify_live),
                         At(c.check_quality),
                         At(c.reserved_flags),
                         At(c.min_face_size),
                         At(c.crop_face_size),
                         At(c.crop_face_enlarge_ratio),
                         At(c.max_reg_img_num),
                         At(c.min_reg_img_interval)};
  EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order)));

  const TrackedFaceInfo f(FaceInfo{}, false, 0);
  const char* faceOrder[] = {At(f.face_box),      At(f.landmarks),       At(f.score),
                             At(f.face_id),       At(f.head_pose),       At(f.eye_mouth_prob),
                             At(f.bluriness),     At(f.illum),           At(f.sleep_landmarks),
                             At(f.sleep_head_pose), At(f.occlusion),     At(f.is_live),
                             At(f.reg_imgs),      At(f.reg_landmarks),   At(f.img_digests),
                             At(f.is_detect)};
  EXPECT_TRUE(std::is_sorted(std::begin(faceOrder), std::end(faceOrder)));

  // The order matters to code that fills the record by position, as tests below do: width, angle,
  // centre y, centre x, score. Note that y comes before x.
  EXPECT_EQ(offsetof(FaceInfo, width), 0u);
  EXPECT_LT(offsetof(FaceInfo, width), offsetof(FaceInfo, angle));
  EXPECT_LT(offsetof(FaceInfo, angle), offsetof(FaceInfo, center_y));
  EXPECT_LT(offsetof(FaceInfo, center_y), offsetof(FaceInfo, center_x));
  EXPECT_LT(offsetof(FaceInfo, center_x), offsetof(FaceInfo, score));

  // Members are initialised in declaration order, so having lastRegImgTime ahead of lastDetectTime
  // also fixes which of them reads the clock first.
  const FaceTracker t;
  const char* trackerOrder[] = {At(t.trackerConf), At(t.lastRegImgTime), At(t.lastDetectTime),
                                At(t.trackedFaces), At(t.trackerObjects)};
  EXPECT_TRUE(std::is_sorted(std::begin(trackerOrder), std::end(trackerOrder)));
}

TEST(FaceTrackerSettings, SetEulurAngleThrLeavesExactlyThree) {
  FaceTracker tracker;
  // Starts with too many values and later with none, so the setter has to replace the list.
  // Appending would give eight values here, and overwriting the first three would leave 4 and 5
  // behind.
  tracker.trackerConf.eulur_angle_thr = {1, 2, 3, 4, 5};
  tracker.set_eulur_angle_thr(10, 20, 30);
  EXPECT_EQ(tracker.trackerConf.eulur_angle_thr, (std::vector<float>{10, 20, 30}));
  tracker.trackerConf.eulur_angle_thr.clear();
  // Negative and zero thresholds are stored as given, without clamping.
  tracker.set_eulur_angle_thr(-5, 0, 7);
  EXPECT_EQ(tracker.trackerConf.eulur_angle_thr, (std::vector<float>{-5, 0, 7}));
}

TEST(FaceInfoRecord, FromADetectionsFourInts) {
  // A detection is centre x, centre y, width, angle, which is not the record's own order. Copied
  // position by position, the 120 would end up as the width, so the conversion has to go by name.
  const int detection[4] = {120, 80, 64, -12};
  const FaceInfo box = faceInfoFromDetection(detection);
  EXPECT_EQ(box.center_x, 120);
  EXPECT_EQ(box.center_y, 80);
  EXPECT_EQ(box.width, 64);
  EXPECT_EQ(box.angle, -12);
  // A detection's four ints hold no score, so the record gets 0.
  EXPECT_EQ(box.score, 0);
}

TEST(TrackedFace, ANewFaceHoldsZerosAndEmptyLists) {
  // Filled by position: width 90, angle 5, centre y 40, centre x 50, score 0.75.
  const FaceInfo box{90, 5, 40, 50, 0.75f};
  const TrackedFaceInfo face(box, true, 42);
  EXPECT_EQ(face.face_box.width, 90);
  EXPECT_EQ(face.face_box.angle, 5);
  EXPECT_EQ(face.face_box.center_y, 40);
  EXPECT_EQ(face.face_box.center_x, 50);
  EXPECT_FLOAT_EQ(face.face_box.score, 0.75f);
  EXPECT_TRUE(face.is_detect);
  EXPECT_EQ(face.face_id, 42u);
  // The face has a score of its own, separate from the one in its box, and it starts at 0 even
  // though the box brought 0.75.
  EXPECT_EQ(face.score, 0);
  // These two lists are sized from the start, with 3 angles and 11 liveness values, so they can be
  // indexed before anything has been measured. The lists checked at the end start empty.
  EXPECT_EQ(face.head_pose, (std::vector<float>(3, 0.0f)));
  EXPECT_EQ(face.is_live, (std::vector<int>(11, 0)));
  for (float p : face.eye_mouth_prob) EXPECT_EQ(p, 0);
  EXPECT_EQ(face.bluriness, 0);
  EXPECT_EQ(face.illum, 0);
  EXPECT_TRUE(face.landmarks.empty());
  EXPECT_TRUE(face.sleep_landmarks.empty());
  EXPECT_TRUE(face.sleep_head_pose.empty());
  EXPECT_TRUE(face.occlusion.empty());
  EXPECT_TRUE(face.reg_imgs.empty());
  EXPECT_TRUE(face.reg_landmarks.empty());
  EXPECT_TRUE(face.img_digests.empty());
}

TEST(TrackedFace, ErasingAFaceMovesTheRestUpInOrder) {
  FaceTracker tracker;
  for (int i = 0; i < 4; ++i) {
    // Each face gets values derived from i in all its lists, so a list that stayed behind when the
    // faces moved would show up as a mismatch.
    TrackedFaceInfo& f = tracker.add_face(FaceInfo{10 * (i + 1), 0, i, i, 0}, false);
    f.landmarks = {i, i + 1};
    f.reg_imgs.push_back(std::vector<int>(16, i));
    f.reg_landmarks.push_back(f.landmarks);
    f.img_digests.push_back(std::string(32, static_cast<char>('A' + i)));
  }
  // The id is saved before the erase, because afterwards index 1 is the next face.
  const unsigned long second = tracker.trackedFaces[1].face_id;
  tracker.trackedFaces.erase(tracker.trackedFaces.begin() + 1);
  ASSERT_EQ(tracker.trackedFaces.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    // Maps the new position to the original number: positions 0, 1, 2 hold faces 0, 2, 3, with
    // widths 10, 30, 40.
    const int i = k == 0 ? 0 : k + 1;
    const TrackedFaceInfo& f = tracker.trackedFaces[k];
    EXPECT_EQ(f.face_box.width, 10 * (i + 1));
    EXPECT_EQ(f.landmarks, (std::vector<int>{i, i + 1}));
    EXPECT_EQ(f.reg_imgs, (std::vector<std::vector<int>>{std::vector<int>(16, i)}));
    EXPECT_EQ(f.img_digests[0][0], 'A' + i);
    EXPECT_NE(f.face_id, second);
  }
}

TEST(TrackedFace, RegistrationCropsAreClearedTogether) {
  FaceTracker tracker;
  for (int i = 0; i < 2; ++i) {
    TrackedFaceInfo& f = tracker.add_face(FaceInfo{}, false);
    f.landmarks = {1, 2};
    for (int k = 0; k < 3; ++k) {
      // The three lists run in parallel: entry k in each belongs to the same crop. Clearing only
      // one would pair later crops with old landmarks or digests.
      f.reg_imgs.push_back({k});
      f.reg_landmarks.push_back(f.landmarks);
      f.img_digests.push_back("D");
    }
  }
  tracker.re_collect_reg_imgs();
  for (const TrackedFaceInfo& f : tracker.trackedFaces) {
    EXPECT_TRUE(f.reg_imgs.empty());
    EXPECT_TRUE(f.reg_landmarks.empty());
    EXPECT_TRUE(f.img_digests.empty());
    EXPECT_EQ(f.landmarks, (std::vector<int>{1, 2}));  // the face stays
  }
  tracker.clearTrackedFaces();
  EXPECT_TRUE(tracker.trackedFaces.empty());
}

TEST(FaceIds, RunFromZeroAndWrapToOne) {
  // The counter is static and earlier tests have already drawn ids from it, so it is set back to
  // get known numbers.
  FaceTracker::obj_id = 0;
  FaceTracker a, b;
  EXPECT_EQ(a.add_face(FaceInfo{}, true).face_id, 0u);
  EXPECT_EQ(b.add_face(FaceInfo{}, true).face_id, 1u);  // one counter for all trackers
  EXPECT_EQ(a.add_face(FaceInfo{}, true).face_id, 2u);

  // obj_id holds the id to be given out next. From here the ids are 4294967294, 4294967295 and
  // then 1. The wrap skips 0, so 0 is given out only when the counter starts there.
  FaceTracker::obj_id = FaceTracker::kLastFaceId - 1;
  EXPECT_EQ(FaceTracker::next_face_id(), 4294967294u);
  EXPECT_EQ(a.add_face(FaceInfo{}, true).face_id, 4294967295u);
  EXPECT_EQ(a.add_face(FaceInfo{}, true).face_id, 1u);
  EXPECT_EQ(FaceTracker::next_face_id(), 2u);
}

TEST(FaceIds, ThreadsNeverShareAnId) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  // Start below the wrap so the threads cross it.
  FaceTracker::obj_id = FaceTracker::kLastFaceId - 100;
  // Each thread appends only to its own list, and the outer vector has its full size before any
  // thread starts, so the lists need no lock.
  std::vector<std::vector<unsigned long>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads are already running.
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(FaceTracker::next_face_id());
    });
  }
  // All threads must have finished before their lists are read.
  for (std::thread& th : threads) th.join();
  std::set<unsigned long> all;
  for (const auto& ids : got) all.insert(ids.begin(), ids.end());
  // A set keeps one copy of each value, so a single repeated id would make it smaller than 20000.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  // The ids are the same as one thread would hand out: the last 101 below
  // the wrap, then 1, 2, ...
  EXPECT_EQ(*all.rbegin(), FaceTracker::kLastFaceId);
  EXPECT_EQ(all.count(0), 0u);
  EXPECT_EQ(*all.begin(), 1u);
  // 19899 is the last id given after the wrap and 19900 was never reached, so the threads skipped
  // no number.
  EXPECT_EQ(all.count(static_cast<unsigned long>(kThreads * kEach - 101)), 1u);
  EXPECT_EQ(all.count(static_cast<unsigned long>(kThreads * kEach - 100)), 0u);
}

TEST(TrackerClock, TimePointsComeFromTheTrackersClock) {
  vyzel::test::ScriptedClock clock;
  // The tracker reads the scripted clock through this function, so advancing the clock after
  // construction is seen by now().
  const FaceTracker tracker(clock.fn());
  EXPECT_EQ(tracker.lastRegImgTime, clock.now());
  EXPECT_EQ(tracker.lastDetectTime, clock.now());
  clock.advance_ms(250.5);
  EXPECT_DOUBLE_EQ(FaceTracker::elapsed_ms(tracker.lastDetectTime, tracker.now()), 250.5);
  // A clock that goes back gives a negative interval, nothing worse.
  clock.advance_ms(-1000);
  // 250.5 - 1000 = -749.5. The interval is signed, so code that compares it with a limit sees a
  // small number and not a huge one.
  EXPECT_DOUBLE_EQ(FaceTracker::elapsed_ms(tracker.lastDetectTime, tracker.now()), -749.5);
}

TEST(TrackerClock, RegistrationTimeIsReadFirst) {
  // A clock that moves on every reading shows the order of the two reads.
  vyzel::test::ScriptedClock clock;
  // The lambda has its own copy of the clock and is mutable so that each call can move it by 1 ms.
  auto ticking = [clock]() mutable {
    clock.advance_ms(1);
    return clock.now();
  };
  const FaceTracker tracker(ticking);
  // The registration time is read at 1 ms and the detection time at 2 ms, a difference of 1.
  // Swapped reads would give -1.
  EXPECT_DOUBLE_EQ(FaceTracker::elapsed_ms(tracker.lastRegImgTime, tracker.lastDetectTime), 1.0);
}

TEST(TrackerClock, TheSteadyClockByDefault) {
  const auto before = std::chrono::steady_clock::now();
  // A null clock selects the steady clock. The two readings around the constructor bracket both
  // time points, and since the registration time is read first, one check on each side is enough.
  FaceTracker tracker(nullptr);
  const auto after = std::chrono::steady_clock::now();
  EXPECT_GE(tracker.lastRegImgTime, before);
  EXPECT_LE(tracker.lastDetectTime, after);
  // The setter treats null the same way, so now() keeps working after the clock has been taken
  // away.
  tracker.set_clock(nullptr);
  EXPECT_GE(tracker.now(), after);
}

}  // namespace
