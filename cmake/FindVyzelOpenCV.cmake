# Finds OpenCV modules one by one: Debian's -dev packages for single modules
# (libopencv-core-dev, libopencv-imgproc-dev, ...) ship no CMake package
# file. Used by the build and by the installed Vyzel package alike.
#
#   find_package(VyzelOpenCV REQUIRED COMPONENTS core imgproc
#                OPTIONAL_COMPONENTS dnn)
#
# defines opencv::<module> for every module found and sets
# VyzelOpenCV_<module>_FOUND; OpenCV_INCLUDE_DIR holds the headers' root.

find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
mark_as_advanced(OpenCV_INCLUDE_DIR)

# Every other module is built on core, which is therefore always looked for.
set(_vyzel_opencv_modules core ${VyzelOpenCV_FIND_COMPONENTS})
list(REMOVE_DUPLICATES _vyzel_opencv_modules)
foreach(module IN LISTS _vyzel_opencv_modules)
  find_library(OpenCV_${module}_LIBRARY opencv_${module})
  mark_as_advanced(OpenCV_${module}_LIBRARY)
  if(OpenCV_INCLUDE_DIR AND OpenCV_${module}_LIBRARY AND OpenCV_core_LIBRARY)
    set(VyzelOpenCV_${module}_FOUND TRUE)
    if(NOT TARGET opencv::${module})
      add_library(opencv::${module} UNKNOWN IMPORTED)
      set_target_properties(opencv::${module} PROPERTIES
        IMPORTED_LOCATION ${OpenCV_${module}_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR})
      if(NOT module STREQUAL "core")
        set_target_properties(opencv::${module} PROPERTIES INTERFACE_LINK_LIBRARIES opencv::core)
      endif()
    endif()
  else()
    set(VyzelOpenCV_${module}_FOUND FALSE)
  endif()
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(VyzelOpenCV
  REQUIRED_VARS OpenCV_INCLUDE_DIR
  HANDLE_COMPONENTS
  REASON_FAILURE_MESSAGE "install the libopencv-<module>-dev packages (scripts/setup)")
