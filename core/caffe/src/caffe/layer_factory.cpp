/*
 * Maps a layer's type string to the function that builds it. The table is filled from the layer
 * list when Registry is first called, and AddCreator can extend it later. CreateLayer looks up the
 * type named in the parameter and calls the creator stored for it.
 */
#include "caffe/layer_factory.hpp"

#include "caffe/layer.hpp"

namespace caffe {

template <>
LayerRegistry<float>::CreatorRegistry& LayerRegistry<float>::Registry() {
  // Filled once, thread-safely, on first use; never destroyed, so that
  // nets built or released during static destruction still find it.
  static CreatorRegistry* registry = [] {
    auto* r = new CreatorRegistry();
// The macro exists only while the list is included; an entry there becomes one assignment into the
// new map.
#define VYZEL_LAYER(type_string, creator) (*r)[type_string] = &creator;
#include "caffe/layer_list.inc"
#undef VYZEL_LAYER
    return r;
  }();
  return *registry;
}

template <typename Dtype>
void LayerRegistry<Dtype>::AddCreator(const std::string& type, Creator creator) {
  // A null creator would be called by CreateLayer; it is refused.
  if (!ENSURE(creator, "")) return;
  CreatorRegistry& registry = Registry();
  CHECK_EQ(registry.count(type), 0) << "Layer type " << type << " already registered.";
  registry[type] = creator;
}

template <typename Dtype>
std::shared_ptr<Layer<Dtype>> LayerRegistry<Dtype>::CreateLayer(const LayerParameter& param) {
  if (Caffe::root_solver()) LOG(INFO) << "Creating layer " << param.name();
  const std::string& type = param.type();
  CreatorRegistry& registry = Registry();
  // An unknown type ends here with a null pointer, so callers have to test the result before using
  // it.
  if (!ENSURE_EQ(registry.count(type), 1,
                 "Unknown layer type: " << type << " (known types: " << LayerTypeListString()
                                        << ")")) {
    return nullptr;
  }
  return registry.find(type)->second(param);
}

template <typename Dtype>
std::vector<std::string> LayerRegistry<Dtype>::LayerTypeList() {
  std::vector<std::string> types;
  for (const auto& entry : Registry()) types.push_back(entry.first);
  return types;
}

template <typename Dtype>
std::string LayerRegistry<Dtype>::LayerTypeListString() {
  const std::vector<std::string> types = LayerTypeList();
  std::string out;
  for (size_t i = 0; i < types.size(); ++i) {
    // The separator goes before all names but the first: A and B give "A, B", and an empty
    // registry gives an empty string.
    if (i > 0) out += ", ";
    out += types[i];
  }
  return out;
}

template class LayerRegistry<float>;

}  // namespace caffe
