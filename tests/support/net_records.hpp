// Small helpers for building net records in code, and for registering a
// test-only layer type for the length of one test (so that the registry
// that other tests list stays as the engine ships it).
#ifndef VYZEL_TESTS_SUPPORT_NET_RECORDS_HPP_
#define VYZEL_TESTS_SUPPORT_NET_RECORDS_HPP_

#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/parameter.hpp"

namespace vyzel {
namespace test {

inline caffe::LayerParameter MakeLayer(const std::string& name, const std::string& type,
                                       const std::vector<std::string>& bottoms,
                                       const std::vector<std::string>& tops) {
  caffe::LayerParameter p;
  p.name_ = name;
  p.type_ = type;
  p.bottom_ = bottoms;
  p.top_ = tops;
  return p;
}

// An "Input" layer whose tops all get `shape`.
inline caffe::LayerParameter MakeInput(const std::string& name,
                                       const std::vector<std::string>& tops,
                                       const std::vector<int>& shape) {
  caffe::LayerParameter p = MakeLayer(name, "Input", {}, tops);
  caffe::BlobShape s;
  s.dim_ = shape;
  p.input_param_.shape_.push_back(s);
  return p;
}

// A stored blob of the given shape holding `values`.
inline caffe::BlobProto MakeBlobProto(const std::vector<int>& shape,
                                      const std::vector<float>& values) {
  caffe::BlobProto b;
  b.shape_.dim_ = shape;
  b.data_ = values;
  return b;
}

// Registers `creator` under `type` while in scope; the entry is removed
// again afterwards.
class ScopedLayerType {
 public:
  ScopedLayerType(const std::string& type, caffe::LayerRegistry<float>::Creator creator)
      : type_(type) {
    caffe::LayerRegistry<float>::Registry()[type_] = creator;
  }
  ~ScopedLayerType() { caffe::LayerRegistry<float>::Registry().erase(type_); }
  ScopedLayerType(const ScopedLayerType&) = delete;
  ScopedLayerType& operator=(const ScopedLayerType&) = delete;

 private:
  std::string type_;
};

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_NET_RECORDS_HPP_
