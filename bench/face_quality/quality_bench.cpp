// The quality and parsing runners on one face of a 640 x 480 frame, with
// networks of realistic size (192 x 192 input, a few 3 x 3 stages), against
// the same steps with OpenCV's dnn running the same network with the same
// weights:
//
//   blur       crop, 3 x 3 Gaussian, four stride-2 3 x 3 stages, global
//              average, inner product; the value is element 1
//   occlusion  192 x 192 crop, a segmentation trunk (three 3 x 3 stages with
//              two poolings, a 1 x 1 classifier, a 4x deconvolution back to
//              192 x 192) of 3 classes, the seven region ratios
//   parsing    the same trunk with 7 classes, the class image warped back
//              into the frame, the seven-class refinement
//
// Both sides cut the crop, read the class masks and measure the regions
// with the same code, so the ratio compares the engines inside the whole
// operation. Each case first checks that both sides give the same result.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_util.hpp"
#include "caffe/face/face_blur_cnn.hpp"
#include "caffe/face/face_occlusion_cnn.hpp"
#include "caffe/face/face_parsing_cnn.hpp"
#include "caffe/face/runner_input.hpp"
#include "caffe/layer.hpp"
#include "caffe/util/net_writer.hpp"
#include "model_kit.hpp"
#include "quality_fixtures.hpp"
#include "support/conv_reference.hpp"
#include "support/dnn_peer.hpp"
#include "support/layer_harness.hpp"

