# Finds libjpeg-turbo's TurboJPEG API (Debian: libturbojpeg0-dev) and defines
# turbojpeg::turbojpeg. Debian's own libjpeg-turbo package file names the
# libjpeg libraries of another package as well, so it is not relied on. Used
# by the build and by the installed Vyzel package alike.

find_path(TURBOJPEG_INCLUDE_DIR turbojpeg.h)
find_library(TURBOJPEG_LIBRARY turbojpeg)
mark_as_advanced(TURBOJPEG_INCLUDE_DIR TURBOJPEG_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(TurboJPEG
  REQUIRED_VARS TURBOJPEG_LIBRARY TURBOJPEG_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "install libturbojpeg0-dev (scripts/setup)")

if(TurboJPEG_FOUND AND NOT TARGET turbojpeg::turbojpeg)
  add_library(turbojpeg::turbojpeg UNKNOWN IMPORTED)
  set_target_properties(turbojpeg::turbojpeg PROPERTIES
    IMPORTED_LOCATION ${TURBOJPEG_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${TURBOJPEG_INCLUDE_DIR})
endif()
