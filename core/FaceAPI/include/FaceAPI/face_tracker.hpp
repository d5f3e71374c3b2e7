// The per-stream state of face tracking: the settings record TrackerConf,
// the tracked faces (TrackedFaceInfo) with the tracker's box record
// FaceInfo, two monotonic time points and the tracker's model pools.
//
// The bridge writes the settings field by field between frames and reads
// the face records directly, so the fields below, their order, types and
// defaults, are an interface. The per-frame operations (tracking, the
// largest-face form and the registration step) are members that build on
// this state; the pool set behind trackerObjects belongs to create_instance
// and destroy_instance.
#ifndef VYZEL_FACEAPI_FACE_TRACKER_HPP_
#define VYZEL_FACEAPI_FACE_TRACKER_HPP_

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "utils/mcv.hpp"

struct TrackerObjects;  // the tracker's model pools (face_pools.hpp)

// The tracker's box record: a square face box. A record made from a
// detection takes its fields from the detector's four ints; one made from
// landmarks has angle 0. Not the capture framework's per-frame FaceInfo.
struct FaceInfo {
  int width = 0;     // box side in pixels
  int angle = 0;     // in-plane angle in degrees
  int center_y = 0;
  int center_x = 0;
  float score = 0;
};

// A box from one detection of the face array: centre x, centre y, width,
// angle (in that order), score 0.
FaceInfo faceInfoFromDetection(const int detection[4]);

// Tracker settings; the defaults are those of a new tracker. "ms" is
// milliseconds.
struct TrackerConf {
  float not_face_thr = 0.5f;                          // faces scoring below are dropped
  std::vector<float> eulur_angle_thr{15, 15, 15};     // pitch, yaw, roll limits, degrees
  float illum_thr = 40;                               // minimum crop illumination
  float blur_thr = 0.7f;                              // maximum crop blur
  float occlu_thr = 0.5f;                             // maximum occlusion of any region
  int detect_method = 1;                              // 1 visible-light, 2 near-infrared
  int align_method = 1;                               // 1 landmark network + face score
  int reserved_0 = 0;                                 // read by nothing
  int skip_sleepness_info = 1;                        // 0: collect eye/mouth/quality data
  int track_by_detection_interval = 500;              // ms between detections with faces
  int detect_in_video_interval = 1000;                // ms between detections without
  bool need_fine_align = false;                       // refine eyes and mouth
  bool verify_live = false;                           // feed the action-liveness window
  bool check_quality = false;                         // quality checks before a crop
  bool reserved_flags[3] = {false, false, false};     // read by nothing
  int min_face_size = 100;                            // handed to the detector
  int crop_face_size = 256;                           // side of the registration crop
  float crop_face_enlarge_ratio = 3.0f;               // enlarge ratio of the crop
  int max_reg_img_num = 3;                            // registration crops per face
  int min_reg_img_interval = 300;                     // ms between registration attempts
};

// One tracked face. reg_imgs, reg_landmarks and img_digests always have the
// same length: entry k of each belongs to the k-th registration crop.
struct TrackedFaceInfo {
  FaceInfo face_box;
  std::vector<int> landmarks;          // x0, y0, x1, y1 ... in image pixels
  float score = 0;                     // face score of the last alignment
  unsigned long face_id = 0;
  std::vector<float> head_pose;        // pitch, yaw, roll in degrees
  float eye_mouth_prob[6] = {};        // two class probabilities: left eye, right eye, mouth
  float bluriness = 0;
  float illum = 0;                     // an integer value
  std::vector<int> sleep_landmarks;    // landmarks when the sleepiness data was taken
  std::vector<float> sleep_head_pose;  // head pose then
  std::vector<float> occlusion;        // ratios of the seven face regions
  std::vector<int> is_live;            // the 11-int action-liveness record
  std::vector<std::vector<int>> reg_imgs;       // crops, one packed pixel per int
  std::vector<std::vector<int>> reg_landmarks;  // landmarks at each crop
  std::vector<std::string> img_digests;         // digest of each crop
  bool is_detect = false;              // added from a detection on this frame

  static constexpr int kLivenessRecordSize = 11;

  // score 0, head_pose three zeros, is_live eleven zeros, the other values
  // 0 and the other lists empty.
  TrackedFaceInfo(const FaceInfo& box, bool isDetect, unsigned long id);

