// Runs the built csv2json program, the way a user does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/Emulator.h"
#include "tests/support/TempDir.h"

// posix_spawn takes the environment as an argument, so the child is handed this process's own
// variables.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The program sits beside this test's build folder: build/tests/X -> build/apps/csv2json/csv2json.
fs::path ProgramPath() {
    // The link gives the test's absolute path whatever the working directory is. The first
    // parent_path drops the file name and the second drops tests, which leaves build.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "apps" / "csv2json" / "csv2json";
}

// A status of -1 means the program did not start or did not exit normally. Real exit codes run
// from 0 to 255, so the two cannot be confused.
struct Result {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Both output streams go to files in dir instead of pipes, so the child cannot block on a full
// pipe nobody is reading. A second run with the same dir truncates the files first.
Result RunProgram(const testing_support::TempDir& dir, std::vector<std::string> args) {
    std::string program = ProgramPath().string();
    std::string out = (dir.Path() / "stdout").string(), err = (dir.Path() / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv points into the strings of words, so words must stay alive and unchanged until the
    // spawn has returned.
    std::vector<std::string> words = testing_support::BuiltProgramArgv(program, args);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Result r;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int status = 0;
    // The output files are complete only once the child has ended, so the wait comes before Slurp.
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

class Csv2Json : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(ProgramPath())) << "build the csv2json target first: " << ProgramPath();
    }
    testing_support::TempDir dir_;
};

}  // namespace

TEST_F(Csv2Json, PrintsTheJson) {
    // The first row is a title and is dropped, the second names the fields, and values stay
    // strings: 1 becomes "1".
    auto csv = dir_.Write("Global.csv", "title\na,b\n1,2\n");
    Result r = RunProgram(dir_, {csv.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[{\"a\":\"1\",\"b\":\"2\"}]\n");
    EXPECT_EQ(r.err, "");

    auto dashed = dir_.Write("-dash.csv", "t\nx\ny\n");
    // The -- must not count as a file itself, since two files are a usage error.
    r = RunProgram(dir_, {"--", dashed.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[{\"x\":\"y\"}]\n");
}

TEST_F(Csv2Json, MissingFileExitsWithOneNamingTheFile) {
    const std::string missing = (dir_.Path() / "missing.csv").string();
    Result r = RunProgram(dir_, {missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "CSV文件未找到!\ncsv2json: cannot read " + missing + ": No such file or directory\n");
}

TEST_F(Csv2Json, UsageErrorsExitWith64) {
    auto csv = dir_.Write("a.csv", "t\na\n1\n");
    // In order: no file, two files, an unknown short option, an unknown long option, and -- with
    // no file after it.
    const std::vector<std::vector<std::string>> bad = {{}, {csv.string(), csv.string()}, {"-x", csv.string()},
                                                      {"--bogus"}, {"--"}};
    for (const auto& args : bad) {
        Result r = RunProgram(dir_, args);
        EXPECT_EQ(r.status, 64) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: csv2json"), std::string::npos) << r.err;
    }
}

TEST_F(Csv2Json, HelpGoesToStdout) {
    for (const char* flag : {"--help", "-h"}) {
        Result r = RunProgram(dir_, {flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("usage: csv2json")) << r.out;
        EXPECT_EQ(r.err, "");
    }
}
