#include "caffe/face/face_detect_cnn.hpp"

#include "caffe/common.hpp"
#include "utils/logging.hpp"

FaceDetectCNN::FaceDetectCNN(const std::string& path) { init(path); }

FaceDetectCNN::FaceDetectCNN(const char* data, long length) {
  AutoTimerPrint timer("--perf--", "FaceDetectCNN", "", __LINE__);
  set_net(vyzel::runner::LoadRunnerNetFromBuffer(data, length, vyzel::runner::Quantized()));
}

void FaceDetectCNN::init(const std::string& path) {
  AutoTimerPrint timer("--perf--", "init", "detect CNN", __LINE__);
  set_net(vyzel::runner::LoadRunnerNetFromFile(path, vyzel::runner::Quantized()));
}

caffe::PyramidDenseBox FaceDetectCNN::searchFor(int minFace, int maxFace,
                                                float minScaleFaceToImg, int maxCount) {
  caffe::PyramidDenseBox search;
  search.maxFaceNum = maxCount;
  search.minFaceSide = minFace;
  search.maxFaceSide = maxFace;
  search.minScaleFaceToImg = minScaleFaceToImg;
  search.nmsMaxCount = (maxCount >= 1 && maxCount <= 99) ? static_cast<float>(maxCount) : 100.f;
  return search;
}

void FaceDetectCNN::detect(const mcv::Mat& img, std::vector<mcv::RotatedRect>& rects,
                           int minFace, int maxFace, float minScaleFaceToImg, int maxCount) {
  AutoTimerPrint timer("--perf--", "detect", "detect CNN", __LINE__);
  if (!has_net()) return;
  if (img.empty() || img.type() != CV_8UC3) {
    LOG(ERROR) << "FaceDetectCNN: the image must be a non-empty 8-bit three-channel image";
    return;
  }
  caffe::PyramidDenseBox search = searchFor(minFace, maxFace, minScaleFaceToImg, maxCount);
  std::vector<caffe::RotateBBox<float>> boxes;
  // The pyramid only reads the image; its interface predates const.
  mcv::Mat view = img;
  if (!search.predictPyramidDenseBox(*net(), view, boxes)) return;
  for (const caffe::RotateBBox<float>& box : boxes) {
    mcv::RotatedRect rect;
    caffe::RotatedBBox2RotatedRect(box, rect);
    rects.push_back(rect);
  }
}
