// The published folder served by an ordinary static web server: Debian's nginx on a loopback
// port, with a configuration written here. Skips only when nginx cannot start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/content/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/net/PartFile.h"
#include "engine/net/WebRequest.h"
#include "framework/boot/Main.h"
#include "framework/boot/PrepareConfig.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/EventWatcher.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NginxServer.h"

using namespace engine::content;
using framework::AssetBundleManager;
using framework::Main;
namespace fs = std::filesystem;

namespace {

// Turns a coroutine into a blocking call: the task is spawned, frames of 1/30 s are stepped until
// it reports done, and its result is returned. An exception thrown inside the task comes out here,
// so a test can treat RunTask like a plain function. The wait is checked with EXPECT because
// gtest's ASSERT macros need a function that returns void.
template <class T>
T RunTask(engine::Task<T> task) {
    auto out = engine::SpawnWithResult(std::move(task));
    EXPECT_GT(net_test::PumpUntil([&] { return out->done; }, 20000, [] { engine::FrameLoop::Step(1.0 / 30); }), 0);
    // The error is looked at before the value, so a failed task throws instead of dereferencing a
    // result it did not produce.
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return *out->value;
}

TEST(NginxContent, TheWholeUpdateAndAResumedDownloadFromNginx) {
    content_test::PublishedContent pub;
    pub.WriteSampleSources();
    pub.src.Write("big.bin", content_test::NoiseBytes(256 * 1024));
    pub.Build();
    testing_support::TempDir nginxDir;
    testing_support::NginxServer nginx(nginxDir.Path(), pub.server.dir.Path());
    // The skip returns from the test body, so it has to come before the static state below is
    // changed; otherwise the cleanup at the end would be missed.
    if (!nginx.Running()) GTEST_SKIP() << "nginx could not start, so the static-server check is skipped: " << nginx.Why();

    testing_support::LogCapture logs;
    testing_support::EventWatcher events;
    events.Watch("UPDATE_LAUNCHER_DESC");
    engine::FrameLoop::ResetWorld();
    AssetBundleManager::ResetForTests();
    framework::DebugLogger::IsLogger = true;
    Main::remoteBundlePath = nginx.BaseUrl();
    Main::downLoadDirectory = "downLoadAndroid";
    auto settings = pub.Settings();
    settings.remoteUrl = nullptr;  // the facade follows Main
    ContentSystem::Configure(settings);

    // A .part of the big bundle left by an earlier run, with nginx's own ETag for it.
    ASSERT_TRUE(RunTask(AssetBundleManager::CheckCatalogUpdate()));
    // A reference into the active catalog, valid to take only once the catalog check above has
    // succeeded. The bundle entry is copied out of it.
    const auto& catalog = ContentSystem::ActiveCatalog();
    const BundleInfo big = catalog.bundles[catalog.Find("big")->bundle];
    const std::string bigUrl = nginx.BaseUrl() + "/downLoadAndroid/bundles/" + big.FileName();
    auto head = engine::net::WebRequest::Get(bigUrl);
    net_test::Finish(head);
    ASSERT_TRUE(head.Succeeded());
    const std::string etag = head.ResponseHeader("ETag");
    ASSERT_FALSE(etag.empty());
    const std::string staged = settings.bundleCacheDir + "/incoming/" + big.FileName();
    fs::create_directories(settings.bundleCacheDir + "/incoming");
    // The half is cut from the bytes nginx just served, so the resumed tail joins onto matching
    // data. For a 1000-byte bundle it is bytes 0 to 499.
    const std::string half = head.Text().substr(0, big.size / 2);
    // The temporary stream is closed at the end of this statement, which puts the bytes on disk
    // before the update looks for a partial file.
    std::ofstream(staged + ".part", std::ios::binary) << half;
    ASSERT_TRUE(engine::net::detail::WritePartMeta(staged + ".part.meta", {bigUrl, etag, true}));

    const auto keys = *framework::ReadKeyList(pub.server.dir.Read("downLoadAndroid/keys.txt"));
    RunTask(AssetBundleManager::UpdateContent(keys));
    EXPECT_TRUE(logs.Contains("需要更新的总大小: "));
    // ASSERT rather than EXPECT: the next line calls back() on the list, which must not be empty.
    ASSERT_GE(events.Count("UPDATE_LAUNCHER_DESC"), 1);
    EXPECT_EQ(events.All().back().record.GetParam<std::string>(2), "100.00%");
    for (const auto& b : catalog.bundles) EXPECT_TRUE(ContentSystem::IsCached(b)) << b.hash;
    // Status 206 with an open-ended range proves that the download resumed. With 500 bytes staged,
    // the log must show "bytes=500-"; a fresh download would pass every other check here.
    EXPECT_NE(nginx.AccessLog().find(big.FileName() + " 206 \"bytes=" + std::to_string(half.size()) + "-\""), std::string::npos)
        << nginx.AccessLog();

    auto bytes = RunTask(AssetBundleManager::LoadAssetAsync<BytesAsset>("big"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->text()), content_test::NoiseBytes(256 * 1024));
    EXPECT_TRUE(RunTask(AssetBundleManager::LoadAssetAsync<TextAsset>("notes")));
    EXPECT_TRUE(RunTask(AssetBundleManager::LoadAssetAsync<AudioClipAsset>("sounds/click")));
    EXPECT_TRUE(RunTask(AssetBundleManager::LoadAssetAsync<TextureAsset>("ui/logo")));
    // The optional separates a callback that has not run yet from one that ran and reported false.
    std::optional<bool> scene;
    AssetBundleManager::LoadSceneAsync("Main", [&](bool ok) { scene = ok; });
    net_test::PumpUntil([&] { return scene.has_value(); });
    EXPECT_EQ(scene, true);

    // Nothing left: no progress event.
    events.Clear();
    RunTask(AssetBundleManager::UpdateContent(keys));
    EXPECT_EQ(events.Count("UPDATE_LAUNCHER_DESC"), 0);

    // The loop, the manager, the content system and the logger flag are static state that outlives
    // the test, so they are put back for the tests that follow.
    engine::FrameLoop::ResetWorld();
    AssetBundleManager::ResetForTests();
    ContentSystem::Reset();
    framework::DebugLogger::IsLogger = false;
}

// Bundles go over kept-alive connections: forty small downloads, two at a time, open no more
// connections than run at once (the catalog and its signature, fetched together, open the first).
TEST(NginxContent, ManySmallBundlesReuseAFewKeptAliveConnections) {
    content_test::PublishedContent pub;
    for (int i = 0; i < 40; ++i) pub.src.Write("many/" + std::to_string(i) + ".bin", content_test::NoiseBytes(2000, i + 1));
    pub.Build();
    testing_support::TempDir nginxDir;
    testing_support::NginxServer nginx(nginxDir.Path(), pub.server.dir.Path());
    if (!nginx.Running()) GTEST_SKIP() << "nginx could not start, so the static-server check is skipped: " << nginx.Why();
    engine::FrameLoop::ResetWorld();
    auto settings = pub.Settings();
    const std::string url = nginx.BaseUrl() + "/downLoadAndroid";
    settings.remoteUrl = [url] { return url; };
    settings.maxConcurrentDownloads = 2;
    ContentSystem::Configure(settings);
    // The steps depend on each other: initialize, check for a newer catalog, make it active, then
    // download. "all" is resolved against the catalog activated just before.
    ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
    auto check = ContentSystem::CheckForCatalogUpdates();
    ASSERT_TRUE(content_test::Finish(check));
    ASSERT_EQ(check.Status(), OperationStatus::Succeeded) << check.Error();
    ASSERT_EQ(ContentSystem::UpdateCatalogs(*check.Result()).Status(), OperationStatus::Succeeded);
    auto download = ContentSystem::DownloadDependencies("all");
    ASSERT_TRUE(content_test::Finish(download));
    ASSERT_EQ(download.Status(), OperationStatus::Succeeded) << download.Error();

    std::istringstream log(nginx.AccessLog());
    std::set<std::string> connections;
    int bundles = 0;
    for (std::string line; std::getline(log, line);) {
        // The last space-separated field of a log line identifies its connection, and the set
        // keeps each one once.
        connections.insert(line.substr(line.rfind(' ') + 1));
        // The comparison adds 1 for a bundle request and 0 for other requests, so the catalog
        // files are left out of the count but still contribute their connections.
        bundles += line.find("/bundles/downLoadAndroid/bundles/") != std::string::npos;
    }
    EXPECT_EQ(bundles, 40);
    EXPECT_LE(connections.size(), 2u) << nginx.AccessLog();
    ContentSystem::Reset();
}

}  // namespace
