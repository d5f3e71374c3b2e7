// The global pools and the trackers' pool sets made by create_instance.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>

#include "face_pools.hpp"
#include "model_kit.hpp"

namespace {

// The list include expands the macro once per pool, so a pool added to the list is checked here
// without editing the test. Asking an empty pool for index 0 must give null, not a failure, and
// this holds only while nothing earlier in the process has filled the global pools.
TEST(GlobalPools, StartEmpty) {
#define VYZEL_FACE_POOL(global, field, Runner, made, step) \
  EXPECT_TRUE(global.empty()) << #global;                  \
  EXPECT_EQ(global.at(0), nullptr) << #global;
#include "face_pool_list.inc"
#undef VYZEL_FACE_POOL
}

TEST(CreateInstance, BuildsOnlyThePoolsThatNeedNoFile) {
  FaceTracker* tracker = create_instance();
  ASSERT_NE(tracker, nullptr);
  TrackerObjects* objects = tracker_object(tracker);
  ASSERT_NE(objects, nullptr);
  // The action-liveness pool its one instance, every network pool none.
#define VYZEL_FACE_POOL(global, field, Runner, made, step)          \
  EXPECT_EQ(objects->field.size(), made) << #field;                 \
  for (int i = 0; i < (made); ++i) EXPECT_NE(objects->field.at(i), nullptr) << #field;
#include "face_pool_list.inc"
#undef VYZEL_FACE_POOL
  // These checks spell out two pools by name, so a wrong instance count in the list itself cannot
  // make the test agree with it.
  EXPECT_EQ(objects->action_liveness.size(), 1);
  EXPECT_NE(objects->action_liveness.at(0), nullptr);
  EXPECT_TRUE(objects->detect.empty());
  EXPECT_TRUE(gface_liveness_box.empty());  // the global pool gets none
  destroy_instance(tracker);
}

TEST(CreateInstance, GivesATrackerWithItsOwnEmptyNetworkPools) {
  FaceTracker* tracker = create_instance();
  ASSERT_NE(tracker, nullptr);
  TrackerObjects* objects = tracker_object(tracker);
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(objects, tracker_object(*tracker));
  // This accessor returns the address of the tracker's pointer, not the pool set itself, hence the
  // extra dereference.
  EXPECT_EQ(*global_get_this_objects(tracker), objects);
  EXPECT_TRUE(objects->score.empty());
  EXPECT_EQ(tracker->trackerConf.crop_face_size, 256);  // default settings
  EXPECT_TRUE(tracker->trackedFaces.empty());

  // A second tracker has pools of its own.
  FaceTracker* other = create_instance();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(tracker_object(other), objects);

  const vyzel::kit::KitModel* model = vyzel::kit::TheKit().Find("assets/score.binary");
  ASSERT_NE(model, nullptr);
  const std::string bytes = model->plain();
  // One score instance is loaded into the first tracker only. The second tracker's pool and the
  // global one must stay empty, or trackers would share networks.
  ASSERT_EQ(objects->score.create(1, bytes.data(), static_cast<long>(bytes.size())), 0);
  EXPECT_NE(objects->score.at(0), nullptr);
  EXPECT_TRUE(tracker_object(other)->score.empty());
  EXPECT_TRUE(gface_score_box.empty());

  // Gives destroy_instance a tracker that holds both a face and a loaded network.
  tracker->add_face(FaceInfo{}, true);
  destroy_instance(tracker);
  destroy_instance(other);
}

TEST(DestroyInstance, NullAndTrackersWithoutPools) {
  destroy_instance(nullptr);
  EXPECT_EQ(global_get_this_objects(nullptr), nullptr);
  EXPECT_EQ(tracker_object(static_cast<FaceTracker*>(nullptr)), nullptr);
  // A tracker made otherwise (on the heap) has no pool set to free.
  destroy_instance(new FaceTracker());
}

TEST(SetNumberOfThreads, SetsTheImageLibrarysCount) {
  // The thread count is process-wide, so it is saved here and put back at the end for the tests
  // that follow.
  const int before = cv::getNumThreads();
  setNumberOfThreads(1);
  EXPECT_EQ(cv::getNumThreads(), 1);
  setNumberOfThreads(before);
  EXPECT_EQ(cv::getNumThreads(), before);
  // A negative count restores the library's default.
  setNumberOfThreads(-1);
  const int byDefault = cv::getNumThreads();
  EXPECT_GE(byDefault, 1);
  // Setting 3 first gives the negative count something to undo.
  setNumberOfThreads(3);
  setNumberOfThreads(-5);
  EXPECT_EQ(cv::getNumThreads(), byDefault);
  setNumberOfThreads(before);
}

}  // namespace
