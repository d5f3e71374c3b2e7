#include "face-attr.hpp"

#include <cstddef>
#include <exception>
#include <iostream>
#include <memory>

#include "caffe/common.hpp"
#include "model_decryption/decryption.hpp"
#include "utils/pixel_format.hpp"

conc::ObjectBox<FaceObjectProxy<FaceAttributeCNN>> gface_attribute_box;

namespace {

// A record for a shape that could not be predicted: no class, no value.
Attrs Unpredicted() {
  Attrs a{};
  a.class1 = -1;
  a.class2 = -1;
  return a;
}

}  // namespace

int FaceAttributeModelInitN(int n, const char* path) {
  try {
    if (!gface_attribute_box.empty()) return 0;
    if (path == nullptr) {
      LOG(ERROR) << "FaceAttributeModelInitN: no model path";
      return 0;
    }
    char* plain = nullptr;
    long length = 0;
    if (wbaesdecryption::Decryption().decrypt_from_file(path, plain, length) != 0 ||
        plain == nullptr) {
      return 0;
    }
    const std::unique_ptr<char[]> owned(plain);
    gface_attribute_box.create(n, static_cast<const char*>(owned.get()), length);
  } catch (const std::exception& e) {
    LOG(ERROR) << "FaceAttributeModelInitN: " << e.what();
  }
  return 0;
}

int FaceAttributeModelInit(const char* path) { return FaceAttributeModelInitN(1, path); }

bool AttributeAt(int index, const mcv::Mat& bgr, const std::vector<float>& landmarks,
                 Attrs& out) {
  FaceAttributeCNN* runner = gface_attribute_box.at(index);
  if (runner == nullptr) return false;
  return runner->Faceattribute_predict(bgr, landmarks, out);
}

void AttributeAt(int index, unsigned char* pixels, int rows, int cols, int format,
                 int* landmarks, int valueCount, Attrs* out) {
  try {
    if (out == nullptr || pixels == nullptr || rows <= 0 || cols <= 0) return;
    if (valueCount < 0 || (valueCount > 0 && landmarks == nullptr)) return;
    mcv::Mat bgr;
    size_t bytes = 0;
    if (format == kAttrFormatRGBA) {
      bgr = getBGRImg(pixels, rows, cols, format);
    } else if (format == kAttrFormatBGR &&
               vyzel::pixels::CheckedProduct(static_cast<size_t>(rows),
                                             static_cast<size_t>(cols), 3, &bytes)) {
      bgr = mcv::Mat(rows, cols, CV_8UC3, pixels);
    }
    if (bgr.empty()) return;
    std::vector<float> points(static_cast<size_t>(valueCount));
    for (int i = 0; i < valueCount; ++i) points[static_cast<size_t>(i)] = static_cast<float>(landmarks[i]);
    Attrs local{};
    if (!AttributeAt(index, bgr, points, local)) return;
    out->value = local.value;
    out->class1 = local.class1;
    out->class2 = local.class2;
  } catch (const std::exception& e) {
    LOG(ERROR) << "AttributeAt: " << e.what();
  } catch (...) {
    LOG(ERROR) << "AttributeAt: an unknown failure";
  }
}

void Attribute(unsigned char* pixels, int rows, int cols, int format, int* landmarks,
               int valueCount, Attrs* out) {
  AttributeAt(0, pixels, rows, cols, format, landmarks, valueCount, out);
}

int Attribute_det(const mcv::Mat& bgr, const std::vector<std::vector<float>>& shapes,
                  std::vector<Attrs>& out) {
  std::cerr << "nShapeNum = " << shapes.size() << std::endl;
  FaceAttributeCNN* runner = gface_attribute_box.at(0);
  if (runner == nullptr) return 0;
  int predicted = 0;
  for (const std::vector<float>& shape : shapes) {
    Attrs record{};
    if (runner->Faceattribute_predict(bgr, shape, record)) {
      ++predicted;
    } else {
      record = Unpredicted();
    }
    out.push_back(record);
  }
  return predicted;
}

int Attribute_det(unsigned char* rgba, int rows, int cols, int format,
                  const std::vector<std::vector<float>>& shapes, std::vector<Attrs>& out) {
  return Attribute_det(getBGRImg(rgba, rows, cols, format), shapes, out);
}
