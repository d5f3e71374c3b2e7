// The multi-sensor liveness checkers' debugging log: while they run, the
// checkers keep a plain-text record of the scores they compute, one folder
// per person, below a root folder ("data/" of the working directory unless
// set otherwise). Each line names the image it belongs to (a file name that
// is built but never written), the classifier's score and the landmarks in
// a 400 x 400 face crop.
//
// A frame check starts with begin_frame, whose timing gate decides whether
// a new person gets a folder of its own (and whether the checkers log that
// frame's near-infrared score):
//   - the gate opens when more than the gap (300 ms) has passed since it
//     last opened (or since a new person arrived) and the current person is
//     at most at frame 999; opening restarts the gap;
//   - a new person whose first frame opens the gate gets the next free
//     numbered folder root + "%05d" (00000, 00001, ...) with a fresh
//     "liveness.txt"; one whose first frame does not keeps writing into the
//     previous person's file.
//
// Where the root comes from is the host's affair: the log never creates or
// checks it, so nothing is written while it is missing (creating a folder
// below it fails).
//
// Folders are claimed by a successful mkdir (mode 0700): a name that exists
// already, as a folder or as anything else, is skipped, so two checkers,
// of one kind or of both, never write into one folder. Growth is bounded:
//   - at most max_bytes_per_file bytes per "liveness.txt" (1 MiB, about
//     1,700 lines of 72 landmarks); a line that would pass the bound is
//     dropped whole, as are all later lines of that file;
//   - folder numbers below max_folders only (1,000: 00000 to 00999); once
//     they are taken, no further folder is made and lines are dropped.
// So one log root holds at most about 1 GiB.
//
// Thread-safe: the state sits behind one mutex, so checkers on several
// worker threads may share a log. Nothing here throws or reports failure:
// a line that cannot be written is dropped.
#ifndef VYZEL_FACE_LIVE_LIVENESS_DEBUG_LOG_HPP_
#define VYZEL_FACE_LIVE_LIVENESS_DEBUG_LOG_HPP_

#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "utils/mcv.hpp"

namespace vyzel {
namespace live {

struct DebugLogBounds {
  std::size_t max_bytes_per_file = std::size_t{1} << 20;
  int max_folders = 1000;
};

class DebugLog {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  static constexpr int kGapMs = 300;             // log_data_gap
  static constexpr int kLastGatedFrame = 999;    // the gate stays shut past it

  // Root "data/", no file open, the gate's time read from the clock (a null
  // clock stands for the steady clock).
  explicit DebugLog(Clock clock = Clock());
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // Settings. The root is used as given, so it ends with "/" (folders are
  // root + "%05d"). Setting the root or the clock starts the log afresh: no
  // file open, folder numbers from 0, person frame 0, the gate's time now.
  void set_root(const std::string& root);
  void set_clock(Clock clock);
  void set_bounds(const DebugLogBounds& bounds);

  // The start of a frame check: evaluates the gate, then counts the frame
  // (same person: the frame number goes up by one; new person: it is 0,
  // a new folder is opened when the gate opened, and the gate's time is
  // now). Returns whether the gate opened on this frame.
  bool begin_frame(bool newPerson);

  // Writes the image name + rest as one line and flushes it. The
  // image name is the current folder, "/", the person's frame number and
  // nameSuffix; it is stored into *name (when given) whether or not the
  // line was written. False when the line was dropped: no file open, or
  // the file's byte bound reached.
  bool write_record(const std::string& nameSuffix, const std::string& rest,
                    std::string* name = nullptr);

  std::string data_path() const;      // the root
  std::string save_temp_img() const;  // the current folder (the root before the first)
  int save_temp_count() const;        // the number of the next folder name to try
  int person_count() const;           // frame number within the current person
  bool file_open() const;             // a "liveness.txt" takes lines

 private:
  TimePoint now() const { return clock_(); }
  void restart_locked();
  void open_folder_locked();

  mutable std::mutex mutex_;
  Clock clock_;
  DebugLogBounds bounds_;
  std::string data_path_ = "data/";
  std::string save_temp_img_ = "data/";
  int save_temp_count_ = 0;
  std::ofstream out_temp_;
  std::size_t bytes_ = 0;  // written into out_temp_
  TimePoint start_log_data_;
  int person_count_ = 0;
};

// base + count printed with "%05d"; while that exists and is a folder, count
// goes up by one and the name is built again. -1 when it stopped at a name
// that does not exist, 0 at one that exists but is not a folder.
int get_latest_folder(std::string base, int& count, std::string& folder);
// 1 when the path exists and is a folder, else 0 (and 0 for null).
int dirExists(const char* path);
// One point per x, y pair of the list, appended; an odd last value is
// ignored.
void landmarklist2ptsVec(const std::vector<int>& landmarks,
                         std::vector<mcv::Point_<float>>& points);

// " score x0 y0 x1 y1 ...": the score in the stream's default float format,
// then each point's coordinates truncated toward zero.
std::string ScoreAndPoints(float score, const std::vector<mcv::Point_<float>>& points);

// The landmarks (x, y pairs) mapped into the 400 x 400 crop of ratio 3.0
// that the log's coordinates refer to; false when the crop is refused.
bool LogCropPoints(const mcv::Mat& image, const std::vector<int>& landmarks,
                   std::vector<mcv::Point_<float>>& points);

}  // namespace live
}  // namespace vyzel

// The two-sensor checkers' log.
namespace LIVENESS {

// The log shared by the two-sensor checkers.
vyzel::live::DebugLog& debug_log();

// When `write` is set, one line: folder "/" frame ("_bw" for the
// near-infrared image) ".jpg", the score and the 72 landmarks in the log's
// crop. Nothing when `write` is false, when no file takes lines (the crop,
// a 400 x 400 warp, is not made then) or the crop is refused (the image is
// not an 8-bit image of 1, 3 or 4 channels, or the landmarks are not 7, 15
// or 72 points).
void save_log(const mcv::Mat& image, const std::vector<int>& landmarks,
              vyzel::live::DebugLog& log, float score, bool nearInfrared, bool write);

using vyzel::live::dirExists;
using vyzel::live::get_latest_folder;
using vyzel::live::landmarklist2ptsVec;

}  // namespace LIVENESS

// The three-sensor checkers' log: a log of its own, beside the two-sensor
// one, under the same root.
namespace LIVENESS3 {

vyzel::live::DebugLog& debug_log();

// When `write` is set, one line: folder "/" frame, the tag ("_nir", "_dep"
// or "_vis") and ".png" for the depth image or ".jpg" for the others, the
// score, and the landmarks: unchanged for the depth image (they are in its
// 400 x 400 crop already), in the log's crop for the others. The image name
// is also written alone on a line of standard output, also while no file
// takes lines (no crop is made then). Nothing when `write` is false or the
// crop is refused.
void save_log(const mcv::Mat& image, const std::vector<int>& landmarks,
              vyzel::live::DebugLog& log, float score, bool depth, const std::string& tag,
              bool write);

using vyzel::live::dirExists;
using vyzel::live::get_latest_folder;
using vyzel::live::landmarklist2ptsVec;

}  // namespace LIVENESS3

#endif  // VYZEL_FACE_LIVE_LIVENESS_DEBUG_LOG_HPP_
