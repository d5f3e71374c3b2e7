// Engine-wide basics: log lines, non-aborting checks and the process-wide
// engine context.
//
// Every diagnostic line of the engine is "[LEVEL]\t<message>\n" on standard
// error while caffe::LogMessage::enable is set, and goes nowhere otherwise.
// No level ever stops the program: code after a failed check carries on, so
// every check that guards a size, an index or a count is paired with an
// explicit bail-out (the ENSURE_* forms below return the check's outcome).
#ifndef CAFFE_COMMON_HPP_
#define CAFFE_COMMON_HPP_

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace caffe {

// An output stream without a buffer: every insertion fails silently.
class nullstream : public std::ostream {
 public:
  nullstream() : std::ostream(nullptr) {}
};

// The discarding stream that lines go to while logging is off. It lives in
// static storage that is never destroyed, so lines written during static
// destruction are still safe.
std::ostream& null_stream();

// One log line; lives for one statement.
class LogMessage {
 public:
  explicit LogMessage(const char* level);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return *stream_; }

  // Off at program start; the host application may switch it on.
  static std::atomic<bool> enable;

 private:
  std::string level_;
  std::ostream* stream_;
};

namespace internal {
// Turns a stream expression into void so that it can stand in a ?: branch.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

// Writes the failed-check line (condition text followed directly by the
// pieces that `pieces` inserts) when `ok` is false; returns `ok`.
template <typename Pieces>
bool Ensure(bool ok, const char* condition_text, Pieces&& pieces) {
  if (!ok) {
    LogMessage line("ERROR");
    line.stream() << condition_text;
    pieces(line.stream());
  }
  return ok;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wfloat-equal"
template <typename A, typename B>
inline bool Eq(const A& a, const B& b) { return a == b; }
template <typename A, typename B>
inline bool Ne(const A& a, const B& b) { return a != b; }
template <typename A, typename B>
inline bool Lt(const A& a, const B& b) { return a < b; }
template <typename A, typename B>
inline bool Le(const A& a, const B& b) { return a <= b; }
template <typename A, typename B>
inline bool Gt(const A& a, const B& b) { return a > b; }
template <typename A, typename B>
inline bool Ge(const A& a, const B& b) { return a >= b; }
#pragma GCC diagnostic pop
}  // namespace internal

}  // namespace caffe

#define LOG(severity) ::caffe::LogMessage(#severity).stream()
#define LOG_IF(severity, condition) \
  !(condition) ? (void)0            \
               : ::caffe::internal::LogMessageVoidify() & LOG(severity)

// CHECK forms: write the line when the condition fails and go on; extra
// message pieces may be streamed after them.
#define CAFFE_CHECK_IMPL(cond, text)                                     \
  (cond) ? (void)0                                                       \
         : ::caffe::internal::LogMessageVoidify() &                      \
               ::caffe::LogMessage("ERROR").stream() << text

