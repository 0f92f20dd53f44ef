#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/loader/MetadataImage.h"
#include "tests/apps/tomeva-player/PlayerProcess.h"
#include "tests/apps/tomeva-player/PublishedContent.h"
#include "framework/boot/Main.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using player_test::PlayerRun;
using player_test::ReadText;
using player_test::RunPlayer;
using player_test::Tool;
using tomeva::content::Fault;

namespace {

// Content published by the real tool (the boot tests' module, the eight metadata images), served
// by the loopback server with fault injection, and a data directory for the player.
class PlayerTest : public player_test::PublishedContentTest {
public:  // the case tables reach in
    PlayerRun Run(std::vector<std::string> extra = {}, const std::function<bool(const std::string&)>& killWhen = {}) {
        std::vector<std::string> args = {"--headless", "--content-url", server.BaseUrl(), "--data-dir", data.Str(),
                                         "--trusted-key", TrustedKey(), "--app-version", "1.1.0",
                                         "--linger", "0", "--quit-after", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunPlayer(args, killWhen);
    }
    std::string VersionPath() const { return "/bundles/VersionInfo.json"; }
    // Every published file but VersionInfo.json answers `ms` late, so each stage of the cold
    // update lasts several frames (on loopback they pass within one).
    void SlowDownloads(int ms) {
        for (auto& e : fs::recursive_directory_iterator(published.Path() / "downLoadAndroid"))
            if (e.is_regular_file())
                server.SetFault("/bundles/" + fs::relative(e.path(), published.Path()).generic_string(), Fault::Delay(ms));
    }

    // What the player keeps under dll/ agrees with itself: a stored version has its module beside
    // it, and the module matches its digest.
    ::testing::AssertionResult ConsistentDll(const std::string& version) const {
        const fs::path dll = data.Path() / "dll";
        if (!fs::exists(dll / "version.text")) return ::testing::AssertionSuccess();
        if (ReadText(dll / "version.text") != version) return ::testing::AssertionFailure() << "version " << ReadText(dll / "version.text");
        if (!fs::exists(dll / "HotFixGo.bytes")) return ::testing::AssertionFailure() << "a version without its module";
        std::string bytes = ReadText(dll / "HotFixGo.bytes");
        if (ReadText(dll / "HotFixGo.bytes.digest") !=
            framework::Main::CachedModuleDigest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))
            return ::testing::AssertionFailure() << "a module its digest does not vouch for";
        return ::testing::AssertionSuccess();
    }
};

TEST(PlayerCommandLine, HelpAndBadOptions) {
    PlayerRun help = RunPlayer({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.Printed("usage: tomeva-player"));
    EXPECT_TRUE(help.Printed("--content-url URL"));
    PlayerRun bad = RunPlayer({"--frobnicate"});
    EXPECT_EQ(bad.exitCode, 64);
    EXPECT_TRUE(bad.Printed("unknown option --frobnicate"));
    testing_support::TempDir empty;
    PlayerRun nothing = RunPlayer({"--content-dir", empty.Str(), "--data-dir", empty.Str()});
    EXPECT_EQ(nothing.exitCode, 64);
    EXPECT_TRUE(nothing.Printed("no content to serve"));
    // A data folder that is a file is a bad command line, and the player says why.
    const std::string file = (empty.Path() / "a-file").string();
    std::ofstream(file) << "x";
    PlayerRun fileAsData = RunPlayer({"--headless", "--data-dir", file, "--quit-after", "5"});
    EXPECT_EQ(fileAsData.exitCode, 64);
    EXPECT_TRUE(fileAsData.Printed("the data folder " + file + " cannot be used")) << fileAsData.output;
}

TEST_F(PlayerTest, AColdUpdateStartsTheGameAndTheNextRunStartsFromTheCache) {
    Publish("good");
    SlowDownloads(100);
    PlayerRun first = Run();
    EXPECT_EQ(first.exitCode, 0) << first.output;
    // The stages the launcher shows while the server takes its time ("资源更新完成" lasts no frame:
    // the module loads from the cache the moment the download ends).
    for (const char* shown : {"获取版本文件...", "开始获取catalog...", "开始更新资源...", "version:1.1.0",
                              "game module started after the cold update (content 1.1.0)", "(exit 0)"})
        EXPECT_TRUE(first.Printed(shown)) << shown << "\n" << first.output;
    server.ClearFaults();
    EXPECT_EQ(ReadText(data.Path() / "dll/version.text"), "1.1.0");

    server.ClearLog();
    PlayerRun second = Run();
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(second.Printed("game module started from the cache (content 1.1.0)")) << second.output;
    EXPECT_FALSE(second.Printed("获取版本文件..."));
    EXPECT_EQ(server.RequestLog().size(), 0u);
}

TEST_F(PlayerTest, TheBootsEndsShowTheirTextAndExitStatus) {
    struct Case {
        const char* what;
        std::function<void(PlayerTest&)> arrange;
        int exitCode;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"application too old",
         [](PlayerTest& t) { t.Publish("good", "1.2.0"); }, 2,
         {"tip: 使用版本与目标版本不一致,请下载最新版本,此过程可能耗时较长,请耐心等待  [button: quit]"}},  // a desktop
        {"no configuration",
         [](PlayerTest& t) { t.server.SetFault(t.VersionPath(), Fault::Status(404, "")); }, 2,
         {"tip: 获取版本文件失败,请检查网络然后重试  [button: quit]"}},
        {"a configuration that is not JSON",
         [](PlayerTest& t) { t.server.SetFault(t.VersionPath(), Fault::Status(500, "<html>oops</html>")); }, 3,
         {"error: std::runtime_error: VersionInfo.json is not JSON"}},
        {"an entry that throws", [](PlayerTest& t) { t.Publish("throws"); }, 3,
         {"error: std::runtime_error: StartHotFix.Start failed on purpose"}},
        {"a server that never answers", [](PlayerTest& t) { t.server.SetFault(t.VersionPath(), Fault::Hang()); }, 4,
         {"time ran out before the game started"}},
        {"a module without its entries", [](PlayerTest& t) { t.Publish("notypes"); }, 5,
         {"the boot ended without starting a game module", "the boot ended without a game (exit 5)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.ClearFaults();
        fs::remove_all(data.Path());
        fs::create_directories(data.Path());
        c.arrange(*this);
        PlayerRun run = Run({"--quit-after", c.exitCode == 4 ? "1" : "20"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        for (const std::string& s : c.shown) EXPECT_TRUE(run.Printed(s)) << s << "\n" << run.output;
        server.ClearFaults();  // releases a hung answer
    }
}

TEST_F(PlayerTest, KilledAnywhereInTheColdUpdateTheNextRunStartsTheGame) {
    Publish("good");
    SlowDownloads(100);
    // Kill points, found in the development build's log: before the download, as it starts, while
    // it runs, while the update stores its files, and just after the game started.
    const std::vector<std::string> killAt = {"Main Launcher loading progress = GetCatalog",
                                             "Main Launcher loading progress = UpdateBundles", "已完成 : ",
                                             "Main Launcher loading progress = UpdateComplete", "game module started"};
    for (std::size_t point = 0; point < killAt.size(); ++point) {
        SCOPED_TRACE(killAt[point]);
        fs::remove_all(data.Path());
        fs::create_directories(data.Path());
        PlayerRun killed = Run({"--dev"}, [&](const std::string& line) { return line.find(killAt[point]) != std::string::npos; });
        EXPECT_TRUE(killed.killed) << killed.output;
        EXPECT_TRUE(ConsistentDll("1.1.0"));
        PlayerRun again = Run();
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_TRUE(again.Printed("game module started")) << again.output;
        EXPECT_TRUE(ConsistentDll("1.1.0"));
        EXPECT_TRUE(fs::exists(data.Path() / "dll/version.text"));
    }
}

// Flash storage rots: a flipped byte in the cached module bundle, found by the next cold update,
// is caught on load; the bundle is fetched again and the good module stored and started.
TEST_F(PlayerTest, AFlippedByteInTheCachedModuleBundleNeverStartsADamagedModule) {
    Publish("good", "1.1.0", 400 * 1024);
    PlayerRun first = Run();
    ASSERT_EQ(first.exitCode, 0) << first.output;
    fs::path bundle;
    for (auto& e : fs::directory_iterator(data.Path() / "com.tomeva.content/bundles"))
        if (e.is_regular_file() && (bundle.empty() || e.file_size() > fs::file_size(bundle))) bundle = e.path();
    ASSERT_GE(fs::file_size(bundle), 256u * 1024) << "the module's bundle is a big one";
    const std::string good = ReadText(bundle);
    ASSERT_EQ(good.substr(0, 4), "\x28\xb5\x2f\xfd") << "and a compressed one";
    for (std::size_t offset : {std::size_t{1000}, good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(offset);
        std::string damaged = good;
        damaged[offset] = static_cast<char>(damaged[offset] ^ 0x01);
        std::ofstream(bundle, std::ios::binary | std::ios::trunc) << damaged;
        fs::remove(data.Path() / "dll/version.text");  // the next start takes the cold update
        PlayerRun again = Run({"--dev"});
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_TRUE(again.Printed("game module started after the cold update")) << again.output;
        EXPECT_TRUE(again.Printed("is damaged")) << again.output;
        EXPECT_TRUE(ConsistentDll("1.1.0"));
        EXPECT_EQ(ReadText(bundle), good) << "fetched again";
        PlayerRun cached = Run();
        EXPECT_EQ(cached.exitCode, 0) << cached.output;
        EXPECT_TRUE(cached.Printed("game module started from the cache")) << cached.output;
    }
}

TEST_F(PlayerTest, BootsFromNginxServingThePublishedFolder) {
    Publish("good");
    testing_support::TempDir nginxDir;
    testing_support::NginxServer nginx(nginxDir.Path(), published.Path());
    if (!nginx.Running()) GTEST_SKIP() << "nginx cannot start here: " << nginx.Why();
    std::vector<std::string> args = {"--headless", "--content-url", nginx.BaseUrl(), "--data-dir", data.Str(),
                                     "--trusted-key", TrustedKey(), "--app-version", "1.1.0",
                                     "--linger", "0", "--quit-after", "20"};
    PlayerRun cold = RunPlayer(args);
    EXPECT_EQ(cold.exitCode, 0) << cold.output;
    EXPECT_TRUE(cold.Printed("game module started after the cold update")) << cold.output;
    EXPECT_NE(nginx.AccessLog().find("/bundles/downLoadAndroid/catalog-"), std::string::npos);
    PlayerRun cached = RunPlayer(args);
    EXPECT_EQ(cached.exitCode, 0) << cached.output;
    EXPECT_TRUE(cached.Printed("game module started from the cache")) << cached.output;
}

// The sample game as `make run` plays it: the embedded server over build/sample-content/ and the
// build's sample key, then the same folder served by nginx.
TEST(PlayerSample, TheSampleGameStartsAfterAColdUpdateThenFromTheCacheAndFromNginx) {
    const fs::path sample = fs::path(TOMEVA_BINARY_DIR) / "sample-content";
    ASSERT_TRUE(fs::exists(sample / "VersionInfo.json")) << "the build packs the sample content";
    testing_support::TempDir data, nginxData, nginxDir;
    const std::vector<std::string> common = {"--headless", "--quit-after", "20"};
    auto args = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), common.begin(), common.end());
        return extra;
    };
    PlayerRun cold = RunPlayer(args({"--data-dir", data.Str(), "--linger", "1.5"}));  // time for the game's stages
    EXPECT_EQ(cold.exitCode, 0) << cold.output;
    EXPECT_TRUE(cold.Printed("game module started after the cold update")) << cold.output;
    EXPECT_TRUE(cold.Printed("开始加载角色与房间信息...")) << cold.output;  // the game's own stages
    // The game plays sound; a machine without a sound card says so in one line of ours, with
    // none of the sound library's own probing lines.
    EXPECT_FALSE(cold.Printed("ALSA lib")) << cold.output;
    PlayerRun cached = RunPlayer(args({"--data-dir", data.Str(), "--linger", "0"}));
    EXPECT_EQ(cached.exitCode, 0) << cached.output;
    EXPECT_TRUE(cached.Printed("game module started from the cache")) << cached.output;

    testing_support::NginxServer nginx(nginxDir.Path(), sample);
    if (!nginx.Running()) GTEST_SKIP() << "nginx cannot start here: " << nginx.Why();
    PlayerRun fromNginx = RunPlayer(args({"--data-dir", nginxData.Str(), "--content-url", nginx.BaseUrl(), "--linger", "0"}));
    EXPECT_EQ(fromNginx.exitCode, 0) << fromNginx.output;
    EXPECT_TRUE(fromNginx.Printed("game module started after the cold update")) << fromNginx.output;
}

}  // namespace
