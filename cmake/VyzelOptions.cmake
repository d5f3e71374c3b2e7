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
  check_cxx_compiler_flag(-march=x86-64-v2 VYZEL_HAS_MARCH_X86_64_V2)
  if(VYZEL_HAS_MARCH_X86_64_V2)
    add_compile_options(-march=x86-64-v2)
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
