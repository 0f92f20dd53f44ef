#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/loader/AbiFingerprint.h"
#include "engine/loader/MetadataImage.h"
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/content/ContentSystem.h"
#include "engine/content/Signing.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "framework/boot/Main.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/boot/ProgressConst.h"
#include "tests/framework/boot/BootTestKit.h"
#include "tests/support/EventWatcher.h"

using namespace framework;
using boot_test::BootWorld;
using boot_test::ModuleBytes;

namespace {

// The cold update against content built and signed by the real content tool, served by the
// loopback server.
class ColdUpdateTest : public ::testing::Test {
public:  // the case tables reach in
    BootWorld world;
    testing_support::EventWatcher events;
    void SetUp() override {
        for (const char* name : {ProgressConst::UPDATE_LAUNCHER_DESC, ProgressConst::UPDATE_VERSION_DESC,
                                 ProgressConst::UPDATE_TIP_DESC, "BOOT_TEST_ENTRY"})
            events.Watch(name);
    }
    bool Heard(const std::string& entry) const {
        for (auto& h : events.All())
            if (h.event == "BOOT_TEST_ENTRY" && h.record.GetParam<std::string>(1) == entry) return true;
        return false;
    }
    // A device that never updated, and the good module as the next publication's game items.
    void FreshDevice() {
        engine::FrameLoop::ResetWorld();
        engine::content::ContentSystem::Reset();
        AssetBundleManager::ResetForTests();
        std::filesystem::remove_all(world.data.Path() / "dll");
        std::filesystem::remove_all(world.data.Path() / "persistent");
        events.Clear();
        world.AddGameItems(ModuleBytes("good"));
    }
    // Boots until the game started, a tip or the error line, or nothing more happens.
    void Boot() {
        world.CreateBoot();
        EXPECT_TRUE(world.PumpUntil([&] { return world.main->IsBootFinished(); }));
        world.PumpFrames(3);
    }
    nlohmann::json PublishedCatalog() const {
        return nlohmann::json::parse(world.content.dir.Read("downLoadAndroid/catalog.json"));
    }
    // Signs and serves an edited catalog of `version` in place of the built one, on a device whose
    // bundles may be as large as `deviceAccepts` (0: the default).
    void Republish(const nlohmann::json& catalog, const std::string& version, std::uint64_t deviceAccepts) {
        const std::string json = catalog.dump();
        const std::string sig = engine::content::SignDetached(json, world.keys.Read("content.key"));
        world.content.dir.Write("downLoadAndroid/catalog.json", json);
        world.content.dir.Write("downLoadAndroid/catalog.json.sig", sig);
        world.content.dir.Write("downLoadAndroid/" + engine::content::SignedCatalogName(version),
                                engine::content::SignedCatalogText(json, sig));
        auto settings = engine::content::ContentSystem::Settings();
        settings.catalogLimits.maxBundleBytes = deviceAccepts;
        engine::content::ContentSystem::Configure(settings);
    }
    // The launcher events as "NAME stage/param" lines, the download's repeats folded into one.
    std::vector<std::string> Sequence() const {
        std::vector<std::string> out;
        for (auto& h : events.All()) {
            if (h.event == "BOOT_TEST_ENTRY") continue;
            std::string line = h.event;
            if (h.event == ProgressConst::UPDATE_LAUNCHER_DESC) {
                line += " " + LauncherProgressName(h.record.GetParam<LauncherProgress>(1, static_cast<LauncherProgress>(-1)));
                if (h.record.param2.has_value()) line += " +percent";
            } else if (h.event == ProgressConst::UPDATE_VERSION_DESC) {
                line += " " + h.record.GetParam<std::string>(1);
            } else {
                line += " " + h.record.GetParam<std::string>(1) + (h.record.GetParam<bool>(2) ? " install" : " quit");
            }
            if (out.empty() || out.back() != line) out.push_back(line);
        }
        return out;
    }
};

TEST_F(ColdUpdateTest, AFreshDeviceUpdatesStoresEverythingStartsTheGameAndThenStartsFromTheCache) {
    const auto module = ModuleBytes("good");
    world.AddGameItems(module);
    world.Publish("1.1.0");
    // The metadata images are stored before the version: a start killed between the two never
    // pairs this release's module with another release's images (or none).
    std::vector<std::string> imagesAfterTheVersion;
    const auto sink = engine::Log::AddSink([&](engine::LogType, std::string_view line) {
        for (const std::string& name : Main::aotDlls)
            if (line.find("资源 " + name + " 加载成功") != std::string_view::npos && world.Exists("dll/version.text"))
                imagesAfterTheVersion.push_back(name);
    });
    Boot();
    engine::Log::RemoveSink(sink);
    ASSERT_TRUE(Heard("StartHotFix.Start")) << world.main->errorText();
    EXPECT_TRUE(imagesAfterTheVersion.empty()) << ::testing::PrintToString(imagesAfterTheVersion);

    std::vector<std::string> expected = {
        "UPDATE_VERSION_DESC 0.0.0",          "UPDATE_LAUNCHER_DESC GetVersion",
        "UPDATE_LAUNCHER_DESC GetCatalog",    "UPDATE_LAUNCHER_DESC UpdateBundles",
        "UPDATE_LAUNCHER_DESC UpdateBundles +percent", "UPDATE_LAUNCHER_DESC UpdateComplete",
        "UPDATE_VERSION_DESC 1.1.0",
    };
    auto seq = Sequence();
    if (seq.size() == expected.size() - 1) expected.erase(expected.begin() + 4);  // a download done at once reports nothing
    EXPECT_EQ(seq, expected);

    EXPECT_EQ(world.Read("dll/version.text"), "1.1.0");
    EXPECT_EQ(boot_test::ReadBytes(world.data.Path() / "dll/HotFixGo.bytes"), module);
    EXPECT_EQ(world.Read("dll/HotFixGo.bytes.digest"), ExtendMethodsCore::GetSHA256(std::span<const std::uint8_t>(module)) +
                                                         " " + engine::RunningAbiFingerprint());
    for (const std::string& name : Main::aotDlls) {
        EXPECT_EQ(world.Read("dll/" + name + ".bytes"), engine::MakeMetadataImage(name)) << name;
        EXPECT_EQ(engine::SupplementedFingerprint(name), engine::RunningAbiFingerprint()) << name;
    }
    EXPECT_TRUE(world.logs.Contains("元数据加载完成...."));
    EXPECT_TRUE(world.logs.Contains("更新资源完成..."));
    EXPECT_EQ(world.main->versionState(), 0);

    // The next run: the cached start, without a word to the server.
    engine::FrameLoop::ResetWorld();
    events.Clear();
    world.content.server.ClearLog();
    Boot();
    EXPECT_TRUE(Heard("HotFixMain.LetGo"));
    EXPECT_FALSE(Heard("StartHotFix.Start"));
    EXPECT_EQ(world.content.server.RequestLog().size(), 0u);
}

TEST_F(ColdUpdateTest, ACatalogThatCouldNotBeKeptLeavesNoVersionSoTheNextStartUpdatesAgain) {
    world.AddGameItems(ModuleBytes("good"));
    world.Publish("1.1.0");
    world.CreateBoot();
    // Once the catalog check has cleared the catalog cache, a file takes the place of its folder,
    // as a full disk would keep the new catalog from being written.
    const std::filesystem::path cache = AssetBundleManager::Catalog_Path();
    bool blocked = false;
    EXPECT_TRUE(world.PumpUntil([&] {
        bool checking = false;
        for (auto& h : events.All())
            checking = checking || (h.event == ProgressConst::UPDATE_LAUNCHER_DESC &&
                                    h.record.GetParam<LauncherProgress>(1) == LauncherProgress::GetCatalog);
        if (checking && !blocked && !std::filesystem::exists(cache)) blocked = static_cast<bool>(std::ofstream(cache) << "full");
        return world.main->IsBootFinished();
    }));
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(Heard("StartHotFix.Start")) << "this run still starts the game with the new catalog";
    EXPECT_FALSE(world.Exists("dll/version.text"));
    EXPECT_TRUE(world.logs.Contains("could not be stored, so neither is the version 1.1.0"));

    std::filesystem::remove(cache);
    engine::FrameLoop::ResetWorld();
    events.Clear();
    Boot();
    EXPECT_TRUE(Heard("StartHotFix.Start")) << "the next start takes the cold update again";
    EXPECT_EQ(world.Read("dll/version.text"), "1.1.0");
}

TEST_F(ColdUpdateTest, ContentThatCannotBeUsedStartsNothing) {
    struct Case {
        const char* what;
        std::function<void(BootWorld&)> spoil;
        bool versionStored;
    };
    const Case cases[] = {
        {"keys.txt missing: every listed load fails",
         [](BootWorld& w) { std::filesystem::remove(w.content.dir.Path() / "downLoadAndroid/keys.txt"); }, true},
        {"module bytes tampered on the server",
         [](BootWorld& w) {
             for (auto& e : std::filesystem::directory_iterator(w.content.dir.Path() / "downLoadAndroid/bundles")) {
                 auto bytes = boot_test::ReadBytes(e.path());
                 bytes[bytes.size() / 2] ^= 0x21;
                 std::ofstream(e.path(), std::ios::binary | std::ios::trunc)
                     .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
             }
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshDevice();
        world.Publish("1.1.0");
        c.spoil(world);
        Boot();
        EXPECT_FALSE(world.main->IsGameStarted());
        EXPECT_FALSE(events.Heard("BOOT_TEST_ENTRY"));
        EXPECT_FALSE(world.main->IsErrorShown()) << world.main->errorText();
        EXPECT_FALSE(world.Exists("dll/HotFixGo.bytes"));
        EXPECT_EQ(world.Exists("dll/version.text"), c.versionStored);
        EXPECT_EQ(Sequence().back(), "UPDATE_VERSION_DESC 1.1.0");
    }
}

TEST_F(ColdUpdateTest, ARefusedCatalogStoresNothingAndEndsOnTheErrorLine) {
    struct Case {
        const char* what;
        std::function<void(ColdUpdateTest&)> serve;  // publishes what the device is offered
        std::string why;
    };
    const Case cases[] = {
        {"catalog signed by another key",
         [](ColdUpdateTest& t) {
             t.world.Publish("1.1.0");
             ASSERT_EQ(BootWorld::Tool("keygen " + (t.world.keys.Path() / "other").string()), 0);
             t.world.TrustKey((t.world.keys.Path() / "other.pub").string());
         },
         "its signature does not verify against the trusted key"},
        {"VersionInfo.json claiming another version than its signed catalog",
         [](ColdUpdateTest& t) {
             t.world.Publish("1.1.0");
             std::string info = t.world.content.dir.Read("VersionInfo.json");
             info.replace(info.find("1.1.0"), 5, "1.1.5");
             t.world.content.dir.Write("VersionInfo.json", info);
         },
         "its version \"1.1.0\" differs from the version \"1.1.5\" the update offers"},
        {"an older validly signed catalog, after the device lost dll/",
         [](ColdUpdateTest& t) {
             t.world.Publish("1.1.5");
             t.Boot();
             ASSERT_TRUE(t.Heard("StartHotFix.Start"));
             engine::FrameLoop::ResetWorld();
             engine::content::ContentSystem::Reset();
             AssetBundleManager::ResetForTests();
             std::filesystem::remove_all(t.world.data.Path() / "dll");
             t.events.Clear();
             t.world.Publish("1.1.3");
         },
         "its version 1.1.3 is older than version 1.1.5, which this device has already accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshDevice();
        c.serve(*this);
        Boot();
        EXPECT_TRUE(world.main->IsErrorShown());
        EXPECT_NE(world.main->errorText().find(c.why), std::string::npos) << world.main->errorText();
        EXPECT_FALSE(events.Heard("BOOT_TEST_ENTRY"));
        for (const std::string& line : Sequence()) EXPECT_NE(line, "UPDATE_LAUNCHER_DESC UpdateComplete");
        EXPECT_FALSE(world.Exists("dll/version.text"));
        EXPECT_FALSE(world.Exists("dll/HotFixGo.bytes"));
        EXPECT_FALSE(std::filesystem::exists(AssetBundleManager::Catalog_Path() + "/catalog.json"));
    }
}

TEST_F(ColdUpdateTest, AContentSystemThatCannotInitialiseEndsOnItsTip) {
    world.AddGameItems(ModuleBytes("good"));
    world.Publish("1.1.0");
    world.TrustKey((world.keys.Path() / "content.pub").string(), (world.data.Path() / "no-such-catalog.json").string());
    Boot();
    auto seq = Sequence();
    ASSERT_FALSE(seq.empty());
    EXPECT_EQ(seq.back(), "UPDATE_TIP_DESC " + ProgressConst::desc[4] + " quit");
    EXPECT_EQ(seq.size(), 4u);  // version, GetVersion, GetCatalog, tip
    EXPECT_TRUE(world.logs.Contains("Parcelkit 初始化失败 !!!"));
    EXPECT_FALSE(world.Exists("dll"));
}

TEST_F(ColdUpdateTest, AnEntryThatThrowsShowsItsFailureOnTheErrorLine) {
    world.AddGameItems(ModuleBytes("throws"));
    world.Publish("1.1.0");
    Boot();
    ASSERT_TRUE(world.main->IsErrorShown());
    const std::string& text = world.main->errorText();
    EXPECT_EQ(text.rfind("std::runtime_error: StartHotFix.Start failed on purpose\n", 0), 0u) << text;
    EXPECT_EQ(world.Read("dll/version.text"), "1.1.0");  // what was written so far stays
}

// A signed catalog whose module bundle declares an impossible rawSize: a device refuses it
// clearly as beyond what it accepts, as a refused catalog ends (on the error line); one set to
// accept any size fails inside the content system, and that thrown failure ends on the error
// line too, not as an unhandled exception in a routine.
TEST_F(ColdUpdateTest, ACatalogDeclaringAHugeRawSizeIsRefusedOrEndsOnTheErrorLine) {
    struct Case {
        const char* what;
        std::uint64_t rawSize;
        std::uint64_t deviceAccepts;  // 0: the default
        std::string shown;            // on the error line; empty: no error line
        std::string logged;
    };
    const Case cases[] = {
        {"40 GiB against the default", 40ull << 30, 0, "std::runtime_error: the content catalog of version 1.1.0 was not taken",
         "is 42949672960 bytes, above the 2147483648 a bundle may have on this device"},
        {"2^63 on a device that accepts any size", 1ull << 63, ~0ull, "std::length_error: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.logs.Clear();
        world.AddGameItems(ModuleBytes("good"));
        world.Publish("1.1.0");
        nlohmann::json catalog = PublishedCatalog();
        for (const auto& item : catalog["items"])
            if (item["key"] == "HotFixGo") catalog["bundles"][item["bundle"].get<std::size_t>()]["rawSize"] = c.rawSize;
        Republish(catalog, "1.1.0", c.deviceAccepts);
        DebugLogger::IsLogger = true;
        Boot();
        EXPECT_FALSE(world.logs.Contains("Unhandled exception"));
        EXPECT_FALSE(Heard("StartHotFix.Start"));
        if (c.shown.empty()) {
            EXPECT_FALSE(world.main->IsErrorShown()) << world.main->errorText();
        } else {
            ASSERT_TRUE(world.main->IsErrorShown());
            EXPECT_EQ(world.main->errorText().rfind(c.shown, 0), 0u) << world.main->errorText();
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(world.logs.Contains(c.logged));
        }
        EXPECT_FALSE(world.Exists("dll/HotFixGo.bytes"));
        engine::FrameLoop::ResetWorld();
        events.Clear();
    }
}

// A failure thrown while a downloaded patch is applied (here: a signed patch whose base declares
// 2^63 unpacked bytes, on a device that accepts any size) is no dead end: the whole bundle is
// fetched instead and the game starts.
TEST_F(ColdUpdateTest, AFailureThrownWhileAPatchIsAppliedFallsBackToTheWholeBundle) {
    auto module = ModuleBytes("good");
    world.AddGameItems(module);
    world.Publish("1.1.0");
    Boot();
    ASSERT_TRUE(Heard("StartHotFix.Start")) << world.main->errorText();
    // The device keeps its bundles but lost dll/, so the next start takes the cold update; the
    // next publication's module differs a little, so it comes as a patch against the held one.
    engine::FrameLoop::ResetWorld();
    engine::content::ContentSystem::Reset();
    AssetBundleManager::ResetForTests();
    std::filesystem::remove_all(world.data.Path() / "dll");
    events.Clear();
    module.insert(module.end(), {'v', '2'});
    world.AddGameItems(module);
    world.Publish("1.1.1");
    nlohmann::json catalog = PublishedCatalog();
    int patches = 0;
    for (const auto& item : catalog["items"])
        if (item["key"] == "HotFixGo")
            for (auto& patch : catalog["bundles"][item["bundle"].get<std::size_t>()]["patches"]) {
                ASSERT_EQ(patch["fromCompression"], "zstd");
                patch["fromRawSize"] = 1ull << 63;
                ++patches;
            }
    ASSERT_GT(patches, 0) << "the module's bundle lists no patch";
    Republish(catalog, "1.1.1", ~0ull);
    DebugLogger::IsLogger = true;
    world.logs.Clear();
    Boot();
    EXPECT_FALSE(world.logs.Contains("Unhandled exception"));
    EXPECT_FALSE(world.logs.Contains("stopped before it finished"));
    EXPECT_TRUE(world.logs.Contains("not used (applying it failed: std::length_error: ")) << ::testing::PrintToString(world.logs.Texts());
    EXPECT_TRUE(world.logs.Contains("fetching the whole bundle"));
    EXPECT_FALSE(world.main->IsErrorShown()) << world.main->errorText();
    EXPECT_TRUE(Heard("StartHotFix.Start"));
    EXPECT_TRUE(world.Exists("dll/HotFixGo.bytes"));
}

TEST_F(ColdUpdateTest, WithoutMetadataLoadingTheImagesAreStoredButNotSupplemented) {
    world.AddGameItems(ModuleBytes("nomethods"));
    world.Publish("1.1.0");
    world.CreateBoot();
    world.main->SetEnabled(false);  // no boot decision: the cold update is called directly
    DebugLogger::IsLogger = true;
    auto done = engine::SpawnWithResult(world.main->LetGoCold(false));
    ASSERT_TRUE(world.PumpUntil([&] { return done->done; }));
    EXPECT_FALSE(done->error);
    for (const std::string& name : Main::aotDlls) EXPECT_TRUE(world.Exists("dll/" + name + ".bytes")) << name;
    EXPECT_FALSE(world.logs.Contains("元数据加载完成...."));
    EXPECT_FALSE(world.main->IsGameStarted());  // StartHotFix has no Start

    // A second cold update in the same process announces every stage again.
    events.Clear();
    auto again = engine::SpawnWithResult(world.main->LetGoCold(true));
    ASSERT_TRUE(world.PumpUntil([&] { return again->done; }));
    auto seq = Sequence();
    ASSERT_GE(seq.size(), 2u);
    EXPECT_EQ(seq[1], "UPDATE_LAUNCHER_DESC GetVersion");
    EXPECT_EQ(seq.back(), "UPDATE_VERSION_DESC 1.1.0");
    EXPECT_TRUE(world.logs.Contains("元数据加载完成...."));
}

}  // namespace
