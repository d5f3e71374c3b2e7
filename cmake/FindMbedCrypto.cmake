# Finds the crypto library of mbed TLS (Debian: libmbedtls-dev, which ships
# no CMake package file) and defines mbedtls::crypto. Used by the build and
# by the installed Vyzel package alike.

find_path(MBEDTLS_INCLUDE_DIR mbedtls/aes.h)
find_library(MBEDCRYPTO_LIBRARY mbedcrypto)
mark_as_advanced(MBEDTLS_INCLUDE_DIR MBEDCRYPTO_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MbedCrypto
  REQUIRED_VARS MBEDCRYPTO_LIBRARY MBEDTLS_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "install libmbedtls-dev (scripts/setup)")

if(MbedCrypto_FOUND AND NOT TARGET mbedtls::crypto)
  add_library(mbedtls::crypto UNKNOWN IMPORTED)
  set_target_properties(mbedtls::crypto PROPERTIES
    IMPORTED_LOCATION ${MBEDCRYPTO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${MBEDTLS_INCLUDE_DIR})
endif()
