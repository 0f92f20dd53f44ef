// A device cache that went bad between starts, through the real player, the real content tool and
// the loopback server: the damaged part is logged and removed, what it served is fetched again in
// that same start, the game starts, and what was fetched serves the next start without a server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/apps/tomeva-player/PlayerProcess.h"
#include "tests/apps/tomeva-player/PublishedContent.h"

namespace fs = std::filesystem;
using player_test::PlayerRun;
using player_test::ReadText;
using player_test::RunPlayer;

namespace {

class PlayerCachedCatalogTest : public player_test::PublishedContentTest {
public:  // the case tables reach in
    // With the framework's log lines on the terminal.
    PlayerRun Run() { return RunPlayer(PlayerArgs({"--dev"})); }
    fs::path Catalogs() const { return data.Path() / "com.tomeva.content/catalogs"; }
    fs::path Bundles() const { return data.Path() / "com.tomeva.content/bundles"; }
    std::size_t CatalogRequests() const {
        std::size_t n = 0;
        for (const auto& e : server.RequestLog()) n += e.path.find("/catalog") != std::string::npos;
        return n;
    }
    // The bundle file the published catalog keeps `key` in.
    std::string BundleFileOf(const std::string& key) const {
        const auto c = nlohmann::json::parse(ReadText(published.Path() / "downLoadAndroid/catalog.json"));
        for (const auto& item : c["items"])
            if (item["key"] == key) return c["bundles"][item["bundle"].get<std::size_t>()]["hash"].get<std::string>() + ".bundle";
        return "";
    }
    void StartAfresh() {
        fs::remove_all(data.Path());
        fs::create_directories(data.Path());
        server.ClearLog();
    }
};

// The damages the catalog cache suffers on the device after a good cold update. The next start
// cannot use the key list bound to the cached catalog, so it takes the cold update, which fetches
// and stores the catalog again before the module starts; the start after that needs no server.
TEST_F(PlayerCachedCatalogTest, ADamagedCachedCatalogIsFetchedAgainInTheSameStartAndServesTheNext) {
    const fs::path catalog = Catalogs() / "catalog.json", sig = Catalogs() / "catalog.json.sig", keys = Catalogs() / "keys.json";
    auto removed = [&](const std::string& why) {
        return std::vector<std::string>{
            "content: the cached catalog " + catalog.string() + " " + why + "; it is removed and fetched again at the next update check",
            "the stored key list " + keys.string() + " cannot be used: it belongs to another catalog than the active one"};
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::vector<std::string> logged;  // the lines that say what the start found and did
    };
    const Case cases[] = {
        {"one added space in catalog.json", [&] { std::ofstream(catalog, std::ios::app) << " "; },
         removed("does not verify against the trusted key")},
        {"a truncated signature", [&] { fs::resize_file(sig, 64); }, removed("does not verify against the trusted key")},
        {"the signature removed", [&] { fs::remove(sig); }, removed("has no signature")},
        {"catalog.json replaced by a directory",
         [&] {
             fs::remove(catalog);
             fs::create_directories(catalog / "inside");
         },
         removed("is missing beside its signature")},
        {"the signature replaced by a directory",
         [&] {
             fs::remove(sig);
             fs::create_directories(sig / "inside");
         },
         removed("has no signature")},
        // Opening a pipe would wait for a writer for ever: the boot would hang before its first frame.
        {"the key list replaced by a named pipe",
         [&] {
             fs::remove(keys);
             ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
         },
         {"the stored key list " + keys.string() + " cannot be used: it is not a regular file"}},
    };
    Publish("good");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        PlayerRun cold = Run();
        ASSERT_EQ(cold.exitCode, 0) << cold.output;
        ASSERT_TRUE(cold.Printed("game module started after the cold update (content 1.1.0)")) << cold.output;
        ASSERT_TRUE(fs::is_regular_file(catalog));

        c.damage();
        server.ClearLog();
        PlayerRun repaired = Run();
        EXPECT_EQ(repaired.exitCode, 0) << repaired.output;
        for (const std::string& line : c.logged) EXPECT_TRUE(repaired.Printed(line)) << line << "\n" << repaired.output;
        EXPECT_TRUE(repaired.Printed("the cached start has no key list for its catalog, taking the cold update")) << repaired.output;
        EXPECT_GE(CatalogRequests(), 1u) << "the catalog is fetched again in this start";
        EXPECT_TRUE(repaired.Printed("game module started after the cold update (content 1.1.0)")) << repaired.output;
        for (const fs::path& f : {catalog, sig, keys}) EXPECT_EQ(fs::symlink_status(f).type(), fs::file_type::regular) << f;

        server.Stop();
        PlayerRun offline = Run();
        EXPECT_EQ(offline.exitCode, 0) << offline.output;
        EXPECT_TRUE(offline.Printed("game module started from the cache (content 1.1.0)")) << offline.output;
        EXPECT_FALSE(offline.Printed("the cached catalog")) << "the repaired catalog was stored whole";
        ASSERT_TRUE(server.Start());
    }
}

