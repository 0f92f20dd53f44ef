// The crash-loop guard and updates within one application version, through the real player and
// content published by the real tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/content/Signing.h"
#include "tests/apps/tomeva-player/PlayerProcess.h"
#include "tests/support/Emulator.h"
#include "tests/apps/tomeva-player/PublishedContent.h"

namespace fs = std::filesystem;
using player_test::PlayerRun;
using player_test::ReadText;
using player_test::RunPlayer;

namespace {

class GuardTest : public player_test::PublishedContentTest {
public:
    // The player quits at once after the start; the updater modules quit themselves once their
    // update is settled, so their tests wait longer.
    std::string linger = "0";
    PlayerRun Run(const std::function<bool(const std::string&)>& killWhen = {}, rlim_t fileSizeLimit = 0) {
        return RunPlayer({"--headless", "--dev", "--content-url", server.BaseUrl(), "--data-dir", data.Str(), "--trusted-key",
                          TrustedKey(), "--app-version", "1.1.0", "--linger", linger, "--quit-after", "20"},
                         killWhen, fileSizeLimit);
    }
    static std::string ModuleSha(const std::string& variant) {
        return engine::content::Sha256Hex(ReadText(fs::path(BOOT_TEST_MODULE_DIR) / ("libboot_test_module_" + variant + ".so")));
    }
    fs::path Dll() const { return data.Path() / "dll"; }
    // The updater's 1.1.0 played once, then its release b published as 1.1.1: the module of each.
    std::map<std::string, std::string> PlayedThenUpdatePublished() {
        linger = "20";
        Publish("updater_a", "1.1.0");
        EXPECT_EQ(Run().exitCode, 0);
        Publish("updater_b", "1.1.1");
        return {{"1.1.0", ModuleSha("updater_a")}, {"1.1.1", ModuleSha("updater_b")}};
    }
    nlohmann::json GuardRecord() const {
        return nlohmann::json::parse(ReadText(Dll() / "guard.json"), nullptr, false);
    }
    fs::path Catalogs() const { return data.Path() / "com.tomeva.content/catalogs"; }
    std::string HighestAccepted() const { return ReadText(data.Path() / "com.tomeva.content/highest-version"); }
    // The release the device holds is whole: its version, its module (the one published under
    // that version, matching its digest), its metadata images, its catalog and the key list bound
    // to that catalog agree. Returns the version.
    std::string WholeRelease(const std::map<std::string, std::string>& moduleOf) const {
        const std::string version = ReadText(Dll() / "version.text");
        if (version.empty()) return "none";
        const std::string module = ReadText(Dll() / "HotFixGo.bytes");
        const std::string sha = engine::content::Sha256Hex(module);
        EXPECT_EQ(ReadText(Dll() / "HotFixGo.bytes.digest").substr(0, 64), sha) << version;
        EXPECT_EQ(moduleOf.at(version), sha) << "the module of " << version;
        for (const std::string& name : engine::AbiLibraryNames())
            EXPECT_EQ(ReadText(Dll() / (name + ".bytes")), engine::MakeMetadataImage(name)) << name << " of " << version;
        const std::string catalogBytes = ReadText(Catalogs() / "catalog.json");
        const auto catalog = nlohmann::json::parse(catalogBytes, nullptr, false);
        EXPECT_EQ(catalog.is_object() ? catalog.value("version", "") : "", version) << "the catalog of " << version;
        const auto keys = nlohmann::json::parse(ReadText(Catalogs() / "keys.json"), nullptr, false);
        EXPECT_TRUE(keys.is_object() && keys.value("catalog", "") == engine::content::Sha256Hex(catalogBytes) &&
                    keys["keys"].dump().find("\"HotFixGo\"") != std::string::npos)
            << "the key list of " << version << ": " << keys.dump();
        return version;
    }
};

// Died: killed by a signal, or ended with a status the player itself never gives (a sanitizer
// build turns a segmentation fault into exit 1).
bool Died(const PlayerRun& run) {
    return run.exitCode != 0 && run.exitCode != 2 && run.exitCode != 3 && run.exitCode != 4;
}
bool Crashed(const PlayerRun& run) { return Died(run) || run.Printed("failed on purpose"); }

// A module that fails in one of its entries, on a device with no good module to fall back to:
// each failed start is counted, the second quarantines the module, and from then on the player
// ends on the error line (the server keeps serving it) instead of crashing; or the server
// publishes a fix and the next start runs it.
TEST_F(GuardTest, AModuleThatFailsInAnEntryIsQuarantinedOrReplacedByTheFix) {
    const char* variants[] = {"segv_start", "abort_start", "throws", "segv_letgo", "abort_letgo", "throw_letgo"};
    for (const char* variant : variants) {
        for (bool fix : {false, true}) {
            SCOPED_TRACE(std::string(variant) + (fix ? ", then a fix" : ", kept by the server"));
            fs::remove_all(data.Path());
            fs::create_directories(data.Path());
            Publish(variant, "1.1.0");
            int failed = 0;
            std::vector<PlayerRun> runs;
            for (int start = 0; start < 8; ++start) {
                runs.push_back(Run());
                const PlayerRun& run = runs.back();
                if (Crashed(run)) {
                    ++failed;
                    if (fix && failed == 1) Publish("good", "1.1.1");
                }
                if (run.Printed("is quarantined")) {
                    EXPECT_EQ(run.exitCode, 3) << run.output;
                }
            }
            EXPECT_LE(failed, 2);
            if (fix) {
                EXPECT_EQ(failed, 1);
                EXPECT_EQ(runs.back().exitCode, 0) << runs.back().output;
                EXPECT_TRUE(runs.back().Printed("game module started from the cache (content 1.1.1)")) << runs.back().output;
            } else {
                EXPECT_EQ(failed, 2);
                for (std::size_t i = runs.size() - 2; i < runs.size(); ++i) {
                    EXPECT_EQ(runs[i].exitCode, 3) << runs[i].output;
                    EXPECT_TRUE(runs[i].Printed("error: framework::QuarantinedModuleError: module " + ModuleSha(variant).substr(0, 16)))
                        << runs[i].output;
                }
                EXPECT_TRUE(runs.back().Printed("boot guard: module " + ModuleSha(variant).substr(0, 16) + " is quarantined") ||
                            GuardRecord()["quarantined"].dump().find(ModuleSha(variant)) != std::string::npos);
            }
        }
    }
}

TEST_F(GuardTest, AGameThatNeverMarksItselfRunningIsTakenAsRunningAfterItsFramesOrAQuit) {
    Publish("nomark");
    linger = "3";
    PlayerRun cold = Run();
    linger = "0";
    EXPECT_EQ(cold.exitCode, 0) << cold.output;
    EXPECT_TRUE(cold.Printed("its first 60 frames ran without the game marking it running")) << cold.output;
    EXPECT_EQ(GuardRecord()["good"]["module"], ModuleSha("nomark"));
    PlayerRun quits = Run();
    EXPECT_EQ(quits.exitCode, 0) << quits.output;
    EXPECT_TRUE(quits.Printed("the game quit normally")) << quits.output;
    // Killed while on trial: that start counts against the module.
    PlayerRun killed = Run([](const std::string& line) { return line.find("game module started") != std::string::npos; });
    EXPECT_TRUE(killed.killed);
    PlayerRun judged = Run();
    EXPECT_TRUE(judged.Printed("ended before the game was running: failed start 1 of 2")) << judged.output;
    EXPECT_EQ(judged.exitCode, 0) << judged.output;
}

// A staged update whose module crashes is rolled back to the last good release with its catalog
// and version; offered again it fails a second time and is quarantined; the server's later fix
// reaches the device.
TEST_F(GuardTest, AStagedUpdateThatCrashesRollsBackUntilItIsQuarantinedAndTheFixArrives) {
    const std::map<std::string, std::string> moduleOf = {
        {"1.1.0", ModuleSha("updater_a")}, {"1.1.2", ModuleSha("segv_letgo")}, {"1.1.3", ModuleSha("updater_b")}};
    linger = "20";
    Publish("updater_a", "1.1.0");
    PlayerRun cold = Run();
    EXPECT_EQ(cold.exitCode, 0) << cold.output;
    EXPECT_TRUE(cold.Printed("test module: update check up to date 1.1.0")) << cold.output;

    Publish("segv_letgo", "1.1.2");
    for (int offer = 1; offer <= 2; ++offer) {
        SCOPED_TRACE("offer " + std::to_string(offer));
        PlayerRun stages = Run();
        EXPECT_TRUE(stages.Printed("test module: update download staged 1.1.2")) << stages.output;
        EXPECT_EQ(WholeRelease(moduleOf), "1.1.0");
        PlayerRun crashes = Run();
        EXPECT_TRUE(crashes.Printed("the staged update 1.1.2 is in place")) << crashes.output;
        EXPECT_TRUE(Died(crashes)) << crashes.output;
        EXPECT_EQ(HighestAccepted(), "1.1.2") << "the applied update was accepted";
        PlayerRun rolledBack = Run([](const std::string& line) { return line.find("game module started") != std::string::npos; });
        EXPECT_TRUE(rolledBack.Printed("failed start " + std::to_string(offer) + " of 2")) << rolledBack.output;
        EXPECT_TRUE(rolledBack.Printed("rolled back to the last good module " + ModuleSha("updater_a").substr(0, 16) +
                                       " (content 1.1.0)"))
            << rolledBack.output;
        EXPECT_TRUE(rolledBack.Printed("game module started from the cache (content 1.1.0)")) << rolledBack.output;
        EXPECT_EQ(WholeRelease(moduleOf), "1.1.0");
        EXPECT_EQ(HighestAccepted(), "1.1.2") << "a rollback lowers nothing";
    }
    PlayerRun refuses = Run();
    EXPECT_EQ(refuses.exitCode, 0) << refuses.output;
    EXPECT_TRUE(refuses.Printed("is quarantined on this device")) << refuses.output;
    EXPECT_FALSE(fs::exists(Dll() / "staged"));
    // The device runs 1.1.0 but has accepted 1.1.2: an offer between the two is refused.
    Publish("updater_b", "1.1.1");
    PlayerRun older = Run();
    EXPECT_TRUE(older.Printed("test module: update check refused 1.1.1")) << older.output;
    EXPECT_TRUE(older.Printed("older than version 1.1.2, which this device has already accepted")) << older.output;
    EXPECT_FALSE(fs::exists(Dll() / "staged"));

    Publish("updater_b", "1.1.3");
    PlayerRun stagesFix = Run();
    EXPECT_TRUE(stagesFix.Printed("test module: update download staged 1.1.3")) << stagesFix.output;
    PlayerRun fixed = Run();
    EXPECT_TRUE(fixed.Printed("game module started from the cache (content 1.1.3)")) << fixed.output;
    EXPECT_EQ(WholeRelease(moduleOf), "1.1.3");
    EXPECT_EQ(HighestAccepted(), "1.1.3");
}

// Killed at several points of staging and of applying an update, the device always holds one
// whole release, and the next start runs it.
TEST_F(GuardTest, KilledWhileStagingOrApplyingAnUpdateTheNextStartRunsOneWholeRelease) {
    const auto moduleOf = PlayedThenUpdatePublished();
    if (HasFatalFailure()) return;
    testing_support::TempDir before;
    fs::copy(data.Path(), before.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    const std::vector<std::string> killAt = {"update: 1.1.1 is available", "update: downloading 1.1.1",
                                             "update: 1.1.1 is staged", "boot guard: applying the staged update",
                                             "boot guard: the staged update 1.1.1 is in place", "game module started"};
    for (const std::string& point : killAt) {
        SCOPED_TRACE(point);
        fs::remove_all(data.Path());
        fs::copy(before.Path(), data.Path(), fs::copy_options::recursive);
        const bool applying = point.rfind("update:", 0) != 0;
        if (applying) {
            ASSERT_TRUE(Run().Printed("test module: update download staged 1.1.1"));
        }
        PlayerRun killed = Run([&](const std::string& line) { return line.find(point) != std::string::npos; });
        EXPECT_TRUE(killed.killed) << killed.output;
        // On disk: one whole release, or (killed while it was put in place) no version with the
        // staged update still waiting, which the next start puts in place again from the start.
        const std::string held = WholeRelease(moduleOf);
        EXPECT_TRUE(held == "1.1.0" || held == "1.1.1" || (held == "none" && fs::exists(Dll() / "staged"))) << held;
        PlayerRun next = Run();
        EXPECT_EQ(next.exitCode, 0) << next.output;
        const std::string ran = WholeRelease(moduleOf);
        EXPECT_TRUE(next.Printed("game module started from the cache (content " + ran + ")")) << next.output;
        // Whatever was interrupted, 1.1.1 runs within two more starts.
        PlayerRun last = Run();
        if (!last.Printed("(content 1.1.1)")) last = Run();
        EXPECT_TRUE(last.Printed("game module started from the cache (content 1.1.1)")) << last.output;
        EXPECT_FALSE(fs::exists(Dll() / "staging"));
    }
}

TEST_F(GuardTest, AFullDiskWhileStagingLeavesTheRunningReleaseAndNothingHalfStaged) {
    const auto moduleOf = PlayedThenUpdatePublished();
    if (HasFatalFailure()) return;
    // Room for the running module (loaded through a memory file, which the limit counts too) but
    // not for the staged copy of the new one, half a megabyte larger.
    const auto moduleSize = [](const char* v) { return fs::file_size(fs::path(BOOT_TEST_MODULE_DIR) / v); };
    const rlim_t limit = (moduleSize("libboot_test_module_updater_a.so") + moduleSize("libboot_test_module_updater_b.so")) / 2;
    ASSERT_GT(moduleSize("libboot_test_module_updater_b.so"), limit);
    PlayerRun full = Run({}, limit);
    EXPECT_EQ(full.exitCode, 0) << full.output;
    EXPECT_TRUE(full.Printed("test module: update download failed 1.1.1")) << full.output;
    EXPECT_FALSE(fs::exists(Dll() / "staged"));
    EXPECT_FALSE(fs::exists(Dll() / "staging"));
    EXPECT_EQ(WholeRelease(moduleOf), "1.1.0");
    PlayerRun next = Run();
    EXPECT_TRUE(next.Printed("game module started from the cache (content 1.1.0)")) << next.output;
    EXPECT_TRUE(next.Printed("test module: update download staged 1.1.1")) << next.output;
    EXPECT_TRUE(Run().Printed("game module started from the cache (content 1.1.1)"));
}

TEST_F(GuardTest, RestartingIntoAStagedUpdateRunsItInTheSameLaunch) {
    if (!testing_support::EmulatorPrefix().empty())
        GTEST_SKIP() << "the player restarts by executing itself again, which under a user-mode emulator without binfmt "
                        "the kernel cannot run (Exec format error)";
    linger = "20";
    Publish("updater_restart", "1.1.0");
    ASSERT_EQ(Run().exitCode, 0);
    Publish("updater_b", "1.1.1");
    PlayerRun run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.Printed("tomeva-player: restarting into the staged update")) << run.output;
    EXPECT_TRUE(run.Printed("boot guard: the staged update 1.1.1 is in place")) << run.output;
    EXPECT_TRUE(run.Printed("game module started from the cache (content 1.1.1)")) << run.output;
}

// The bundles a catalog file refers to, by their hashes (none when it is missing).
std::set<std::string> BundlesOf(const fs::path& catalogFile) {
    std::set<std::string> out;
    const auto catalog = nlohmann::json::parse(ReadText(catalogFile), nullptr, false);
    if (catalog.is_object())
        for (const auto& b : catalog["bundles"]) out.insert(b["hash"].get<std::string>());
    return out;
}

// Ten updates staged and applied, each with a module and content of its own: after each, the
// bundle cache holds exactly what the running release, the last good one and a staged update
// need.
TEST_F(GuardTest, AfterTenUpdatesTheCacheHoldsOnlyWhatTheKeptReleasesNeed) {
    linger = "20";
    std::set<std::string> everPublished;
    for (int update = 0; update <= 10; ++update) {
        const std::string version = "1.1." + std::to_string(update);
        SCOPED_TRACE(version);
        // A folder of its own, so that each release brings a bundle no other release has.
        source.Write("notes/release.txt", "the notes of release " + version);
        Publish(update % 2 ? "updater_b" : "updater_a", version);
        for (const auto& b : BundlesOf(published.Path() / "downLoadAndroid/catalog.json")) everPublished.insert(b);
        PlayerRun run = Run();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        if (update > 0) EXPECT_TRUE(run.Printed("test module: update download staged " + version)) << run.output;
        std::set<std::string> kept = BundlesOf(Catalogs() / "catalog.json");
        for (const fs::path& dir : {Dll() / "staged", Dll() / ("good-" + GuardRecord()["good"]["module"].get<std::string>().substr(0, 16))})
            for (const auto& b : BundlesOf(dir / "catalog/catalog.json")) kept.insert(b);
        std::set<std::string> cached;
        for (const auto& e : fs::directory_iterator(data.Path() / "com.tomeva.content/bundles"))
            if (e.is_regular_file()) cached.insert(e.path().stem().string());  // "<hash>.bundle", or "<hash>.raw" after a patch
        EXPECT_EQ(cached, kept);
    }
    EXPECT_GT(everPublished.size(), 11u) << "each release had a bundle of its own";
}

// An update check when nothing changed asks for two small files.
TEST_F(GuardTest, AnUpdateCheckWhenNothingChangedMakesTwoSmallRequests) {
    linger = "20";
    Publish("updater_a", "1.1.0");
    PlayerRun first = Run();
    ASSERT_EQ(first.exitCode, 0) << first.output;
    server.ClearLog();
    PlayerRun cached = Run();
    EXPECT_TRUE(cached.Printed("test module: update check up to date 1.1.0")) << cached.output;
    const auto log = server.RequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/bundles/VersionInfo.json");
    EXPECT_EQ(log[1].path, "/bundles/downLoadAndroid/catalog.json.sig");
}

}  // namespace

