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

if(VYZEL_NATIVE_ARCH AND NOT VYZEL_FUZZ)
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-march=native VYZEL_HAS_MARCH_NATIVE)
  if(VYZEL_HAS_MARCH_NATIVE)
    add_compile_options(-march=native)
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
