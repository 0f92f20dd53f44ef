#include "tests/support/JvmTestKit.h"

#include <sstream>

#include "engine/java/JavaObject.h"
#include "engine/java/Jvm.h"

// HotSpot handles SIGSEGV itself (implicit null checks, stack banging), so the sanitizers leave
// that signal to it. LeakSanitizer cannot stop the JVM's threads to scan them at exit (its tracer
// crashes), so the programs that start a JVM run without the leak check; every other program
// keeps it. These apply only to programs that link this file.
extern "C" const char* __asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"; }

namespace testing_support {

namespace {
engine::java::JavaClass Script() { return engine::java::JavaClass::Find("com.orvel.tomeva.test.FixtureScript"); }
}  // namespace

bool HaveJdk() {
#ifdef TOMEVA_JAVA_FIXTURES_JAR
    return true;
#else
    return false;
#endif
}

void StartTestJvm() {
#ifdef TOMEVA_JAVA_FIXTURES_JAR
    if (engine::java::Jvm::IsRunning()) return;
    engine::java::JvmOptions options;
    options.classPath.push_back(TOMEVA_JAVA_FIXTURES_JAR);
    options.options.push_back("-Xmx128m");
    options.options.push_back("-Xss1m");
    options.options.push_back("-Xcheck:jni");  // the JVM checks every JNI call the bridge makes
    engine::java::Jvm::Start(options);
    Script().CallStatic("installActivity");
#else
    throw std::runtime_error("no JDK");
#endif
}

void DrainJavaUiThread() { Script().CallStatic("drainUiThread"); }
void ResetJavaFixtures() { Script().CallStatic("reset"); }

std::vector<std::string> TakeJavaCalls() {
    std::string joined = Script().CallStatic<std::string>("takeCalls");
    std::vector<std::string> calls;
    std::istringstream in(joined);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

void ScriptJava(const std::string& key, const std::string& value) { Script().CallStatic("set", {key, value}); }

}  // namespace testing_support
