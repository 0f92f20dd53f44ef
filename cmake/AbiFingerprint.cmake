# In the build tree: libtomeva's ABI fingerprint, computed by the build, and the metadata images
# that name it. They come as the targets and variables the installed package defines
# (tomevaConfig.cmake.in), so that tomeva_add_module (TomevaModule.cmake) is the same code here and
# in a game's own project:
#   tomeva::tomeva        the library
#   tomeva::module        the library and the note that stamps a module with the fingerprint
#   TOMEVA_METADATA_DIR   the folder of the metadata images a game's content ships
set(TOMEVA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(TOMEVA_ABI_INPUTS
  "compiler=${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} std=c++${CMAKE_CXX_STANDARD} cpu=${CMAKE_SYSTEM_PROCESSOR} arch=${CMAKE_LIBRARY_ARCHITECTURE} sanitize=${TOMEVA_SANITIZE}")
# Every header counts, the internal ones too: they shape the library's code.
file(GLOB_RECURSE TOMEVA_HEADERS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/engine/*.h ${CMAKE_SOURCE_DIR}/framework/*.h)
set(TOMEVA_MODULE_ABI_NOTE ${TOMEVA_GENERATED_DIR}/tomeva/ModuleAbiNote.cpp)
add_custom_command(
  OUTPUT ${TOMEVA_GENERATED_DIR}/tomeva/AbiFingerprintValue.h ${TOMEVA_MODULE_ABI_NOTE}
         ${TOMEVA_GENERATED_DIR}/tomeva/tomevaAbiFingerprint.cmake
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT_DIR=${TOMEVA_GENERATED_DIR}
          "-DABI_INPUTS=${TOMEVA_ABI_INPUTS}" -P ${CMAKE_SOURCE_DIR}/cmake/ComputeAbiFingerprint.cmake
  DEPENDS ${TOMEVA_HEADERS} ${CMAKE_SOURCE_DIR}/cmake/ComputeAbiFingerprint.cmake
          ${CMAKE_SOURCE_DIR}/cmake/ModuleAbiNote.cpp.in
  COMMENT "Computing the ABI fingerprint of libtomeva"
  VERBATIM)
add_custom_target(tomeva_abi_fingerprint
  DEPENDS ${TOMEVA_GENERATED_DIR}/tomeva/AbiFingerprintValue.h ${TOMEVA_MODULE_ABI_NOTE}
          ${TOMEVA_GENERATED_DIR}/tomeva/tomevaAbiFingerprint.cmake)
add_dependencies(tomeva tomeva_abi_fingerprint)
target_include_directories(tomeva PRIVATE ${TOMEVA_GENERATED_DIR})

# The metadata images, written by libtomeva itself so that their format has one owner.
set(TOMEVA_METADATA_DIR ${TOMEVA_GENERATED_DIR}/tomeva/metadata)
add_executable(tomeva_metadata_images ${CMAKE_SOURCE_DIR}/cmake/MakeMetadataImages.cpp)
target_link_libraries(tomeva_metadata_images PRIVATE tomeva)
add_custom_command(
  OUTPUT ${TOMEVA_GENERATED_DIR}/tomeva/metadata.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TOMEVA_METADATA_DIR}
  COMMAND tomeva_metadata_images ${TOMEVA_METADATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${TOMEVA_GENERATED_DIR}/tomeva/metadata.stamp
  DEPENDS tomeva_metadata_images ${TOMEVA_GENERATED_DIR}/tomeva/AbiFingerprintValue.h
  COMMENT "Writing the metadata images of libtomeva"
  VERBATIM)
add_custom_target(tomeva_metadata ALL DEPENDS ${TOMEVA_GENERATED_DIR}/tomeva/metadata.stamp)

add_library(tomeva_module INTERFACE)
target_sources(tomeva_module INTERFACE $<BUILD_INTERFACE:${TOMEVA_MODULE_ABI_NOTE}>)
target_link_libraries(tomeva_module INTERFACE tomeva)
set_target_properties(tomeva_module PROPERTIES EXPORT_NAME module)
# Followed by every target that links tomeva_module: the note and the images exist before it builds.
add_dependencies(tomeva_module tomeva_abi_fingerprint tomeva_metadata)
add_library(tomeva::tomeva ALIAS tomeva)
add_library(tomeva::module ALIAS tomeva_module)
