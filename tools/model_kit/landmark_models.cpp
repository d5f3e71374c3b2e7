// Cascaded-CNN landmark nets (FaceAlignCascadedCNN, quantised): 64 x 64
// input, the fixed 72-point shape and a constant point score. The facade
// reads "align.binary_64" enciphered; the multi-sensor checkers read
// "assets/align.binary_72" plain.
#include "landmark_models.hpp"

#include <string>
#include <vector>

#include "caffe/util/net_writer.hpp"
#include "detector_models.hpp"
#include "face_score.hpp"
#include "model_kit.hpp"

namespace vyzel {
namespace kit {
namespace {

// The reference face's contour width and centre in its 128 x 128 frame.
constexpr float kReferenceWidth = 70.f;
constexpr float kReferenceCentre = 64.f;
// The aligner's crop spans this many face widths.
constexpr float kCropFaceWidths = 1.75f;

caffe::LayerParameter FromMean(const std::string& name, const std::string& top, int outputs,
                               float weight, const std::vector<float>& bias) {
  caffe::LayerParameter p = caffe::MakeLayer(name, "InnerProduct", {"mean"}, {top});
  p.inner_product_param_.num_output_ = outputs;
  p.inner_product_param_.bias_term_ = true;
  p.inner_product_param_.axis_ = 1;
  p.blobs_ = {caffe::MakeBlobProto({outputs, 3},
                                   std::vector<float>(static_cast<size_t>(outputs) * 3, weight)),
              caffe::MakeBlobProto({outputs}, bias)};
  return p;
}

}  // namespace

std::vector<float> FixedLandmarkShape(int width, int height, int values) {
  const float scale = static_cast<float>(width) / kCropFaceWidths / kReferenceWidth;
  const float cx = static_cast<float>(width / 2), cy = static_cast<float>(height / 2);
  std::vector<float> shape(values > 0 ? values : 0, 0.f);
  for (int v = 0; v < values && v < 144; ++v) {
    const int i = v / 2;
    shape[v] = (v % 2 == 0) ? (ref_shape_data[i] - kReferenceCentre) * scale + cx
                            : (ref_shape_data[72 + i] - kReferenceCentre) * scale + cy;
  }
  return shape;
}

caffe::NetParameter FixedLandmarkNet(const LandmarkNetLayout& layout) {
  std::vector<caffe::LayerParameter> layers;
  layers.push_back(caffe::MakeInputLayer("data", "data", {1, 3, layout.height, layout.width}));
  caffe::LayerParameter mean = caffe::MakeLayer("mean", "Pooling", {"data"}, {"mean"});
  mean.pooling_param_.pool_ = 1;  // average
  mean.pooling_param_.whole_plane_ = true;
  mean.pooling_param_.stride_h_ = mean.pooling_param_.stride_w_ = 1;
  layers.push_back(mean);
  const std::string coordTop = layout.perPointRows ? "flat_coords" : layout.coordName;
  layers.push_back(FromMean("coords", coordTop, layout.coordValues, 0.f,
                            FixedLandmarkShape(layout.width, layout.height, layout.coordValues)));
  if (layout.perPointRows) {
    caffe::LayerParameter rows = caffe::MakeLayer("rows", "Reshape", {coordTop}, {layout.coordName});
    rows.reshape_param_.shape_.dim_ = {0, layout.coordValues / 2, 2};
    rows.reshape_param_.num_axes_ = -1;
    layers.push_back(rows);
  }
  if (layout.scoreOutput) {
    // The mean of the three plane averages: each weighs a third.
    layers.push_back(FromMean("scores", layout.scoreName, layout.scoreValues, layout.scoreWeight / 3,
                              std::vector<float>(layout.scoreValues, layout.scoreBias)));
  }
  if (layout.thirdOutput) layers.push_back(FromMean("extra", "extra", 2, 0.f, {0.f, 0.f}));
  return caffe::MakeNet("fixed_landmarks", layers);
}

}  // namespace kit
}  // namespace vyzel

VYZEL_KIT_FAMILY(landmark_models) {
  using vyzel::kit::KitModel;
  const auto bytes = [] {
    return vyzel::kit::NetModelBytesScaled(vyzel::kit::FixedLandmarkNet());
  };
  const std::string text =
      "landmarks, input 1 x 3 x 64 x 64: the fixed 72-point reference face centred in the crop,"
      " 64 / 1.75 pixels across; every point score 0.875";
  kit.Add(KitModel{"align.binary_64", "landmarks", text, true, bytes});
  kit.Add(KitModel{"assets/align.binary_72", "landmarks", text, false, bytes});
}
