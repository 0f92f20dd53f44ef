# The Java bridge: JNI headers at build time, libjvm loaded at run time, and a jar with the
# bridge's own Java classes. Without a JDK the bridge builds as "no Java here".
find_package(Java 11 COMPONENTS Development)
find_package(JNI COMPONENTS JVM)
if(Java_FOUND AND JNI_FOUND)
  include(UseJava)
  file(GLOB_RECURSE bridge_java CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/java/java/*.java)
  set(CMAKE_JAVA_COMPILE_FLAGS --release 11)
  add_jar(tomeva_java_bridge SOURCES ${bridge_java} OUTPUT_NAME tomeva-bridge
    OUTPUT_DIR ${CMAKE_BINARY_DIR}/java)
  get_target_property(TOMEVA_BRIDGE_JAR tomeva_java_bridge JAR_FILE)
  target_include_directories(tomeva SYSTEM PRIVATE ${JNI_INCLUDE_DIRS})
  # libtomeva looks for the jar beside itself: where the build writes it, then where the install
  # puts it (cmake/TomevaInstall.cmake), so neither refers to the other's folders.
  include(GNUInstallDirs)
  get_filename_component(jar_name ${TOMEVA_BRIDGE_JAR} NAME)
  file(RELATIVE_PATH jar_in_build ${CMAKE_BINARY_DIR} ${TOMEVA_BRIDGE_JAR})
  file(RELATIVE_PATH jar_installed /${CMAKE_INSTALL_LIBDIR} /${CMAKE_INSTALL_DATADIR}/tomeva/java/${jar_name})
  target_compile_definitions(tomeva PRIVATE TOMEVA_HAVE_JNI=1
    TOMEVA_DEFAULT_LIBJVM="${JAVA_JVM_LIBRARY}" TOMEVA_BRIDGE_JAR_PLACES="${jar_in_build}:${jar_installed}")
  add_dependencies(tomeva tomeva_java_bridge)
  set(TOMEVA_HAVE_JAVA ON)
else()
  message(STATUS "No JDK found: the Java bridge builds without Java and its tests skip")
  set(TOMEVA_HAVE_JAVA OFF)
endif()
