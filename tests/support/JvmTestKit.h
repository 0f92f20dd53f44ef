#pragma once
// Java bridge tests run a real JVM, started once per test program with the Java fixture classes
// that stand in for the app's plugins (tests/support/java). Without a JDK at configure time the
// tests that need one skip and say so.
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

// True when the build found a JDK and compiled the fixture classes.
bool HaveJdk();
// Starts the JVM on first use; throws when it cannot (the reason in what()).
void StartTestJvm();
// Waits until the fixture activity's UI thread has played every runnable posted so far.
void DrainJavaUiThread();
// Resets what the fixture plugins recorded and were told to answer.
void ResetJavaFixtures();
// The calls the fixture plugins received since the last take, one "name(args)" per entry.
std::vector<std::string> TakeJavaCalls();
// Scripts what a fixture plugin does next (see tests/support/java/.../FixtureScript.java).
void ScriptJava(const std::string& key, const std::string& value);

}  // namespace testing_support

#define TOMEVA_REQUIRE_JVM()                                                                   \
    do {                                                                                       \
        if (!testing_support::HaveJdk())                                                       \
            GTEST_SKIP() << "no JDK was found when the build was configured: install one "     \
                            "(scripts/setup.sh installs default-jdk-headless) to run this test"; \
        ASSERT_NO_THROW(testing_support::StartTestJvm());                                      \
    } while (0)
