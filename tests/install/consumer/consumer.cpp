// A program that takes Vyzel as its users do, from an install tree: a small
// network built and run with the engine's public API, a similarity fit from
// the face geometry, the face rectangle of the model runners, the cascade
// detector on a blank image, the platform's Base64 and, when given files, a
// model deciphered with the built-in tables. Exits non-zero on any wrong
// result.
//
//   vyzel_consumer [PLAIN ENCIPHERED]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "caffe/face/runner_input.hpp"
#include "caffe/net.hpp"
#include "caffe/parameter.hpp"
#include "cascade_facade.hpp"  // by bare name, as the facade writes it
#include "face_align/landmark_utils.hpp"
#include "model_decryption/decryption.hpp"
#include "platform/base64.hpp"
#include "shape_vec.hpp"  // by bare name, as the face code's callers write it

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "vyzel_consumer: FAIL %s\n", what.c_str());
    ++failures;
  }
}

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

caffe::LayerParameter Layer(const std::string& name, const std::string& type,
                            const std::vector<std::string>& bottoms,
                            const std::vector<std::string>& tops) {
  caffe::LayerParameter p;
  p.name_ = name;
  p.type_ = type;
  p.bottom_ = bottoms;
  p.top_ = tops;
  return p;
}

caffe::BlobProto Stored(const std::vector<int>& shape, const std::vector<float>& values) {
  caffe::BlobProto b;
  b.shape_.dim_ = shape;
  b.data_ = values;
  return b;
}

// data (1 x 3) -> InnerProduct (2 outputs, stored weights and bias) -> ReLU:
// for x = (1, 2, 3), W = (1 2 3; -1 0.5 0) and b = (0.5, -1) the product is
// (14.5, -1), and the ReLU makes it (14.5, 0).
void RunNet() {
  caffe::NetParameter net_record;
  net_record.name_ = "consumer";
  caffe::LayerParameter input = Layer("data", "Input", {}, {"data"});
  caffe::BlobShape shape;
  shape.dim_ = {1, 3};
  input.input_param_.shape_.push_back(shape);
  net_record.layer_.push_back(input);

  caffe::LayerParameter fc = Layer("fc", "InnerProduct", {"data"}, {"fc"});
  fc.inner_product_param_.num_output_ = 2;
  fc.inner_product_param_.bias_term_ = true;
  fc.inner_product_param_.axis_ = 1;
  fc.blobs_.push_back(Stored({2, 3}, {1.f, 2.f, 3.f, -1.f, 0.5f, 0.f}));
  fc.blobs_.push_back(Stored({2}, {0.5f, -1.f}));
  net_record.layer_.push_back(fc);
  net_record.layer_.push_back(Layer("relu", "ReLU", {"fc"}, {"out"}));

  caffe::Net<float> net(net_record);
  Check(net.is_usable(), "the network builds");
  if (!net.is_usable()) return;
  float* x = net.blob_by_name("data")->mutable_cpu_data();
  x[0] = 1.f;
  x[1] = 2.f;
  x[2] = 3.f;
  net.Forward();
  Check(net.last_forward_complete(), "the forward pass runs every layer");
  const std::shared_ptr<caffe::Blob<float>> out = net.blob_by_name("out");
  Check(out && out->count() == 2, "the output has two values");
  if (!out || out->count() != 2) return;
  Check(Near(out->cpu_data()[0], 14.5, 1e-5), "out[0] = 14.5");
  Check(out->cpu_data()[1] == 0.f, "out[1] = 0 after the ReLU");
}

