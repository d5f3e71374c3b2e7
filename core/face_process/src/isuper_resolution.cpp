#include "isuper_resolution.hpp"

#include "idphoto_calls.hpp"

conc::ObjectBox<FaceObjectProxy<SuperResolution>> gsuper_resolution_box;
std::mutex gsuper_resolution_lock;

namespace {
constexpr idphoto::KindNames kNames{"superResolutionModelInitN", "superResolutionAt",
                                    "superResolutionAt_bymat"};
}  // namespace

int superResolutionModelInitN(int n, const char* path) {
  return idphoto::ModelInitN(gsuper_resolution_box, n, path, kNames);
}

int superResolutionModelInit(const char* path) { return superResolutionModelInitN(1, path); }

int superResolutionAt_bymat(int index, const mcv::Mat& bgr, mcv::Mat& result) {
  return idphoto::RunAtByMat(gsuper_resolution_box, index, bgr, result, kNames);
}

int superResolution_bymat(const mcv::Mat& bgr, mcv::Mat& result) {
  return superResolutionAt_bymat(0, bgr, result);
}

int superResolutionAt(int index, unsigned char* rgba, int rows, int cols, int format,
                    unsigned char** out, int* outRows, int* outCols) {
  return idphoto::RunAt(gsuper_resolution_box, gsuper_resolution_lock, index, rgba, rows, cols, format,
                        out, outRows, outCols, kNames);
}

int superResolution(unsigned char* rgba, int rows, int cols, int format, unsigned char** out,
                  int* outRows, int* outCols) {
  return superResolutionAt(0, rgba, rows, cols, format, out, outRows, outCols);
}
