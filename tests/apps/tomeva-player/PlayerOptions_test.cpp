/*
 * Checks two parts of the player in memory, without starting it: how its command line is parsed,
 * and what its terminal launcher writes. The parser takes the argument list and a default content
 * folder, and gives back either a set of options or an error text. For the launcher, Screen builds
 * snapshots and Draw feeds them in order to one TerminalLauncher, returning everything it wrote as
 * a string. Those tests compare that string exactly, so any change to spacing, bar width or escape
 * codes shows up here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PlayerOptions.h"
#include "TerminalLauncher.h"

using namespace player;

namespace {

TEST(PlayerOptions, ReadsEveryOptionAndRefusesWhatItCannotUse) {
    auto ok = ParseCommandLine({"--content-url", "http://127.0.0.1:9/bundles/", "--data-dir", "/tmp/d", "--app-version",
                                "1.2.3", "--dev", "--headless", "--quit-after", "1.5", "--linger", "0", "--trusted-key", "k.pub"},
                               "sample");
    // An ASSERT, because the next line dereferences the optional: a refused command line must end
    // the test here with its error text.
    ASSERT_TRUE(ok.options) << ok.error;
    const PlayerOptions& o = *ok.options;
    EXPECT_EQ(o.contentUrl, "http://127.0.0.1:9/bundles");  // the trailing "/" goes
    EXPECT_EQ(o.contentDir, "sample");
    EXPECT_EQ(o.dataDir, "/tmp/d");
    EXPECT_EQ(o.appVersion, "1.2.3");
    EXPECT_FALSE(o.prod);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.quitAfter, 1.5);
    EXPECT_EQ(o.linger, 0.0);
    EXPECT_EQ(o.trustedKey, "k.pub");

    auto none = ParseCommandLine({}, "sample");
    ASSERT_TRUE(none.options);
    EXPECT_TRUE(none.options->prod);
    EXPECT_FALSE(none.options->contentUrl);
    EXPECT_FALSE(none.options->quitAfter);

    struct Bad {
        std::vector<std::string> args;
        const char* says;
    };
    // Numbers must be used up to their last character and be finite and not negative: "2x" has a
    // good start, and "nan" is a word that C's own number parsing accepts. A version is exactly
    // three numbers, so even a trailing space is refused.
    const Bad bad[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--data-dir"}, "needs a value"},
        {{"--data-dir", ""}, "needs a value"},
        {{"--quit-after", "soon"}, "number of seconds"},
        {{"--quit-after", "-1"}, "number of seconds"},
        {{"--quit-after", "nan"}, "number of seconds"},
        {{"--linger", "2x"}, "number of seconds"},
        {{"--content-url", "file:///etc/passwd"}, "http://"},
        {{"--app-version", "1.2"}, "X.Y.Z"},
        {{"--app-version", "1.2.3.4"}, "X.Y.Z"},
        {{"--app-version", "1..3"}, "X.Y.Z"},
        {{"--app-version", "v1.2.3"}, "X.Y.Z"},
        {{"--app-version", "1.2.3 "}, "X.Y.Z"},
    };
    for (const Bad& b : bad) {
        auto r = ParseCommandLine(b.args, "sample");
        EXPECT_FALSE(r.options) << b.args[0];
        EXPECT_NE(r.error.find(b.says), std::string::npos) << r.error;
    }
}

// What the terminal launcher writes for a series of snapshots.
std::string Draw(bool live, const std::vector<LauncherSnapshot>& frames, int plainEvery = 3) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        // The inner scope destroys the launcher while its stream is still open.
        TerminalLauncher terminal(out, live, plainEvery);
        for (auto& f : frames) terminal.Draw(f);
        terminal.Finish();
    }
    std::fclose(out);
    // The buffer and size that open_memstream fills in are only dependable after a flush or close,
    // so the copy comes after fclose. The buffer is then the caller's to free.
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

LauncherSnapshot Screen(const std::string& stage, float fill, const std::string& percent, const std::string& version = "version:0.0.0") {
    LauncherSnapshot s;
    s.visible = true;
    s.stage = stage;
    s.fill = fill;
    s.percent = percent;
    s.version = version;
    return s;
}

TEST(TerminalLauncher, PlainLinesForEachStageAndAFewForTheDownload) {
    std::vector<LauncherSnapshot> frames = {Screen("获取版本文件...", 0, "0%"), Screen("获取版本文件...", 0.05f, "5%")};
    // With plainEvery at 3, frames 0, 3 and 6 print (0%, 30%, 60%), and the waiting 70% prints
    // once the stage changes. The bar has 24 cells: 0.375 * 24 = 9 filled.
    for (int i = 0; i < 8; ++i)
        frames.push_back(Screen("开始更新资源...: " + std::to_string(10 * i) + ".00%", 0.375f, "38%"));
    frames.push_back(Screen("资源更新完成", 0.5f, "50%", "version:1.1.0"));
    std::string text = Draw(false, frames);
    EXPECT_EQ(text,
              "[------------------------]   0%  获取版本文件...  version:0.0.0\n"
              "[#########---------------]  38%  开始更新资源...: 0.00%  version:0.0.0\n"
              "[#########---------------]  38%  开始更新资源...: 30.00%  version:0.0.0\n"
              "[#########---------------]  38%  开始更新资源...: 60.00%  version:0.0.0\n"
              "[#########---------------]  38%  开始更新资源...: 70.00%  version:0.0.0\n"  // the last before the next stage
              "[############------------]  50%  资源更新完成  version:1.1.0\n");
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(TerminalLauncher, ALiveLineRewritesItselfAndTipsAndErrorsGetLinesOfTheirOwn) {
    LauncherSnapshot tip = Screen("获取版本文件...", 0.125f, "13%");
    tip.tipShown = true;
    tip.tip = "获取版本文件失败,请检查网络然后重试";
    LauncherSnapshot error;
    error.errorShown = true;
    error.error = "std::runtime_error: boom\n  at frame";
    // Repeated frames add no output. The tip ends in a newline, so the bar is drawn again below
    // it; the error snapshot isn't visible, so no bar follows it.
    std::string text = Draw(true, {Screen("获取版本文件...", 0, "0%"), Screen("获取版本文件...", 0, "0%"), tip, tip, error});
    EXPECT_EQ(text,
              "\r\x1b[K[------------------------]   0%  获取版本文件...  version:0.0.0"
              "\r\x1b[Ktip: 获取版本文件失败,请检查网络然后重试  [button: quit]\n"
              "\r\x1b[K[###---------------------]  13%  获取版本文件...  version:0.0.0"
              "\r\x1b[Kerror: std::runtime_error: boom\n  at frame\n");
}

}  // namespace
