# Third-party libraries, all from Debian packages (see scripts/setup).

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

if(VYZEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VYZEL_BUILD_BENCH AND NOT VYZEL_SANITIZE AND NOT VYZEL_TSAN AND NOT VYZEL_FUZZ)
  find_package(benchmark REQUIRED)
endif()