#define CHECK(condition) CAFFE_CHECK_IMPL(static_cast<bool>(condition), #condition)
// Comparisons have the language's own semantics (an int compared with a
// size is converted to unsigned, so -1 < size() fails, as callers expect).
#define CHECK_OP(name, a, op, b) \
  CAFFE_CHECK_IMPL(::caffe::internal::name((a), (b)), "(" #a ") " #op " (" #b ")")
#define CHECK_EQ(a, b) CHECK_OP(Eq, a, ==, b)
#define CHECK_NE(a, b) CHECK_OP(Ne, a, !=, b)
#define CHECK_LT(a, b) CHECK_OP(Lt, a, <, b)
#define CHECK_LE(a, b) CHECK_OP(Le, a, <=, b)
#define CHECK_GT(a, b) CHECK_OP(Gt, a, >, b)
#define CHECK_GE(a, b) CHECK_OP(Ge, a, >=, b)
#define CHECK_NOTNULL(p) CAFFE_CHECK_IMPL((p) != nullptr, #p)

// ENSURE forms: the same line, and the outcome as a bool, so that a guard
// can stop before it reaches outside a blob. The last argument is a stream
// expression of message pieces ("" for none):
//   if (!ENSURE_GE(pad, 0, "pad " << pad)) return;
#define ENSURE(condition, pieces)                                        \
  ::caffe::internal::Ensure(static_cast<bool>(condition), #condition,    \
                            [&](std::ostream& os_) { os_ << pieces; })
#define ENSURE_OP(name, a, op, b, pieces)                                \
  ::caffe::internal::Ensure(::caffe::internal::name((a), (b)),           \
                            "(" #a ") " #op " (" #b ")",                 \
                            [&](std::ostream& os_) { os_ << pieces; })
#define ENSURE_EQ(a, b, pieces) ENSURE_OP(Eq, a, ==, b, pieces)
#define ENSURE_NE(a, b, pieces) ENSURE_OP(Ne, a, !=, b, pieces)
#define ENSURE_LT(a, b, pieces) ENSURE_OP(Lt, a, <, b, pieces)
#define ENSURE_LE(a, b, pieces) ENSURE_OP(Le, a, <=, b, pieces)
#define ENSURE_GT(a, b, pieces) ENSURE_OP(Gt, a, >, b, pieces)
#define ENSURE_GE(a, b, pieces) ENSURE_OP(Ge, a, >=, b, pieces)

#define NO_GPU LOG(FATAL) << "Cannot use GPU in CPU-only Caffe: check mode."
#define NOT_IMPLEMENTED LOG(FATAL) << "Not Implemented Yet"

#define DISABLE_COPY_AND_ASSIGN(classname) \
  classname(const classname&) = delete;    \
  classname& operator=(const classname&) = delete

#define INSTANTIATE_CLASS(classname) template class classname<float>

namespace caffe {

// CBLAS numbering of the transposition flags.
enum CBLAS_TRANSPOSE { CblasNoTrans = 111, CblasTrans = 112, CblasConjTrans = 113 };

using std::shared_ptr;
using std::string;
using std::vector;

// The seed from 8 bytes of /dev/urandom, or a time-based fallback in
// [0, 104729) after an INFO line when the device cannot be read.
int64_t cluster_seedgen();

namespace internal {
// cluster_seedgen over a named entropy file and a calendar clock (seconds),
// so that the fallback can be exercised without touching /dev/urandom.
int64_t cluster_seedgen(const char* entropy_path, int64_t (*calendar_seconds)());
}  // namespace internal

// The process-wide engine context: mode (always CPU), root flag (always
// true) and a random generator that nothing in the system draws from.
class Caffe {
 public:
  enum Brew { CPU = 0, GPU = 1 };

  class RNG {
   public:
    RNG();
    explicit RNG(unsigned int seed);
    RNG(const RNG&);
    RNG& operator=(const RNG&);
    std::mt19937* generator();

    class Generator {
     public:
      Generator();
      explicit Generator(unsigned int seed);
      std::mt19937* rng() { return rng_.get(); }

     private:
      std::shared_ptr<std::mt19937> rng_;
    };

   private:
    std::shared_ptr<Generator> generator_;
  };

  static Caffe& Get();
  static bool root_solver() { return Get().root_solver_; }
  static Brew mode() { return Get().mode_; }
  static RNG& rng_stream();
  static void set_random_seed(unsigned int seed);

  // Whether 3 x 3, stride-1 convolutions may run by Winograd's minimal
  // filtering where it is faster (caffe/util/winograd.hpp). On unless the
  // environment variable VYZEL_WINOGRAD is "0", "off", "false" or "no"
  // when first asked; set_winograd overrides that for the whole process.
  // Off, every convolution has the direct product's rounding.
  static bool winograd();
  static void set_winograd(bool on);

  // Device entry points of a CPU-only engine: each writes the FATAL line.
  static void SetDevice(int device_id);
  static void DeviceQuery();
  static bool CheckDevice(int device_id);
  static int FindDevice(int start_id = 0);

 private:
  Caffe() = default;
  std::shared_ptr<RNG> random_generator_;
  Brew mode_ = CPU;
  bool root_solver_ = true;
};

void GlobalInit(int* pargc, char*** pargv);

}  // namespace caffe

#endif  // CAFFE_COMMON_HPP_
