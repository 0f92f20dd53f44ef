# Cross build for 64-bit ARM Linux (the CPU of phones) from an x86_64 Debian machine, with clang 19
# and Debian's multiarch arm64 packages (scripts/setup-arm64.sh installs them):
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
# A game project uses the copy installed with the package (share/tomeva/toolchains/) the same way.
# Programs built here run on this machine through qemu's user-mode emulator, which CMake puts in
# front of them in tests and build steps; the emulator runs without -L, as the arm64 loader and
# libraries sit at their multiarch places.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
if(NOT DEFINED CMAKE_C_COMPILER)
  find_program(CMAKE_C_COMPILER NAMES clang-19 clang REQUIRED)
endif()
if(NOT DEFINED CMAKE_CXX_COMPILER)
  find_program(CMAKE_CXX_COMPILER NAMES clang++-19 clang++ REQUIRED)
endif()
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
# The linker and strip of binutils-aarch64-linux-gnu: the host's cannot write or read these files.
find_program(CMAKE_STRIP ${triple}-strip)
find_program(CMAKE_OBJCOPY ${triple}-objcopy)

find_program(TOMEVA_QEMU_AARCH64 qemu-aarch64)
if(TOMEVA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOMEVA_QEMU_AARCH64})
endif()

# Libraries and headers of the arm64 packages; programs (javac, openssl, Xvfb) are the host's.
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The Java bridge loads the arm64 JDK's libjvm: /usr/lib/jvm/default-java is the host's.
set(TOMEVA_TARGET_JAVA_HOME /usr/lib/jvm/java-17-openjdk-arm64)
if(EXISTS ${TOMEVA_TARGET_JAVA_HOME}/lib/server/libjvm.so)
  set(JAVA_JVM_LIBRARY ${TOMEVA_TARGET_JAVA_HOME}/lib/server/libjvm.so CACHE FILEPATH "libjvm of the target")
  set(JAVA_INCLUDE_PATH ${TOMEVA_TARGET_JAVA_HOME}/include CACHE PATH "jni.h of the target's JDK")
  set(JAVA_INCLUDE_PATH2 ${TOMEVA_TARGET_JAVA_HOME}/include/linux CACHE PATH "jni_md.h of the target's JDK")
endif()
