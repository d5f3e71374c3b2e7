include(GoogleTest)

# vyzel_add_test_suite(<name> DIR <dir> LIBS <libs...> [TSAN])
# Builds every *_test.cpp below <dir> (outside subdirectories that have their
# own CMakeLists.txt) into one GoogleTest executable and registers its cases
# with CTest. TSAN puts the suite into the ThreadSanitizer lane: its cases
# get the label "tsan" and the target vyzel_tsan_suites builds it (see
# scripts/test).
function(vyzel_add_test_suite name)
  cmake_parse_arguments(ARG "TSAN" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp)
  # A subdirectory with a CMakeLists.txt of its own builds its own suite.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${ARG_DIR}/*/CMakeLists.txt)
  foreach(child ${nested})
    get_filename_component(child_dir ${child} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${child_dir}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vyzel_test_support
                        GTest::gtest GTest::gtest_main vyzel::warnings)
  set(properties TIMEOUT 600)
  if(ARG_TSAN)
    list(APPEND properties LABELS tsan)
    if(NOT TARGET vyzel_tsan_suites)
      add_custom_target(vyzel_tsan_suites)
    endif()
    add_dependencies(vyzel_tsan_suites ${name})
    if(VYZEL_TSAN)
      # The image library's own thread pool is not instrumented (see the
      # source); its loops run serially in this lane.
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/tsan_serial_image_library.cpp)
    endif()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ${properties})
endfunction()

# vyzel_add_fuzzer(<name> SOURCES <src...> LIBS <libs...>)
# A libFuzzer target; only built when VYZEL_FUZZ is on.
function(vyzel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VYZEL_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vyzel::warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VYZEL_FUZZERS ${name})
endfunction()
