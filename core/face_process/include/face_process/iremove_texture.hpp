// Texture removal for the host: a process-wide pool of RemoveTexture
// instances (gremove_texture_box), its initialiser, and the operations on
// raw RGBA buffers and on BGR images. Instance 0 serves the forms without an
// index.
//
// The result of the raw form is a new RGBA buffer (alpha 255) of
// *outRows x *outCols pixels, rows packed without gaps, allocated with
// malloc: the caller owns it and releases it with free. It is allocated and
// filled under gremove_tex_lock. Each instance takes its own lock around
// its network pass, so threads sharing an index take turns.
#ifndef VYZEL_FACE_PROCESS_IREMOVE_TEXTURE_HPP_
#define VYZEL_FACE_PROCESS_IREMOVE_TEXTURE_HPP_

#include <mutex>

#include "mcv.hpp"
#include "remove_texture.hpp"
#include "utils/object_box.hpp"

extern conc::ObjectBox<FaceObjectProxy<RemoveTexture>> gremove_texture_box;
extern std::mutex gremove_tex_lock;

extern "C" {

// The photo of rows x cols RGBA pixels (`format`: the type getBGRImg
// takes) with its texture removed: 0 with *out, *outRows, *outCols set, or
// -1 with nothing allocated and the out-parameters untouched (empty pool,
// no instance or no network at `index`, a null or unreadable buffer, a
// photo refused by the network's view, see idphoto_net.hpp).
int removeTextureAt(int index, unsigned char* rgba, int rows, int cols, int format,
                    unsigned char** out, int* outRows, int* outCols);
// removeTextureAt on instance 0.
int removeTexture(unsigned char* rgba, int rows, int cols, int format, unsigned char** out,
                  int* outRows, int* outCols);

}  // extern "C"

// Fills the pool, when it holds no entry, with n instances that each
// decipher and load the model file at `path` (a file that cannot be read
// leaves entries without a network). Returns 0.
int removeTextureModelInitN(int n, const char* path);
// removeTextureModelInitN(1, path).
int removeTextureModelInit(const char* path);

// The BGR photo with its texture removed into `result` (BGR): 0, or -1
// with `result` untouched.
int removeTextureAt_bymat(int index, const mcv::Mat& bgr, mcv::Mat& result);
// removeTextureAt_bymat on instance 0.
int removeTexture_bymat(const mcv::Mat& bgr, mcv::Mat& result);

#endif  // VYZEL_FACE_PROCESS_IREMOVE_TEXTURE_HPP_
