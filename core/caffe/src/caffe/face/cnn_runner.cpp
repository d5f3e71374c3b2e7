#include "caffe/face/cnn_runner.hpp"

#include <cstddef>
#include <fstream>
#include <iostream>
#include <new>
#include <utility>

#include "caffe/common.hpp"
#include "caffe/parameter.hpp"
#include "caffe/util/io.hpp"
#include "model_decryption/decryption.hpp"

namespace vyzel {
namespace runner {
namespace {

NetPtr Fail(LoadStatus why, LoadStatus* status) {
  if (status) *status = why;
  return nullptr;
}

void Step(const LoadOptions& options, int step) {
  if (options.progress) options.progress(step);
}

// The steps after both records are read: phase, net, weights, usable check.
NetPtr Build(caffe::NetParameter& definition, const caffe::NetParameter& weights,
             const LoadOptions& options, LoadStatus* status) {
  // Runners only ever run forward; a structure stored with phase 0 (train)
  // would keep layers meant for training only.
  definition.state_.phase_ = 1;
  Step(options, 3);
  NetPtr net;
  try {
    net.reset(new caffe::Net<float>(definition, nullptr));
  } catch (const std::exception& e) {
    // A net that allocates beyond the memory there is.
    LOG(ERROR) << "Runner model: the network cannot be built (" << e.what() << ")";
    return Fail(LoadStatus::kUnusable, status);
  }
  Step(options, 4);
  // Weights are copied only into a net that built: a layer whose set-up
  // failed may lack the blobs they would go to.
  if (net->is_usable()) {
    net->CopyTrainedLayersFrom(weights);
    Step(options, 5);
  }
  if (!net->is_usable()) {
    LOG(ERROR) << "Runner model: network '" << net->name()
               << "' is not usable; the runner holds no network";
    return Fail(LoadStatus::kUnusable, status);
  }
  if (net->num_inputs() < 1 || net->num_outputs() < 1) {
    LOG(ERROR) << "Runner model: network '" << net->name() << "' has " << net->num_inputs()
               << " input and " << net->num_outputs()
               << " output blobs; a runner needs at least one of each";
    return Fail(LoadStatus::kUnusable, status);
  }
  if (status) *status = LoadStatus::kLoaded;
  return net;
}

// A record that did not read names its own fault in the reader's line; this
// line says which of the two it was.
NetPtr RecordFault(const char* which, LoadStatus* status) {
  LOG(ERROR) << "Runner model: the " << which
             << " record does not read; the runner holds no network";
  return Fail(LoadStatus::kBadRecord, status);
}

bool CheckBuffer(const void* data, long length, LoadStatus* status) {
  if (data == nullptr || length <= 0) {
    LOG(ERROR) << "Runner model: a buffer of " << length << " bytes"
               << (data == nullptr ? " (null)" : "") << " holds no model";
    if (status) *status = LoadStatus::kBadLength;
    return false;
  }
  return true;
}

}  // namespace

const char* LoadStatusText(LoadStatus status) {
  switch (status) {
    case LoadStatus::kLoaded: return "loaded";
    case LoadStatus::kCannotOpen: return "the file cannot be opened";
    case LoadStatus::kCannotDecipher: return "the file cannot be deciphered";
    case LoadStatus::kBadLength: return "the buffer is empty";
    case LoadStatus::kBadRecord: return "a net record does not read";
    case LoadStatus::kUnusable: return "the network is not usable";
  }
  return "unknown";
}

NetPtr LoadRunnerNetFromStream(std::istream& stream, const LoadOptions& options,
                               LoadStatus* status) {
  caffe::NetParameter definition, weights;
  Step(options, 0);
  if (!caffe::LoadNetParameterFromFile(stream, definition, options.quantized)) {
    return RecordFault("structure", status);
  }
  Step(options, 1);
  if (!caffe::LoadNetParameterFromFile(stream, weights, options.quantized)) {
    return RecordFault("weights", status);
  }
  Step(options, 2);
  return Build(definition, weights, options, status);
}

NetPtr LoadRunnerNetFromFile(const std::string& path, const LoadOptions& options,
                             LoadStatus* status) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    std::cerr << "can not open file: " << path << std::endl;
    return Fail(LoadStatus::kCannotOpen, status);
  }
  return LoadRunnerNetFromStream(file, options, status);
}

NetPtr LoadRunnerNetFromBuffer(const void* data, long length, const LoadOptions& options,
                               LoadStatus* status) {
  if (!CheckBuffer(data, length, status)) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const size_t total = static_cast<size_t>(length);
  caffe::NetParameter definition, weights;
  size_t first = 0, second = 0;
  Step(options, 0);
  if (!caffe::LoadNetParameterFromMemory(bytes, total, definition, options.quantized, &first)) {
    return RecordFault("structure", status);
  }
  Step(options, 1);
  if (!caffe::LoadNetParameterFromMemory(bytes + first, total - first, weights,
                                         options.quantized, &second)) {
    return RecordFault("weights", status);
  }
  Step(options, 2);
  return Build(definition, weights, options, status);
}

NetPtr LoadRunnerNetFromSingleRecord(const void* data, long length, const LoadOptions& options,
                                     LoadStatus* status) {
  if (!CheckBuffer(data, length, status)) return nullptr;
  caffe::NetParameter record;
  Step(options, 0);
  if (!caffe::LoadNetParameterFromMemory(data, static_cast<size_t>(length), record,
                                         options.quantized)) {
    return RecordFault("model", status);
  }
  Step(options, 1);
  // The weights are taken from the record itself; the copy that the net
  // keeps for its twins needs only the structure.
  caffe::NetParameter definition = record;
  for (caffe::LayerParameter& layer : definition.layer_) layer.blobs_.clear();
  Step(options, 2);
  return Build(definition, record, options, status);
}

NetPtr LoadRunnerNetFromEncipheredFile(const std::string& path, const LoadOptions& options,
                                       LoadStatus* status) {
  char* plain = nullptr;
  long length = 0;
  wbaesdecryption::Decryption decryption;
  if (decryption.decrypt_from_file(path.c_str(), plain, length) != 0 || plain == nullptr) {
    return Fail(LoadStatus::kCannotDecipher, status);
  }
  std::unique_ptr<char[]> owned(plain);
  return LoadRunnerNetFromBuffer(owned.get(), length, options, status);
}

NetPtr TwinNet(const caffe::Net<float>* source) {
  if (source == nullptr) return nullptr;
  NetPtr twin;
  try {
    twin.reset(new caffe::Net<float>(source->record_copy(), nullptr));
  } catch (const std::exception& e) {
    LOG(ERROR) << "Runner copy: the twin network cannot be built (" << e.what() << ")";
    return nullptr;
  }
  twin->ShareTrainedLayersWith(source);
  if (!twin->is_usable()) {
    LOG(ERROR) << "Runner copy: the twin of network '" << source->name()
               << "' is not usable; the copy holds no network";
    return nullptr;
  }
  return twin;
}

}  // namespace runner
}  // namespace vyzel
