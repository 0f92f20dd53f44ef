# The ABI fingerprint of libtomeva and the function that builds hot-update modules against it.
set(TOMEVA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(TOMEVA_ABI_INPUTS
  "compiler=${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} std=c++${CMAKE_CXX_STANDARD} cpu=${CMAKE_SYSTEM_PROCESSOR} arch=${CMAKE_LIBRARY_ARCHITECTURE} sanitize=${TOMEVA_SANITIZE}")
file(GLOB_RECURSE TOMEVA_PUBLIC_HEADERS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/engine/*.h ${CMAKE_SOURCE_DIR}/framework/*.h)
set(TOMEVA_MODULE_ABI_NOTE ${TOMEVA_GENERATED_DIR}/tomeva/ModuleAbiNote.cpp)
add_custom_command(
  OUTPUT ${TOMEVA_GENERATED_DIR}/tomeva/AbiFingerprintValue.h ${TOMEVA_MODULE_ABI_NOTE}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT_DIR=${TOMEVA_GENERATED_DIR}
          "-DABI_INPUTS=${TOMEVA_ABI_INPUTS}" -P ${CMAKE_SOURCE_DIR}/cmake/ComputeAbiFingerprint.cmake
  DEPENDS ${TOMEVA_PUBLIC_HEADERS} ${CMAKE_SOURCE_DIR}/cmake/ComputeAbiFingerprint.cmake
  COMMENT "Computing the ABI fingerprint of libtomeva"
  VERBATIM)
add_custom_target(tomeva_abi_fingerprint
  DEPENDS ${TOMEVA_GENERATED_DIR}/tomeva/AbiFingerprintValue.h ${TOMEVA_MODULE_ABI_NOTE})
add_dependencies(tomeva tomeva_abi_fingerprint)
target_include_directories(tomeva PRIVATE ${TOMEVA_GENERATED_DIR})

# tomeva_add_module(<name> SOURCES <file>... [FINGERPRINT <64 hex>])
# A hot-update module: a shared library linked against libtomeva, symbols hidden, stamped with the
# running ABI fingerprint (or the given one: tests build a module for a foreign ABI that way).
function(tomeva_add_module name)
  cmake_parse_arguments(M "" "FINGERPRINT" "SOURCES" ${ARGN})
  if(M_FINGERPRINT)
    set(note ${CMAKE_CURRENT_BINARY_DIR}/${name}_AbiNote.cpp)
    file(CONFIGURE OUTPUT ${note} CONTENT
      "#include \"engine/loader/AbiFingerprint.h\"\n__attribute__((section(\".note.tomeva\"), used, aligned(4)))\nstatic const engine::AbiNote tomevaAbiNote = engine::MakeAbiNote(\"${M_FINGERPRINT}\");\n")
  else()
    set(note ${TOMEVA_MODULE_ABI_NOTE})
  endif()
  add_library(${name} SHARED ${M_SOURCES} ${note})
  add_dependencies(${name} tomeva_abi_fingerprint)
  target_link_libraries(${name} PRIVATE tomeva)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
