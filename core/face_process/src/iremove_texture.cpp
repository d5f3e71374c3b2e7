#include "iremove_texture.hpp"

#include "idphoto_calls.hpp"

conc::ObjectBox<FaceObjectProxy<RemoveTexture>> gremove_texture_box;
std::mutex gremove_tex_lock;

namespace {
constexpr idphoto::KindNames kNames{"removeTextureModelInitN", "removeTextureAt",
                                    "removeTextureAt_bymat"};
}  // namespace

int removeTextureModelInitN(int n, const char* path) {
  return idphoto::ModelInitN(gremove_texture_box, n, path, kNames);
}

int removeTextureModelInit(const char* path) { return removeTextureModelInitN(1, path); }

int removeTextureAt_bymat(int index, const mcv::Mat& bgr, mcv::Mat& result) {
  return idphoto::RunAtByMat(gremove_texture_box, index, bgr, result, kNames);
}

int removeTexture_bymat(const mcv::Mat& bgr, mcv::Mat& result) {
  return removeTextureAt_bymat(0, bgr, result);
}

int removeTextureAt(int index, unsigned char* rgba, int rows, int cols, int format,
                    unsigned char** out, int* outRows, int* outCols) {
  return idphoto::RunAt(gremove_texture_box, gremove_tex_lock, index, rgba, rows, cols, format,
                        out, outRows, outCols, kNames);
}

int removeTexture(unsigned char* rgba, int rows, int cols, int format, unsigned char** out,
                  int* outRows, int* outCols) {
  return removeTextureAt(0, rgba, rows, cols, format, out, outRows, outCols);
}
