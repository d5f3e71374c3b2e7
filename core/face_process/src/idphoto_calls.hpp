// The pooled operations that texture removal and super resolution share,
// written once over the kind's pool, output lock and names; the kinds'
// own files only bind them (iremove_texture.cpp, isuper_resolution.cpp).
#ifndef VYZEL_FACE_PROCESS_IDPHOTO_CALLS_HPP_
#define VYZEL_FACE_PROCESS_IDPHOTO_CALLS_HPP_

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <opencv2/imgproc.hpp>

#include "caffe/common.hpp"
#include "idphoto_net.hpp"
#include "mcv.hpp"
#include "utils/object_box.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace idphoto {

// The scope-timer names of one kind.
struct KindNames {
  const char* init;   // "removeTextureModelInitN"
  const char* at;     // "removeTextureAt"
  const char* bymat;  // "removeTextureAt_bymat"
};

// Fills an empty pool with n instances, each loading the enciphered file
// itself. A pool that holds entries is left as it is. Returns 0.
template <class R>
int ModelInitN(conc::ObjectBox<FaceObjectProxy<R>>& pool, int n, const char* path,
               const KindNames& names) {
  AutoTimerPrint timer("--perf--", names.init, "", __LINE__);
  try {
    if (path == nullptr) {
      LOG(ERROR) << names.init << ": no model path";
      return 0;
    }
    VZ_DATA_LOG("model path: %s\n", path);
    if (pool.empty()) {
      const std::string file(path);
      pool.create(n, file);
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << names.init << ": " << e.what();
  }
  return 0;
}

// The enhanced photo from instance `index`: 0, or -1 with `result`
// untouched when the pool has no instance there, the instance has no
// network or the photo is refused.
template <class R>
int RunAtByMat(conc::ObjectBox<FaceObjectProxy<R>>& pool, int index, const mcv::Mat& bgr,
               mcv::Mat& result, const KindNames& names) {
  AutoTimerPrint timer("--perf--", names.bymat, "", __LINE__);
  try {
    R* runner = pool.at(index);
    if (runner == nullptr || !runner->has_net()) return -1;
    return runner->predict(bgr, result) ? 0 : -1;
  } catch (const std::exception& e) {
    LOG(ERROR) << names.bymat << ": " << e.what();
  } catch (...) {
    LOG(ERROR) << names.bymat << ": an unknown failure";
  }
  return -1;
}

// The enhanced photo from instance `index` as a new RGBA buffer (alpha
// 255) that the caller releases with free: 0 with *out, *outRows and
// *outCols set, or -1 with nothing allocated and nothing set. The buffer is
// allocated and filled under the kind's output lock.
template <class R>
int RunAt(conc::ObjectBox<FaceObjectProxy<R>>& pool, std::mutex& output_lock, int index,
          unsigned char* rgba, int rows, int cols, int format, unsigned char** out,
          int* outRows, int* outCols, const KindNames& names) {
  AutoTimerPrint timer("--perf--", names.at, "", __LINE__);
  try {
    if (pool.empty()) return -1;
    if (out == nullptr || outRows == nullptr || outCols == nullptr) {
      LOG(ERROR) << names.at << ": no place for the result";
      return -1;
    }
    const mcv::Mat photo = getBGRImg(rgba, rows, cols, format);
    if (photo.empty()) {
      LOG(ERROR) << names.at << ": the " << rows << " x " << cols << " photo of type " << format
                 << " cannot be read";
      return -1;
    }
    mcv::Mat result;
    if (RunAtByMat(pool, index, photo, result, names) != 0) return -1;
    mcv::Mat converted;
    mcv::cvtColor(result, converted, mcv::COLOR_BGR2RGBA);
    size_t bytes = 0;
    if (!converted.isContinuous() ||
        !vyzel::pixels::CheckedProduct(static_cast<size_t>(converted.rows),
                                       static_cast<size_t>(converted.cols), 4, &bytes)) {
      LOG(ERROR) << names.at << ": a " << converted.rows << " x " << converted.cols
                 << " result does not fit one buffer";
      return -1;
    }
    unsigned char* buffer = nullptr;
    {
      std::lock_guard<std::mutex> lock(output_lock);
      buffer = static_cast<unsigned char*>(std::malloc(bytes));
      if (buffer != nullptr) std::memcpy(buffer, converted.data, bytes);
    }
    if (buffer == nullptr) {
      LOG(ERROR) << names.at << ": no memory for a result of " << bytes << " bytes";
      return -1;
    }
    *out = buffer;
    *outRows = converted.rows;
    *outCols = converted.cols;
    return 0;
  } catch (const std::exception& e) {
    LOG(ERROR) << names.at << ": " << e.what();
  } catch (...) {
    LOG(ERROR) << names.at << ": an unknown failure";
  }
  return -1;
}

}  // namespace idphoto

#endif  // VYZEL_FACE_PROCESS_IDPHOTO_CALLS_HPP_