  // Empties the registration crops with their landmarks and digests.
  void clearRegImgs();
};

class FaceTracker {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // A monotonic clock. It may be scripted (tests); a reading earlier than
  // the previous one is taken as it comes, and the per-frame rules treat the
  // negative interval.
  using Clock = std::function<TimePoint()>;

  // Defaults, both time points read from the steady clock (the registration
  // time first), no faces, no pool set.
  FaceTracker();
  // The same on the given clock (a null clock stands for the steady clock).
  explicit FaceTracker(Clock clock);
  // Releases the faces and the settings; the pool set is destroy_instance's.
  ~FaceTracker() = default;
  // A copy would share the pool set that destroy_instance frees.
  FaceTracker(const FaceTracker&) = delete;
  FaceTracker& operator=(const FaceTracker&) = delete;

  TrackerConf trackerConf;
  TimePoint lastRegImgTime;  // last registration attempt past the pose and interval checks
  TimePoint lastDetectTime;  // last frame on which detection was due
  std::vector<TrackedFaceInfo> trackedFaces;  // oldest first
  TrackerObjects* trackerObjects = nullptr;   // this tracker's pools, owned by destroy_instance

  // The process-wide face-id counter, shared by every tracker. Atomic, so
  // trackers on different threads never hand out one id twice.
  static std::atomic<unsigned long> obj_id;
  static constexpr unsigned long kLastFaceId = 4294967295UL;

  // Takes the counter's value as a new face id and advances the counter:
  // after kLastFaceId it goes on at 1 (0 is handed out once, at start).
  static unsigned long next_face_id();

  // eulur_angle_thr = {pitch, yaw, roll}, whatever it held before.
  void set_eulur_angle_thr(int pitch, int yaw, int roll);

  // Appends a face with the next face id and returns it.
  TrackedFaceInfo& add_face(const FaceInfo& box, bool isDetect);

  // Removes every face (last first) with all its data.
  void clearTrackedFaces();

  // clearRegImgs on every face: a new collection of registration crops.
  void re_collect_reg_imgs();

  // One camera frame: detection when its interval is due, new faces from
  // unmatched detections (at most maxCount faces; a negative count means
  // the detector's own limit, kMaxTrackedFaces), re-alignment of every face,
  // smoothing, boxes from landmarks, duplicate merging, dropping non-faces,
  // then head pose, the optional eye/mouth/quality snapshot, the liveness
  // window (maxCount 1 with verify_live only) and the base-information log.
  // `image` points at an 8-bit BGR mcv::Mat. A null pointer or an image of
  // another type is refused and changes nothing; an image of another size
  // than the previous frame's starts over with no faces (their landmarks
  // belong to the other geometry).
  void track(void* image, int maxCount);
  // The raw form: the host's RGBA buffer through getBGRImg; a buffer that
  // getBGRImg refuses is a refused frame.
  void track(unsigned char* rgba, int rows, int cols, int imageType, int maxCount);

  // track(image, 1), then one registration attempt on the first face;
  // returns the frame code (0-19). The int argument is not read. A refused
  // frame returns kFrameInvalid without tracking.
  int prepare_data(void* image, int unused);
  // Action 0 returns 0 and an action outside 0..3 returns kFrameInvalid,
  // both at once; actions 1-3 run the image form on the converted buffer.
  int prepare_data(unsigned char* rgba, int rows, int cols, int imageType, int action);

  // The largest-face form: at most one face. When detection is due the
  // candidates are tried largest first; the first that scores at least
  // not_face_thr refreshes the tracked face (when it matches it) or
  // replaces it, unless the tracked face is wider than 1.1 times the
  // candidate. Without an accepted candidate the face is followed from its
  // landmarks. Frames are refused or start over as in track; a tracker that
  // holds more than one face keeps only the first.
  void track_max_face(void* image);
  void track_max_face(unsigned char* rgba, int rows, int cols, int imageType);

  // prepare_data on track_max_face; its quality checks test illumination,
  // blur, then occlusion.
  int prepare_data_for_max_face(void* image, int unused);
  int prepare_data_for_max_face(unsigned char* rgba, int rows, int cols, int imageType,
                                int action);

