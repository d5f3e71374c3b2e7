# Finds liblinear (Debian: liblinear-dev, which ships no CMake package file)
# and defines liblinear::liblinear. Used by the build and by the installed
# Vyzel package alike.

find_path(LIBLINEAR_INCLUDE_DIR linear.h)
find_library(LIBLINEAR_LIBRARY linear)
mark_as_advanced(LIBLINEAR_INCLUDE_DIR LIBLINEAR_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LIBLINEAR
  REQUIRED_VARS LIBLINEAR_LIBRARY LIBLINEAR_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "install liblinear-dev (scripts/setup)")

if(LIBLINEAR_FOUND AND NOT TARGET liblinear::liblinear)
  add_library(liblinear::liblinear UNKNOWN IMPORTED)
  set_target_properties(liblinear::liblinear PROPERTIES
    IMPORTED_LOCATION ${LIBLINEAR_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LIBLINEAR_INCLUDE_DIR})
endif()
