# Finds libmpg123 (Debian: libmpg123-dev, which ships no CMake package file)
# and defines mpg123::mpg123. Used by the build and by the installed Vyzel
# package alike.

find_path(MPG123_INCLUDE_DIR mpg123.h)
find_library(MPG123_LIBRARY mpg123)
mark_as_advanced(MPG123_INCLUDE_DIR MPG123_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MPG123
  REQUIRED_VARS MPG123_LIBRARY MPG123_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "install libmpg123-dev (scripts/setup)")

if(MPG123_FOUND AND NOT TARGET mpg123::mpg123)
  add_library(mpg123::mpg123 UNKNOWN IMPORTED)
  set_target_properties(mpg123::mpg123 PROPERTIES
    IMPORTED_LOCATION ${MPG123_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${MPG123_INCLUDE_DIR})
endif()
