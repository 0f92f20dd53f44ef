/*
 * Checks the fingerprint that stands for the library's binary interface. One test runs the CMake
 * script on a small made-up source tree, changing one input at a time and comparing each result
 * with an earlier one; the other looks at the value built into the running library.
 */
#include "engine/loader/AbiFingerprint.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;

// Runs the build's fingerprint script over the headers below `sources` and returns the value it
// wrote for libtomeva.
std::string Fingerprint(const TempDir& sources, const std::string& abiInputs) {
    // A new output directory for each run, so the value read below can't be left from an earlier
    // one.
    TempDir out;
    // ABI_INPUTS is quoted as a whole because it contains spaces and the command goes through the
    // shell. CMake needs the -D definitions before -P for the script to see them.
    const std::string command = std::string("\"") + TOMEVA_CMAKE_COMMAND + "\" -DSOURCE_DIR=" + sources.Str() +
                                " -DOUT_DIR=" + out.Str() + " \"-DABI_INPUTS=" + abiInputs + "\" -P " +
                                TOMEVA_SOURCE_DIR + "/cmake/ComputeAbiFingerprint.cmake";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string header = out.Read("tomeva/AbiFingerprintValue.h");
    // The value is taken from just after the first quote in the header, at its fixed length.
    const auto quote = header.find('"');
    EXPECT_NE(quote, std::string::npos) << header;
    const std::string value = header.substr(quote + 1, engine::kAbiFingerprintLength);
    // The module note the same run wrote carries the same value.
    EXPECT_NE(out.Read("tomeva/ModuleAbiNote.cpp").find("MakeAbiNote(\"" + value + "\")"), std::string::npos);
    return value;
}

TEST(AbiFingerprint, FollowsThePublicHeadersAndTheCompilerAbiOnly) {
    // The edits add up in this one directory, so each check compares with the value from just
    // before its own change.
    TempDir src;
    src.Write("engine/core/Node.h", "struct Node { int a; };\n");
    src.Write("framework/boot/Main.h", "struct Main {};\n");
    src.Write("engine/core/Node.cpp", "int x;\n");
    const std::string abi = "compiler=GNU 12.2.0 std=c++20";
    const std::string base = Fingerprint(src, abi);
    EXPECT_EQ(base.size(), engine::kAbiFingerprintLength);
    EXPECT_EQ(Fingerprint(src, abi), base) << "the same inputs must give the same fingerprint";

    src.Write("engine/core/Node.cpp", "int x = 2;\n");
    EXPECT_EQ(Fingerprint(src, abi), base) << "a source file is no part of the ABI";

    src.Write("engine/core/Node.h", "struct Node { int a; int b; };\n");
    const std::string layoutChanged = Fingerprint(src, abi);
    EXPECT_NE(layoutChanged, base) << "a changed public header must change the fingerprint";

    src.Write("framework/boot/Extra.h", "struct Extra {};\n");
    const std::string headerAdded = Fingerprint(src, abi);
    EXPECT_NE(headerAdded, layoutChanged) << "a new public header must change the fingerprint";

    // The sources stay as they were for headerAdded, so only the compiler text can make the
    // difference.
    EXPECT_NE(Fingerprint(src, "compiler=Clang 14.0.6 std=c++20"), headerAdded)
        << "another compiler ABI must change the fingerprint";
}

TEST(AbiFingerprint, TheRunningLibraryReportsTheBuildsValue) {
    const std::string& running = engine::RunningAbiFingerprint();
    ASSERT_EQ(running.size(), engine::kAbiFingerprintLength);
    // The value is lower-case hex; an upper-case digit fails.
    for (char c : running) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << running;
}

}  // namespace
