#include "caffe/common.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>

namespace caffe {

std::atomic<bool> LogMessage::enable{false};

std::ostream& null_stream() {
  // Never destroyed: lines may still be composed during static destruction.
  static nullstream* stream = new nullstream();
  return *stream;
}

namespace {
// Constructed before main, so that the discarding stream exists before any
// engine code runs.
struct NullStreamInit {
  NullStreamInit() { null_stream(); }
} null_stream_init;
}  // namespace

LogMessage::LogMessage(const char* level)
    : level_(level ? level : ""),
      stream_(enable.load(std::memory_order_relaxed) ? &std::cerr : &null_stream()) {
  *stream_ << "[" << level_ << "]\t";
}

LogMessage::~LogMessage() {
  *stream_ << stream_->widen('\n');
  stream_->flush();
}

namespace internal {
int64_t cluster_seedgen(const char* entropy_path, int64_t (*calendar_seconds)()) {
  int64_t seed = 0;
  FILE* f = entropy_path ? std::fopen(entropy_path, "rb") : nullptr;
  if (f && std::fread(&seed, 1, sizeof(seed), f) == sizeof(seed)) {
    std::fclose(f);
    return seed;
  }
  LOG(INFO) << "System entropy source not available, "
               "using fallback algorithm to generate seed instead.";
  if (f) std::fclose(f);
  const int64_t t = calendar_seconds ? calendar_seconds() : 0;
  // |(t * -5393257) mod 104729| with the remainder taking the dividend's
  // sign. Reducing t first gives the same remainder (both products are
  // congruent and share their sign) and cannot overflow for any clock value.
  const int64_t r = ((t % 104729) * -5393257) % 104729;
  return r < 0 ? -r : r;
}
}  // namespace internal

namespace {
int64_t calendar_now() { return static_cast<int64_t>(std::time(nullptr)); }
}  // namespace

int64_t cluster_seedgen() { return internal::cluster_seedgen("/dev/urandom", &calendar_now); }

Caffe::RNG::Generator::Generator()
    : rng_(std::make_shared<std::mt19937>(static_cast<unsigned int>(cluster_seedgen()))) {}
Caffe::RNG::Generator::Generator(unsigned int seed)
    : rng_(std::make_shared<std::mt19937>(seed)) {}

Caffe::RNG::RNG() : generator_(std::make_shared<Generator>()) {}
Caffe::RNG::RNG(unsigned int seed) : generator_(std::make_shared<Generator>(seed)) {}
Caffe::RNG::RNG(const RNG& other) : generator_(other.generator_) {}
Caffe::RNG& Caffe::RNG::operator=(const RNG& other) {
  generator_ = other.generator_;
  return *this;
}
std::mt19937* Caffe::RNG::generator() { return generator_->rng(); }

Caffe& Caffe::Get() {
  // Created once, thread-safely, on first use; kept until the very end of
  // the process so that code running in static destructors can still ask
  // for the mode.
  static Caffe* instance = new Caffe();
  return *instance;
}

Caffe::RNG& Caffe::rng_stream() {
  Caffe& c = Get();
  if (!c.random_generator_) c.random_generator_ = std::make_shared<RNG>();
  return *c.random_generator_;
}

void Caffe::set_random_seed(unsigned int seed) {
  Get().random_generator_ = std::make_shared<RNG>(seed);
}

void Caffe::SetDevice(int) { NO_GPU; }
void Caffe::DeviceQuery() { NO_GPU; }
bool Caffe::CheckDevice(int) {
  NO_GPU;
  return false;
}
int Caffe::FindDevice(int) {
  NO_GPU;
  return -1;
}

void GlobalInit(int*, char***) {}

namespace {
// VYZEL_WINOGRAD as read on first use: any of the usual "off" words.
bool WinogradFromEnvironment() {
  const char* text = std::getenv("VYZEL_WINOGRAD");
  if (!text) return true;
  std::string word;
  for (const char* c = text; *c; ++c) word += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return !(word == "0" || word == "off" || word == "false" || word == "no");
}

std::atomic<bool>& WinogradSetting() {
  static std::atomic<bool> on{WinogradFromEnvironment()};
  return on;
}
}  // namespace

bool Caffe::winograd() { return WinogradSetting().load(std::memory_order_relaxed); }
void Caffe::set_winograd(bool on) { WinogradSetting().store(on, std::memory_order_relaxed); }

}  // namespace caffe
