// The model initialisers on the fixture kit written as a model bundle:
// the type tables of every family, filled pools left alone without a read,
// the failures they report, the aligner reload that swaps a model in (and
// keeps it when the new file is refused), and the refusal of landmark
// models with more points than the callers' buffers hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "support/aligner_model_writer.hpp"
#include "face_models.hpp"
#include "kit_fixture.hpp"
#include "detector_models.hpp"
#include "landmark_models.hpp"
#include "model_kit.hpp"
#include "support/temp_folder.hpp"

namespace {

class FaceModels : public vyzel::test::KitFixture {
 protected:
  // Plain bytes enciphered into a file of the folder.
  static std::string Sealed(const std::string& name, const std::string& plain) {
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed encipher is
    // therefore recorded as a test failure, and the file is written all the same.
    std::string sealed, error;
    EXPECT_TRUE(vyzel::kit::Encipher(plain, "", &sealed, &error)) << error;
    return folder_->Write(name, sealed);
  }
};

// A 7-point regression aligner file (one stage, zero weights).
std::string SevenPointAligner(float offset) {
  // The mean shape lists seven x values and then seven y values. The offset moves x alone, so the
  // first entry is 40 + offset, and that entry tells the tests which file is loaded.
  std::vector<float> mean;
  for (int i = 0; i < 7; ++i) mean.push_back(40.f + 8.f * i + offset);
  for (int i = 0; i < 7; ++i) mean.push_back(50.f + 4.f * i);
  return vyzel::test::WriteSdmModel(vyzel::test::ZeroModel(1, mean, 4));
}

// Type 1 fills the detect pool and type 2 the detect_nir pool. Type 0 returns -2 and loads
// nothing, while the unknown types 7 and -1 load nothing and still return 0, so a result of 0 does
// not prove that a model is there.
TEST_F(FaceModels, DetectorTypeTable) {
  const std::string path = Kit("facedetect.binary");
  struct Case {
    int type;
    int result;
    int visible, nir;  // instances afterwards
  };
  for (const Case& c : {Case{0, -2, 0, 0}, Case{7, 0, 0, 0}, Case{-1, 0, 0, 0},
                        Case{1, 0, 1, 0}, Case{2, 0, 0, 1}}) {
    // A new tracker per case keeps the pool sizes down to the effect of one call, since filled
    // pools are left alone.
    FaceTracker* tracker = create_instance();
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(trackerDetectModelInit(tracker, path.c_str(), c.type), c.result) << c.type;
    EXPECT_EQ(tracker_object(tracker)->detect.size(), c.visible) << c.type;
    EXPECT_EQ(tracker_object(tracker)->detect_nir.size(), c.nir) << c.type;
    destroy_instance(tracker);
  }
  EXPECT_EQ(detectModelInit(path.c_str(), 0), -2);
  EXPECT_EQ(detectModelInit(nullptr, 0), -2) << "the cascade needs no file";
}

TEST_F(FaceModels, FilledPoolIsLeftAloneAndTheFileIsNotReadAgain) {
  const std::string path =
      Sealed("again.binary", vyzel::kit::TheKit().Find("facedetect.binary")->plain());
  // The model was written again into the test folder so that it can be deleted below without
  // touching the kit's own file.
  FacePool<FaceDetectCNN> pool;
  EXPECT_EQ(detectModelInit(pool, 3, path.c_str(), 1), 0);
  ASSERT_EQ(pool.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.at(i)->has_net()) << i;
  std::remove(path.c_str());
  // The pool keeps its 3 instances although 5 are asked for: a filled pool is neither grown nor
  // reloaded, and the call still reports success.
  EXPECT_EQ(detectModelInit(pool, 5, path.c_str(), 1), 0) << "no read: the file is gone";
  EXPECT_EQ(pool.size(), 3);
}

TEST_F(FaceModels, FilesThatGiveNoNetworkReportFailureAndLeaveThePoolEmpty) {
  const std::string plain = vyzel::kit::TheKit().Find("score.binary")->plain();
  const std::string missing = folder_->At("missing.binary");
  // A complete model that was not enciphered, so deciphering has to be what spoils it.
  const std::string notCiphered = folder_->Write("plain.binary", plain);
  // The reverse case: properly enciphered, but with just the first half of the model, so the
  // failure has to come from reading the network.
  const std::string oneRecord = Sealed("half.binary", plain.substr(0, plain.size() / 2));
  const std::string empty = folder_->Write("empty.binary", "");
  for (const std::string& path : {missing, notCiphered, oneRecord, empty}) {
    FacePool<FaceScore> pool;
    EXPECT_EQ(scoreModelInit(pool, 1, path.c_str(), nullptr, 0), -1) << path;
    EXPECT_TRUE(pool.empty()) << path;
  }
  FacePool<FaceScore> pool;
  EXPECT_EQ(scoreModelInit(pool, 1, nullptr, nullptr, 0), -1);
  EXPECT_TRUE(pool.empty());
  // The same initialiser succeeds with the intact file, which shows that the failures above were
  // due to the files and not to the other arguments.
  EXPECT_EQ(scoreModelInit(pool, 2, Kit("score.binary").c_str(), nullptr, 0), 0);
  EXPECT_EQ(pool.size(), 2);
}

TEST_F(FaceModels, ParsingAndQualityTypeTables) {
  struct Case {
    int type;
    const char* file;
    int first, second;  // instances of (seven-class or blur), (three-class or occlusion)
  };
  // Type 1 fills the three-class pool and type 2 the seven-class pool. Type 3 gets a valid file as
  // well, so the empty pools come from the type alone.
  for (const Case& c : {Case{1, "parsing_3class.model", 0, 1}, Case{2, "parsing_7class.model", 1, 0},
                        Case{3, "parsing_7class.model", 0, 0}}) {
    FacePool<FaceParsing_caffe> seven, three;
    EXPECT_EQ(parsingModelInit(seven, three, 1, Kit(c.file).c_str(), nullptr, c.type), 0);
    EXPECT_EQ(seven.size(), c.first) << c.type;
    EXPECT_EQ(three.size(), c.second) << c.type;
  }
  // Type 1 fills the blur pool and type 2 the occlusion pool; type 0 returns 0 and leaves both
  // empty.
  for (const Case& c : {Case{1, "blur.binary", 1, 0}, Case{2, "occlu.binary", 0, 1},
                        Case{0, "blur.binary", 0, 0}}) {
    FacePool<Faceblur> blur;
    FacePool<FaceOcclusion> occlusion;
    EXPECT_EQ(imgQualityModelInit(blur, occlusion, 1, Kit(c.file).c_str(), nullptr, c.type), 0);
    EXPECT_EQ(blur.size(), c.first) << c.type;
    EXPECT_EQ(occlusion.size(), c.second) << c.type;
  }
}

TEST_F(FaceModels, TrackerLandmarkNetworkAndScoreGoToTheTrackersPools) {
  FaceTracker* tracker = create_instance();
  ASSERT_NE(tracker, nullptr);
  EXPECT_EQ(trackerAlignModelInit(tracker, Kit("align.binary_64").c_str(), nullptr, 1), 0);
  EXPECT_EQ(trackerScoreModelInit(tracker, Kit("score.binary").c_str(), nullptr, 0), 0);
  // Type 9 loads nothing and reports 0, so the align pool still has the one instance from the
  // first call.
  EXPECT_EQ(trackerAlignModelInit(tracker, Kit("align.binary_64").c_str(), nullptr, 9), 0);
  EXPECT_EQ(tracker_object(tracker)->align.size(), 1);
  EXPECT_EQ(tracker_object(tracker)->score.size(), 1);
  // The tracker's network must not end up in the global pool as well.
  EXPECT_TRUE(gface_align_box.empty());
  EXPECT_EQ(trackerAlignModelInit(nullptr, Kit("align.binary_64").c_str(), nullptr, 1), -1);
  destroy_instance(tracker);
}

TEST_F(FaceModels, LandmarkNetworksWithMorePointsThanTheBuffersHoldAreRefused) {
  vyzel::kit::LandmarkNetLayout layout;
  // Each point takes two values, so 76 points give 152. The file is otherwise built and sealed in
  // the usual way, which leaves the point count as the reason for the refusal.
  layout.coordValues = 2 * 76;
  const std::string path = Sealed(
      "align76.binary", vyzel::kit::NetModelBytesScaled(vyzel::kit::FixedLandmarkNet(layout)));
  FacePool<FaceAlignCascadedCNN> pool;
  EXPECT_EQ(alignModelInit(pool, 1, path.c_str(), nullptr, 1), -1);
  EXPECT_TRUE(pool.empty());
}

// Unlike the pools, the aligner is a single global model that is replaced by each successful load,
// whether through a tracker or not and for both type 2 and type 3. The first mean x, 40 or 50,
// shows which file is in place.
TEST_F(FaceModels, AlignerReloadSwapsTheModelInAndARefusedFileKeepsIt) {
  const std::string first = folder_->Write("sdm_a.bin", SevenPointAligner(0.f));
  const std::string second = folder_->Write("sdm_b.bin", SevenPointAligner(10.f));
  FaceTracker* tracker = create_instance();
  ASSERT_EQ(trackerAlignModelInit(tracker, first.c_str(), nullptr, 2), 0);
  EXPECT_EQ(sdm_Npts_model.pointCount(), 7) << "the tracker loads the shared model";
  EXPECT_FLOAT_EQ(sdm_Npts_model.meanShape()(0, 0), 40.f);
  EXPECT_EQ(alignModelInit(second.c_str(), nullptr, 3), 0) << "reloaded on every call";
  EXPECT_FLOAT_EQ(sdm_Npts_model.meanShape()(0, 0), 50.f);
  // A missing file, a file too short to parse and a null path each fail in turn, and the model
  // from the second file has to survive all three.
  EXPECT_EQ(alignModelInit(folder_->At("none.bin").c_str(), nullptr, 2), -1);
  EXPECT_EQ(alignModelInit(folder_->Write("bad.bin", "short").c_str(), nullptr, 2), -1);
  EXPECT_EQ(alignModelInit(nullptr, nullptr, 2), -1);
  EXPECT_FLOAT_EQ(sdm_Npts_model.meanShape()(0, 0), 50.f) << "refused files keep the model";
  EXPECT_EQ(alignModelInit(folder_->At("none.bin").c_str(), nullptr, 0), -1);
  destroy_instance(tracker);
}

TEST_F(FaceModels, AlignerReloadWhileAnotherThreadReadsTheModel) {
  const std::string a = folder_->Write("sdm_c.bin", SevenPointAligner(0.f));
  const std::string b = folder_->Write("sdm_d.bin", SevenPointAligner(10.f));
  // The first load comes before the thread starts, so the reader finds a mean shape from its first
  // pass on.
  ASSERT_EQ(alignModelInit(a.c_str(), nullptr, 2), 0);
  std::thread reader([] {
    for (int i = 0; i < 200; ++i) {
      // The reference from meanShape belongs to the shared model, so the lock is held until the
      // value has been copied out.
      std::shared_lock<std::shared_mutex> lock(vyzel::facade::global_aligner_mutex());
      const float x = sdm_Npts_model.meanShape()(0, 0);
      // 40 comes from one file and 50 from the other; another value would mean that the reader saw
      // a model in the middle of being replaced.
      EXPECT_TRUE(x == 40.f || x == 50.f) << x;
    }
  });
  for (int i = 0; i < 50; ++i) {
    // Even passes load the second file and odd ones the first. The first was loaded before the
    // loop, so each pass changes the model.
    EXPECT_EQ(alignModelInit((i % 2 ? a : b).c_str(), nullptr, 2), 0);
  }
  reader.join();
}

TEST_F(FaceModels, ActionLivenessNetworksGoIntoTheTrackersOneInstance) {
  FaceTracker* tracker = create_instance();
  ASSERT_NE(tracker, nullptr);
  FacePool<liveness>& pool = tracker_object(tracker)->action_liveness;
  // A new tracker already has its one liveness instance. The initialiser puts networks into that
  // instance and does not add to the pool, so the size cannot show whether a model was loaded;
  // cnn_loaded does.
  ASSERT_EQ(pool.size(), 1);
  EXPECT_EQ(trackerActionLivenessModelInit(tracker, Kit("liveness_vis_101.model").c_str(), 5), 0)
      << "another type loads nothing";
  EXPECT_FALSE(pool.at(0)->cnn_loaded());
  EXPECT_EQ(trackerActionLivenessModelInit(tracker, Kit("missing.model").c_str(), 0), -1);
  EXPECT_FALSE(pool.at(0)->cnn_loaded());
  EXPECT_EQ(trackerActionLivenessModelInit(tracker, Kit("liveness_vis_101.model").c_str(), 0), 0);
  // The pointer is kept so that the second load can be checked for leaving the same network object
  // in place, not just some network.
  FaceLiveness* eye = pool.at(0)->eye_cnn();
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(trackerActionLivenessModelInit(tracker,
                                           Kit("assets/liveness_nir_82-11.model").c_str(), 0),
            0);
  EXPECT_EQ(pool.at(0)->eye_cnn(), eye) << "the first network stays";
  EXPECT_EQ(pool.at(0)->mouth_cnn(), nullptr);
  EXPECT_EQ(pool.size(), 1);
  destroy_instance(tracker);
}

}  // namespace
