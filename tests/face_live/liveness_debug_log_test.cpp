// The checkers' debugging log in a temporary root: the timing gate on a
// scripted clock, the numbered folders claimed by mkdir, the line formats of
// both checkers, and the bounds on its growth.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "face_crop.hpp"
#include "liveness_debug_log.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"

namespace {

using vyzel::live::DebugLog;
using vyzel::live::DebugLogBounds;

// The log's root: a fresh temporary folder, as the log takes it (ending
// with "/").
class TempRoot {
 public:
  std::string root() const { return folder_.path() + "/"; }
  void MakeFolder(const std::string& name) const { folder_.MakeFolder(name); }
  void MakeFile(const std::string& name) const { folder_.Write(name, "x"); }

 private:
  vyzel::test::TempFolder folder_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.set_clock(clock_.fn());
    log_.set_root(temp_.root());
    // The crops run the image library's loops on the calling thread: its
    // thread pool is not built for ThreadSanitizer, whose lane runs this
    // suite and would misread the pool's own synchronisation as races.
    threads_ = cv::getNumThreads();
    cv::setNumThreads(0);
  }
  void TearDown() override { cv::setNumThreads(threads_); }
  // A new person's first frame after a long pause: opens a folder.
  void NewPersonAfterPause() {
    clock_.advance_ms(1000);
    ASSERT_TRUE(log_.begin_frame(true));
  }
  TempRoot temp_;
  vyzel::test::ScriptedClock clock_;
  DebugLog log_;
  int threads_ = 1;
};

TEST_F(DebugLogTest, GateOpensStrictlyAfterTheGap) {
  clock_.advance_ms(300);
  EXPECT_FALSE(log_.begin_frame(false));
  clock_.advance_ms(1);
  EXPECT_TRUE(log_.begin_frame(false));  // 301 ms
  clock_.advance_ms(300);
  EXPECT_FALSE(log_.begin_frame(false));  // restarted on opening
  clock_.advance_ms(0.9);
  EXPECT_FALSE(log_.begin_frame(false));  // 300.9 ms truncates to 300
  clock_.advance_ms(0.2);
  EXPECT_TRUE(log_.begin_frame(false));
  EXPECT_EQ(log_.person_count(), 5);
}

TEST_F(DebugLogTest, TwoFramesOfANewPerson200MsApartAfterAPause) {
  clock_.advance_ms(5000);
  EXPECT_TRUE(log_.begin_frame(true));
  EXPECT_EQ(log_.person_count(), 0);
  clock_.advance_ms(200);
  EXPECT_FALSE(log_.begin_frame(false));
  EXPECT_EQ(log_.person_count(), 1);
}

TEST_F(DebugLogTest, ANewPersonRestartsTheGapEvenWhenTheGateStaysShut) {
  NewPersonAfterPause();
  clock_.advance_ms(200);
  EXPECT_FALSE(log_.begin_frame(true));  // a second person, too soon
  clock_.advance_ms(200);
  EXPECT_FALSE(log_.begin_frame(false));  // 200 ms after that person came
  clock_.advance_ms(101);
  EXPECT_TRUE(log_.begin_frame(false));
}

TEST_F(DebugLogTest, TheGateStaysShutPastFrame999) {
  NewPersonAfterPause();
  for (int i = 0; i < 999; ++i) log_.begin_frame(false);
  ASSERT_EQ(log_.person_count(), 999);
  clock_.advance_ms(1000);
  EXPECT_TRUE(log_.begin_frame(false));  // at frame 999 it still opens
  clock_.advance_ms(1000);
  EXPECT_FALSE(log_.begin_frame(false));  // at 1000 no more
  // So the next person keeps the previous person's folder.
  const std::string folder = log_.save_temp_img();
  clock_.advance_ms(1000);
  EXPECT_FALSE(log_.begin_frame(true));
  EXPECT_EQ(log_.save_temp_img(), folder);
  EXPECT_EQ(log_.person_count(), 0);
}

