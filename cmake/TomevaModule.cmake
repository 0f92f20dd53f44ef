# tomeva_add_module: builds a hot-update module against libtomeva. The same file serves the build
# tree (after AbiFingerprint.cmake) and a game's own project (through find_package(tomeva), which
# installs it beside tomevaConfig.cmake); both define tomeva::tomeva, tomeva::module and
# TOMEVA_METADATA_DIR.
set(_TOMEVA_MODULE_LIST_DIR ${CMAKE_CURRENT_LIST_DIR})

# tomeva_compiler_problem(<var>): sets <var> to why the C++ compiler of this project must not
# build libtomeva or a game module, or to "" when there is nothing against it. g++ 12 (Debian
# 12's default) destroys a lambda temporary written inside a co_await expression twice:
# `co_await engine::WaitUntil([flag] { ... })` releases the lambda's captures twice, a
# use-after-free in the line game code writes first. clang gets it right.
function(tomeva_compiler_problem var)
  set(problem "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    string(CONCAT problem "g++ ${CMAKE_CXX_COMPILER_VERSION} destroys a lambda temporary written inside a co_await "
      "expression twice (co_await engine::WaitUntil([flag] { ... }) frees the captures twice: a use-after-free "
      "in routines). Build with clang 19 (Debian package clang-19): -DCMAKE_CXX_COMPILER=clang++-19 "
      "-DCMAKE_C_COMPILER=clang-19, or CXX=clang++-19 CC=clang-19 on a fresh build folder.")
  endif()
  set(${var} "${problem}" PARENT_SCOPE)
endfunction()

# tomeva_add_module(<name> SOURCES <file>... [CONTENT_DIR <dir>] [FINGERPRINT <64 hex>])
# A shared library linked against libtomeva, symbols hidden, stamped with libtomeva's ABI
# fingerprint (or the given one: tests build a module for a foreign ABI that way). Its types are
# listed with TOMEVA_MODULE_ENTRY (engine/loader/ModuleEntry.h).
# CONTENT_DIR: after every build the module is copied into <dir> as HotFix.bytes and
# HotFixGo.bytes, with the metadata images of the library, ready for `tomeva-content build`.
function(tomeva_add_module name)
  cmake_parse_arguments(M "" "CONTENT_DIR;FINGERPRINT" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  if(M_FINGERPRINT)
    set(TOMEVA_ABI_FINGERPRINT ${M_FINGERPRINT})
    set(note ${CMAKE_CURRENT_BINARY_DIR}/${name}_AbiNote.cpp)
    configure_file(${_TOMEVA_MODULE_LIST_DIR}/ModuleAbiNote.cpp.in ${note} @ONLY)
    target_sources(${name} PRIVATE ${note})
    target_link_libraries(${name} PRIVATE tomeva::tomeva)
  else()
    target_link_libraries(${name} PRIVATE tomeva::module)
  endif()
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(M_CONTENT_DIR)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${M_CONTENT_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${M_CONTENT_DIR}/HotFix.bytes
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${M_CONTENT_DIR}/HotFixGo.bytes
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${TOMEVA_METADATA_DIR} ${M_CONTENT_DIR}
      COMMENT "Copying ${name} and the metadata images into ${M_CONTENT_DIR}"
      VERBATIM)
  endif()
endfunction()
