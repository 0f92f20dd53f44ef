# What `cmake --install` puts under the prefix: libtomeva, the public headers, the programs, the
# CMake package (find_package(tomeva)) and a pkg-config file. Everything installed is relative to
# the prefix, so an install can be moved; nothing refers back into the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(TOMEVA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tomeva)
set(TOMEVA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tomeva)

# Any header change may change the ABI, so only a patch release keeps the SONAME.
set_target_properties(tomeva PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
target_include_directories(tomeva PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tomeva>)
target_sources(tomeva_module INTERFACE
  $<INSTALL_INTERFACE:$<INSTALL_PREFIX>/${TOMEVA_INSTALL_DATADIR}/ModuleAbiNote.cpp>)

set(programs tomeva-player tomeva-content csv2json)
# The programs find libtomeva in the prefix's library folder.
file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(${programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
# The installed player's sample content and key (see below), relative to the player.
file(RELATIVE_PATH bin_to_data /${CMAKE_INSTALL_BINDIR} /${TOMEVA_INSTALL_DATADIR})
target_compile_definitions(tomeva-player PRIVATE TOMEVA_INSTALLED_SAMPLE_HOME="${bin_to_data}")

install(TARGETS tomeva tomeva_module EXPORT tomevaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The public headers, under include/tomeva so that "engine/..." and "framework/..." stay ours.
# Internal headers say so in their opening comment ("// Internal ..." after #pragma once); they
# promise nothing, no public header includes them, and they stay out.
foreach(h ${TOMEVA_HEADERS})
  file(STRINGS ${h} opening LIMIT_COUNT 2)
  list(POP_BACK opening second_line)
  if(NOT second_line MATCHES "^// Internal")
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${h})
    get_filename_component(dir ${rel} DIRECTORY)
    install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tomeva/${dir})
  endif()
endforeach()

# What modules are stamped and shipped with.
install(FILES ${TOMEVA_MODULE_ABI_NOTE} DESTINATION ${TOMEVA_INSTALL_DATADIR})
install(DIRECTORY ${TOMEVA_METADATA_DIR}/ DESTINATION ${TOMEVA_INSTALL_DATADIR}/metadata)
# The toolchain files a studio cross-builds its game modules with (README, publishing).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/cmake/toolchains/ DESTINATION ${TOMEVA_INSTALL_DATADIR}/toolchains)
# The Java bridge's classes, found by libtomeva beside itself.
if(TOMEVA_HAVE_JAVA)
  install(FILES ${TOMEVA_BRIDGE_JAR} DESTINATION ${TOMEVA_INSTALL_DATADIR}/java)
endif()
# The sample content and the key it is signed with, so that the installed player runs with no
# options as the built one does. The signing key itself stays in the build tree.
install(DIRECTORY ${TOMEVA_SAMPLE_CONTENT_DIR}/ DESTINATION ${TOMEVA_INSTALL_DATADIR}/sample-content)
install(FILES ${TOMEVA_SAMPLE_TRUSTED_KEY} DESTINATION ${TOMEVA_INSTALL_DATADIR}/sample-signing)

# The CMake package.
install(EXPORT tomevaTargets NAMESPACE tomeva:: DESTINATION ${TOMEVA_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/tomevaConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/tomevaConfig.cmake
  INSTALL_DESTINATION ${TOMEVA_INSTALL_CMAKEDIR}
  PATH_VARS TOMEVA_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/tomevaConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/package/tomevaConfig.cmake ${CMAKE_BINARY_DIR}/package/tomevaConfigVersion.cmake
  ${TOMEVA_GENERATED_DIR}/tomeva/tomevaAbiFingerprint.cmake
  ${CMAKE_SOURCE_DIR}/cmake/TomevaModule.cmake ${CMAKE_SOURCE_DIR}/cmake/ModuleAbiNote.cpp.in
  DESTINATION ${TOMEVA_INSTALL_CMAKEDIR})

# pkg-config, its prefix found from where the file sits.
file(RELATIVE_PATH TOMEVA_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TOMEVA_PC_TO_PREFIX "${TOMEVA_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/tomeva.pc.in ${CMAKE_BINARY_DIR}/package/tomeva.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tomeva.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