namespace {

// ---------------------------------------------------------------------------
// Networks

struct Stage {
  // One step of a chain network. A stage holds no input size: Record() works out channels and
  // extent by walking the list, so the order of the stages fixes the weight shapes. Kinds without
  // weights leave outputs at 0.
  enum Kind { kConv, kReLU, kMaxPool, kGlobalAverage, kInnerProduct, kDeconv } kind;
  int outputs = 0, kernel = 0, stride = 1, pad = 0;
};

Stage Conv(int n, int k, int s, int p) { return {Stage::kConv, n, k, s, p}; }
Stage ReLU() { return {Stage::kReLU}; }
Stage MaxPool() { return {Stage::kMaxPool, 0, 2, 2, 0}; }
Stage GlobalAverage() { return {Stage::kGlobalAverage}; }
Stage IP(int n) { return {Stage::kInnerProduct, n}; }
Stage Deconv(int n, int k, int s, int p) { return {Stage::kDeconv, n, k, s, p}; }

// The four stride-2 convolutions take a 192 side to 96, 48, 24 and 12; for the first, (192 + 2 -
// 3) / 2 + 1 = 96. The average then leaves 64 values for the inner product, whose second output is
// the value BM_Blur compares.
const std::vector<Stage> kBlurNet = {
    Conv(16, 3, 2, 1), ReLU(), Conv(32, 3, 2, 1), ReLU(), Conv(64, 3, 2, 1), ReLU(),
    Conv(64, 3, 2, 1), ReLU(), GlobalAverage(), IP(2),
};

// The two poolings take 192 to 48, and the deconvolution brings it back: (48 - 1) * 4 - 2 * 2 + 8
// = 192. A change to the poolings needs a matching kernel, stride and pad there, or the scores no
// longer have the size of the crop.
std::vector<Stage> SegmentationNet(int classes) {
  return {Conv(16, 3, 1, 1), ReLU(), MaxPool(),          //
          Conv(32, 3, 1, 1), ReLU(), MaxPool(),          //
          Conv(64, 3, 1, 1), ReLU(), Conv(classes, 1, 1, 0),  //
          Deconv(classes, 8, 4, 2)};
}

// The stages as a net record with random weights (a fixed seed per layer).
caffe::NetParameter Record(const std::vector<Stage>& stages, int side) {
  std::vector<caffe::LayerParameter> layers = {
      caffe::MakeInputLayer("data", "data", {1, 3, side, side})};
  std::string bottom = "data";
  // Size of the blob that enters the next stage, updated by each stage that changes it. Wrong
  // bookkeeping here shows up as a weight shape that does not fit the layer's input.
  int channels = 3, extent = side;
  for (size_t i = 0; i < stages.size(); ++i) {
    const Stage& s = stages[i];
    const std::string name = "s" + std::to_string(i);
    // ReLU works in place: its top is its bottom's name, so the stage after it reads the
    // convolution's blob again and no blob is named after the ReLU stage.
    const std::string top = s.kind == Stage::kReLU ? bottom : name;
    caffe::LayerParameter p;
    std::vector<int> weight_shape, bias_shape;
    switch (s.kind) {
      case Stage::kConv:
      case Stage::kDeconv: {
        p = caffe::MakeLayer(name, s.kind == Stage::kConv ? "Convolution" : "Deconvolution",
                             {bottom}, {top});
        caffe::ConvolutionParameter& c = p.convolution_param_;
        c.num_output_ = s.outputs;
        c.bias_term_ = true;
        c.kernel_size_ = {s.kernel};
        c.stride_ = {s.stride};
        c.pad_ = {s.pad};
        c.group_ = 1;
        c.axis_ = 1;
        // A convolution stores its weights as outputs x inputs x k x k, a deconvolution as inputs
        // x outputs x k x k. The fan-in below and NetFlops() both divide by the first dimension
        // and so depend on this order.
        weight_shape = s.kind == Stage::kConv
                           ? std::vector<int>{s.outputs, channels, s.kernel, s.kernel}
                           : std::vector<int>{channels, s.outputs, s.kernel, s.kernel};
        bias_shape = {s.outputs};
        // The output size formulas of the two directions; the convolution's division rounds down,
        // as in 191 / 2 = 95 before the 1 is added.
        extent = s.kind == Stage::kConv ? (extent + 2 * s.pad - s.kernel) / s.stride + 1
                                        : (extent - 1) * s.stride - 2 * s.pad + s.kernel;
        channels = s.outputs;
        break;
      }
      case Stage::kReLU:
        p = caffe::MakeLayer(name, "ReLU", {bottom}, {top});
        break;
      case Stage::kMaxPool:
        p = caffe::MakeLayer(name, "Pooling", {bottom}, {top});
        p.pooling_param_.pool_ = 0;
        p.pooling_param_.kernel_size_ = s.kernel;
        p.pooling_param_.stride_ = s.stride;
        // Right for the 2 x 2, stride 2 pooling that MaxPool() makes, on an even extent (192, 96,
        // 48). Another kernel or stride needs the general formula.
        extent /= 2;
        break;
      case Stage::kGlobalAverage:
        p = caffe::MakeLayer(name, "Pooling", {bottom}, {top});
        p.pooling_param_.pool_ = 1;
        // Averages the plane whatever its size, so no kernel is given, and one value per channel
        // remains.
        p.pooling_param_.whole_plane_ = true;
        p.pooling_param_.stride_h_ = p.pooling_param_.stride_w_ = 1;
        extent = 1;
        break;
      case Stage::kInnerProduct:
        p = caffe::MakeLayer(name, "InnerProduct", {bottom}, {top});
        p.inner_product_param_.num_output_ = s.outputs;
        p.inner_product_param_.bias_term_ = true;
        p.inner_product_param_.axis_ = 1;
        // The inner product flattens channels, rows and columns. In the blur network that is 64 *
        // 1 * 1 inputs for 2 outputs.
        weight_shape = {s.outputs, channels * extent * extent};
        bias_shape = {s.outputs};
        channels = s.outputs;
        extent = 1;
        break;
    }
    // Input, ReLU and pooling layers carry no blobs; an empty shape marks them.
    if (!weight_shape.empty()) {
      caffe::Blob<float> w(weight_shape), b(bias_shape);
      // Spread so that the activations neither die nor grow over the stages.
      const float fan_in = static_cast<float>(w.count() / weight_shape[0]);
      // A uniform value in [-range, range] has variance range * range / 3, which is 1 / fan_in
      // here. For the first convolution the fan-in is 3 * 3 * 3 = 27 and the range sqrt(3 / 27) =
      // 1/3.
      const float range = std::sqrt(3.f / fan_in);
      // The seeds depend on the stage's position alone, so repeated calls with the same stages
      // give the same network. Weights and biases draw from separate seeds as long as there are
      // fewer than 100 stages.
      vyzel::test::FillRandom(&w, 100 + static_cast<unsigned>(i), -range, range);
      vyzel::test::FillRandom(&b, 200 + static_cast<unsigned>(i), -0.1f, 0.1f);
      p.blobs_ = {caffe::MakeBlobProto(weight_shape, std::vector<float>(w.cpu_data(), w.cpu_data() + w.count())),
                  caffe::MakeBlobProto(bias_shape, std::vector<float>(b.cpu_data(), b.cpu_data() + b.count()))};
    }
    layers.push_back(p);
    bottom = top;
  }
  return caffe::MakeNet("bench", layers);
}

// The dnn twin of a loaded chain network, with the weights our net holds
// (so the quantised values are the same on both sides).
cv::dnn::Net DnnTwin(const caffe::Net<float>& net) {
  cv::dnn::Net peer;
  peer.setInputsNames({"data"});
  // addLayerToPrev() joins each layer to the one added before it, so this works for a plain chain
  // and not for a network with branches.
  for (const auto& layer : net.layers()) {
    const caffe::LayerParameter& r = layer->layer_param();
    cv::dnn::LayerParams p;
    p.name = r.name_;
    // The peer already has its own input, named by setInputsNames() above; adding the record's
    // input layer would put a layer of unknown type in the chain.
    if (r.type_ == "Input") continue;
    if (r.type_ == "Convolution" || r.type_ == "Deconvolution") {
      const caffe::ConvolutionParameter& c = r.convolution_param_;
      // Record() writes one kernel, stride and pad per layer, used here for both axes; the last
      // pair is the dilation. Only square geometry is carried over.
      const vyzel::test::AxisGeometry g{{c.kernel_size_[0], c.kernel_size_[0]},
                                        {c.stride_[0], c.stride_[0]},
                                        {c.pad_[0], c.pad_[0]},
                                        {1, 1}};
      p = vyzel::test::DnnConvParams(c.num_output_, g, 1, *layer->blobs()[0],
                                     layer->blobs()[1].get());
      // DnnConvParams() has just replaced the whole of p, so the name set at the top of the loop
      // must be set again.
      p.name = r.name_;
      p.type = r.type_;
    } else if (r.type_ == "ReLU") {
      p.type = "ReLU";
    } else if (r.type_ == "Pooling") {
      p.type = "Pooling";
      if (r.pooling_param_.whole_plane_) {
        p.set("pool", "ave");
        p.set("global_pooling", true);
      } else {
        p.set("pool", "max");
        p.set("kernel_size", r.pooling_param_.kernel_size_);
        p.set("stride", r.pooling_param_.stride_);
      }
    } else if (r.type_ == "InnerProduct") {
      p.type = "InnerProduct";
      p.set("num_output", r.inner_product_param_.num_output_);
      p.set("bias_term", true);
      p.set("axis", 1);
      p.blobs.push_back(vyzel::test::BlobToMat(*layer->blobs()[0]));
      // The bias is passed as a single row, one value per output.
      p.blobs.push_back(vyzel::test::BlobToMat(*layer->blobs()[1]).reshape(1, 1));
    }
    peer.addLayerToPrev(p.name, p.type, p);
  }
  // Pins the peer to OpenCV's own CPU code, so that the build's default backend cannot change what
  // is being compared.
  peer.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  peer.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return peer;
}

// Multiply-adds x 2 of the convolution, deconvolution and inner product
// layers, as the net's blobs stand after a pass.
double NetFlops(const caffe::Net<float>& net) {
  double flops = 0;
  for (size_t i = 0; i < net.layers().size(); ++i) {
    const std::string& type = net.layers()[i]->layer_param().type_;
    if (type != "Convolution" && type != "InnerProduct" && type != "Deconvolution") continue;
    const caffe::Blob<float>& w = *net.layers()[i]->blobs()[0];
    // Multiply-adds per output value for a convolution or inner product. The first blur
    // convolution has 432 weights over 16 outputs, 27 each; with 16 * 96 * 96 output values that
    // makes 2 * 147456 * 27 = 7962624 operations. Bias additions are not counted.
    const double per_output = static_cast<double>(w.count()) / w.shape(0);
    // A deconvolution's weights are led by the input channels, so the quotient is the work per
    // input value and the bottom blob is counted instead. With 3 classes: 3 * 8 * 8 = 192 for each
    // of 3 * 48 * 48 inputs.
    const caffe::Blob<float>& out = type == "Deconvolution" ? *net.bottom_vecs()[i][0]
                                                             : *net.top_vecs()[i][0];
    flops += 2.0 * static_cast<double>(out.count()) * per_output;
  }
  return flops;
}

// The input blob both engines fill: planes of v / 256 - 0.5.
cv::Mat DnnInput(const cv::Mat& crop) {
  // The mean is subtracted before the scaling: (v - 128) / 256 = v / 256 - 0.5, so 0 becomes -0.5.
  // The empty size keeps the crop's own size, and the channels stay in their order.
  return cv::dnn::blobFromImage(crop, 1.0 / 256.0, cv::Size(), cv::Scalar::all(128.0), false,
                                false, CV_32F);
}

// Turns the peer's scores into one mask per class. The scores go through a caffe blob so that the
// same getClassMask() reads them as on our side, and differences then come from the engines.
std::vector<cv::Mat_<unsigned char>> PeerMasks(cv::dnn::Net& peer, const cv::Mat& crop) {
  peer.setInput(DnnInput(crop), "data");
  const cv::Mat scores = peer.forward();
  caffe::Blob<float> blob;
  vyzel::test::MatToBlob(scores, &blob);
  std::vector<cv::Mat_<unsigned char>> at_output, masks;
  getClassMask(&blob, at_output);
  masks.resize(at_output.size());
  for (size_t i = 0; i < at_output.size(); ++i) {
    // Nearest neighbour keeps the mask values as they are; interpolation would invent values
    // between them at the class borders.
    cv::resize(at_output[i], masks[i], crop.size(), 0, 0, cv::INTER_NEAREST);
  }
  return masks;
}

// ---------------------------------------------------------------------------
// The face

const cv::Point2f kCentre(320.f, 230.f);

// Noise from a fixed seed, smoothed a little, so every call gives the same picture and the results
// of both sides can be compared. The upper bound 256 is exclusive.
cv::Mat Frame() {
  cv::Mat frame(480, 640, CV_8UC3);
  cv::RNG rng(7);
  rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(frame, frame, cv::Size(5, 5), 1.5);
  return frame;
}

// Builds a runner from the record by way of model bytes. The bytes die when this returns, so a
// runner used here must not keep a pointer into them.
template <typename Runner>
Runner Load(const caffe::NetParameter& record) {
  const std::string bytes = vyzel::kit::NetModelBytes(record, true);
  return Runner(bytes.data(), static_cast<long>(bytes.size()));
}

// Builds runner and peer, checks that their values agree, then times them. Both lambdas start from
// the whole frame, so cropping and smoothing are part of the measured time on each side.
void BM_Blur(benchmark::State& state) {
  Faceblur runner = Load<Faceblur>(Record(kBlurNet, 192));
  cv::dnn::Net peer = DnnTwin(*runner.net());
  const cv::Mat frame = Frame();
  const std::vector<cv::Point2f> pts = quality_test::FaceAt(kCentre, 10.0, 1.2);
  float ours_value = 0.f, peer_value = 0.f;
  auto ours = [&] { ours_value = runner.detect(frame, pts); };
  auto theirs = [&] {
    cv::Mat crop;
    face_blur::cutBlurCrop(frame, pts, cv::Size(192, 192), crop);
    // Has to match the smoothing inside the runner's detect() in kernel, sigma and border, or the
    // check below fails although the engines agree.
    cv::GaussianBlur(crop, crop, cv::Size(3, 3), 2.5, 2.5, cv::BORDER_REFLECT_101);
    peer.setInput(DnnInput(crop), "data");
    peer_value = peer.forward().ptr<float>()[1];
  };
  // One untimed run of each side gives the values to compare, and leaves the blobs in the shapes
  // that NetFlops() reads.
  ours();
  theirs();
  // The tolerance is absolute up to 1 and relative above it: 1e-4 for a peer value of 0.5, 5e-4
  // for 5. Written as a negated comparison so that a NaN on either side also counts as a
  // difference.
  if (!(std::fabs(ours_value - peer_value) <= 1e-4f * std::max(1.f, std::fabs(peer_value)))) {
    state.SkipWithError(("values differ: " + std::to_string(ours_value) + " and " +
                         std::to_string(peer_value)).c_str());
    return;
  }
  vyzel::bench::RunPaired(state, NetFlops(*runner.net()), ours, theirs);
}

void BM_Occlusion(benchmark::State& state) {
  FaceOcclusion runner = Load<FaceOcclusion>(Record(SegmentationNet(3), 192));
  cv::dnn::Net peer = DnnTwin(*runner.net());
  const cv::Mat frame = Frame();
  const std::vector<cv::Point2f> pts = quality_test::FaceAt(kCentre, 10.0, 1.2);
  std::vector<float> ours_ratios, peer_ratios;
  auto ours = [&] { runner.detect(frame, pts, ours_ratios); };
  auto theirs = [&] {
    cv::RotatedRect rect;
    getRotRect(pts, rect);
    // Crop factor and size must be those the runner uses, since the ratios depend on which pixels
    // fall into the crop.
    const SimilarityTrans t = faceCropTransform(rect, crop_factor::kOcclusion, 192, 192);
    cv::Mat crop;
    cutFaceCrop(frame, t, cv::Size(192, 192), CV_8UC3, kCropBilinear, crop);
    const std::vector<cv::Mat_<unsigned char>> masks = PeerMasks(peer, crop);
    // The ratios are measured on the mask of class 1, in crop coordinates, so the landmarks go
    // through the same transform as the pixels.
    face_occlusion::regionRatios(masks[1], pointsIntoCrop(t, pts), peer_ratios);
  };
  ours();
  theirs();
  // Checked before the loop indexes both vectors; a side that produced nothing ends here.
  if (ours_ratios.size() != 7 || peer_ratios.size() != 7) {
    state.SkipWithError("no ratios");
    return;
  }
  for (size_t i = 0; i < 7; ++i) {
    // A pixel whose two best scores are within rounding may go either way.
    if (!(std::fabs(ours_ratios[i] - peer_ratios[i]) < 0.01f)) {
      state.SkipWithError(("ratio " + std::to_string(i) + " differs").c_str());
      return;
    }
  }
  vyzel::bench::RunPaired(state, NetFlops(*runner.net()), ours, theirs);
}

void BM_Parsing7(benchmark::State& state) {
  FaceParsing_caffe runner = Load<FaceParsing_caffe>(Record(SegmentationNet(7), 192));
  cv::dnn::Net peer = DnnTwin(*runner.net());
  const cv::Mat frame = Frame();
  const std::vector<cv::Point2f> pts = quality_test::FaceAt(kCentre, 10.0, 1.2);
  cv::RotatedRect rect;
  getRotRect(pts, rect);
  cv::Mat ours_labels, peer_labels;
  auto ours = [&] {
    int count = 0;
    runner.parsing(frame, rect, 1.2f, 0.5f, 0.5f, ours_labels, count);
    // This header shares its pixels with ours_labels when that is an 8-bit, one-channel image, so
    // the refinement changes ours_labels itself, which is what gets compared later.
    cv::Mat_<unsigned char> labels = ours_labels;
    FaceParsing_caffe::refineSegmentation(labels, pts, count);
  };
  auto theirs = [&] {
    // The middle of the 192 crop, the counterpart of the two 0.5f given to the runner.
    const cv::Point2f q(96.f, 96.f);
    const SimilarityTrans t = faceCropTransform(rect, 1.2f, 192, q);
    cv::Mat crop;
    cutFaceCrop(frame, t, cv::Size(192, 192), CV_8UC3, kCropBilinear, crop);
    const std::vector<cv::Mat_<unsigned char>> masks = PeerMasks(peer, crop);
    cv::Mat index = cv::Mat::zeros(192, 192, CV_8UC1);
    // Class 0 is the zero background the image starts with. Each further mask paints its class
    // number, so the seven masks become one label image.
    for (int i = 1; i < 7; ++i) index.setTo(cv::Scalar(i), masks[static_cast<size_t>(i)]);
    // A fresh zero image on every run: pixels outside the warped crop stay background, and nothing
    // of the previous run's refinement is left.
    peer_labels = cv::Mat::zeros(frame.size(), CV_8UC1);
    // Labels are class numbers, not intensities, so the warp must not blend them: halfway between
    // 2 and 4 would read as class 3.
    t.transImage(index, peer_labels, kCropNearest, 1);
    cv::Mat_<unsigned char> labels = peer_labels;
    FaceParsing_caffe::refineSegmentation(labels, pts, static_cast<int>(masks.size()));
  };
  ours();
  theirs();
  // An empty result becomes -1 before the comparison, which needs two images of the same size. Up
  // to 50 of the frame's 307200 pixels may differ, since near ties between classes can fall either
  // way.
  const int differ = ours_labels.empty() ? -1 : cv::countNonZero(ours_labels != peer_labels);
  if (differ < 0 || differ > 50) {
    state.SkipWithError(("labels differ at " + std::to_string(differ) + " pixels").c_str());
    return;
  }
  vyzel::bench::RunPaired(state, NetFlops(*runner.net()), ours, theirs);
}

// The networks alone, ours against the peer, on a crop-sized input.
void BM_NetOnly(benchmark::State& state, int which) {
  const caffe::NetParameter record =
      which == 0 ? Record(kBlurNet, 192) : Record(SegmentationNet(which == 1 ? 3 : 7), 192);
  // Faceblur serves as a plain holder for all three networks here. Only its net() is used;
  // detect() would make no sense on segmentation scores.
  Faceblur runner = Load<Faceblur>(record);
  cv::dnn::Net peer = DnnTwin(*runner.net());
  // The clone gives the crop its own continuous memory instead of rows spaced by the frame's
  // width.
  const cv::Mat crop = Frame()(cv::Rect(0, 0, 192, 192)).clone();
  const cv::Mat input = DnnInput(crop);
  auto ours = [&] {
    setImg(*runner.net(), crop);
    runner.net()->Forward(nullptr);
  };
  auto theirs = [&] {
    peer.setInput(input, "data");
    peer.forward();
  };
  // Needed for the blob shapes that NetFlops() reads. The outputs are not compared in this case.
  ours();
  vyzel::bench::RunPaired(state, NetFlops(*runner.net()), ours, theirs);
}

// One convolution of the blur network alone, on the input it sees in the
// network (VYZEL_BENCH_LAYERS=1 registers them): which stages make up the
// gap.
void BM_BlurLayer(benchmark::State& state, int index) {
  Faceblur runner = Load<Faceblur>(Record(kBlurNet, 192));
  caffe::Net<float>& net = *runner.net();
  const cv::Mat crop = Frame()(cv::Rect(0, 0, 192, 192)).clone();
  setImg(net, crop);
  // The full pass fills the bottom blob of the chosen layer. That input already has the preceding
  // ReLU applied, because the ReLU writes in place.
  net.Forward(nullptr);
  const size_t i = static_cast<size_t>(index);
  caffe::Layer<float>& layer = *net.layers()[i];
  const std::vector<caffe::Blob<float>*>& bottom = net.bottom_vecs()[i];
  const std::vector<caffe::Blob<float>*>& top = net.top_vecs()[i];
  // The peer runs the same layer alone on the same input.
  cv::dnn::Net single;
  single.setInputsNames({"in"});
  const caffe::ConvolutionParameter& c = layer.layer_param().convolution_param_;
  const vyzel::test::AxisGeometry g{{c.kernel_size_[0], c.kernel_size_[0]},
                                    {c.stride_[0], c.stride_[0]},
                                    {c.pad_[0], c.pad_[0]},
                                    {1, 1}};
  cv::dnn::LayerParams params =
      vyzel::test::DnnConvParams(c.num_output_, g, 1, *layer.blobs()[0], layer.blobs()[1].get());
  params.name = "one";
  params.type = "Convolution";
  single.addLayerToPrev("one", "Convolution", params);
  single.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  single.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  const cv::Mat input = vyzel::test::BlobToMat(*bottom[0]);
  // Can be repeated without another full pass: the layer writes its top blob, and its bottom is a
  // different blob that stays as the pass left it.
  auto ours = [&] { layer.Forward(bottom, top); };
  auto theirs = [&] {
    single.setInput(input, "in");
    single.forward();
  };
  const caffe::Blob<float>& w = *layer.blobs()[0];
  // The same count as in NetFlops(), for this one convolution; the index must therefore not name a
  // deconvolution.
  vyzel::bench::RunPaired(state, 2.0 * top[0]->count() * (static_cast<double>(w.count()) / w.shape(0)),
                          ours, theirs);
}

// Registers the cases while the program's static objects are set up, before main() reads the list.
// The variable exists only to run the lambda.
const bool registered = [] {
  // The variable's presence is what counts, so setting it to 0 or to nothing also turns the layer
  // cases on.
  if (std::getenv("VYZEL_BENCH_LAYERS") != nullptr) {
    // Layer 0 is the input and a ReLU follows each convolution, so the four convolutions sit at 1,
    // 3, 5 and 7.
    for (int index : {1, 3, 5, 7}) {
      benchmark::RegisterBenchmark(("QualityLayer/blur_conv_" + std::to_string(index)).c_str(),
                                   BM_BlurLayer, index)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.3);
    }
  }
  for (int which : {0, 1, 2}) {
    benchmark::RegisterBenchmark(
        (std::string("QualityNet/") + (which == 0 ? "blur" : which == 1 ? "occlusion" : "parsing7"))
            .c_str(),
        BM_NetOnly, which)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
  }
  for (auto* b : {benchmark::RegisterBenchmark("Quality/blur_192", BM_Blur),
                  benchmark::RegisterBenchmark("Quality/occlusion_192_3class", BM_Occlusion),
                  benchmark::RegisterBenchmark("Quality/parsing_192_7class", BM_Parsing7)}) {
    // With manual time the library reports the time the case hands over itself, not that of the
    // whole loop body, which covers both engines.
    b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
