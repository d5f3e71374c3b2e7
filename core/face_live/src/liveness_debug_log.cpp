#include "liveness_debug_log.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "face_crop.hpp"
#include "geometry_numeric.hpp"
#include "utils/logging.hpp"

namespace vyzel {
namespace live {

namespace {

// The crop the log's coordinates refer to.
constexpr int kLogCropSide = 400;
constexpr float kLogCropRatio = 3.0f;

std::string Numbered(const std::string& base, int count) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", count);
  return base + digits;
}

}  // namespace

DebugLog::DebugLog(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
  start_log_data_ = now();
}

void DebugLog::restart_locked() {
  out_temp_.close();
  out_temp_.clear();
  bytes_ = 0;
  save_temp_img_ = data_path_;
  save_temp_count_ = 0;
  person_count_ = 0;
  start_log_data_ = now();
}

void DebugLog::set_root(const std::string& root) {
  std::lock_guard<std::mutex> lock(mutex_);
  data_path_ = root;
  restart_locked();
}

void DebugLog::set_clock(Clock clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
  restart_locked();
}

void DebugLog::set_bounds(const DebugLogBounds& bounds) {
  std::lock_guard<std::mutex> lock(mutex_);
  bounds_ = bounds;
}

void DebugLog::open_folder_locked() {
  out_temp_.close();
  out_temp_.clear();
  bytes_ = 0;
  // The first number whose mkdir succeeds is ours; any name that exists
  // (a folder another checker made, or a stray file) is passed over.
  for (;;) {
    if (save_temp_count_ >= bounds_.max_folders || save_temp_count_ < 0) return;
    save_temp_img_ = Numbered(data_path_, save_temp_count_);
    if (::mkdir(save_temp_img_.c_str(), 0700) == 0) break;
    // A missing root (or one we may not write into): nothing is logged.
    if (errno != EEXIST) return;
    ++save_temp_count_;
  }
  out_temp_.open(save_temp_img_ + "/liveness.txt", std::ios::out | std::ios::trunc);
}

bool DebugLog::begin_frame(bool newPerson) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TimePoint t = now();
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t - start_log_data_).count() /
      1000000;
  const bool opened = elapsed > kGapMs && person_count_ <= kLastGatedFrame;
  if (opened) start_log_data_ = t;
  if (!newPerson) {
    if (person_count_ < INT_MAX) ++person_count_;
    return opened;
  }
  person_count_ = 0;
  if (opened) open_folder_locked();
  start_log_data_ = t;
  return opened;
}

bool DebugLog::write_record(const std::string& nameSuffix, const std::string& rest,
                            std::string* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string image = save_temp_img_ + "/" + std::to_string(person_count_) + nameSuffix;
  if (name != nullptr) *name = image;
  if (!out_temp_.is_open() || !out_temp_.good()) return false;
  const std::size_t length = image.size() + rest.size() + 1;
  if (length > bounds_.max_bytes_per_file || bytes_ > bounds_.max_bytes_per_file - length) {
    return false;
  }
  out_temp_ << image << rest << '\n';
  out_temp_.flush();
  if (!out_temp_.good()) return false;
  bytes_ += length;
  return true;
}

std::string DebugLog::data_path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_path_;
}
std::string DebugLog::save_temp_img() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return save_temp_img_;
}
int DebugLog::save_temp_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return save_temp_count_;
}
int DebugLog::person_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return person_count_;
}
bool DebugLog::file_open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_temp_.is_open() && out_temp_.good();
}

int dirExists(const char* path) {
  struct stat info;
  if (path == nullptr || ::stat(path, &info) != 0) return 0;
  return S_ISDIR(info.st_mode) ? 1 : 0;
}

int get_latest_folder(std::string base, int& count, std::string& folder) {
  folder = Numbered(base, count);
  while (dirExists(folder.c_str()) == 1) {
    if (count == INT_MAX) return 0;
    ++count;
    folder = Numbered(base, count);
  }
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 ? 0 : -1;
}

void landmarklist2ptsVec(const std::vector<int>& landmarks,
                         std::vector<mcv::Point_<float>>& points) {
  for (std::size_t i = 0; i + 1 < landmarks.size(); i += 2) {
    points.emplace_back(static_cast<float>(landmarks[i]), static_cast<float>(landmarks[i + 1]));
  }
}

std::string ScoreAndPoints(float score, const std::vector<mcv::Point_<float>>& points) {
  std::ostringstream line;
  line << ' ' << score;
  for (const auto& p : points) {
    line << ' ' << face_geometry::TruncToInt(p.x) << ' ' << face_geometry::TruncToInt(p.y);
  }
  return line.str();
}

bool LogCropPoints(const mcv::Mat& image, const std::vector<int>& landmarks,
                   std::vector<mcv::Point_<float>>& points) {
  std::vector<mcv::Point_<float>> pts;
  landmarklist2ptsVec(landmarks, pts);
  mcv::Mat crop;
  return cropFace(image, pts, kLogCropSide, kLogCropSide, kLogCropRatio, crop, points);
}

}  // namespace live
}  // namespace vyzel

namespace LIVENESS {

namespace {
// Built by static initialisation, so the gate's first gap counts from the
// start of the process, not from the first frame.
vyzel::live::DebugLog g_log;
}  // namespace

vyzel::live::DebugLog& debug_log() { return g_log; }

void save_log(const mcv::Mat& image, const std::vector<int>& landmarks,
              vyzel::live::DebugLog& log, float score, bool nearInfrared, bool write) {
  // The crop is only worth making for a file that takes the line.
  if (!write || !log.file_open()) return;
  std::vector<mcv::Point_<float>> points;
  if (!vyzel::live::LogCropPoints(image, landmarks, points)) return;
  log.write_record(nearInfrared ? "_bw.jpg" : ".jpg", vyzel::live::ScoreAndPoints(score, points));
}

}  // namespace LIVENESS

namespace LIVENESS3 {

namespace {
vyzel::live::DebugLog g_log;
}  // namespace

vyzel::live::DebugLog& debug_log() { return g_log; }

void save_log(const mcv::Mat& image, const std::vector<int>& landmarks,
              vyzel::live::DebugLog& log, float score, bool depth, const std::string& tag,
              bool write) {
  if (!write) return;
  std::vector<mcv::Point_<float>> points;
  std::string name;
  if (!log.file_open()) {
    // No file takes the line, so no crop is made; the name is still shown.
    log.write_record(tag + (depth ? ".png" : ".jpg"), std::string(), &name);
  } else {
    if (depth) {
      vyzel::live::landmarklist2ptsVec(landmarks, points);
    } else if (!vyzel::live::LogCropPoints(image, landmarks, points)) {
      return;
    }
    log.write_record(tag + (depth ? ".png" : ".jpg"), vyzel::live::ScoreAndPoints(score, points),
                     &name);
  }
  std::lock_guard<std::mutex> lock(mutex_for_log());
  std::cout << name << std::endl;
}

}  // namespace LIVENESS3
