// The net-record builders and writer (caffe/util/net_writer.hpp) under the
// tests' namespace, and a test-only layer type registered for the length of
// one test (so that the registry that other tests list stays as the engine
// ships it).
#ifndef VYZEL_TESTS_SUPPORT_NET_RECORDS_HPP_
#define VYZEL_TESTS_SUPPORT_NET_RECORDS_HPP_

#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/parameter.hpp"
#include "caffe/util/net_writer.hpp"

namespace vyzel {
namespace test {

using caffe::AppendNetRecord;
using caffe::BlobEncoding;
using caffe::ByteWriter;
using caffe::ChooseScale;
using caffe::FirstDifference;
using caffe::MakeBlob;
using caffe::MakeBlobProto;
using caffe::MakeFiller;
using caffe::MakeInput;
using caffe::MakeInputLayer;
using caffe::MakeLayer;
using caffe::MakeLegacyBlob;
using caffe::MakeNet;
using caffe::MakeShape;
using caffe::Quantize;
using caffe::StructureOf;
using caffe::WriteModel;
using caffe::WriteModelFile;
using caffe::WriteNetRecord;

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