TEST_F(DebugLogTest, FoldersTakeTheFirstFreeNumber) {
  temp_.MakeFolder("00000");
  temp_.MakeFolder("00001");
  NewPersonAfterPause();
  EXPECT_EQ(log_.save_temp_img(), temp_.root() + "00002");
  EXPECT_EQ(log_.save_temp_count(), 2);
  EXPECT_TRUE(log_.file_open());
  struct stat info;
  ASSERT_EQ(::stat((temp_.root() + "00002").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The next person finds 00002 taken and gets 00003.
  NewPersonAfterPause();
  EXPECT_EQ(log_.save_temp_img(), temp_.root() + "00003");
}

TEST_F(DebugLogTest, AStrayFileIsPassedOver) {
  temp_.MakeFile("00000");
  NewPersonAfterPause();
  EXPECT_EQ(log_.save_temp_img(), temp_.root() + "00001");
  EXPECT_TRUE(log_.file_open());
  EXPECT_EQ(ReadFile(temp_.root() + "00000"), "x");
}

TEST_F(DebugLogTest, NothingIsWrittenWithoutTheRoot) {
  log_.set_root(temp_.root() + "missing/");
  NewPersonAfterPause();
  EXPECT_FALSE(log_.file_open());
  EXPECT_FALSE(log_.write_record(".jpg", " 0.5"));
  EXPECT_EQ(vyzel::live::dirExists((temp_.root() + "missing").c_str()), 0);
}

// 72 landmarks of a face about (200, 160) as x, y ints.
std::vector<int> Landmarks() {
  std::vector<int> ints;
  for (int i = 0; i < 72; ++i) {
    ints.push_back(150 + (i * 13) % 100);
    ints.push_back(110 + (i * 7) % 100);
  }
  return ints;
}

// The expected points of a line: the landmarks in the log's 400 x 400 crop
// of ratio 3, truncated.
std::string CropPointsText(const cv::Mat& image, const std::vector<int>& ints) {
  std::vector<cv::Point2f> pts, mapped;
  for (size_t i = 0; i < ints.size(); i += 2) pts.emplace_back(ints[i], ints[i + 1]);
  cv::Mat crop;
  EXPECT_TRUE(cropFace(image, pts, 400, 400, 3.0f, crop, mapped));
  std::string text;
  for (const auto& p : mapped) {
    text += " " + std::to_string(static_cast<int>(p.x)) + " " + std::to_string(static_cast<int>(p.y));
  }
  return text;
}

TEST_F(DebugLogTest, TwoSensorLines) {
  temp_.MakeFolder("00000");
  temp_.MakeFolder("00001");
  temp_.MakeFolder("00002");
  NewPersonAfterPause();
  for (int i = 0; i < 17; ++i) log_.begin_frame(false);
  const cv::Mat image(320, 400, CV_8UC3, cv::Scalar::all(60));
  const std::vector<int> pts = Landmarks();
  LIVENESS::save_log(image, pts, log_, 0.5f, true, true);
  LIVENESS::save_log(image, pts, log_, 0.987654f, false, true);
  LIVENESS::save_log(image, pts, log_, 1e-05f, false, true);
  LIVENESS::save_log(image, pts, log_, 0.25f, false, false);  // not due
  LIVENESS::save_log(image, std::vector<int>(142, 1), log_, 0.25f, false, true);  // 71 points
  const std::string folder = temp_.root() + "00003";
  const std::string points = CropPointsText(image, pts);
  EXPECT_EQ(ReadFile(folder + "/liveness.txt"),
            folder + "/17_bw.jpg 0.5" + points + "\n" +  //
                folder + "/17.jpg 0.987654" + points + "\n" +  //
                folder + "/17.jpg 1e-05" + points + "\n");
  // 144 ints after the score.
  std::istringstream first(ReadFile(folder + "/liveness.txt"));
  std::string name;
  double score;
  first >> name >> score;
  int value, count = 0;
  while (first.peek() != '\n' && first >> value) ++count;
  EXPECT_EQ(count, 144);
}

TEST_F(DebugLogTest, ThreeSensorLinesAndTheirNamesOnStandardOutput) {
  NewPersonAfterPause();
  for (int i = 0; i < 4; ++i) log_.begin_frame(false);
  const cv::Mat nir(320, 400, CV_8UC1, cv::Scalar(90));
  const cv::Mat depthCrop(400, 400, CV_16UC1, cv::Scalar(500));
  const std::vector<int> pts = Landmarks();
  testing::internal::CaptureStdout();
  LIVENESS3::save_log(depthCrop, pts, log_, 0.75f, true, "_dep", true);
  LIVENESS3::save_log(nir, pts, log_, 0.125f, false, "_nir", true);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string folder = temp_.root() + "00000";
  std::string unchanged;
  for (size_t i = 0; i < pts.size(); i += 2) {
    unchanged += " " + std::to_string(pts[i]) + " " + std::to_string(pts[i + 1]);
  }
  EXPECT_EQ(ReadFile(folder + "/liveness.txt"),
            folder + "/4_dep.png 0.75" + unchanged + "\n" + folder + "/4_nir.jpg 0.125" +
                CropPointsText(nir, pts) + "\n");
  EXPECT_EQ(out, folder + "/4_dep.png\n" + folder + "/4_nir.jpg\n");
}

TEST_F(DebugLogTest, AFileStopsTakingLinesAtItsByteBound) {
  const std::string line = " 0.5 1 2";
  DebugLogBounds bounds;
  bounds.max_bytes_per_file = 100;
  log_.set_bounds(bounds);
  NewPersonAfterPause();
  int written = 0;
  while (log_.write_record(".jpg", line)) ++written;
  const std::string name = temp_.root() + "00000/0.jpg";
  const size_t length = name.size() + line.size() + 1;
  EXPECT_EQ(static_cast<size_t>(written), 100 / length);
  const std::string text = ReadFile(temp_.root() + "00000/liveness.txt");
  EXPECT_LE(text.size(), 100u);
  EXPECT_EQ(text.size(), written * length);  // whole lines only
  EXPECT_FALSE(log_.write_record(".jpg", ""));
  // A new folder starts a new budget.
  NewPersonAfterPause();
  EXPECT_TRUE(log_.write_record(".jpg", line));
}

TEST_F(DebugLogTest, NoFolderPastTheFolderBound) {
  DebugLogBounds bounds;
  bounds.max_folders = 2;
  log_.set_bounds(bounds);
  temp_.MakeFolder("00000");
  NewPersonAfterPause();
  EXPECT_EQ(log_.save_temp_img(), temp_.root() + "00001");
  NewPersonAfterPause();
  EXPECT_FALSE(log_.file_open());
  EXPECT_FALSE(log_.write_record(".jpg", " 1"));
  EXPECT_EQ(vyzel::live::dirExists((temp_.root() + "00002").c_str()), 0);
}

TEST(DebugLogFolders, CheckersOpeningAtOnceNeverShareAFolder) {
  TempRoot temp;
  vyzel::test::ScriptedClock clock;
  constexpr int kCheckers = 6;
  std::vector<std::unique_ptr<DebugLog>> logs;
  for (int i = 0; i < kCheckers; ++i) {
    logs.emplace_back(new DebugLog(clock.fn()));
    logs.back()->set_root(temp.root());
  }
  clock.advance_ms(1000);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCheckers; ++i) {
    threads.emplace_back([&logs, i] {
      for (int person = 0; person < 3; ++person) {
        logs[static_cast<size_t>(i)]->begin_frame(true);
        logs[static_cast<size_t>(i)]->write_record(".jpg", " " + std::to_string(i));
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each checker's first person opened the gate and claimed a folder; no
  // two claimed the same one, and every file holds one checker's line.
  std::set<std::string> folders;
  for (const auto& log : logs) folders.insert(log->save_temp_img());
  EXPECT_EQ(folders.size(), static_cast<size_t>(kCheckers));
  for (int n = 0; n < kCheckers; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d", n);
    const std::string text = ReadFile(temp.root() + name + "/liveness.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << name << ": " << text;
  }
}

TEST(DebugLogFolders, GetLatestFolderAndDirExists) {
  TempRoot temp;
  temp.MakeFolder("00000");
  temp.MakeFolder("00001");
  int count = 0;
  std::string folder;
  EXPECT_EQ(vyzel::live::get_latest_folder(temp.root(), count, folder), -1);
  EXPECT_EQ(folder, temp.root() + "00002");
  EXPECT_EQ(count, 2);
  temp.MakeFile("00002");
  count = 1;
  EXPECT_EQ(LIVENESS::get_latest_folder(temp.root(), count, folder), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(vyzel::live::dirExists((temp.root() + "00001").c_str()), 1);
  EXPECT_EQ(vyzel::live::dirExists((temp.root() + "00002").c_str()), 0);
  EXPECT_EQ(vyzel::live::dirExists((temp.root() + "nothing").c_str()), 0);
  EXPECT_EQ(vyzel::live::dirExists(nullptr), 0);
}

TEST(DebugLogFolders, LandmarkPairsToPoints) {
  std::vector<cv::Point2f> pts{{9, 9}};
  LIVENESS3::landmarklist2ptsVec({1, 2, 3, 4, 5}, pts);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[1], cv::Point2f(1, 2));
  EXPECT_EQ(pts[2], cv::Point2f(3, 4));
}

TEST(DebugLogFolders, EachCheckerKindHasItsOwnLogAtDataByDefault) {
  EXPECT_NE(&LIVENESS::debug_log(), &LIVENESS3::debug_log());
  EXPECT_EQ(LIVENESS::debug_log().data_path(), "data/");
  EXPECT_EQ(LIVENESS3::debug_log().save_temp_img(), "data/");
  EXPECT_EQ(LIVENESS::debug_log().save_temp_count(), 0);
  EXPECT_FALSE(LIVENESS::debug_log().file_open());
}

}  // namespace
