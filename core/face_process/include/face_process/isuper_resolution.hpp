// Super resolution for the host: a process-wide pool of SuperResolution
// instances (gsuper_resolution_box), its initialiser, and the operations on
// raw RGBA buffers and on BGR images. Instance 0 serves the forms without an
// index.
//
// The result of the raw form is a new RGBA buffer (alpha 255) of
// *outRows x *outCols pixels, rows packed without gaps, allocated with
// malloc: the caller owns it and releases it with free. It is allocated and
// filled under gsuper_resolution_lock. Each instance takes its own lock around
// its network pass, so threads sharing an index take turns.
#ifndef VYZEL_FACE_PROCESS_ISUPER_RESOLUTION_HPP_
#define VYZEL_FACE_PROCESS_ISUPER_RESOLUTION_HPP_

#include <mutex>

#include "mcv.hpp"
#include "super_resolution.hpp"
#include "utils/object_box.hpp"

extern conc::ObjectBox<FaceObjectProxy<SuperResolution>> gsuper_resolution_box;
extern std::mutex gsuper_resolution_lock;

extern "C" {

// The photo of rows x cols RGBA pixels (`format`: the type getBGRImg
// takes) at raised resolution: 0 with *out, *outRows, *outCols set, or
// -1 with nothing allocated and the out-parameters untouched (empty pool,
// no instance or no network at `index`, a null or unreadable buffer, a
// photo refused by the network's view, see idphoto_net.hpp).
int superResolutionAt(int index, unsigned char* rgba, int rows, int cols, int format,
                    unsigned char** out, int* outRows, int* outCols);
// superResolutionAt on instance 0.
int superResolution(unsigned char* rgba, int rows, int cols, int format, unsigned char** out,
                  int* outRows, int* outCols);

}  // extern "C"

// Fills the pool, when it holds no entry, with n instances that each
// decipher and load the model file at `path` (a file that cannot be read
// leaves entries without a network). Returns 0.
int superResolutionModelInitN(int n, const char* path);
// superResolutionModelInitN(1, path).
int superResolutionModelInit(const char* path);

// The BGR photo at raised resolution into `result` (BGR): 0, or -1
// with `result` untouched.
int superResolutionAt_bymat(int index, const mcv::Mat& bgr, mcv::Mat& result);
// superResolutionAt_bymat on instance 0.
int superResolution_bymat(const mcv::Mat& bgr, mcv::Mat& result);

#endif  // VYZEL_FACE_PROCESS_ISUPER_RESOLUTION_HPP_
