// The facade's per-face measures on one image, the face given by its
// landmarks (ints, x and y interleaved): the parsing label mask, the
// quality triple (blur, illumination, occlusion of seven regions), head
// pose, the eye and mouth probabilities of one frame and one step of action
// liveness over the window of frames its instance keeps.
//
// Every function returns 0 when it wrote its result and -1 when it refused
// its input or had nothing to write (a pool without an instance at the
// index, a point count the measure does not take, a network that gave no
// result); then the outputs are as the caller left them, except where a
// function says otherwise. Raw forms take the host's rows x cols buffer as
// the detection functions do (face_detect_align.hpp); the checked forms take
// the lengths of every buffer they read or write and refuse short ones.
#ifndef VYZEL_FACEAPI_FACE_MEASURES_HPP_
#define VYZEL_FACEAPI_FACE_MEASURES_HPP_

#include <cstddef>
#include <vector>

#include "face_pools.hpp"
#include "utils/mcv.hpp"

namespace vyzel {
namespace facade {

// Values of the action-liveness record and of the occlusion list.
constexpr int kLivenessRecordSize = 11;
constexpr int kOcclusionRegions = 7;

// livenessDetection's result when the window holds no frame to report.
constexpr int kNoDecision = 1;

}  // namespace facade
}  // namespace vyzel

// The quality log's record of one result; print() writes its lines when the
// quality switch is on: the blur, illumination and occlusion-count lines,
// and two lines of values when the list is not empty.
struct LogFaceQaulity {
  const float* blur;
  const int* illumination;
  const std::vector<float>* occlusion;
  void print() const;
};

// The liveness log's record: the eleven ints; print() writes five lines
// when the liveness switch is on.
struct LogFaceLiveness {
  const int* state;
  unsigned count;
  void print() const;
};

// Parsing of a 72-point face: type 1 the three-class network (crop of 3.0
// face widths about the face's centre), type 2 the seven-class network
// (1.2 widths) with the labels split by side and cleaned with the
// landmarks. The mask receives one label byte per image pixel, rows x cols
// bytes row after row.
int parsing(FacePool<FaceParsing_caffe>& parsing7, FacePool<FaceParsing_caffe>& parsing3,
            int index, mcv::Mat& image, int type, int* points, int count, unsigned char* mask);
int parsing(int index, mcv::Mat& image, int type, int* points, int count, unsigned char* mask);
int parsing(mcv::Mat& image, int type, int* points, int count, unsigned char* mask);
int parsing(const unsigned char* rgba, size_t length, int rows, int cols, int imageType, int type,
            const int* points, int count, unsigned char* mask, size_t maskLength);
int parsing(unsigned char* rgba, int rows, int cols, int imageType, int type, int* points,
            int count, unsigned char* mask);

// Quality: illumination always (-1 when it cannot be measured); blur and
// occlusion when their pools have an instance at the index, else left as
// they were. The raw forms copy the occlusion list into `occlusion` (room
// for kOcclusionRegions floats; the checked form takes the room) and its
// length into *occlusionCount (0 for an empty pool).
int imgQuality(FacePool<Faceblur>& blurPool, FacePool<FaceOcclusion>& occlusionPool, int index,
               mcv::Mat& image, std::vector<mcv::Point_<float>>& landmarks, float& blur,
               int& illumination, std::vector<float>& occlusion);
int imgQuality(int index, mcv::Mat& image, std::vector<mcv::Point_<float>>& landmarks, float& blur,
               int& illumination, std::vector<float>& occlusion);
int imgQuality(mcv::Mat& image, std::vector<mcv::Point_<float>>& landmarks, float& blur,
               int& illumination, std::vector<float>& occlusion);
int imgQuality(FacePool<Faceblur>& blurPool, FacePool<FaceOcclusion>& occlusionPool, int index,
               const unsigned char* rgba, size_t length, int rows, int cols, int imageType,
               const int* points, int count, float* blur, int* illumination, float* occlusion,
               size_t occlusionRoom, int* occlusionCount);
int imgQuality(FacePool<Faceblur>& blurPool, FacePool<FaceOcclusion>& occlusionPool, int index,
               unsigned char* rgba, int rows, int cols, int imageType, int* points, int count,
               float* blur, int* illumination, float* occlusion, int* occlusionCount);
int imgQuality(int index, unsigned char* rgba, int rows, int cols, int imageType, int* points,
               int count, float* blur, int* illumination, float* occlusion, int* occlusionCount);
int imgQuality(unsigned char* rgba, int rows, int cols, int imageType, int* points, int count,
               float* blur, int* illumination, float* occlusion, int* occlusionCount);

// Pitch, yaw and roll in degrees into angles[0..2], from 7, 15, 24 or 72
// points.
int headPoseEstimation(int* points, int count, float* angles);

// The six probabilities of one frame (left eye, right eye, mouth; two
// each). The window is not touched.
int checkEyeMouthStatus(FacePool<liveness>& pool, int index, mcv::Mat& image, int* points,
                        int count, double* probabilities);

// One step of action liveness: flag 0 starts a new sequence (the window
// and the decisions are cleared, `state` is not written); any other flag
// adds the frame (72, 15 or 7 points), updates the decisions and writes the
// eleven-int record (blink, left eye, right eye, open mouth, mouth state,
// yaw left, yaw right, yaw angle, pitch up, pitch down, pitch angle; the
// states and angles of the newest frame). kNoDecision, with nothing
// written, when the window holds no frame. The checked form takes the room
// of `state` in ints.
int livenessDetection(FacePool<liveness>& pool, int index, mcv::Mat& image, int* points, int count,
                      int flag, int* state);
int livenessDetection(FacePool<liveness>& pool, int index, const unsigned char* rgba,
                      size_t length, int rows, int cols, int imageType, const int* points,
                      int count, int flag, int* state, size_t stateRoom);
int livenessDetection(FacePool<liveness>& pool, int index, unsigned char* rgba, int rows, int cols,
                      int imageType, int* points, int count, int flag, int* state);
// On instance 0 of the global pool (see actionLivenessModelInit).
int livenessDetection(unsigned char* rgba, int rows, int cols, int imageType, int* points,
                      int count, int flag, int* state);

#endif  // VYZEL_FACEAPI_FACE_MEASURES_HPP_
