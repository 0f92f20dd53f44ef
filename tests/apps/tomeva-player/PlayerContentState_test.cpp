// What the player keeps between starts and what it refuses, through the real player, the real
// content tool and the sample game: the key list on every start, versions that cannot go back,
// and boots that end instead of hanging or leaving things behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/core/Image.h"
#include "tests/apps/tomeva-player/PlayerProcess.h"
#include "tests/apps/tomeva-player/PublishedContent.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using player_test::PlayerRun;
using player_test::ReadText;
using player_test::RunPlayer;
using player_test::Tool;

namespace {

// The sample game's button, as SampleScene draws it (x 520, y 550 on a 1280 by 720 screen).
bool ShowsTheSampleScene(const fs::path& png) {
    const std::string bytes = ReadText(png);
    auto t = engine::LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!t || t->width() != 1280 || t->height() != 720) return false;
    const std::uint8_t* p = &t->pixels()[(static_cast<std::size_t>(550) * 1280 + 520) * 4];
    return p[0] == 0xe8 && p[1] == 0x80 && p[2] == 0x3a;
}

// The second and third start of the sample game, online and with no server at all, run it from
// what the device keeps: every keyed load finds its key, the scene is drawn, the sound is played.
TEST(PlayerSampleRestarts, EveryStartAfterTheFirstLoadsEveryKeyDrawsTheSceneAndPlaysTheSound) {
    testing_support::TempDir data, shots;
    tomeva::content::ContentServer gone{[] {
        tomeva::content::ContentServerOptions o;
        o.root = (fs::path(TOMEVA_BINARY_DIR) / "sample-content").string();
        return o;
    }()};
    ASSERT_TRUE(gone.Start());
    const std::string deadUrl = gone.BaseUrl();
    gone.Stop();  // nothing answers there any more

    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--headless", "--dev", "--data-dir", data.Str(), "--linger", "1.5", "--quit-after", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunPlayer(args);
    };
    PlayerRun cold = run({});
    ASSERT_EQ(cold.exitCode, 0) << cold.output;
    ASSERT_TRUE(cold.Printed("game module started after the cold update")) << cold.output;

    const std::vector<std::pair<const char*, std::vector<std::string>>> starts = {
        {"second start, online", {}},
        {"third start, no server", {"--content-url", deadUrl}},
        {"fourth start, online again", {}},
    };
    for (const auto& [what, extra] : starts) {
        SCOPED_TRACE(what);
        const fs::path shot = shots.Path() / (std::string(what).substr(0, 5) + ".png");
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"--screenshot", shot.string()});
        PlayerRun cached = run(args);
        EXPECT_EQ(cached.exitCode, 0) << cached.output;
        EXPECT_TRUE(cached.Printed("game module started from the cache")) << cached.output;
        EXPECT_FALSE(cached.Printed("资源地址不包含")) << cached.output;
        EXPECT_FALSE(cached.Printed("获取版本文件...")) << "no cold update: " << cached.output;
        for (const char* seen : {"sample scene open: SampleScene", "sample texture SampleTexture 64x64", "sample sound Click ready",
                                 "sample music Music and sound Click asked for", "sample game running"})
            EXPECT_TRUE(cached.Printed(seen)) << seen << "\n" << cached.output;
        EXPECT_TRUE(ShowsTheSampleScene(shot)) << "the sample scene is not on the screen";
    }
}

class PlayerContentStateTest : public player_test::PublishedContentTest {
public:  // the case tables reach in
    PlayerRun Run(std::vector<std::string> extra = {}) { return RunPlayer(PlayerArgs(std::move(extra))); }
    fs::path Dll() const { return data.Path() / "dll"; }
    fs::path ContentDir() const { return data.Path() / "com.tomeva.content"; }
    void LoseDll() const { fs::remove_all(Dll()); }
};

// A catalog the device must not take ends the update on the error line with its reason and
// stores nothing: no version, no module, no catalog.
TEST_F(PlayerContentStateTest, ARefusedCatalogEndsOnTheErrorLineAndStoresNothing) {
    struct Case {
        const char* what;
        std::function<void(PlayerContentStateTest&)> serve;
        std::string why;
        std::string highestAfter;  // the record of the highest accepted version after the run
    };
    const Case cases[] = {
        {"an older validly signed catalog (the device lost dll/ meanwhile)",
         [](PlayerContentStateTest& t) {
             t.Publish("good", "1.1.5");
             PlayerRun first = t.Run();
             ASSERT_EQ(first.exitCode, 0) << first.output;
             EXPECT_EQ(ReadText(t.Dll() / "version.text"), "1.1.5");
             EXPECT_EQ(ReadText(t.ContentDir() / "highest-version"), "1.1.5");
             t.LoseDll();
             t.Publish("good", "1.1.3");
         },
         "its version 1.1.3 is older than version 1.1.5, which this device has already accepted", "1.1.5"},
        {"VersionInfo.json claiming another version than its catalog",
         [](PlayerContentStateTest& t) {
             t.Publish("good", "1.1.0");
             auto info = nlohmann::json::parse(ReadText(t.published.Path() / "VersionInfo.json"));
             info["version"] = "1.1.5";
             t.published.Write("VersionInfo.json", info.dump());
             // Only the 1.1.0 catalog is served (an earlier case published a 1.1.5 one).
             fs::remove(t.published.Path() / "downLoadAndroid/catalog-1.1.5.signed");
         },
         "its version \"1.1.0\" differs from the version \"1.1.5\" the update offers", ""},
        {"a signature that does not verify",
         [](PlayerContentStateTest& t) {
             t.Publish("good", "1.1.0");
             t.published.Write("downLoadAndroid/catalog-1.1.0.signed", std::string(128, '0') + "\n" +
                                                                          ReadText(t.published.Path() / "downLoadAndroid/catalog.json"));
         },
         "its signature does not verify against the trusted key", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data.Path());
        fs::create_directories(data.Path());
        c.serve(*this);
        PlayerRun run = Run();
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_TRUE(run.Printed("error: std::runtime_error: the content catalog of version")) << run.output;
        EXPECT_TRUE(run.Printed(c.why)) << run.output;
        EXPECT_FALSE(run.Printed("资源更新完成")) << run.output;
        EXPECT_FALSE(fs::exists(Dll() / "version.text"));
        EXPECT_FALSE(fs::exists(Dll() / "HotFixGo.bytes"));
        EXPECT_FALSE(fs::exists(ContentDir() / "catalogs/catalog.json"));
        EXPECT_EQ(ReadText(ContentDir() / "highest-version"), c.highestAfter) << "a refused catalog never moves it";
    }
}

