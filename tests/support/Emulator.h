#pragma once
// Starting the build's own programs from tests. In a cross build (aarch64 on an x86_64 machine)
// they run through the emulator the build names, put in front of them here, so nothing depends on
// the host having binfmt set up for qemu. In a native build they start as they are.
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// The emulator's command words (empty in a native build).
inline std::vector<std::string> EmulatorPrefix() {
    std::vector<std::string> words;
#ifdef TOMEVA_TEST_EMULATOR
    std::istringstream in(TOMEVA_TEST_EMULATOR);
    for (std::string w; in >> w;) words.push_back(w);
#endif
    return words;
}

// The argument vector that runs the built `program` with `args`; its first word is the file to
// start.
inline std::vector<std::string> BuiltProgramArgv(const std::string& program, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = EmulatorPrefix();
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The same for a shell command line: the start of a command that runs the built `program`.
inline std::string BuiltProgramCommand(const std::string& program) {
    std::string command;
    for (const std::string& w : EmulatorPrefix()) command += w + " ";
    return command + program;
}

}  // namespace testing_support
