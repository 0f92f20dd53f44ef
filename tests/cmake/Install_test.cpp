// The installed package as a studio uses it: `cmake --install` of this build into a temporary
// prefix, a game module built from tests/cmake/game with find_package(tomeva) and
// tomeva_add_module, packed by the installed tomeva-content, served by it on loopback and booted
// by the installed tomeva-player.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/cmake/Command.h"
#include "tests/support/Emulator.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using install_test::Background;
using install_test::CommandResult;
using install_test::RunCommand;
using testing_support::BuiltProgramArgv;
using testing_support::TempDir;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool IsElf(const fs::path& path) { return ReadFile(path).rfind("\x7f" "ELF", 0) == 0; }

std::string Describe(const CommandResult& r) { return "exit " + std::to_string(r.exitCode) + ", output:\n" + r.output; }

// `cmake --install` of this build into `prefix`.
void Install(const fs::path& prefix) {
    CommandResult r = RunCommand({TOMEVA_CMAKE_COMMAND, "--install", TOMEVA_BINARY_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
}

// The fingerprint the installed package says its libtomeva has.
std::string PackageFingerprint(const fs::path& prefix) {
    std::smatch m;
    std::string text = ReadFile(prefix / "lib/cmake/tomeva/tomevaAbiFingerprint.cmake");
    if (!std::regex_search(text, m, std::regex("TOMEVA_ABI_FINGERPRINT \"([0-9a-f]{64})\""))) return "";
    return m[1];
}

// Configures and builds the game project against the install at `prefix`; its module and the
// metadata images land in `build`/content.
void BuildGame(const fs::path& prefix, const fs::path& build, const std::string& project = TOMEVA_SOURCE_DIR "/tests/cmake/game") {
    std::vector<std::string> configure{TOMEVA_CMAKE_COMMAND, "-S", project,
                                       "-B", build.string(), "-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" TOMEVA_MAKE_PROGRAM,
                                       "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_COMPILER=" TOMEVA_CXX_COMPILER,
                                       "-DCMAKE_PREFIX_PATH=" + prefix.string(), "-DCMAKE_CXX_FLAGS=" TOMEVA_GAME_FLAGS,
                                       "-DCMAKE_EXE_LINKER_FLAGS=" TOMEVA_GAME_FLAGS, "-DCMAKE_SHARED_LINKER_FLAGS=" TOMEVA_GAME_FLAGS};
#ifdef TOMEVA_TEST_TOOLCHAIN
    // A cross build's package: the game is cross-built with the toolchain file installed with it.
    const fs::path toolchain = prefix / "share/tomeva/toolchains" / TOMEVA_TEST_TOOLCHAIN;
    ASSERT_TRUE(fs::exists(toolchain)) << toolchain;
    configure.push_back("--toolchain=" + toolchain.string());
#endif
    CommandResult r = RunCommand(configure);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    // The package came from this prefix, not from the build tree or the system.
    EXPECT_TRUE(ReadFile(build / "CMakeCache.txt").find("tomeva_DIR:PATH=" + (prefix / "lib/cmake/tomeva").string()) != std::string::npos);
    EXPECT_FALSE(r.Printed("CMake Warning")) << r.output;
    r = RunCommand({TOMEVA_CMAKE_COMMAND, "--build", build.string()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
}

// The game's content packed and signed by the installed tomeva-content: `out` holds the published
// folder and the key pair (`out`/key.pub is the one to trust).
void PackGame(const fs::path& prefix, const fs::path& gameBuild, const fs::path& out) {
    const std::string tool = (prefix / "bin/tomeva-content").string();
    fs::create_directories(out);
    CommandResult r = RunCommand(BuiltProgramArgv(tool, {"keygen", (out / "key").string()}));
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    r = RunCommand(BuiltProgramArgv(tool, {"build", (gameBuild / "content").string(), (out / "published").string(), "--version",
                                           TOMEVA_PROJECT_VERSION_TEXT, "--sign-key", (out / "key.key").string()}));
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
}

// One headless run of the installed player against the content server at `url`.
CommandResult Boot(const fs::path& prefix, const std::string& url, const fs::path& keys, const fs::path& data,
                   std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--content-url", url, "--trusted-key", (keys / "key.pub").string(), "--data-dir", data.string(),
                                  "--app-version", TOMEVA_PROJECT_VERSION_TEXT, "--headless", "--linger", "0", "--quit-after", "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCommand(BuiltProgramArgv((prefix / "bin/tomeva-player").string(), args));
}

}  // namespace

TEST(InstalledPackage, InstallsThePublicHeadersAndAVersionedLibraryThatReferNothingInTheBuildTree) {
    TempDir dir;
    const fs::path prefix = dir.Path() / "prefix";
    ASSERT_NO_FATAL_FAILURE(Install(prefix));

    struct HeaderCase {
        const char* path;
        bool installed;
    };
    const HeaderCase headers[] = {
        {"engine/loader/ModuleEntry.h", true},      {"engine/loader/AbiFingerprint.h", true},
        {"framework/boot/Main.h", true},            {"framework/events/EventDispatcher.h", true},
        {"engine/core/HookGuard.h", false},         {"engine/loader/ModuleImage.h", false},
        {"engine/net/PartFile.h", false},           {"framework/events/RecordPool.h", false},
        {"engine/content/BackgroundHash.h", false},
    };
    for (const HeaderCase& h : headers)
        EXPECT_EQ(fs::exists(prefix / "include/tomeva" / h.path), h.installed) << h.path;
    // What a game project cross-builds its aarch64 module with.
    EXPECT_TRUE(fs::exists(prefix / "share/tomeva/toolchains/aarch64-linux-gnu.cmake"));

    const std::string soname = TOMEVA_SONAME;
    EXPECT_EQ(fs::read_symlink(prefix / "lib/libtomeva.so"), soname);
    EXPECT_TRUE(RunCommand({"readelf", "-d", (prefix / "lib" / soname).string()}).Printed("Library soname: [" + soname + "]"));

    // The build maps its folders out of file names, so even the library's debug information (a
    // plain install keeps it) names neither tree.
    EXPECT_TRUE(RunCommand({"readelf", "-S", (prefix / "lib" / soname).string()}).Printed(".debug_info"))
        << "the scan below means most with debug information in the library";

    int elfFiles = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(prefix)) {
        if (!e.is_regular_file() || e.is_symlink()) continue;
        const std::string name = fs::relative(e.path(), prefix).string();
        if (IsElf(e.path())) {
            ++elfFiles;
            // A search path is relative to the file itself, or there is none.
            CommandResult dynamic = RunCommand({"readelf", "-d", e.path().string()});
            std::smatch m;
            for (std::string rest = dynamic.output; std::regex_search(rest, m, std::regex("(RPATH|RUNPATH)[^\\[]*\\[([^\\]]*)\\]"));
                 rest = m.suffix()) {
                std::string paths = m[2];
                for (std::size_t at = 0; at <= paths.size();) {
                    std::size_t end = std::min(paths.find(':', at), paths.size());
                    EXPECT_EQ(paths.substr(at, 7), "$ORIGIN") << name << " searches " << paths;
                    at = end + 1;
                }
            }
#ifndef TOMEVA_TEST_SANITIZED  // a sanitizer build's globals name their source files in full
            const std::string bytes = ReadFile(e.path());
            EXPECT_EQ(bytes.find(TOMEVA_BINARY_DIR), std::string::npos) << name << " names the build tree";
            EXPECT_EQ(bytes.find(TOMEVA_SOURCE_DIR "/"), std::string::npos) << name << " names the source tree";
#endif
        } else {
            const std::string text = ReadFile(e.path());
            EXPECT_EQ(text.find(TOMEVA_BINARY_DIR), std::string::npos) << name << " names the build tree";
            EXPECT_EQ(text.find(TOMEVA_SOURCE_DIR "/"), std::string::npos) << name << " names the source tree";
        }
    }
    EXPECT_GE(elfFiles, 4) << "libtomeva, tomeva-player, tomeva-content and csv2json";
}

TEST(InstalledPackage, AGameBuiltAgainstTheInstallIsPackedServedAndBootedByTheInstalledPrograms) {
    TempDir dir;
    const fs::path prefix = dir.Path() / "prefix";
    ASSERT_NO_FATAL_FAILURE(Install(prefix));
    const std::string fingerprint = PackageFingerprint(prefix);
    ASSERT_EQ(fingerprint.size(), 64u);

    ASSERT_NO_FATAL_FAILURE(BuildGame(prefix, dir.Path() / "game"));
    // Built from the pkg-config file alone, over every installed header.
    CommandResult probe = RunCommand(BuiltProgramArgv((dir.Path() / "game/pc_probe").string()));
    ASSERT_EQ(probe.exitCode, 0) << Describe(probe);
    const std::size_t eol = probe.output.find('\n');
    EXPECT_EQ(probe.output.substr(0, eol), fingerprint);
    // The installed library finds the installed bridge jar, not the build's.
    const fs::path jar = prefix / "share/tomeva/java/tomeva-bridge.jar";
    const std::string found = eol == std::string::npos ? "" : probe.output.substr(eol + 1, probe.output.find('\n', eol + 1) - eol - 1);
    if (fs::exists(jar))
        EXPECT_TRUE(!found.empty() && fs::equivalent(found, jar)) << found;
    else
        EXPECT_EQ(found, "") << "no JDK at build time, so no jar is installed";

    ASSERT_NO_FATAL_FAILURE(PackGame(prefix, dir.Path() / "game", dir.Path() / "pack"));
    Background server(BuiltProgramArgv((prefix / "bin/tomeva-content").string(), {"serve", (dir.Path() / "pack/published").string()}));
    ASSERT_TRUE(server.FirstLine().rfind("http://127.0.0.1:", 0) == 0) << server.FirstLine();

    // The first boot takes the cold update and starts "StartHotFix.Start"; the second finds the
    // module on the device and starts "HotFixMain.LetGo".
    struct BootCase {
        const char* entry;
        const char* playerSays;
    };
    const BootCase boots[] = {{"StartHotFix.Start", "game module started after the cold update"},
                              {"HotFixMain.LetGo", "game module started from the cache"}};
    for (const BootCase& b : boots) {
        SCOPED_TRACE(b.entry);
        CommandResult run = Boot(prefix, server.FirstLine(), dir.Path() / "pack", dir.Path() / "data");
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_TRUE(run.Printed(std::string("install-test game: ") + b.entry + " ran in libtomeva " + fingerprint)) << run.output;
        EXPECT_TRUE(run.Printed(b.playerSays)) << run.output;
    }
}

TEST(InstalledPackage, AModuleBuiltAgainstAnInstallWithAnotherFingerprintIsRefused) {
    TempDir dir;
    const fs::path prefix = dir.Path() / "prefix";
    ASSERT_NO_FATAL_FAILURE(Install(prefix));
    const std::string fingerprint = PackageFingerprint(prefix);
    ASSERT_EQ(fingerprint.size(), 64u);

    // Another libtomeva's install: this one with every file that states the fingerprint rewritten
    // to another value. The module takes its stamp from the package alone.
    const std::string foreign(fingerprint.rbegin(), fingerprint.rend());
    const fs::path other = dir.Path() / "other";
    fs::copy(prefix, other, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::vector<std::string> rewritten;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(other)) {
        if (!e.is_regular_file() || e.is_symlink() || IsElf(e.path())) continue;
        std::string text = ReadFile(e.path());
        if (text.find(fingerprint) == std::string::npos) continue;
        for (std::size_t at; (at = text.find(fingerprint)) != std::string::npos;) text.replace(at, fingerprint.size(), foreign);
        WriteFile(e.path(), text);
        rewritten.push_back(fs::relative(e.path(), other).string());
    }
    ASSERT_TRUE(std::find(rewritten.begin(), rewritten.end(), "share/tomeva/ModuleAbiNote.cpp") != rewritten.end())
        << ::testing::PrintToString(rewritten);

    ASSERT_NO_FATAL_FAILURE(BuildGame(other, dir.Path() / "game"));
    ASSERT_NO_FATAL_FAILURE(PackGame(prefix, dir.Path() / "game", dir.Path() / "pack"));
    Background server(BuiltProgramArgv((prefix / "bin/tomeva-content").string(), {"serve", (dir.Path() / "pack/published").string()}));
    ASSERT_TRUE(server.FirstLine().rfind("http://127.0.0.1:", 0) == 0) << server.FirstLine();

    // The real player stops on the error line with the loader's refusal; no code of the module ran.
    CommandResult run = Boot(prefix, server.FirstLine(), dir.Path() / "pack", dir.Path() / "data");
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    EXPECT_TRUE(run.Printed("it was built against ABI fingerprint " + foreign + ", but this libtomeva has " + fingerprint +
                            "; rebuild the module against this library"))
        << run.output;
    EXPECT_FALSE(run.Printed("install-test game:")) << run.output;
}

TEST(InstalledPackage, AGameProjectConfiguredWithGxx12IsWarnedOfItsCoroutineMiscompile) {
    CommandResult version = RunCommand({"g++", "-dumpversion"});
    if (version.exitCode != 0 || version.output.rfind("12", 0) != 0) GTEST_SKIP() << "no g++ 12 here: " << version.output;
    TempDir dir;
    const fs::path prefix = dir.Path() / "prefix";
    ASSERT_NO_FATAL_FAILURE(Install(prefix));
    CommandResult r = RunCommand({TOMEVA_CMAKE_COMMAND, "-S", TOMEVA_SOURCE_DIR "/tests/cmake/game", "-B", (dir.Path() / "game").string(),
                                  "-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" TOMEVA_MAKE_PROGRAM, "-DCMAKE_CXX_COMPILER=g++",
                                  "-DCMAKE_PREFIX_PATH=" + prefix.string()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);  // a warning: the studio decides
    // CMake wraps its messages; read them as one line.
    const std::string said = std::regex_replace(r.output, std::regex("\\s+"), " ");
    EXPECT_TRUE(r.Printed("CMake Warning")) << r.output;
    EXPECT_NE(said.find("destroys a lambda temporary written inside a co_await expression twice"), std::string::npos) << r.output;
    EXPECT_NE(said.find("libtomeva was built with"), std::string::npos) << r.output;
}

TEST(InstalledPackage, TheInstalledPlayerBootsTheInstalledSampleWithoutContentOptions) {
    TempDir dir;
    const fs::path prefix = dir.Path() / "prefix";
    ASSERT_NO_FATAL_FAILURE(Install(prefix));
    // It serves share/tomeva/sample-content from its embedded loopback server and trusts the
    // installed sample key, as the built player does with the build's.
    CommandResult run = RunCommand(BuiltProgramArgv((prefix / "bin/tomeva-player").string(),
                                                    {"--data-dir", (dir.Path() / "data").string(), "--headless", "--linger", "0",
                                                     "--quit-after", "60"}));
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(run.Printed("game module started after the cold update")) << run.output;
}

// The README's "Your first game", followed as a studio follows it: samples/first-game built against
// the install, published and served by the installed tomeva-content, run by the installed player.
TEST(InstalledPackage, TheFirstGameOfTheReadmeBuildsPublishesAndRuns) {
    TempDir dir;
    const fs::path prefix = dir.Path() / "prefix";
    ASSERT_NO_FATAL_FAILURE(Install(prefix));
    ASSERT_NO_FATAL_FAILURE(BuildGame(prefix, dir.Path() / "game", TOMEVA_SOURCE_DIR "/samples/first-game"));
    ASSERT_NO_FATAL_FAILURE(PackGame(prefix, dir.Path() / "game", dir.Path() / "pack"));
    Background server(BuiltProgramArgv((prefix / "bin/tomeva-content").string(), {"serve", (dir.Path() / "pack/published").string()}));
    ASSERT_TRUE(server.FirstLine().rfind("http://127.0.0.1:", 0) == 0) << server.FirstLine();

    const std::string greeting = ReadFile(TOMEVA_SOURCE_DIR "/samples/first-game/assets/Greeting.txt");
    for (const char* start : {"game module started after the cold update", "game module started from the cache"}) {
        SCOPED_TRACE(start);
        const fs::path shot = dir.Path() / "shot.png";
        CommandResult run = Boot(prefix, server.FirstLine(), dir.Path() / "pack", dir.Path() / "data",
                                 {"--dev", "--screenshot", shot.string(), "--screenshot-at", "1.5"});
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_TRUE(run.Printed(start)) << run.output;
        EXPECT_TRUE(run.Printed("first game: on screen, greeting " + greeting)) << run.output;
        EXPECT_TRUE(fs::exists(shot)) << run.output;
    }

    // The README's code is this game's code, block by block.
    const std::string readme = ReadFile(TOMEVA_SOURCE_DIR "/README.md");
    const std::size_t section = readme.find("## Your first game");
    ASSERT_NE(section, std::string::npos);
    const std::string source = ReadFile(TOMEVA_SOURCE_DIR "/samples/first-game/FirstGame.cpp");
    int blocks = 0;
    for (std::size_t at = readme.find("```cpp\n", section); at != std::string::npos && at < readme.find("\n## ", section + 1);
         at = readme.find("```cpp\n", at + 1)) {
        const std::size_t begin = at + 7, end = readme.find("```", begin);
        ASSERT_NE(end, std::string::npos);
        const std::string block = readme.substr(begin, end - begin);
        EXPECT_NE(source.find(block), std::string::npos) << "not in samples/first-game/FirstGame.cpp:\n" << block;
        ++blocks;
    }
    EXPECT_GE(blocks, 4);
}
