// Photos, kit models and the expected view for the ID-photo tests.
#ifndef VYZEL_TESTS_FACE_PROCESS_IDPHOTO_FIXTURES_HPP_
#define VYZEL_TESTS_FACE_PROCESS_IDPHOTO_FIXTURES_HPP_

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "caffe/parameter.hpp"
#include "idphoto_models.hpp"
#include "model_kit.hpp"

namespace idphoto_test {

// A BGR photo of uniform noise: neighbouring pixels differ by far more than
// one level, so a view off by one pixel or with its planes swapped shows.
inline cv::Mat Noise(int rows, int cols, uint64_t seed) {
  cv::Mat photo(rows, cols, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(photo, cv::RNG::UNIFORM, 0, 256);
  return photo;
}

// The network's view as the image library makes it: the photo resized by
// `scale` on both axes (bilinear), then the 175 x 207 region at (x, y).
inline cv::Mat ExpectedView(const cv::Mat& photo, double scale, int x, int y) {
  cv::Mat scaled;
  cv::resize(photo, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
  return scaled(cv::Rect(x, y, 175, 207)).clone();
}

// Model bytes of a float two-record file.
inline std::string FloatModel(const caffe::NetParameter& net) {
  return vyzel::kit::NetModelBytes(net, false);
}

// A file name under the test's temporary folder, unique to this process
// (ctest runs the cases of one suite side by side).
inline std::string TempPath(const std::string& name) {
  return testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}

// An enciphered copy of `plain` under the test's temporary folder.
inline std::string WriteEnciphered(const std::string& name, const std::string& plain) {
  std::string sealed, error;
  EXPECT_TRUE(vyzel::kit::Encipher(plain, "", &sealed, &error)) << error;
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary).write(sealed.data(),
                                              static_cast<std::streamsize>(sealed.size()));
  return path;
}

inline std::string KitFile(const std::string& name) {
  const vyzel::kit::KitModel* m = vyzel::kit::TheKit().Find(name);
  EXPECT_NE(m, nullptr) << name;
  return m ? m->plain() : std::string();
}

}  // namespace idphoto_test

#endif  // VYZEL_TESTS_FACE_PROCESS_IDPHOTO_FIXTURES_HPP_
