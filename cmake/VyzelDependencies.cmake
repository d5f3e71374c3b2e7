# Third-party libraries, all from Debian packages (see scripts/setup).

find_package(Threads REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(ZLIB REQUIRED)

# Debian's OpenCV -dev packages for single modules ship no CMake package
# file, so the modules are located one by one.
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
function(vyzel_find_opencv_module module required)
  find_library(OpenCV_${module}_LIBRARY opencv_${module})
  if(OpenCV_${module}_LIBRARY)
    add_library(opencv::${module} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(opencv::${module} PROPERTIES
      IMPORTED_LOCATION ${OpenCV_${module}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR})
  elseif(required)
    message(FATAL_ERROR "OpenCV module ${module} not found; run scripts/setup")
  endif()
endfunction()
vyzel_find_opencv_module(core TRUE)
vyzel_find_opencv_module(imgproc TRUE)
target_link_libraries(opencv::imgproc INTERFACE opencv::core)
# Test and benchmark oracles only; the library never links these.
vyzel_find_opencv_module(dnn FALSE)
vyzel_find_opencv_module(calib3d FALSE)
vyzel_find_opencv_module(imgcodecs FALSE)

find_path(LIBLINEAR_INCLUDE_DIR linear.h REQUIRED)
find_library(LIBLINEAR_LIBRARY linear REQUIRED)
add_library(liblinear::liblinear UNKNOWN IMPORTED GLOBAL)
set_target_properties(liblinear::liblinear PROPERTIES
  IMPORTED_LOCATION ${LIBLINEAR_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LIBLINEAR_INCLUDE_DIR})

find_path(MBEDTLS_INCLUDE_DIR mbedtls/aes.h REQUIRED)
find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
add_library(mbedtls::crypto UNKNOWN IMPORTED GLOBAL)
set_target_properties(mbedtls::crypto PROPERTIES
  IMPORTED_LOCATION ${MBEDCRYPTO_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${MBEDTLS_INCLUDE_DIR})

# The platform layer's real formats and protocols (platform/): JPEG through
# libjpeg-turbo, JSON through nlohmann-json, mp3 durations through mpg123 and
# HTTP through libcurl. Imported targets, so their headers are system
# includes and never fail our -Werror.
function(vyzel_import_library target header library)
  string(MAKE_C_IDENTIFIER ${target} id)
  find_path(${id}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${id}_LIBRARY ${library} REQUIRED)
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${${id}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${id}_INCLUDE_DIR})
endfunction()
vyzel_import_library(turbojpeg::turbojpeg turbojpeg.h turbojpeg)
vyzel_import_library(mpg123::mpg123 mpg123.h mpg123)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(CURL REQUIRED)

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
if(VYZEL_BUILD_BENCH AND NOT VYZEL_SANITIZE AND NOT VYZEL_FUZZ)
  find_package(benchmark REQUIRED)
endif()