// A damaged cached catalog and no server: the cached module is not started without the catalog
// and key list it was stored with (its loads would miss or find other content), nor put on trial;
// the boot stops on the network tip, and the first start that reaches the server repairs it all.
TEST_F(PlayerCachedCatalogTest, WithoutTheServerNothingOfTheReleaseWhoseCatalogWentIsStarted) {
    Publish("good");
    PlayerRun cold = Run();
    ASSERT_EQ(cold.exitCode, 0) << cold.output;
    std::ofstream(Catalogs() / "catalog.json", std::ios::app) << " ";

    server.Stop();
    for (int start = 0; start < 2; ++start) {  // and the next start is no different
        SCOPED_TRACE(start);
        PlayerRun offline = Run();
        EXPECT_EQ(offline.exitCode, 2) << offline.output;
        EXPECT_TRUE(offline.Printed("tip: 获取版本文件失败,请检查网络然后重试")) << offline.output;
        for (const char* never : {"game module started", "is on trial"}) EXPECT_FALSE(offline.Printed(never)) << never;
        EXPECT_FALSE(fs::exists(Catalogs() / "catalog.json"));
    }
    ASSERT_TRUE(server.Start());
    PlayerRun back = Run();
    EXPECT_EQ(back.exitCode, 0) << back.output;
    EXPECT_TRUE(back.Printed("game module started after the cold update (content 1.1.0)")) << back.output;
    EXPECT_TRUE(fs::is_regular_file(Catalogs() / "catalog.json"));
}

// Something that is not a file where a bundle of the update belongs (left by a crash, a restore
// or another program): the cold update removes it, stores the bundle and starts the module.
TEST_F(PlayerCachedCatalogTest, ANonFileWhereABundleBelongsIsReplacedByTheColdUpdate) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& place)> put;
    };
    const Case cases[] = {
        {"a directory", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a link to a file elsewhere", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
    };
    Publish("good");
    const std::string module = BundleFileOf("HotFix");
    ASSERT_FALSE(module.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        fs::create_directories(Bundles() / "incoming");
        for (const fs::path& place : {Bundles() / module, Bundles() / "incoming" / (module + ".part")}) c.put(place);
        PlayerRun cold = Run();
        EXPECT_EQ(cold.exitCode, 0) << cold.output;
        EXPECT_TRUE(cold.Printed("game module started after the cold update (content 1.1.0)")) << cold.output;
        EXPECT_TRUE(cold.Printed("is not a regular file; removing it")) << cold.output;
        EXPECT_FALSE(cold.Printed("Is a directory")) << cold.output;
        EXPECT_EQ(fs::symlink_status(Bundles() / module).type(), fs::file_type::regular);
    }
}

}  // namespace
