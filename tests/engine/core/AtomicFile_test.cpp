/*
 * Checks that whole-file writes replace the target or fail with a reason, and that whole-file
 * reads accept regular files only. Each test works in its own temporary directory and checks its
 * entries or contents afterwards, since a write that returns the right result could still leave a
 * temporary file behind or damage a neighbour.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "engine/core/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(WriteFileAtomically, ReplacesTheWholeFile) {
    testing_support::TempDir dir;
    std::string path = (dir.Path() / "f.bin").string();
    // The old content is far longer than the new, so writing over it in place would leave 9997 old
    // bytes after "new".
    dir.Write("f.bin", std::string(10000, 'o'));
    std::string error;
    ASSERT_TRUE(engine::WriteFileAtomically(path, std::string_view("new"), &error)) << error;
    EXPECT_EQ(dir.Read("f.bin"), "new");
    // Empty content is a valid write, not an error, and leaves a file of zero bytes.
    ASSERT_TRUE(engine::WriteFileAtomically(path, std::string_view(""), &error)) << error;
    EXPECT_EQ(dir.Read("f.bin"), "");
    // One entry means that the target is there and no temporary file remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// The temporary file's name must not be longer than the target's allows: names up to the file
// system's limit of 255 bytes save, and nothing is left beside them.
TEST(WriteFileAtomically, WritesNamesUpToTheFileSystemLimit) {
    testing_support::TempDir dir;
    // At 255 bytes there is no room to append even one character to the target's name to form a
    // temporary one.
    for (std::size_t length : {1u, 200u, 244u, 255u}) {
        std::string name(length, 'n');
        std::string error;
        ASSERT_TRUE(engine::WriteFileAtomically((dir.Path() / name).string(), std::string_view("x"), &error))
            << length << ": " << error;
        EXPECT_EQ(dir.Read(name), "x") << length;
        // The target is removed each round, so anything the final emptiness check finds must be a
        // leftover.
        fs::remove(dir.Path() / name);
    }
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(WriteFileAtomically, FailsCleanlyWithAReason) {
    testing_support::TempDir dir;
    fs::create_directory(dir.Path() / "sub");
    // This file makes "sub" non-empty and shows, by its unchanged content, that the failed writes
    // did not touch the directory.
    dir.Write("sub/inner", "keep");
    struct Case {
        std::string path;
        const char* why;
    } cases[] = {
        {(dir.Path() / "missing" / "f").string(), "directory missing"},
        {(dir.Path() / "sub").string(), "target is a non-empty directory"},
        {(dir.Path() / "sub").string() + "/", "no file name"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(engine::WriteFileAtomically(c.path, std::string_view("x"), &error)) << c.why;
        // Failure must also fill in the error text; a bare false is not enough.
        EXPECT_FALSE(error.empty()) << c.why;
    }
    EXPECT_EQ(dir.Read("sub/inner"), "keep");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "sub"), fs::directory_iterator()), 1);
}

}  // namespace

// Only a regular file is read; anything else where a stored file belongs is refused at once (a
// named pipe would otherwise block the reader for ever).
TEST(ReadWholeFile, ReadsRegularFilesAndRefusesEverythingElseWithoutWaiting) {
    testing_support::TempDir dir;
    // The length is given because the text holds a zero byte: without it the string would stop
    // after "line one\n", 9 bytes instead of 17.
    const std::string bytes("line one\n\0binary\xff", 17);
    {
        // The inner block closes the stream, which flushes the bytes to disk before they are read
        // back.
        std::ofstream f(dir.Path() / "file", std::ios::binary);
        f << bytes;
    }
    std::ofstream(dir.Path() / "empty").flush();
    std::filesystem::create_directories(dir.Path() / "folder");
    ASSERT_EQ(::mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);
    // A link is judged by what it points to, so this one reads like the regular file.
    std::filesystem::create_symlink(dir.Path() / "file", dir.Path() / "link");
    struct Case {
        const char* name;
        bool read;
        std::string content;
    };
    for (const Case& c : {Case{"file", true, bytes}, Case{"empty", true, ""}, Case{"link", true, bytes},
                          Case{"folder", false, ""}, Case{"pipe", false, ""}, Case{"missing", false, ""}}) {
        SCOPED_TRACE(c.name);
        // A refused read must leave the output as it was, while reading the empty file must clear
        // it; the marker text tells the two apart.
        std::string out = "untouched";
        EXPECT_EQ(engine::ReadWholeFile((dir.Path() / c.name).string(), &out), c.read);
        EXPECT_EQ(out, c.read ? c.content : "untouched");
    }
}
