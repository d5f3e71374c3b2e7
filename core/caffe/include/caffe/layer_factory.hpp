// The map from layer type string to creator.
//
// The engine's own layer types are listed in caffe/layer_list.inc and are
// entered the first time the registry is used, so a static link of the
// engine never silently drops a layer whose object file nothing else
// references. Other code may add types with REGISTER_LAYER_CREATOR.
#ifndef CAFFE_LAYER_FACTORY_HPP_
#define CAFFE_LAYER_FACTORY_HPP_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "caffe/common.hpp"
#include "caffe/parameter.hpp"

namespace caffe {

template <typename Dtype>
class Layer;

template <typename Dtype>
class LayerRegistry {
 public:
  using Creator = std::shared_ptr<Layer<Dtype>> (*)(const LayerParameter&);
  using CreatorRegistry = std::map<std::string, Creator>;

  static CreatorRegistry& Registry();
  // A type that is present is replaced after the duplicate line.
  static void AddCreator(const std::string& type, Creator creator);
  // An empty pointer (after the line) for a type that is not registered.
  static std::shared_ptr<Layer<Dtype>> CreateLayer(const LayerParameter& param);
  static std::vector<std::string> LayerTypeList();
  static std::string LayerTypeListString();

 private:
  LayerRegistry() = default;
};

template <typename Dtype>
class LayerRegisterer {
 public:
  LayerRegisterer(const std::string& type,
                  std::shared_ptr<Layer<Dtype>> (*creator)(const LayerParameter&)) {
    LayerRegistry<Dtype>::AddCreator(type, creator);
  }
};

// The creators of the engine's own types (caffe::Creator_DropoutLayer, ...,
// and the factory functions caffe::GetConvolutionLayer, ...).
#define VYZEL_LAYER(type_string, creator) \
  std::shared_ptr<Layer<float>> creator(const LayerParameter& param);
#include "caffe/layer_list.inc"
#undef VYZEL_LAYER

}  // namespace caffe

// Defines caffe::Creator_<type>Layer for the class caffe::<type>Layer<float>.
// Used inside namespace caffe, in the layer's own source file.
#define REGISTER_LAYER_CLASS(type)                                               \
  std::shared_ptr<Layer<float>> Creator_##type##Layer(const LayerParameter& param) { \
    return std::make_shared<type##Layer<float>>(param);                          \
  }

// Registers an extra creator at start-up (not used for the engine's own
// types, which layer_list.inc names).
#define REGISTER_LAYER_CREATOR(type_string, creator) \
  static ::caffe::LayerRegisterer<float> g_creator_f_##creator(type_string, creator)

#endif  // CAFFE_LAYER_FACTORY_HPP_
