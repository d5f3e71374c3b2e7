// The compiler's vector intrinsics, for every file that uses the AVX-512
// ones. GCC 12 reports maybe-uninitialized values inside its own AVX-512
// headers (the undefined vectors that masked intrinsics start from) once
// they are inlined into our functions; they are not ours to fix. Clang has
// no such report (and no maybe-uninitialized group).
#ifndef CAFFE_KERNELS_IMMINTRIN_HPP_
#define CAFFE_KERNELS_IMMINTRIN_HPP_

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#endif  // CAFFE_KERNELS_IMMINTRIN_HPP_
