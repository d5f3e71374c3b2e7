# Third-party libraries, all from Debian packages (see scripts/setup).
# Every one reaches our targets through an imported target, whose include
# directories CMake passes as system includes (-isystem): their headers'
# warnings never meet our -Werror (cmake/VyzelOptions.cmake). Code that
# the compiler inlines from them into ours can still warn; the one known
# case is handled there.

find_package(Threads REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(ZLIB REQUIRED)

# Debian ships no CMake package file for these; our find modules (also
# installed with the Vyzel package) define their imported targets. The
# OpenCV modules beyond core and imgproc are test and benchmark oracles
# only; the library never links them.
find_package(VyzelOpenCV REQUIRED COMPONENTS core imgproc
             OPTIONAL_COMPONENTS dnn calib3d imgcodecs)
find_package(LIBLINEAR REQUIRED)
find_package(MbedCrypto REQUIRED)

# The platform layer's real formats and protocols (platform/): JPEG through
# libjpeg-turbo, JSON through nlohmann-json, mp3 durations through mpg123 and
# HTTP through libcurl. Imported targets, so their headers are system
# includes and never fail our -Werror; the first two through our find
# modules (installed with the package as well).
find_package(TurboJPEG REQUIRED)
find_package(MPG123 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(CURL REQUIRED)

# For the test-only libraries below, which ship no CMake package file.
function(vyzel_import_library target header library)
  string(MAKE_C_IDENTIFIER ${target} id)
  find_path(${id}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${id}_LIBRARY ${library} REQUIRED)
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${${id}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${id}_INCLUDE_DIR})
endfunction()
if(VYZEL_BUILD_TESTS)
  # Test fixtures only: a real HTTP server on the loopback address and an mp3
  # encoder for sound files of known length. Debian builds cpp-httplib as a
  # library, so its users must see the same feature switches it was built with.
  vyzel_import_library(httplib::httplib httplib.h cpp-httplib)
  set_target_properties(httplib::httplib PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS
      "CPPHTTPLIB_OPENSSL_SUPPORT;CPPHTTPLIB_ZLIB_SUPPORT;CPPHTTPLIB_BROTLI_SUPPORT"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
  vyzel_import_library(lame::mp3lame lame/lame.h mp3lame)
endif()

if(VYZEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VYZEL_BUILD_BENCH AND NOT VYZEL_SANITIZE AND NOT VYZEL_TSAN AND NOT VYZEL_FUZZ)
  find_package(benchmark REQUIRED)
endif()
