// Detects and aligns every face of an image file through the facade, the
// way a host would: the models are loaded by the initialisers from a model
// bundle (the fixture kit, written here unless a folder is given), the
// image is handed over as an RGBA buffer, and each face is aligned from its
// detector rectangle. Writes an annotated copy (boxes and landmarks) and a
// line per face.
//
//   face_demo [--kit DIR] IMAGE OUT_IMAGE
//   face_demo --render OUT_IMAGE     a frame the kit's detector finds faces in
//
// The kit's nets are fixtures: the detector fires on bright squares of
// about 30 or 120 pixels on a dark ground, and the landmark net puts the
// same reference face into every crop.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face_detect_align.hpp"
#include "face_models.hpp"
#include "model_kit.hpp"
#include "utils/pixel_format.hpp"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: face_demo [--kit DIR] IMAGE OUT_IMAGE\n"
               "       face_demo --render OUT_IMAGE\n");
  return 2;
}

// Two bright squares the kit's detector takes for faces, on black.
int Render(const std::string& out) {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
  cv::rectangle(frame, cv::Rect(185, 135, 30, 30), cv::Scalar::all(255), cv::FILLED);
  cv::rectangle(frame, cv::Rect(380, 220, 120, 120), cv::Scalar::all(255), cv::FILLED);
  if (!cv::imwrite(out, frame)) {
    std::fprintf(stderr, "face_demo: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("rendered %s\n", out.c_str());
  return 0;
}

bool LoadModels(const std::string& dir) {
  const std::string detector = dir + "/facedetect.binary";
  const std::string landmarks = dir + "/align.binary_64";
  const std::string score = dir + "/score.binary";
  if (detectModelInit(detector.c_str(), 1) != 0) {
    std::fprintf(stderr, "face_demo: no detector from %s\n", detector.c_str());
    return false;
  }
  if (alignModelInit(landmarks.c_str(), nullptr, 1) != 0) {
    std::fprintf(stderr, "face_demo: no landmark network from %s\n", landmarks.c_str());
    return false;
  }
  if (scoreModelInit(score.c_str(), nullptr) != 0) {
    std::fprintf(stderr, "face_demo: no face-score network from %s\n", score.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--render") return Render(args[1]);
  std::string kitDir;
  if (args.size() == 4 && args[0] == "--kit") {
    kitDir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2) return Usage();

  std::string written;  // a kit folder of our own, removed once loaded
  if (kitDir.empty()) {
    char folder[] = "/tmp/face_demo_kit_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      std::perror("face_demo: mkdtemp");
      return 1;
    }
    kitDir = folder;
    std::string error;
    if (!vyzel::kit::WriteKit(kitDir, "", &error)) {
      std::fprintf(stderr, "face_demo: cannot write the kit: %s\n", error.c_str());
      return 1;
    }
    written = kitDir;
  }
  const bool loaded = LoadModels(kitDir);
  if (!written.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(written, ignored);
  }
  if (!loaded) return 1;

  const cv::Mat image = cv::imread(args[0], cv::IMREAD_COLOR);
  if (image.empty()) {
    std::fprintf(stderr, "face_demo: cannot read %s\n", args[0].c_str());
    return 1;
  }
  cv::Mat rgba;
  cv::cvtColor(image, rgba, cv::COLOR_BGR2RGBA);

  int* faces = nullptr;
  int count = 20;  // the most faces to report
  if (detect(rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA, 1, 30, &faces, &count, -1, 0.02f) !=
      0) {
    std::fprintf(stderr, "face_demo: detection refused the image\n");
    return 1;
  }
  std::printf("%d face(s) in %s\n", count, args[0].c_str());
  cv::Mat annotated = image.clone();
  std::vector<int> points(2 * vyzel::facade::kMaxLandmarks);
  for (int i = 0; i < count; ++i) {
    int* face = faces + 4 * i;
    const cv::RotatedRect box(cv::Point2f(static_cast<float>(face[0]), static_cast<float>(face[1])),
                              cv::Size2f(static_cast<float>(face[2]), static_cast<float>(face[2])),
                              static_cast<float>(face[3]));
    cv::Point2f corners[4];
    box.points(corners);
    for (int k = 0; k < 4; ++k) {
      cv::line(annotated, corners[k], corners[(k + 1) % 4], cv::Scalar(0, 255, 0), 1);
    }
    int n = 0;
    float score = 0.f;
    if (align(rgba.data, rgba.rows, rgba.cols, kImageTypeRGBA, 1, face, points.data(), &n,
              &score) != 0) {
      n = 0;
    }
    for (int k = 0; k < n; ++k) {
      cv::circle(annotated, cv::Point(points[2 * k], points[2 * k + 1]), 1, cv::Scalar(0, 0, 255),
                 cv::FILLED);
    }
    std::printf("face %d: centre (%d, %d) width %d angle %d, %d landmarks, score %.4f\n", i,
                face[0], face[1], face[2], face[3], n, static_cast<double>(score));
  }
  releaseface(&faces);
  if (!cv::imwrite(args[1], annotated)) {
    std::fprintf(stderr, "face_demo: cannot write %s\n", args[1].c_str());
    return 1;
  }
  std::printf("annotated image written to %s\n", args[1].c_str());
  return 0;
}
