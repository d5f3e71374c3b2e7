// Face-attribute nets (FaceAttributeCNN): quantised, as the runner reads
// them; the attribute pool deciphers "attribute.binary".
#include "face_attribute_models.hpp"

#include <string>

#include "caffe/util/net_writer.hpp"
#include "model_kit.hpp"

namespace vyzel {
namespace kit {
namespace {

caffe::LayerParameter Output(const std::string& name, const std::vector<float>& weights,
                             const std::vector<float>& values) {
  caffe::LayerParameter ip = caffe::MakeLayer(name, "InnerProduct", {"pool"}, {name});
  const int n = static_cast<int>(values.size());
  ip.inner_product_param_.num_output_ = n;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  ip.blobs_ = {caffe::MakeBlobProto({n, 3}, weights), caffe::MakeBlobProto({n}, values)};
  return ip;
}

}  // namespace

AttributeOutputs KitAttributeOutputs() {
  AttributeOutputs o;
  o.regression = 23.5f;
  o.first = {0.125f, 0.75f, 0.125f};
  o.second = {0.0625f, 0.3125f, 0.625f, 0.5f};
  return o;
}

caffe::NetParameter AttributeNet(const AttributeOutputs& outputs) {
  caffe::LayerParameter pool = caffe::MakeLayer("pool", "Pooling", {"data"}, {"pool"});
  pool.pooling_param_.pool_ = 1;  // average
  pool.pooling_param_.whole_plane_ = true;
  pool.pooling_param_.stride_h_ = pool.pooling_param_.stride_w_ = 1;
  std::vector<float> probe(3, 0.f);
  if (outputs.probe_channel >= 0 && outputs.probe_channel < 3) probe[outputs.probe_channel] = 1.f;
  std::vector<caffe::LayerParameter> layers = {
      caffe::MakeInputLayer("data", "data", {1, 3, 144, 144}), pool,
      Output("attr0", probe, {outputs.regression}),
      Output("attr1", std::vector<float>(3 * outputs.first.size(), 0.f), outputs.first)};
  if (!outputs.second.empty()) {
    layers.push_back(
        Output("attr2", std::vector<float>(3 * outputs.second.size(), 0.f), outputs.second));
  }
  return caffe::MakeNet("attribute", layers);
}

}  // namespace kit
}  // namespace vyzel

VYZEL_KIT_FAMILY(face_attribute_models) {
  kit.Add(vyzel::kit::KitModel{
      "attribute.binary", "face attribute",
      "attributes, 144 x 144 input: regression 23.5, classes (1, 0.75) and (2, 0.625)", true,
      [] {
        return vyzel::kit::NetModelBytes(
            vyzel::kit::AttributeNet(vyzel::kit::KitAttributeOutputs()), true);
      }});
}