  // The frame codes of prepare_data (the others are 11 + occluded region).
  enum FrameResultCode {
    kRegistrationComplete = 0,
    kPitchTooLarge = 1,
    kPitchTooSmall = 2,
    kYawTooLarge = 3,
    kYawTooSmall = 4,
    kTooDark = 5,
    kNoFace = 6,
    kTooSoon = 7,
    kCropTaken = 8,
    kLastCropTaken = 9,
    kBlurred = 10,
    kFirstOccludedRegion = 11,
    kOutsideImage = 18,
    kFrameInvalid = 19,
  };

  // The most faces a tracker holds, whatever maxCount says: the detector
  // never returns more per frame.
  static constexpr int kMaxTrackedFaces = 100;

  // The tracker's clock.
  TimePoint now() const { return clock_(); }
  void set_clock(Clock clock);
  // (to - from) in milliseconds; negative when the clock went back.
  static double elapsed_ms(TimePoint from, TimePoint to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  }

 private:
  // The checked frame of track; false when refused.
  bool TrackFrame(mcv::Mat& image, int maxCount);
  bool TrackMaxFaceFrame(mcv::Mat& image);
  int RegisterFrame(mcv::Mat& image, bool maxFace);
  // False for a refused frame; a frame of a new size forgets the faces.
  bool AcceptFrame(const mcv::Mat& image);
  // The detection interval's rule: true when detection is due now (and
  // lastDetectTime moved); a clock that went back restarts the interval.
  bool DetectionDue(TimePoint t, bool withFaces, int maxCount);
  // The detector's faces by detect_method, 4 ints each.
  std::vector<int> Detect(mcv::Mat& image);
  void DetectNewFaces(mcv::Mat& image, int maxCount);
  // A largest-face candidate aligned: its landmarks and score; false when
  // the aligner gave no points.
  bool AlignCandidate(mcv::Mat& image, const FaceInfo& box, std::vector<int>& landmarks,
                      float& score);
  // Follows the one face from its previous landmarks.
  void FollowMaxFace(mcv::Mat& image);
  void MeasureFace(TrackedFaceInfo& face, mcv::Mat& image, bool feedLiveness);
  // Alignment of every face; false when the frame ended without faces.
  bool AlignFaces(mcv::Mat& image);
  void MergeDuplicates();
  void MeasureFaces(mcv::Mat& image, int maxCount);
  // The pools, or an empty set for a tracker without one.
  TrackerObjects& Pools();

  Clock clock_;
  mcv::Size frameSize_;  // size of the last frame tracked; empty before the first
};

// The box distance max(d / a.width, d / b.width), d the distance of the
// centres. A width of 0 or less counts as infinitely far unless the centres
// coincide.
double box_dist(const FaceInfo& a, const FaceInfo& b);

// Index of the face whose box is nearest `box` (the first on ties) when that
// distance is at most 1; -1 otherwise and for an empty list.
int findRect(const FaceInfo& box, const std::vector<TrackedFaceInfo>& faces);

// The box of a landmark list (ints x0, y0, x1, y1 ...): width the mean of
// the x and y extents, centre the middle of each extent, integer halving
// toward zero, angle and score 0. An empty list gives width -2000000 and
// centre (0, 0).
FaceInfo boundingBox(const std::vector<int>& landmarks);

// out[i] = (int)(p a + n (1 - a)) with a = exp(-(n - p)^2 / (0.5 width)),
// p = previous[i], n = current[i]: a small move keeps the previous value, a
// move large against the face width takes the new one. An empty `out`
// becomes a copy of `current`; so does one that `current` is too short for
// (a face whose point count changed). A width of 0 or less takes the new
// values.
void landmark_smoothing(const std::vector<int>& previous, const std::vector<int>& current,
                        std::vector<int>& out, float width);
// `current` holds at least as many values as `out` (or, for an empty out,
// `count` values).
void landmark_smoothing(const std::vector<int>& previous, const int* current, size_t count,
                        std::vector<int>& out, float width);
// The points truncated to ints x0, y0, x1, y1 ... first.
void landmark_smoothing(const std::vector<int>& previous,
                        const std::vector<mcv::Point_<float>>& current, std::vector<int>& out,
                        float width);

// The base-information record of one face; print() writes its five lines
// while the base-information log switch is on.
struct LogFaceBaseinfo {
  const TrackedFaceInfo* face;
  void print() const;
};

#endif  // VYZEL_FACEAPI_FACE_TRACKER_HPP_