TEST_F(PlayerContentStateTest, ATrustedKeyThatCannotBeReadIsACommandLineError) {
    testing_support::TempDir keys2;
    keys2.Write("empty.pub", "");
    fs::create_directories(keys2.Path() / "folder.pub");
    for (const fs::path& key : {keys2.Path() / "missing.pub", keys2.Path() / "empty.pub", keys2.Path() / "folder.pub"}) {
        SCOPED_TRACE(key.filename().string());
        PlayerRun run = Run({"--trusted-key", key.string()});
        EXPECT_EQ(run.exitCode, 64) << run.output;
        EXPECT_TRUE(run.Printed("cannot read the trusted key " + key.string())) << run.output;
        EXPECT_TRUE(server.RequestLog().empty()) << "nothing is asked of the server";
    }
}

// Temporary files that a killed write left behind are gone after the next start, wherever the
// system writes; one of a process that still runs stays.
TEST_F(PlayerContentStateTest, LeftoversOfInterruptedWritesAreRemovedAtStart) {
    Publish("good");
    ASSERT_EQ(Run().exitCode, 0);
    const std::string dead = ".atomic-999999999-0.tmp";  // above any process id this system gives
    const std::string live = ".atomic-" + std::to_string(getpid()) + "-0.tmp";
    const std::vector<fs::path> dirs = {Dll(), data.Path(), ContentDir() / "catalogs", ContentDir() / "bundles",
                                        ContentDir() / "bundles/incoming"};
    for (const fs::path& dir : dirs) {
        fs::create_directories(dir);
        data.Write(fs::relative(dir / dead, data.Path()).string(), std::string(1000, 'x'));
    }
    data.Write("dll/" + live, "still being written");
    PlayerRun cached = Run();
    EXPECT_EQ(cached.exitCode, 0) << cached.output;
    EXPECT_TRUE(cached.Printed("game module started from the cache")) << cached.output;
    for (const fs::path& dir : dirs) EXPECT_FALSE(fs::exists(dir / dead)) << dir;
    EXPECT_TRUE(fs::exists(Dll() / live));
}

// Ten updates, each through the Part's own flow (a newer application takes the cold update),
// each changing one item: the cache ends with the bundles of the current catalog and no others.
TEST_F(PlayerContentStateTest, AfterTenUpdatesTheCacheHoldsOnlyWhatTheKeptCatalogNeeds) {
    for (int minor = 0; minor < 10; ++minor) {
        const std::string version = "1." + std::to_string(minor) + ".0";
        SCOPED_TRACE(version);
        source.Write("data/changing.txt", "content of version " + version);
        Publish("good", version);
        PlayerRun run = Run({"--app-version", version});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_TRUE(run.Printed("game module started after the cold update (content " + version + ")")) << run.output;
    }
    const auto catalog = nlohmann::json::parse(ReadText(published.Path() / "downLoadAndroid/catalog.json"));
    std::set<std::string> wanted, cached;
    for (const auto& b : catalog["bundles"]) wanted.insert(b["hash"].get<std::string>() + ".bundle");
    for (const auto& e : fs::directory_iterator(ContentDir() / "bundles"))
        if (e.is_regular_file()) cached.insert(e.path().filename().string());
    EXPECT_EQ(cached, wanted);
}

// In production the player says only its own lines: the banner, the launcher, the error line
// and its outcome. No log line of the framework or the engine reaches the terminal.
TEST_F(PlayerContentStateTest, ProductionPrintsOnlyThePlayersOwnLines) {
    Publish("good");
    // A signature that does not verify, which the engine warns about: in every catalog file.
    published.Write("downLoadAndroid/catalog.json.sig", std::string(128, '0'));
    for (const auto& e : fs::directory_iterator(published.Path() / "downLoadAndroid"))
        if (e.path().extension() == ".signed")
            published.Write("downLoadAndroid/" + e.path().filename().string(),
                            std::string(128, '0') + "\n" + ReadText(published.Path() / "downLoadAndroid/catalog.json"));
    PlayerRun run = Run({"--prod"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    for (const std::string& line : run.lines) {
        const bool own = line.empty() || line.rfind("tomeva-player", 0) == 0 || line.rfind("[", 0) == 0 || line.rfind("error: ", 0) == 0 ||
                         line.rfind("  at ", 0) == 0 || line.rfind("tip: ", 0) == 0;
        EXPECT_TRUE(own) << "not the player's own line: " << line << "\n" << run.output;
    }
    EXPECT_FALSE(run.Printed("remote catalog refused")) << run.output;
    EXPECT_TRUE(run.Printed("stopped on the error line (exit 3)")) << run.output;
}

}  // namespace
