// The one dispatch point of the engine's kernels.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "caffe/common.hpp"
#include "caffe/kernels/kernels.hpp"

namespace caffe {
namespace kernels {

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define VYZEL_KERNELS_X86 1
#endif

// Indexed by the numeric value of Isa, so the order must follow the enum. Names stay lower case
// because ParseIsa folds only its input.
constexpr const char* kNames[] = {"baseline", "avx2", "avx512"};

// Relies on Isa's values rising with vector width.
Isa Narrower(Isa a, Isa b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

}  // namespace

const char* IsaName(Isa isa) {
  const int i = static_cast<int>(isa);
  return i >= 0 && i < 3 ? kNames[i] : "unknown";
}

// Matches a whole name in any case: "AVX2" parses, while "avx" stops at the name's '2' and fails.
// On failure *isa is left unwritten.
bool ParseIsa(const char* text, Isa* isa) {
  if (!text) return false;
  for (int i = 0; i < 3; ++i) {
    const char* name = kNames[i];
    size_t n = 0;
    while (name[n] && text[n] &&
           std::tolower(static_cast<unsigned char>(text[n])) == static_cast<unsigned char>(name[n])) {
      ++n;
    }
    if (name[n] == '\0' && text[n] == '\0') {
      *isa = static_cast<Isa>(i);
      return true;
    }
  }
  return false;
}

Isa Supported() {
#if defined(VYZEL_KERNELS_X86)
  // The runtime's processor model also checks that the operating system
  // saves the wide registers (XGETBV) before it reports AVX or AVX-512.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (!avx2) return Isa::kBaseline;
  // Reached only with AVX2 and FMA present, which the AVX-512 variant also needs: its direct
  // convolution splits rows with avx2::SplitRow. VL covers its masked stores of eight lanes.
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  return avx512 ? Isa::kAvx512 : Isa::kAvx2;
#else
  return Isa::kBaseline;
#endif
}

Isa WidestBuilt() {
#if defined(VYZEL_KERNELS_X86)
  return Isa::kAvx512;
#else
  return Isa::kBaseline;
#endif
}

// The cap can only narrow: "avx512" on an AVX2 machine still gives kAvx2. A null or empty cap
// means no limit and is not reported as bad.
Isa Choose(Isa supported, const char* cap, bool* bad_cap) {
  if (bad_cap) *bad_cap = false;
  Isa isa = Narrower(supported, WidestBuilt());
  if (cap && *cap) {
    Isa limit;
    if (ParseIsa(cap, &limit)) {
      isa = Narrower(isa, limit);
    } else if (bad_cap) {
      *bad_cap = true;
    }
  }
  return isa;
}

Isa Chosen() {
  // Initialised once, even under concurrent first calls, so later changes to the variable have no
  // effect and the warning appears at most once.
  static const Isa chosen = [] {
    const char* cap = std::getenv("VYZEL_CPU");
    bool bad_cap = false;
    const Isa isa = Choose(Supported(), cap, &bad_cap);
    if (bad_cap) {
      LOG(WARNING) << "VYZEL_CPU=" << cap
                   << " names no kernel variant (baseline, avx2, avx512); ignored";
    }
    return isa;
  }();
  return chosen;
}

// Clamps to what is built, not to what the processor runs; a caller passing its own isa must check
// Supported() first.
const Kernels& Of(Isa isa) {
  switch (Narrower(isa, WidestBuilt())) {
#if defined(VYZEL_KERNELS_X86)
    case Isa::kAvx512:
      return Avx512Kernels();
    case Isa::kAvx2:
      return Avx2Kernels();
#endif
    default:
      return BaselineKernels();
  }
}

const Kernels& Active() {
  static const Kernels& active = Of(Chosen());
  return active;
}

}  // namespace kernels
}  // namespace caffe