// A square and its image under a similarity with scale 2, rotation 30
// degrees and shift (5, -3): the least-squares fit gives back exactly that
// transform, M = (2 cos t, -2 sin t, 5; 2 sin t, 2 cos t, -3).
void FitSimilarity() {
  const double t = std::acos(-1.0) / 6.0;
  const double s = 2.0;
  const float ref_x[] = {-1.f, 1.f, 1.f, -1.f};
  const float ref_y[] = {-1.f, -1.f, 1.f, 1.f};
  ShapeVec ref(8, 1);
  ShapeVec src(8, 1);
  for (int i = 0; i < 4; ++i) {
    ref.x(i) = ref_x[i];
    ref.y(i) = ref_y[i];
    src.x(i) = static_cast<float>(s * (std::cos(t) * ref_x[i] - std::sin(t) * ref_y[i]) + 5.0);
    src.y(i) = static_cast<float>(s * (std::sin(t) * ref_x[i] + std::cos(t) * ref_y[i]) - 3.0);
  }
  SimilarityTrans fit;
  Check(fit.setTransMatrix(src, ref), "the similarity fit succeeds");
  const double expected[2][3] = {{s * std::cos(t), -s * std::sin(t), 5.0},
                                 {s * std::sin(t), s * std::cos(t), -3.0}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      Check(Near(fit.M(r, c), expected[r][c], 1e-4),
            "M(" + std::to_string(r) + ", " + std::to_string(c) + ")");
    }
  }
  // Mapping the square with the fitted matrix lands on the image points.
  ShapeVec mapped;
  Check(Affine_Shape(fit.M, ref, mapped), "the shape maps");
  for (int i = 0; i < 4 && mapped.rows == 8; ++i) {
    Check(Near(mapped.x(i), src.x(i), 1e-4) && Near(mapped.y(i), src.y(i), 1e-4),
          "mapped point " + std::to_string(i));
  }
}

// 72 landmarks, all marked missing (-1, -1) but the chin (point 6), the
// nose (points 47 and 56) and two cheek points: the face axis is vertical,
// so the rectangle is the points' bounding box, x 20 .. 80.5 and y 30 ..
// 90.5, its sides truncated to whole numbers: centre (50.25, 60.25), 60 x 60,
// angle 0.
void FaceRectangle() {
  std::vector<mcv::Point_<float>> points(72, mcv::Point_<float>(-1.f, -1.f));
  points[6] = {50.f, 90.5f};
  points[47] = {50.f, 30.f};
  points[56] = {50.f, 30.f};
  points[0] = {20.f, 60.f};
  points[1] = {80.5f, 60.f};
  mcv::RotatedRect rect;
  Check(getRotRect(points, rect) == 0, "getRotRect succeeds");
  Check(Near(rect.center.x, 50.25, 1e-3) && Near(rect.center.y, 60.25, 1e-3),
        "the face rectangle's centre");
  Check(rect.size.width == 60.f && rect.size.height == 60.f, "the face rectangle's size");
  Check(Near(rect.angle, 0.0, 1e-3), "the face rectangle's angle");
  // Too few points leave the rectangle as it was.
  points.resize(56);
  Check(getRotRect(points, rect) == -1 && rect.size.width == 60.f, "too few landmarks");
}

// The stock cascade models find nothing in a uniform grey image; the
// previous contents of the list are replaced.
void DetectNothing() {
  const mcv::Mat grey(96, 128, CV_8UC3, mcv::Scalar(128, 128, 128));
  std::vector<mcv::RotatedRect> faces(1);
  faceDetect(grey, faces, 40);
  Check(faces.empty(), "no face in a blank image");
}

// RFC 4648's test vector, both ways.
void Base64() {
  const std::string text = "foobar";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  Check(vyzel::platform::Base64Encode(bytes) == "Zm9vYmFy", "Base64 of \"foobar\"");
  const std::optional<std::vector<uint8_t>> back = vyzel::platform::Base64Decode("Zm9vYmFy");
  Check(back && *back == bytes, "Base64 decodes back");
  Check(!vyzel::platform::Base64Decode("Zm9v*mFy"), "a character outside the alphabet");
}

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The enciphered file holds the plain one, zero-padded to a multiple of 16.
void Decipher(const char* plain_path, const char* enciphered_path) {
  const std::string plain = ReadAll(plain_path);
  wbaesdecryption::Decryption decryption;
  std::istringstream deciphered;
  Check(decryption.decrypt_file(enciphered_path, deciphered) == 0, "the model deciphers");
  const std::string text = deciphered.str();
  Check(text.size() >= plain.size() && text.compare(0, plain.size(), plain) == 0,
        "the deciphered model is the plain one");
  Check(text.find_first_not_of('\0', plain.size()) == std::string::npos,
        "only zero padding follows");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: vyzel_consumer [PLAIN ENCIPHERED]\n");
    return 2;
  }
  RunNet();
  FitSimilarity();
  FaceRectangle();
  DetectNothing();
  Base64();
  if (argc == 3) Decipher(argv[1], argv[2]);
  if (failures != 0) return 1;
  std::printf("vyzel_consumer: all checks passed\n");
  return 0;
}
