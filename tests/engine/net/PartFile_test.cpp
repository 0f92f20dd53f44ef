/*
 * Tests the partial download file and the small record kept beside it. The record tests write and
 * read a URL with its validator, and check that broken records read as unknown. The file tests
 * drive one PartFile through open, write and finish, reuse it for later rounds, and compare the
 * bytes on disk after each.
 */
#include "engine/net/PartFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

using engine::net::detail::PartFile;
using engine::net::detail::PartMeta;
using engine::net::detail::ReadPartMeta;
using engine::net::detail::WritePartMeta;
namespace fs = std::filesystem;

namespace {

TEST(PartMetaTest, RoundTripsBothKindsOfValidator) {
    testing_support::TempDir dir;
    std::string path = (dir.Path() / "a.part.meta").string();
    for (PartMeta meta : {PartMeta{"http://127.0.0.1:1/a", "\"1f-abc\"", true},
                          PartMeta{"http://127.0.0.1:1/a", "Sun, 06 Nov 1994 08:49:37 GMT", false}}) {
        ASSERT_TRUE(WritePartMeta(path, meta));
        auto back = ReadPartMeta(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->url, meta.url);
        EXPECT_EQ(back->validator, meta.validator);
        EXPECT_EQ(back->isEtag, meta.isEtag);
        EXPECT_FALSE(fs::exists(path + ".tmp"));
    }
}

TEST(PartMetaTest, AnythingButAWholeRecordReadsAsUnknown) {
    testing_support::TempDir dir;
    // A whole record has three lines: URL, kind of validator and validator. In turn these lack
    // everything, the last two lines, the validator, a known kind and the URL.
    const char* texts[] = {"", "http://h/a\n", "http://h/a\netag\n", "http://h/a\nsize\n12\n", "\netag\n\"x\"\n"};
    for (const char* text : texts) {
        dir.Write("m", text);
        EXPECT_FALSE(ReadPartMeta((dir.Path() / "m").string())) << text;
    }
    EXPECT_FALSE(ReadPartMeta((dir.Path() / "missing").string()));
}

TEST(PartMetaTest, RefusesValuesThatWouldReadBackAsSomethingElse) {
    testing_support::TempDir dir;
    std::string path = (dir.Path() / "m").string();
    // The record is split by lines, so a line feed inside the validator would end it early and
    // read back as a different value.
    EXPECT_FALSE(WritePartMeta(path, {"http://h/a", "\"x\"\netag", true}));
    EXPECT_FALSE(WritePartMeta(path, {"http://h/a", "", true}));
    EXPECT_FALSE(fs::exists(path));
}

TEST(PartFileTest, AppendsOrTruncatesAndFlushesAcrossWriteBehindSteps) {
    testing_support::TempDir dir;
    std::string path = (dir.Path() / "f.part").string();
    // Over several write-back steps, in odd-sized pieces.
    std::string big(21u << 20, '\0');
    // i * 131 alone repeats every 256 bytes. The second term shifts the pattern every 4099 bytes,
    // so a lost or misplaced piece shows up.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 4099);
    PartFile f;
    ASSERT_TRUE(f.Open(path, false, true));
    // 22020096 bytes make 73 full pieces and a last one of 119585, which std::min cuts to size.
    for (std::size_t at = 0; at < big.size(); at += 300007) ASSERT_TRUE(f.Write(big.data() + at, std::min<std::size_t>(300007, big.size() - at)));
    ASSERT_TRUE(f.Finish(true));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(dir.Read("f.part") == big);

    // The second argument chooses between appending and truncating; the same object opens again
    // after Finish.
    ASSERT_TRUE(f.Open(path, true, true));
    ASSERT_TRUE(f.Write("tail", 4));
    ASSERT_TRUE(f.Finish(false));
    EXPECT_TRUE(dir.Read("f.part") == big + "tail");

    ASSERT_TRUE(f.Open(path, false, false));
    ASSERT_TRUE(f.Write("new", 3));
    ASSERT_TRUE(f.Finish(true));
    EXPECT_EQ(dir.Read("f.part"), "new");
}

TEST(PartFileTest, ReportsWhatCannotBeWritten) {
    testing_support::TempDir dir;
    PartFile f;
    EXPECT_FALSE(f.Open((dir.Path() / "no-such-dir" / "f.part").string(), false, true));
    // After a failed open there is no file, and both calls must report that.
    EXPECT_FALSE(f.Write("x", 1));
    EXPECT_FALSE(f.Finish(true));
    // On Linux this device accepts the open but fails writes with "no space left"; elsewhere it
    // may not exist.
    if (fs::exists("/dev/full")) {
        ASSERT_TRUE(f.Open("/dev/full", true, false));
        EXPECT_FALSE(f.Write("x", 1));  // the disk-full case
        f.Close();
    }
}

}  // namespace
