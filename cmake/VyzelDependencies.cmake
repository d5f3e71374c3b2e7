# Third-party libraries, all from Debian packages (see scripts/setup).
# Every one reaches our targets through an imported target, whose include
# directories CMake passes as system includes (-isystem): their headers'
# warnings never meet our -Werror (cmake/VyzelOptions.cmake). Code that
# the compiler inlines from them into ours can still warn; the one known
# case is handled there.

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

if(VYZEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VYZEL_BUILD_BENCH AND NOT VYZEL_SANITIZE AND NOT VYZEL_FUZZ)
  find_package(benchmark REQUIRED)
endif()
