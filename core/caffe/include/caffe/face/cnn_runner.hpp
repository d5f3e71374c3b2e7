// Loading the network of a face model runner, and the runner base that owns
// it.
//
// A model is two consecutive net records: the network's structure, then the
// record whose layers carry the trained weights. The same bytes come as a
// plain file, as a buffer (a model file deciphered in memory by the caller),
// or as an enciphered file deciphered here. Every runner, tool and caller
// builds its network through LoadRunnerNet* below, so the steps are written
// once:
//
//   read both records (bounded; quantised or float weights)
//   -> force the structure record's phase to 1 (test)
//   -> build the caffe::Net
//   -> CopyTrainedLayersFrom(weights record)
//   -> check that the net is usable (it built, its weights fitted, it has an
//      input and an output blob).
//
// A load that fails at any step gives no network (null) and says why in one
// engine "ERROR" line, except the path form's missing file, which writes
// "can not open file: <path>" to standard error whatever the log switches
// say (runners have always reported that one unconditionally).
#ifndef VYZEL_CAFFE_FACE_CNN_RUNNER_HPP_
#define VYZEL_CAFFE_FACE_CNN_RUNNER_HPP_

#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "caffe/net.hpp"

namespace vyzel {
namespace runner {

// Why a load gave no network.
enum class LoadStatus {
  kLoaded = 0,
  kCannotOpen,       // the file could not be opened (or is empty, for ciphered files)
  kCannotDecipher,   // the enciphered file could not be deciphered
  kBadLength,        // a buffer of length 0 or less, or a null buffer
  kBadRecord,        // a record is missing, cut short or malformed
  kUnusable,         // the net did not build, its weights did not fit, or it
                     // lacks an input or an output blob
};

// Text for a status, for callers' own lines.
const char* LoadStatusText(LoadStatus status);

struct LoadOptions {
  // Stored weight blobs as a float scale followed by 16-bit integers (the
  // quantised runners), or as plain 32-bit floats.
  bool quantized = true;
  // Called at the steps of a load that reaches them: 0 before the first
  // record is read, 1 after it, 2 after the second, 3 after the phase is
  // set, 4 after the net is built, 5 after the weights are copied. For
  // runners whose loads are traced step by step.
  std::function<void(int)> progress;
};

inline LoadOptions Quantized() { return LoadOptions{true, {}}; }
inline LoadOptions FloatWeights() { return LoadOptions{false, {}}; }

using NetPtr = std::unique_ptr<caffe::Net<float>>;

// Two consecutive records from the stream's current position.
NetPtr LoadRunnerNetFromStream(std::istream& stream, const LoadOptions& options,
                               LoadStatus* status = nullptr);
// Two consecutive records from a plain model file. A file that cannot be
// opened writes "can not open file: " + path to standard error.
NetPtr LoadRunnerNetFromFile(const std::string& path, const LoadOptions& options,
                             LoadStatus* status = nullptr);
// Two consecutive records from the `length` bytes at `data` (bytes after
// the second record, such as a cipher's padding, are ignored). Never reads
// outside [data, data + length).
NetPtr LoadRunnerNetFromBuffer(const void* data, long length, const LoadOptions& options,
                               LoadStatus* status = nullptr);
// One record at `data` that serves as structure and as weights (the
// `(const void*, int)` memory forms of the float runners read the same
// record twice). Never reads outside [data, data + length).
NetPtr LoadRunnerNetFromSingleRecord(const void* data, long length, const LoadOptions& options,
                                     LoadStatus* status = nullptr);
// An enciphered model file, deciphered in memory
// (wbaesdecryption::Decryption::decrypt_from_file) and read as a buffer.
// Writes no line of its own for a file that is missing or cannot be
// deciphered (kCannotDecipher): each caller reports that in its own words.
NetPtr LoadRunnerNetFromEncipheredFile(const std::string& path, const LoadOptions& options,
                                       LoadStatus* status = nullptr);

// A twin of `source`: a new net built from the record it was built from,
// running its own blobs over the source's weight memories
// (ShareTrainedLayersWith). Null for a null source, or (after an ERROR
// line) when the twin does not come out usable.
NetPtr TwinNet(const caffe::Net<float>* source);

// The base of every face model runner: it owns at most one network. A
// runner without a network (its model did not load) must run nothing and
// report no result; has_net() tells.
//
// Copies share weights: the copy gets a twin network (TwinNet) over the
// source's weights, so a pool of runners holds one set of weights; a copy
// of a runner without a network has none. Moves hand the network over.
class CnnRunner {
 public:
  CnnRunner() = default;
  explicit CnnRunner(NetPtr net) : net_(std::move(net)) {}
  CnnRunner(const CnnRunner& other) : net_(TwinNet(other.net_.get())) {}
  CnnRunner& operator=(const CnnRunner& other) {
    if (this != &other) net_ = TwinNet(other.net_.get());
    return *this;
  }
  CnnRunner(CnnRunner&&) noexcept = default;
  CnnRunner& operator=(CnnRunner&&) noexcept = default;
  virtual ~CnnRunner() = default;

  bool has_net() const { return net_ != nullptr; }
  caffe::Net<float>* net() { return net_.get(); }
  const caffe::Net<float>* net() const { return net_.get(); }

 protected:
  // Replaces the network (a failed load passes null).
  void set_net(NetPtr net) { net_ = std::move(net); }

 private:
  NetPtr net_;
};

}  // namespace runner
}  // namespace vyzel

#endif  // VYZEL_CAFFE_FACE_CNN_RUNNER_HPP_
