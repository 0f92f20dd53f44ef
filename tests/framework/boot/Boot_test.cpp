/*
 * Runs the boot controller against a temporary data directory and a local content server, and
 * checks which way a start goes: straight into the cached module, into the cold update, or onto
 * the error line. A test arranges stored files and server answers, creates the boot nodes and
 * pumps frames, since the start only advances with the frame loop. Results are read from the
 * events heard, the log, the files left on disk and the server's request log. Tests that boot
 * several times reset the world between rounds and clear whatever record they are about to check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/LogViewer.h"
#include "engine/loader/AbiFingerprint.h"
#include "engine/loader/MetadataImage.h"
#include "engine/text/FormatException.h"
#include "framework/boot/Main.h"
#include "framework/boot/ProgressConst.h"
#include "framework/events/EventDispatcher.h"
#include "tests/framework/boot/BootTestKit.h"
#include "tests/support/EventWatcher.h"

using namespace framework;
using boot_test::BootWorld;
using boot_test::ModuleBytes;

namespace {


class BootTest : public ::testing::Test {
protected:
    BootWorld world;
    // Declared after the world, so it is built once the world has been reset and is destroyed
    // before the world is torn down.
    testing_support::EventWatcher events;
    void SetUp() override {
        for (const char* name : {ProgressConst::UPDATE_LAUNCHER_DESC, ProgressConst::UPDATE_VERSION_DESC,
                                 ProgressConst::UPDATE_TIP_DESC, "BOOT_TEST_ENTRY"})
            events.Watch(name);
    }
    // Leaves out the event that reports a module entry, so an empty result means the launcher
    // screen was told nothing, even if a module ran.
    std::vector<std::string> LauncherEvents() const {
        std::vector<std::string> names;
        for (auto& n : events.Names())
            if (n != "BOOT_TEST_ENTRY") names.push_back(n);
        return names;
    }
    // Looks at the latest entry report only; parameter 1 carries the entry's name. Last gives null
    // when nothing was reported, which counts as not started.
    bool Started(const std::string& entry) const {
        auto* h = events.Last("BOOT_TEST_ENTRY");
        return h && h->record.GetParam<std::string>(1) == entry;
    }
    // A server that answers VersionInfo.json with an empty 404: no configuration (state -2).
    // (Its usual NoSuchKey document is not JSON, which ends on the error line instead.)
    void ServeNoConfiguration() { world.content.server.SetFault(world.content.Path("VersionInfo.json"), tomeva::content::Fault::Status(404, "")); }
    std::size_t VersionRequests() const { return world.content.server.CountRequests(world.content.Path("VersionInfo.json")); }
};

// Major and minor are compared separately, not as one ordered version: 2.0.0 against 1.5 is
// outdated because 0 < 5, although 2 > 1. A missing minor counts as 0 on the local side but as 1
// on the application's, so "3" is outdated against "3" while "3.1" is not.
TEST(MainVersionComparison, OutdatedWhenEitherNumberIsBelowTheApplications) {
    struct Case {
        const char* local;
        const char* app;
        bool outdated;
    };
    const Case cases[] = {
        {"0.0.0", "1.1.3", true},   // no version file
        {"1.1.0", "1.1.7", false},  // the third part is ignored
        {"1.2.0", "2.0", true},     // major lower
        {"2.0.0", "1.5", true},     // minor lower, compared on its own
        {"3", "3", true},           // local minor 0, application minor 1
        {"3.1", "3", false},
        {"1.1", "1.1.9.9", false},
        {"0.0.0", "0.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalContentOutdated(c.local, c.app), c.outdated) << c.local << " against " << c.app;
    // Text that isn't a number throws instead of counting as 0, and so does an empty version. The
    // application's version is parsed just as strictly.
    for (const char* bad : {"1.x", "", "x", "1. 2x"})
        EXPECT_THROW(IsLocalContentOutdated(bad, "1.1.0"), engine::FormatException) << bad;
    EXPECT_THROW(IsLocalContentOutdated("1.1.0", "1.y"), engine::FormatException);
}

TEST_F(BootTest, StartUpAppliesTheRunSettingsReadsTheVersionAndDropsAnOldPackage) {
    for (bool prod : {false, true}) {
        engine::FrameLoop::ResetWorld();
        Main::IsProd = prod;
        // These settings start out different from what a start should leave behind, so the checks
        // below prove that start-up wrote them and didn't just find them that way.
        DebugLogger::IsLogger = true;
        engine::Application::SetTargetFrameRate(60);
        engine::Application::SetRunInBackground(false);
        engine::Application::SetSleepTimeout(engine::SleepTimeout::SystemSetting);
        world.StoreModule(ModuleBytes("good"), "1.1.0");
        world.Store("persistent/Tomeva.apk", "old package");
        // The first round logs the local version; without clearing, that line would still be found
        // in the production round, which must not log it.
        world.logs.Clear();
        world.CreateBoot();
        world.PumpFrames(1);
        EXPECT_EQ(engine::Application::targetFrameRate(), 30);
        EXPECT_TRUE(engine::Application::runInBackground());
        EXPECT_EQ(engine::Application::sleepTimeout(), engine::SleepTimeout::NeverSleep);
        auto* viewer = world.main->GetNode().Find("LogViewer")->GetComponent<engine::LogViewer>();
        EXPECT_EQ(viewer->enabled(), !prod) << prod;
        EXPECT_EQ(DebugLogger::IsLogger, !prod);
        EXPECT_EQ(world.main->localVersion(), "1.1.0");
        EXPECT_EQ(world.logs.Contains("local version = 1.1.0 "), !prod);
        EXPECT_FALSE(world.Exists("persistent/Tomeva.apk"));
        EXPECT_EQ(Main::installApkPath(), (world.data.Path() / "persistent" / "Tomeva.apk").string());
        EXPECT_FALSE(world.main->isUseDatabase());
    }
}

TEST_F(BootTest, TheLogViewerKeepsTheLatestLinesOnlyWhileEnabled) {
    engine::Node* node = engine::Node::Create("viewer");
    auto* viewer = node->AddComponent<engine::LogViewer>(3);
    for (int i = 0; i < 5; ++i) engine::Log::Info("line " + std::to_string(i));
    viewer->SetEnabled(false);
    engine::Log::Info("while disabled");
    auto lines = viewer->Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.front().text, "line 2");
    EXPECT_EQ(lines.back().text, "line 4");
}

TEST_F(BootTest, WithoutTheLogViewerStartUpStopsBeforeTheBootDecision) {
    world.CreateBoot(false);
    world.PumpFrames(5);
    // No module is stored, so a start that got as far as the boot decision would go into the cold
    // update and ask the server. An empty request log shows that it stopped earlier.
    EXPECT_EQ(world.content.server.RequestLog().size(), 0u);
    EXPECT_TRUE(LauncherEvents().empty());
    EXPECT_TRUE(world.logs.Contains("log viewer"));
}

TEST_F(BootTest, DeleteHotFixGoCacheTakesOnlyTheModuleAndItsDigest) {
    world.CreateBoot();
    // With the logger on, silence after the first call means that there was nothing to delete, not
    // that logging was off.
    DebugLogger::IsLogger = true;
    EXPECT_FALSE(world.main->DeleteHotFixGoCache());
    EXPECT_FALSE(world.logs.Contains("有修改framework.dll的内容"));
    // Deletion covers the module and its digest. The version file and other images in the same
    // directory must survive, and the return value tells whether a module was there to delete.
    world.StoreModule(ModuleBytes("good"), "1.1.0");
    world.Store("dll/FrameWork.bytes", "image");
    EXPECT_TRUE(world.main->DeleteHotFixGoCache());
    EXPECT_TRUE(world.logs.Contains("有修改framework.dll的内容,重新打包后,需删除HotFixGo.dll,走冷更逻辑"));
    EXPECT_FALSE(world.Exists("dll/HotFixGo.bytes"));
    EXPECT_FALSE(world.Exists("dll/HotFixGo.bytes.digest"));
    EXPECT_TRUE(world.Exists("dll/version.text"));
    EXPECT_TRUE(world.Exists("dll/FrameWork.bytes"));
}

// --- the cached start ---

TEST_F(BootTest, ACurrentVerifiedModuleStartsWithoutAskingTheServer) {
    world.StoreModule(ModuleBytes("good"), "1.1.0");
    // 1.1.0 is still current for 1.1.7, as the third part is ignored; the digest matches too, so
    // no request is needed.
    engine::Application::SetVersion("1.1.7");
    world.CreateBoot();
    ASSERT_TRUE(world.PumpUntil([&] { return Started("HotFixMain.LetGo"); }, 30));
    EXPECT_TRUE(world.main->IsGameStarted());
    EXPECT_EQ(world.content.server.RequestLog().size(), 0u);
    EXPECT_TRUE(LauncherEvents().empty());
    EXPECT_EQ(world.main->versionState(), 0);
}

// Each case stores a good module, damages it in one way and expects the same outcome: the module
// doesn't start, its file is deleted and the server is asked for the version exactly once.
TEST_F(BootTest, ACachedModuleTheDigestDoesNotVouchForTakesTheColdUpdate) {
    struct Case {
        const char* what;
        std::function<void(BootWorld&)> damage;
    };
    const Case cases[] = {
        {"digest missing (stored by an older player)", [](BootWorld& w) { std::filesystem::remove(w.data.Path() / "dll/HotFixGo.bytes.digest"); }},
        {"stored by a build of another ABI",
         [](BootWorld& w) {
             std::string digest = w.Read("dll/HotFixGo.bytes.digest");
             // The digest is the module's SHA-256 in hex, a space and the ABI fingerprint.
             // Replacing the last 64 characters keeps the hash correct and makes only the
             // fingerprint wrong.
             w.Store("dll/HotFixGo.bytes.digest", digest.substr(0, digest.size() - 64) + std::string(64, 'a'));
         }},
        {"bytes corrupted on disk",
         [](BootWorld& w) {
             auto bytes = ModuleBytes("good");
             // XOR with a non-zero value is certain to change the byte, and the length stays the
             // same, so only the hash can reveal the damage.
             bytes[bytes.size() / 2] ^= 0x5a;
             w.Store("dll/HotFixGo.bytes", bytes);
         }},
        {"bytes that are no module, with a digest that claims this library's ABI",
         [](BootWorld& w) {
             const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'E', 'L', 'F'};
             w.Store("dll/HotFixGo.bytes", junk);
             // Here both halves of the digest match, so the digest check passes and the failure
             // has to be caught when the module is loaded.
             w.Store("dll/HotFixGo.bytes.digest", ExtendMethodsCore::GetSHA256(junk) + " " + engine::RunningAbiFingerprint());
         }},
        {"a module built against another ABI, its digest made from its own note",
         [](BootWorld& w) { w.StoreModule(ModuleBytes("foreign"), "1.1.0"); }},
        {"module cut short",
         [](BootWorld& w) {
             auto bytes = ModuleBytes("good");
             bytes.resize(bytes.size() / 3);
             w.Store("dll/HotFixGo.bytes", bytes);
         }},
    };
    for (const Case& c : cases) {
        engine::FrameLoop::ResetWorld();
        events.Clear();
        // Requests and events from the previous case would otherwise count here: the tip would
        // seem heard at once and the request count would exceed 1.
        world.content.server.ClearLog();
        world.StoreModule(ModuleBytes("good"), "1.1.0");
        c.damage(world);
        world.CreateBoot();
        // The fault only has to be in place before the first frame is pumped.
        ServeNoConfiguration();  // the cold update stops on its tip
        ASSERT_TRUE(world.PumpUntil([&] { return events.Heard(ProgressConst::UPDATE_TIP_DESC); })) << c.what;
        EXPECT_FALSE(Started("HotFixMain.LetGo")) << c.what;
        EXPECT_FALSE(world.Exists("dll/HotFixGo.bytes")) << c.what;
        EXPECT_EQ(VersionRequests(), 1u) << c.what;
    }
}

TEST_F(BootTest, EntriesThatAreMissingStartNothingAndShowNothing) {
    for (const char* variant : {"notypes", "nomethods"}) {
        engine::FrameLoop::ResetWorld();
        events.Clear();
        // A fresh device: the last start's module never ran, which the next start would judge.
        std::filesystem::remove_all(world.data.Path() / "dll");
        world.StoreModule(ModuleBytes(variant), "1.1.0");
        world.CreateBoot();
        // Nothing announces that a start did nothing, so the test pumps a fixed number of frames
        // instead of waiting for a condition.
        world.PumpFrames(10);
        EXPECT_FALSE(events.Heard("BOOT_TEST_ENTRY")) << variant;
        EXPECT_FALSE(world.main->IsGameStarted()) << variant;
        EXPECT_FALSE(world.main->IsErrorShown()) << variant;
        EXPECT_TRUE(LauncherEvents().empty()) << variant;
    }
}

// A failure during start-up must not escape the frame loop. It is shown as the exception's type
// name, a colon and the message, and the game counts as not started even if the entry had already
// been called.
TEST_F(BootTest, FailuresEndOnTheErrorLineWithKindMessageAndTrace) {
    struct Case {
        const char* what;
        std::function<void(BootWorld&)> arrange;
        std::string kind, message;
    };
    const Case cases[] = {
        {"an entry that throws", [](BootWorld& w) { w.StoreModule(ModuleBytes("throws"), "1.1.0"); },
         "std::runtime_error", "HotFixMain.LetGo failed on purpose"},
        {"a stored version 1.x", [](BootWorld& w) { w.StoreModule(ModuleBytes("good"), "1.x"); },
         "engine::FormatException", "1.x"},
    };
    for (const Case& c : cases) {
        engine::FrameLoop::ResetWorld();
        std::filesystem::remove_all(world.data.Path() / "dll");  // a fresh device each time
        world.CreateBoot();
        // Files are stored after the boot nodes exist but before any frame runs; the start still
        // picks them up, because it reads them while frames are pumped.
        c.arrange(world);
        ASSERT_TRUE(world.PumpUntil([&] { return world.main->IsErrorShown(); }, 30)) << c.what;
        const std::string& text = world.main->errorText();
        // rfind with position 0 can only match at the start, so this checks a prefix: the text
        // must begin with the kind.
        EXPECT_EQ(text.rfind(c.kind + ": ", 0), 0u) << c.what << ": " << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
        EXPECT_TRUE(world.errorLine->activeSelf());
        EXPECT_FALSE(world.main->IsGameStarted());
        world.main->HideError();
        EXPECT_FALSE(world.errorLine->activeSelf());
    }
}

TEST_F(BootTest, BadMetadataImagesAreLoggedAndTheStartGoesOn) {
    world.StoreModule(ModuleBytes("good"), "1.1.0");
    ASSERT_GE(Main::aotDlls.size(), 2u);
    // One image is garbage and one is valid. The bad one is logged as FOREIGN_IMAGE, the good one
    // is applied without a log line, and the module starts all the same.
    world.Store("dll/" + Main::aotDlls[0] + ".bytes", "not an image");
    world.Store("dll/" + Main::aotDlls[1] + ".bytes", engine::MakeMetadataImage(Main::aotDlls[1]));
    world.CreateBoot();
    ASSERT_TRUE(world.PumpUntil([&] { return Started("HotFixMain.LetGo"); }, 30));
    EXPECT_TRUE(world.logs.Contains("加载元数据 " + Main::aotDlls[0] + " 失败 , error : FOREIGN_IMAGE"));
    EXPECT_FALSE(world.logs.Contains("加载元数据 " + Main::aotDlls[1]));
    EXPECT_EQ(engine::SupplementedFingerprint(Main::aotDlls[1]), engine::RunningAbiFingerprint());
}

// --- the boot decision into the cold update's first stages ---

TEST_F(BootTest, OutdatedContentDeletesTheModuleAndTakesTheColdUpdate) {
    // The module itself is intact and verified; only its version condemns it, as major 1 is below
    // 2. The version read at the start is still reported after the deletion.
    world.StoreModule(ModuleBytes("good"), "1.2.0");
    engine::Application::SetVersion("2.0");
    ServeNoConfiguration();
    world.CreateBoot();
    ASSERT_TRUE(world.PumpUntil([&] { return events.Heard(ProgressConst::UPDATE_TIP_DESC); }));
    EXPECT_FALSE(world.Exists("dll/HotFixGo.bytes"));
    EXPECT_FALSE(Started("HotFixMain.LetGo"));
    EXPECT_EQ(world.main->localVersion(), "1.2.0");
}

TEST_F(BootTest, MissingConfigurationStopsOnItsTipAfterExactlyThreeEvents) {
    ServeNoConfiguration();
    world.CreateBoot();  // and no version file
    ASSERT_TRUE(world.PumpUntil([&] { return events.Heard(ProgressConst::UPDATE_TIP_DESC); }));
    // Waiting stops at the first tip, so further frames are pumped to catch any event that might
    // follow it.
    world.PumpFrames(10);
    auto& all = events.All();
    ASSERT_EQ(LauncherEvents(), (std::vector<std::string>{"UPDATE_VERSION_DESC", "UPDATE_LAUNCHER_DESC", "UPDATE_TIP_DESC"}));
    // With no version file the local version is reported as 0.0.0, which makes the content
    // outdated.
    EXPECT_EQ(all[0].record.GetParam<std::string>(1), "0.0.0");
    // The fallback passed to GetParam differs from the expected value here and in the tip's flag
    // below, so a missing parameter fails the check instead of passing by default.
    EXPECT_EQ(all[1].record.GetParam<LauncherProgress>(1, LauncherProgress::StartLoadScene), LauncherProgress::GetVersion);
    EXPECT_EQ(all[2].record.GetParam<std::string>(1), ProgressConst::desc[1]);
    EXPECT_EQ(all[2].record.GetParam<bool>(2, true), false);
    EXPECT_EQ(world.main->versionState(), -2);
    EXPECT_FALSE(world.Exists("dll"));
    EXPECT_TRUE(world.logs.Contains("热更界面,走冷更逻辑"));
    EXPECT_FALSE(world.main->IsErrorShown());
}

TEST_F(BootTest, AnApplicationTooOldDeletesTheModuleBeforeItsTip) {
    world.content.dir.Write("VersionInfo.json", R"({"version":"1.2.0","downLoadAndroid":"Android"})");
    world.CreateBoot();
    // Disabling the controller keeps its own start from running beside the direct call, so the
    // events and the deletion can only come from LetGoCold.
    world.main->SetEnabled(false);  // the cold update is called directly, with a module stored
    world.StoreModule(ModuleBytes("good"), "1.1.0");
    bool moduleGoneAtTip = false;
    // Looks for the file at the moment the tip arrives. A check after the run could show that the
    // module is gone, but not that it went before the player was told.
    NormalHandler atTip([&](Event_*) { moduleGoneAtTip = !world.Exists("dll/HotFixGo.bytes"); });
    EventDispatcher::AddListener(ProgressConst::UPDATE_TIP_DESC, atTip);
    auto done = engine::SpawnWithResult(world.main->LetGoCold(true));
    ASSERT_TRUE(world.PumpUntil([&] { return done->done; }));
    // The handler refers to a local variable, so it has to be removed before the test returns.
    EventDispatcher::RemoveListener(ProgressConst::UPDATE_TIP_DESC, atTip);
    auto* tip = events.Last(ProgressConst::UPDATE_TIP_DESC);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->record.GetParam<std::string>(1), ProgressConst::desc[2]);
    // The flag is true when the application is too old, and false for the missing configuration.
    // The server offers 1.2.0 while the application is 1.1.0, so its minor number is too low.
    EXPECT_TRUE(tip->record.GetParam<bool>(2, false));
    EXPECT_TRUE(moduleGoneAtTip);
    EXPECT_EQ(world.main->versionState(), -1);
    EXPECT_EQ(world.Read("dll/version.text"), "1.1.0");  // nothing else is touched
}

}  // namespace
