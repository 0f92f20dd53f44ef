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
  target_compile_definitions(tomeva PRIVATE TOMEVA_HAVE_JNI=1
    TOMEVA_DEFAULT_LIBJVM="${JAVA_JVM_LIBRARY}" TOMEVA_DEFAULT_BRIDGE_JAR="${TOMEVA_BRIDGE_JAR}")
  add_dependencies(tomeva tomeva_java_bridge)
  set(TOMEVA_HAVE_JAVA ON)
else()
  message(STATUS "No JDK found: the Java bridge builds without Java and its tests skip")
  set(TOMEVA_HAVE_JAVA OFF)
endif()
