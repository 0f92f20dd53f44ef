#pragma once
#include <string>
#include <vector>

#include "engine/Export.h"

namespace engine::java {

// What a JVM started in this process gets.
struct JvmOptions {
    std::vector<std::string> classPath;  // jars and folders; the bridge's own classes are added
    std::vector<std::string> options;    // extra JVM options ("-Xmx64m")
};

// The Java VM of the process. On a phone the app hands over the VM it runs in; on a desktop a
// JVM can be started from a JDK, loaded at run time (libjvm is never a link-time dependency).
// Without either, there is no Java here: class lookups come back empty and calls return
// defaults. A JVM cannot be stopped and started again within one process.
class TOMEVA_API Jvm {
public:
    static bool IsRunning();

    // Loads libjvm from LibraryPath() and starts a JVM with the bridge's classes. Throws
    // std::runtime_error saying what is missing when it cannot (no libjvm, no bridge classes, a
    // JVM already running, or a build without JNI).
    static void Start(const JvmOptions& options = {});
    // Takes the VM the application already runs in (a JavaVM*, from JNI_OnLoad) and registers
    // the bridge's native methods.
    static void Attach(void* javaVm);

    // libjvm.so to load: the setting if set, else $JAVA_HOME/lib/server/libjvm.so when that
    // exists, else the JDK the build found. "" when none is known.
    static std::string LibraryPath();
    static void SetLibraryPath(std::string path);
    // The jar with the bridge's own Java classes: the setting if set, else the one the build made.
    static std::string BridgeClassPath();
    static void SetBridgeClassPath(std::string path);
};

}  // namespace engine::java
