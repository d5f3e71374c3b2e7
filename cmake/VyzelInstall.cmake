# The install tree: libraries, public headers, tools, a CMake package
# (find_package(Vyzel) gives Vyzel::<component>) and a pkg-config file
# (vyzel.pc), all relocatable.
#
#   vyzel_install_component(<target> [NAME <name>] [INCLUDE_DIR <dir>]
#                           [SHORT_INCLUDES <subdir>...])
#
# One call beside the add_library() or add_executable() of every library or
# tool that users get; nothing else is needed for a new component.
#   - A library goes to lib/ and is exported as Vyzel::<name> (<name> is the
#     target name without its vyzel_ prefix unless given); the build tree
#     has the same Vyzel::<name> alias, so code links alike in both.
#   - INCLUDE_DIR (relative to the calling CMakeLists.txt) is the public
#     include root: it becomes the target's public include directory and
#     is installed whole under include/vyzel/, so that callers write the
#     same paths (e.g. "caffe/net.hpp") against either tree. Private headers
#     stay out of it (in src/, a PRIVATE include directory at most); any
#     other public include folder in the tree stops the configure step.
#   - SHORT_INCLUDES names subfolders of INCLUDE_DIR whose headers callers
#     may also include by their bare name (e.g. "sdm.hpp" of face_align/).
#   - An executable goes to bin/.
# What a library links is read once the whole tree is configured: other
# components become links to Vyzel::<name>, third-party imported targets
# must be in the table below (vyzel_package_dependency), which says how the
# package config finds them and how vyzel.pc spells them, and the build-only
# warning set is kept out of the package. Anything else stops the configure
# step, so that the package never misses a dependency its users would need.
#
# A new component, as done for core/face_detection:
#   1. Headers that callers outside the library include (and those they
#      include) live in <component>/include/<folder>/; private helpers stay
#      in src/.
#   2. vyzel_install_component(<target> INCLUDE_DIR include
#      SHORT_INCLUDES <folder>) in place of a PUBLIC include of src/ (bare
#      names keep working), and a PRIVATE src include if private headers
#      remain.
#   3. Tests, benchmarks or fuzzers that include a private header add the
#      component's src/ to their own PRIVATE include folders.
#   4. Link only components and registered imported targets (below); then
#      scripts/install_check shows what the package still misses.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VYZEL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vyzel)
set(VYZEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vyzel)
set(VYZEL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# vyzel_package_dependency(<imported target> FIND <find_dependency arguments>
#   [PKGCONFIG_REQUIRES <module>] [PKGCONFIG_CFLAGS <flag>...]
#   [PKGCONFIG_LIBS <flag>...])
# Register a dependency before anything that it depends on: vyzel.pc lists
# libraries in the reverse order.
function(vyzel_package_dependency target)
  cmake_parse_arguments(ARG "" "FIND;PKGCONFIG_REQUIRES" "PKGCONFIG_CFLAGS;PKGCONFIG_LIBS" ${ARGN})
  set_property(GLOBAL PROPERTY VYZEL_DEP_FIND_${target} "${ARG_FIND}")
  set_property(GLOBAL PROPERTY VYZEL_DEP_REQUIRES_${target} "${ARG_PKGCONFIG_REQUIRES}")
  set_property(GLOBAL PROPERTY VYZEL_DEP_CFLAGS_${target} "${ARG_PKGCONFIG_CFLAGS}")
  set_property(GLOBAL PROPERTY VYZEL_DEP_LIBS_${target} "${ARG_PKGCONFIG_LIBS}")
  set_property(GLOBAL APPEND PROPERTY VYZEL_KNOWN_DEPS ${target})
endfunction()

# The find modules of the libraries that Debian ships without a CMake
# package travel with the package.
vyzel_package_dependency(Threads::Threads FIND "Threads" PKGCONFIG_LIBS -pthread)
vyzel_package_dependency(ZLIB::ZLIB FIND "ZLIB" PKGCONFIG_REQUIRES zlib)
vyzel_package_dependency(Eigen3::Eigen FIND "Eigen3 3.3 NO_MODULE" PKGCONFIG_REQUIRES eigen3)
vyzel_package_dependency(mbedtls::crypto FIND "MbedCrypto" PKGCONFIG_LIBS -lmbedcrypto)
vyzel_package_dependency(liblinear::liblinear FIND "LIBLINEAR" PKGCONFIG_LIBS -llinear)
foreach(module core imgproc imgcodecs calib3d dnn)
  vyzel_package_dependency(opencv::${module} FIND "VyzelOpenCV COMPONENTS ${module}"
                           PKGCONFIG_CFLAGS -I${OpenCV_INCLUDE_DIR}
                           PKGCONFIG_LIBS -lopencv_${module})
endforeach()
vyzel_package_dependency(nlohmann_json::nlohmann_json FIND "nlohmann_json 3.10"
                         PKGCONFIG_REQUIRES nlohmann_json)
vyzel_package_dependency(turbojpeg::turbojpeg FIND "TurboJPEG" PKGCONFIG_REQUIRES libturbojpeg)
vyzel_package_dependency(mpg123::mpg123 FIND "MPG123" PKGCONFIG_REQUIRES libmpg123)
vyzel_package_dependency(CURL::libcurl FIND "CURL" PKGCONFIG_REQUIRES libcurl)
set(VYZEL_FIND_MODULES FindVyzelOpenCV.cmake FindLIBLINEAR.cmake FindMbedCrypto.cmake
                       FindTurboJPEG.cmake FindMPG123.cmake)

# In-tree targets that our libraries link for their own build only.
set_property(GLOBAL PROPERTY VYZEL_BUILD_ONLY_TARGETS vyzel_warnings)

function(vyzel_install_component target)
  cmake_parse_arguments(ARG "" "NAME;INCLUDE_DIR" "SHORT_INCLUDES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vyzel_install_component(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    return()
  endif()

  set(name ${ARG_NAME})
  if(NOT name)
    string(REGEX REPLACE "^vyzel_" "" name ${target})
  endif()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  add_library(Vyzel::${name} ALIAS ${target})
  target_compile_features(${target} PUBLIC cxx_std_17)

  if(ARG_INCLUDE_DIR)
    get_filename_component(root ${ARG_INCLUDE_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(dirs $<BUILD_INTERFACE:${root}> $<INSTALL_INTERFACE:${VYZEL_INSTALL_INCLUDEDIR}>)
    foreach(sub IN LISTS ARG_SHORT_INCLUDES)
      if(NOT IS_DIRECTORY ${root}/${sub})
        message(FATAL_ERROR "vyzel_install_component(${target}): no folder ${root}/${sub}")
      endif()
      list(APPEND dirs $<BUILD_INTERFACE:${root}/${sub}>
                       $<INSTALL_INTERFACE:${VYZEL_INSTALL_INCLUDEDIR}/${sub}>)
      set_property(GLOBAL APPEND PROPERTY VYZEL_SHORT_INCLUDES ${sub})
    endforeach()
    target_include_directories(${target} PUBLIC ${dirs})
    set_property(TARGET ${target} PROPERTY VYZEL_PUBLIC_INCLUDE_DIRS ${root})
    foreach(sub IN LISTS ARG_SHORT_INCLUDES)
      set_property(TARGET ${target} APPEND PROPERTY VYZEL_PUBLIC_INCLUDE_DIRS ${root}/${sub})
    endforeach()
    install(DIRECTORY ${root}/ DESTINATION ${VYZEL_INSTALL_INCLUDEDIR})
  endif()

  install(TARGETS ${target} EXPORT VyzelTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY VYZEL_INSTALLED_LIBRARIES ${target})
endfunction()

# Public include folders in the tree must be the declared ones, which are
# installed: one that a component set by hand is accepted when it is a
# declared one (its installed form is already there), anything else stops.
function(_vyzel_check_include_dirs target)
  get_target_property(items ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT items)
    return()
  endif()
  get_target_property(declared ${target} VYZEL_PUBLIC_INCLUDE_DIRS)
  set(rewritten "")
  foreach(item IN LISTS items)
    if(NOT item MATCHES "^\\$<")
      get_filename_component(path "${item}" ABSOLUTE)
      string(FIND "${path}/" "${PROJECT_SOURCE_DIR}/" in_source)
      string(FIND "${path}/" "${PROJECT_BINARY_DIR}/" in_binary)
      if(in_source EQUAL 0 OR in_binary EQUAL 0)
        if(NOT declared OR NOT path IN_LIST declared)
          message(FATAL_ERROR "${target} gives its users the include folder ${item}, which is "
                              "not installed: make it PRIVATE or declare it with "
                              "vyzel_install_component(${target} INCLUDE_DIR ...)")
        endif()
        set(item "$<BUILD_INTERFACE:${path}>")
      endif()
    endif()
    list(APPEND rewritten "${item}")
  endforeach()
  list(REMOVE_DUPLICATES rewritten)
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${rewritten}")
endfunction()

# The real target behind a link item, or "" for an item that is no target.
function(_vyzel_link_target item out)
  set(result "")
  if(TARGET ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(result ${aliased})
    else()
      set(result ${item})
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Walks the links of one installed library: records its component and
# third-party dependencies and keeps build-only links out of the export.
function(_vyzel_scan_links target)
  get_property(installed GLOBAL PROPERTY VYZEL_INSTALLED_LIBRARIES)
  get_property(known GLOBAL PROPERTY VYZEL_KNOWN_DEPS)
  get_property(build_only GLOBAL PROPERTY VYZEL_BUILD_ONLY_TARGETS)
  set(components "")
  set(deps "")
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    set(rewritten "")
    foreach(item IN LISTS items)
      set(kept "${item}")
      set(bare "${item}")
      set(link_only FALSE)
      if(bare MATCHES "^\\$<LINK_ONLY:(.*)>$")
        set(bare "${CMAKE_MATCH_1}")
        set(link_only TRUE)
      endif()
      if(bare MATCHES "^::@" OR bare MATCHES "^\\$<BUILD_INTERFACE:")
        list(APPEND rewritten "${kept}")
        continue()
      endif()
      if(bare MATCHES "^\\$<")
        message(FATAL_ERROR "${target} links \"${item}\": the install rules cannot tell what "
                            "the package needs for it; link an imported target or a component")
      endif()
      _vyzel_link_target("${bare}" real)
      if(real STREQUAL "")
        message(FATAL_ERROR "${target} links \"${bare}\", which is not a target: link an imported "
                            "target registered with vyzel_package_dependency")
      endif()
      if(real IN_LIST build_only)
        # The target's own build keeps it (LINK_LIBRARIES is not exported);
        # its users never needed a link-only entry of a library-less set.
        if(property STREQUAL "LINK_LIBRARIES")
          list(APPEND rewritten "${kept}")
        elseif(NOT link_only)
          list(APPEND rewritten "$<BUILD_INTERFACE:${bare}>")
        endif()
        continue()
      elseif(real IN_LIST installed)
        list(APPEND components ${real})
      elseif(real IN_LIST known)
        list(APPEND deps ${real})
      else()
        get_target_property(imported ${real} IMPORTED)
        if(imported)
          message(FATAL_ERROR "${target} links ${real}: register it with vyzel_package_dependency "
                              "(cmake/VyzelInstall.cmake) so that the package finds it")
        endif()
        message(FATAL_ERROR "${target} links ${real}, which is not installed: call "
                            "vyzel_install_component(${real}) or link it as $<BUILD_INTERFACE:${bare}>")
      endif()
      list(APPEND rewritten "${kept}")
    endforeach()
    set_property(TARGET ${target} PROPERTY ${property} "${rewritten}")
  endforeach()
  list(REMOVE_DUPLICATES components)
  list(REMOVE_DUPLICATES deps)
  set_property(GLOBAL PROPERTY VYZEL_COMPONENTS_OF_${target} "${components}")
  set_property(GLOBAL APPEND PROPERTY VYZEL_USED_DEPS ${deps})
endfunction()

# Appends <target> and then every library it needs to VYZEL_LINK_ORDER,
# each after all libraries that need it (depth first, dependents first).
function(_vyzel_visit target)
  get_property(visited GLOBAL PROPERTY VYZEL_VISITED)
  if(target IN_LIST visited)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY VYZEL_VISITED ${target})
  get_property(needed GLOBAL PROPERTY VYZEL_COMPONENTS_OF_${target})
  foreach(dep IN LISTS needed)
    _vyzel_visit(${dep})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VYZEL_POST_ORDER ${target})
endfunction()

# Runs once the whole tree is configured: every component has declared its
# links by then.
function(_vyzel_install_finalize)
  get_property(libraries GLOBAL PROPERTY VYZEL_INSTALLED_LIBRARIES)
  if(NOT libraries)
    return()
  endif()
  foreach(target IN LISTS libraries)
    _vyzel_check_include_dirs(${target})
    _vyzel_scan_links(${target})
  endforeach()
  foreach(target IN LISTS libraries)
    _vyzel_visit(${target})
  endforeach()
  # Post order puts every library behind those it needs; a static link
  # wants the reverse.
  get_property(order GLOBAL PROPERTY VYZEL_POST_ORDER)
  list(REVERSE order)

  get_property(known GLOBAL PROPERTY VYZEL_KNOWN_DEPS)
  get_property(used GLOBAL PROPERTY VYZEL_USED_DEPS)
  set(find_lines "")
  set(requires "")
  set(cflags "-I\${includedir}/vyzel")
  set(libs "-L\${libdir}")
  get_property(short GLOBAL PROPERTY VYZEL_SHORT_INCLUDES)
  list(REMOVE_DUPLICATES short)
  foreach(sub IN LISTS short)
    list(APPEND cflags "-I\${includedir}/vyzel/${sub}")
  endforeach()
  foreach(target IN LISTS order)
    list(APPEND libs "-l${target}")
  endforeach()
  foreach(dep IN LISTS known)
    if(dep IN_LIST used)
      get_property(find GLOBAL PROPERTY VYZEL_DEP_FIND_${dep})
      string(APPEND find_lines "find_dependency(${find})\n")
      get_property(value GLOBAL PROPERTY VYZEL_DEP_REQUIRES_${dep})
      list(APPEND requires ${value})
      get_property(value GLOBAL PROPERTY VYZEL_DEP_CFLAGS_${dep})
      list(APPEND cflags ${value})
    endif()
  endforeach()
  set(dep_libs "")
  foreach(dep IN LISTS known)
    if(dep IN_LIST used)
      get_property(value GLOBAL PROPERTY VYZEL_DEP_LIBS_${dep})
      list(PREPEND dep_libs ${value})
    endif()
  endforeach()
  list(APPEND libs ${dep_libs})
  foreach(var requires cflags libs)
    list(REMOVE_DUPLICATES ${var})
    list(JOIN ${var} " " ${var})
  endforeach()

  set(VYZEL_FIND_DEPENDENCIES "${find_lines}")
  set(config_dir ${PROJECT_BINARY_DIR}/package)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VyzelConfig.cmake.in
                                ${config_dir}/VyzelConfig.cmake
                                INSTALL_DESTINATION ${VYZEL_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${config_dir}/VyzelConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  set(find_modules "")
  foreach(module IN LISTS VYZEL_FIND_MODULES)
    list(APPEND find_modules ${PROJECT_SOURCE_DIR}/cmake/${module})
  endforeach()
  install(FILES ${config_dir}/VyzelConfig.cmake ${config_dir}/VyzelConfigVersion.cmake
                ${find_modules}
          DESTINATION ${VYZEL_INSTALL_CMAKEDIR})
  install(EXPORT VyzelTargets NAMESPACE Vyzel:: DESTINATION ${VYZEL_INSTALL_CMAKEDIR})

  # The prefix is found from the file's own place, so that an install tree
  # can move (cmake --install --prefix, a package unpacked elsewhere).
  file(RELATIVE_PATH pc_to_prefix /${VYZEL_INSTALL_PKGCONFIGDIR} /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(VYZEL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(VYZEL_PC_REQUIRES "${requires}")
  set(VYZEL_PC_CFLAGS "${cflags}")
  set(VYZEL_PC_LIBS "${libs}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vyzel.pc.in ${config_dir}/vyzel.pc @ONLY)
  install(FILES ${config_dir}/vyzel.pc DESTINATION ${VYZEL_INSTALL_PKGCONFIGDIR})
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vyzel_install_finalize)
