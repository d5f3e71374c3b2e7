#include "ifeature_extract.hpp"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "caffe/common.hpp"
#include "feature_calc.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

FaceRecognizeBox gface_recognize_id_photo_box;
FaceRecognizeBox gface_recognize_live_box;
FaceRecognizeBox gface_recognize_nir_box;

FaceRecognizeBox* select_face_recognize_box(RecognizeType type) {
  switch (type) {
    case kRecognizeIdPhoto:
      return &gface_recognize_id_photo_box;
    case kRecognizeLivePhoto:
      return &gface_recognize_live_box;
    case kRecognizeNirPhoto:
      return &gface_recognize_nir_box;
  }
  std::cerr << "************************** " << std::endl;
  std::cerr << "unknow recognize_type: " << static_cast<int>(type) << std::endl;
  return nullptr;
}

int recognizeModelInitN(int n, const char* path, RecognizeType type) {
  AutoTimerPrint timer("--perf--", "recognizeModelInitN", "", __LINE__);
  try {
    if (path == nullptr) {
      LOG(ERROR) << "recognizeModelInitN: no model path";
      return select_face_recognize_box(type) == nullptr ? -1 : 0;
    }
    VZ_DATA_LOG("model path: %s\n", path);
    FaceRecognizeBox* box = select_face_recognize_box(type);
    if (box == nullptr) return -1;
    // The box refuses n <= 0 and a filled pool by itself; both leave the
    // pool as it was, which is what a repeated initialiser wants.
    if (box->empty() && n > 0) box->create(n, path);
  } catch (const std::exception& e) {
    LOG(ERROR) << "recognizeModelInitN: " << e.what();
  }
  return 0;
}

int recognizeModelInit(const char* path, RecognizeType type) {
  return recognizeModelInitN(1, path, type);
}

int extractFeatureAt_bymat(int index, void* image, const float*& feature, int* landmarks,
                           int pointCount, int alignFlag, RecognizeType type) {
  AutoTimerPrint timer("--perf--", "extractFeatureAt_bymat", "", __LINE__);
  try {
    FaceRecognizeBox* box = select_face_recognize_box(type);
    if (box == nullptr) return 0;
    FaceFeatureProxyExt* entry = box->proxy(index);
    if (entry == nullptr) return 0;
    if (image == nullptr) {
      LOG(ERROR) << "extractFeatureAt_bymat: no image";
      return 0;
    }
    int n = 0;
    const float* values = nullptr;
    if (FeatureExtract* extractor = entry->get()) {
      n = extractor->extract(*static_cast<const cv::Mat*>(image), values, landmarks, pointCount,
                             alignFlag);
    }
    if (n > kMaxFeatureFloats) {
      LOG(ERROR) << "extractFeatureAt_bymat: the network gives " << n
                 << " values; a feature holds at most " << kMaxFeatureFloats;
      n = 0;
    }
    if (n > 0 && values != nullptr) {
      const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
      if (g_feature_distance.scramble) {
        ScrambleFeatureBytes(values, bytes, entry->buffer);
      } else {
        std::memcpy(entry->buffer, values, bytes);
      }
    } else {
      n = 0;
    }
    feature = reinterpret_cast<const float*>(entry->buffer);
    return n;
  } catch (const std::exception& e) {
    LOG(ERROR) << "extractFeatureAt_bymat: " << e.what();
  } catch (...) {
    LOG(ERROR) << "extractFeatureAt_bymat: an unknown failure";
  }
  return 0;
}

int extractFeature_bymat(void* image, const float*& feature, int* landmarks, int pointCount,
                         int alignFlag, RecognizeType type) {
  return extractFeatureAt_bymat(0, image, feature, landmarks, pointCount, alignFlag, type);
}

int extractFeatureAt(int index, unsigned char* rgba, int rows, int cols, int format,
                     const float*& feature, int* landmarks, int pointCount, int alignFlag,
                     RecognizeType type) {
  AutoTimerPrint timer("--perf--", "extractFeatureAt", "", __LINE__);
  try {
    FaceRecognizeBox* box = select_face_recognize_box(type);
    if (box == nullptr || box->empty()) return 0;
    cv::Mat bgr = getBGRImg(rgba, rows, cols, format);
    if (bgr.empty()) {
      LOG(ERROR) << "extractFeatureAt: the " << rows << " x " << cols << " image of type " << format
                 << " cannot be read";
      return 0;
    }
    return extractFeatureAt_bymat(index, &bgr, feature, landmarks, pointCount, alignFlag, type);
  } catch (const std::exception& e) {
    LOG(ERROR) << "extractFeatureAt: " << e.what();
  } catch (...) {
    LOG(ERROR) << "extractFeatureAt: an unknown failure";
  }
  return 0;
}

int extractFeature(unsigned char* rgba, int rows, int cols, int format, const float*& feature,
                   int* landmarks, int pointCount, int alignFlag, RecognizeType type) {
  return extractFeatureAt(0, rgba, rows, cols, format, feature, landmarks, pointCount, alignFlag,
                          type);
}
