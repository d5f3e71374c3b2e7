# Compiler settings shared by every target of the project.

# Warnings as errors for our own code only: targets opt in by linking
# vyzel::warnings.
add_library(vyzel_warnings INTERFACE)
add_library(vyzel::warnings ALIAS vyzel_warnings)
# Clang (the fuzz build) spells GCC's -Wshadow=local differently.
target_compile_options(vyzel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wno-unused-parameter -Werror
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local>)

# The instruction set every file is compiled for. The portable baseline is
# x86-64-v2 (SSE4.2, POPCNT: every x86-64 processor of the last fifteen
# years); the wider kernels are compiled per function for their own
# instruction sets and chosen at run time (core/caffe/src/caffe/kernels).
include(CheckCXXCompilerFlag)
if(VYZEL_NATIVE_ARCH AND NOT VYZEL_FUZZ)
  check_cxx_compiler_flag(-march=native VYZEL_HAS_MARCH_NATIVE)
  if(VYZEL_HAS_MARCH_NATIVE)
    add_compile_options(-march=native)
  endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  # A distribution that builds for a later level (x86-64-v3) may raise it.
  set(VYZEL_BASELINE_ARCH "x86-64-v2" CACHE STRING
      "The -march of the portable build on x86-64 (empty: the compiler's default)")
  if(VYZEL_BASELINE_ARCH)
    string(MAKE_C_IDENTIFIER "${VYZEL_BASELINE_ARCH}" arch_id)
    check_cxx_compiler_flag(-march=${VYZEL_BASELINE_ARCH} VYZEL_HAS_MARCH_${arch_id})
    if(VYZEL_HAS_MARCH_${arch_id})
      add_compile_options(-march=${VYZEL_BASELINE_ARCH})
    else()
      message(FATAL_ERROR "the compiler does not know -march=${VYZEL_BASELINE_ARCH}")
    endif()
  endif()
endif()

# GCC 12 reports -Wmaybe-uninitialized (and at -O1 -Wuninitialized) inside
# its own AVX-512 intrinsic headers wherever Eigen's products are inlined
# into our code, for any target with AVX-512 (a native build on such a
# machine, or an x86-64-v4 baseline); GCC 13 no longer does. There those two
# stay warnings rather than errors; every other build keeps them errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  include(CheckCXXSourceCompiles)
  get_directory_property(vyzel_arch_flags COMPILE_OPTIONS)
  set(CMAKE_REQUIRED_FLAGS "${vyzel_arch_flags}")
  string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${CMAKE_REQUIRED_FLAGS} ${CMAKE_CXX_FLAGS}")
  # Asked again on every configure: the answer follows the flags.
  unset(VYZEL_TARGET_HAS_AVX512 CACHE)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("
    #ifndef __AVX512F__
    #error no AVX-512
    #endif
    int main() { return 0; }" VYZEL_TARGET_HAS_AVX512)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_QUIET)
  if(VYZEL_TARGET_HAS_AVX512)
    target_compile_options(vyzel_warnings INTERFACE
      -Wno-error=maybe-uninitialized -Wno-error=uninitialized)
  endif()
endif()

if(CMAKE_BUILD_TYPE MATCHES "Rel")
  add_compile_options(-O3)
endif()

if(VYZEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(VYZEL_TSAN)
  if(VYZEL_SANITIZE OR VYZEL_FUZZ)
    message(FATAL_ERROR "VYZEL_TSAN cannot be combined with VYZEL_SANITIZE or VYZEL_FUZZ")
  endif()
  # GCC's ThreadSanitizer: clang's clashes with the replaced operator new of
  # tests/support/alloc_probe.cpp.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "VYZEL_TSAN needs GCC")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(VYZEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VYZEL_FUZZ needs clang (CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link the
  # libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