namespace {

// The sample game as a studio ships it: 1.1.0 published, played once; then 1.1.1 published. The
// first start after that finds, downloads and stages it in the background; the second runs it.
TEST(GuardSample, ASampleUpdatePublishedForTheSameApplicationRunsOnTheSecondStartAfterIt) {
    const fs::path assets = fs::path(TOMEVA_BINARY_DIR) / "sample-assets";
    ASSERT_TRUE(fs::exists(assets / "HotFixGo.bytes")) << "the build packs the sample";
    testing_support::TempDir published, keys, data;
    ASSERT_EQ(player_test::Tool("keygen " + (keys.Path() / "k").string()), 0);
    auto publish = [&](const std::string& version) {
        ASSERT_EQ(player_test::Tool("build " + assets.string() + " " + published.Str() + " --version " + version +
                                    " --sign-key " + (keys.Path() / "k.key").string()),
                  0);
    };
    tomeva::content::ContentServerOptions o;
    o.root = published.Str();
    tomeva::content::ContentServer server(o);
    ASSERT_TRUE(server.Start());
    auto run = [&] {
        return RunPlayer({"--headless", "--dev", "--content-url", server.BaseUrl(), "--data-dir", data.Str(), "--trusted-key",
                          (keys.Path() / "k.pub").string(), "--app-version", "1.1.0", "--linger", "4", "--quit-after", "20"});
    };
    publish("1.1.0");
    PlayerRun cold = run();
    EXPECT_TRUE(cold.Printed("game module started after the cold update (content 1.1.0)")) << cold.output;
    EXPECT_FALSE(cold.Printed("sample update: checking")) << "the cold update has just fetched the newest";
    PlayerRun upToDate = run();
    EXPECT_TRUE(upToDate.Printed("sample update: up to date 1.1.0")) << upToDate.output;

    publish("1.1.1");
    PlayerRun first = run();
    EXPECT_TRUE(first.Printed("game module started from the cache (content 1.1.0)")) << first.output;
    for (const char* step : {"sample update: checking for newer content", "sample update: available 1.1.1",
                             "sample update: downloading 1.1.1", "sample update: downloaded 100%",
                             "sample update: 1.1.1 is staged; it runs from the next start"})
        EXPECT_TRUE(first.Printed(step)) << step << "\n" << first.output;
    PlayerRun second = run();
    EXPECT_TRUE(second.Printed("boot guard: the staged update 1.1.1 is in place")) << second.output;
    EXPECT_TRUE(second.Printed("game module started from the cache (content 1.1.1)")) << second.output;
    EXPECT_TRUE(second.Printed("sample update: up to date 1.1.1")) << second.output;
}

}  // namespace
