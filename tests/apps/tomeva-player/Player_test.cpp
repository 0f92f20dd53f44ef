#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/loader/MetadataImage.h"
#include "tests/apps/tomeva-player/PlayerProcess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using player_test::PlayerRun;
using player_test::RunPlayer;
using tomeva::content::Fault;

namespace {

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Tool(const std::string& args) {
    return std::system((std::string(TOMEVA_CONTENT_TOOL) + " " + args + " > /dev/null 2>&1").c_str());
}

// Content published by the real tool (the boot tests' module, the eight metadata images), served
// by the loopback server with fault injection, and a data directory for the player.
class PlayerTest : public ::testing::Test {
public:  // the case tables reach in
    testing_support::TempDir source, published, keys, data;
    tomeva::content::ContentServer server{[this] {
        tomeva::content::ContentServerOptions o;
        o.root = published.Str();
        o.keepAliveSeconds = 0;
        return o;
    }()};

    void SetUp() override {
        ASSERT_EQ(Tool("keygen " + (keys.Path() / "k").string()), 0);
        ASSERT_TRUE(server.Start());
    }
    void Publish(const std::string& moduleVariant, const std::string& version = "1.1.0") {
        fs::path module = fs::path(BOOT_TEST_MODULE_DIR) / ("libboot_test_module_" + moduleVariant + ".so");
        fs::copy_file(module, source.Path() / "HotFix.bytes", fs::copy_options::overwrite_existing);
        fs::copy_file(module, source.Path() / "HotFixGo.bytes", fs::copy_options::overwrite_existing);
        for (const std::string& name : engine::AbiLibraryNames()) source.Write(name + ".bytes", engine::MakeMetadataImage(name));
        ASSERT_EQ(Tool("build " + source.Str() + " " + published.Str() + " --version " + version + " --sign-key " +
                       (keys.Path() / "k.key").string()),
                  0);
    }
    PlayerRun Run(std::vector<std::string> extra = {}, const std::function<bool(const std::string&)>& killWhen = {}) {
        std::vector<std::string> args = {"--headless", "--content-url", server.BaseUrl(), "--data-dir", data.Str(),
                                         "--trusted-key", (keys.Path() / "k.pub").string(), "--app-version", "1.1.0",
                                         "--linger", "0", "--quit-after", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunPlayer(args, killWhen);
    }
    std::string VersionPath() const { return "/bundles/VersionInfo.json"; }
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
}

TEST_F(PlayerTest, AColdUpdateStartsTheGameAndTheNextRunStartsFromTheCache) {
    Publish("good");
    PlayerRun first = Run();
    EXPECT_EQ(first.exitCode, 0) << first.output;
    for (const char* shown : {"获取版本文件...", "开始获取catalog...", "开始更新资源...", "资源更新完成", "version:1.1.0",
                              "game module started after the cold update (content 1.1.0)", "(exit 0)"})
        EXPECT_TRUE(first.Printed(shown)) << shown << "\n" << first.output;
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
         {"tip: 使用版本与目标版本不一致,请下载最新版本,此过程可能耗时较长,请耐心等待  [button: download the new package]"}},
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

}  // namespace
