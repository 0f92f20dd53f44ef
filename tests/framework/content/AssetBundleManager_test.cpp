/*
 * Drives the AssetBundleManager facade through an update and then through loads, against content
 * built into a folder that a test server serves. Control runs from CheckCatalogUpdate, which
 * settles the active catalog, to UpdateContent, which stores the key list and downloads bundles,
 * and then to the asset and scene loads, which consult both. The fixture's helpers step the frame
 * loop until a task or callback has finished. Results are judged by return values, captured log
 * lines, progress events, the server's request log and the bundle cache. The facade, the content
 * system, Main and the web request defaults are static state, so each fixture test sets them up
 * anew.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/content/ContentSystem.h"
#include "engine/content/SceneFile.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/net/WebRequest.h"
#include "framework/boot/Main.h"
#include "framework/boot/PrepareConfig.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/EventWatcher.h"
#include "tests/support/LogCapture.h"

namespace framework {
// An opaque declaration is enough to read the enum out of an event, but it brings no enumerators,
// so the progress check below compares with a cast number.
enum class LauncherProgress : std::int32_t;
// Lets the tests build expected log lines with the facade's own size formatter instead of
// repeating its rules.
struct AssetBundleManagerTestAccess {
    static std::string BytesToSizeStr(std::int64_t b) { return AssetBundleManager::BytesToSizeStr(b); }
};
}  // namespace framework

using namespace engine::content;
using framework::AssetBundleManager;
using framework::Main;
using tomeva::content::Fault;
namespace fs = std::filesystem;

namespace {

// The same steps a cold update takes, against content built by the content tool.
class AssetBundleManagerTest : public ::testing::Test {
protected:
    content_test::PublishedContent pub;
    testing_support::LogCapture logs;
    testing_support::EventWatcher events;
    // The process-wide request defaults as they were before the test; SetUp replaces them and
    // TearDown puts them back.
    engine::net::WebRequestSettings savedSettings;

    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        AssetBundleManager::ResetForTests();
        savedSettings = engine::net::WebRequest::DefaultSettings();
        engine::net::WebRequestSettings s;
        // Must stay well inside the time Run is willing to pump: the test with a hanging server
        // counts on this limit to end the request.
        s.stallTimeout = 3;
        engine::net::WebRequest::SetDefaultSettings(s);
        // Many tests here assert on log lines; TearDown switches the flag off again.
        framework::DebugLogger::IsLogger = true;
        pub.WriteSampleSources();
        pub.Build();
        Main::remoteBundlePath = pub.server.server.BaseUrl();
        Main::downLoadDirectory = "downLoadAndroid";
        ConfigureLikeThePlayer();
        events.Watch("UPDATE_LAUNCHER_DESC");
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        AssetBundleManager::ResetForTests();
        ContentSystem::Reset();
        engine::net::WebRequest::SetDefaultSettings(savedSettings);
        framework::DebugLogger::IsLogger = false;
    }
    // The facade finds the remote folder through Main itself.
    void ConfigureLikeThePlayer(ContentSettings s = {}) {
        // Fills in only what the caller left open. A key or bundle cache folder set in `s` is
        // kept, so a test can pass an unusable folder, while the catalog cache folder is
        // overwritten with the published content's own in every case.
        auto base = pub.Settings();
        s.trustedKeyPem = s.trustedKeyPem.empty() ? base.trustedKeyPem : s.trustedKeyPem;
        s.catalogCacheDir = base.catalogCacheDir;
        if (s.bundleCacheDir.empty()) s.bundleCacheDir = base.bundleCacheDir;
        ContentSystem::Configure(s);
    }
    // Reads the list straight from the served folder, not over HTTP, so it still works when the
    // server answers with faults or has been stopped.
    std::vector<std::string> Keys() { return *framework::ReadKeyList(pub.server.dir.Read("downLoadAndroid/keys.txt")); }

    template <class T>
    T Run(engine::Task<T> task) {
        // Spawns the task and steps the frame loop at 1/30 s a frame until it is done. An error
        // inside the task is thrown again here, which is what lets EXPECT_THROW wrap a Load.
        auto out = engine::SpawnWithResult(std::move(task));
        EXPECT_GT(net_test::PumpUntil([&] { return out->done; }, 20000, [] { engine::FrameLoop::Step(1.0 / 30); }), 0);
        if (out->error) std::rethrow_exception(out->error);
        // A Task<void> has no value to hand back, so this branch must not be compiled for it.
        if constexpr (!std::is_void_v<T>) return *out->value;
    }
    // The order matters: UpdateContent works from the catalog that the check made active. The keys
    // then become the list that checked loads are held against.
    void ColdUpdate(std::optional<std::vector<std::string>> keys) {
        ASSERT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
        Run(AssetBundleManager::UpdateContent(std::move(keys)));
    }
    template <class T>
    std::shared_ptr<T> Load(const std::string& key, bool check = true) {
        // Passes an empty callback, so the task's result is the only outcome: null for a load that
        // failed, an exception for a cached item of another type.
        return Run(AssetBundleManager::LoadAssetAsync<T>(key, {}, check));
    }
    bool LoadSceneNamed(const std::string& name) {
        // The optional keeps "callback not called yet" apart from "called with false"; without it
        // the pump could not tell when a refused scene load had ended.
        std::optional<bool> result;
        AssetBundleManager::LoadSceneAsync(name, [&](bool ok) { result = ok; });
        EXPECT_GT(net_test::PumpUntil([&] { return result.has_value(); }, 20000, [] { engine::FrameLoop::Step(1.0 / 30); }), 0);
        return result.value_or(false);
    }
};

TEST_F(AssetBundleManagerTest, TheWholeUpdateThenLoadsOfEveryItemType) {
    ASSERT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
    for (const char* line : {"catalog task status = Succeeded", "catalog 版本与本地不一致,需要更新", " catalog 0 : RemoteCatalog ",
                             "更新catalog 完成 status = Succeeded", "需要更新的key : RemoteCatalog"})
        EXPECT_TRUE(logs.Contains(line)) << line;

    // No bundle has been downloaded yet and the keys are the full published list, so the expected
    // size is the sum over the whole catalog.
    std::int64_t total = 0;
    for (const auto& b : ContentSystem::ActiveCatalog().bundles) total += static_cast<std::int64_t>(b.size);
    Run(AssetBundleManager::UpdateContent(Keys()));
    EXPECT_TRUE(logs.Contains("需要更新的总大小: " + std::to_string(total) + " ==> " +
                              framework::AssetBundleManagerTestAccess::BytesToSizeStr(total)));
    ASSERT_GE(events.Count("UPDATE_LAUNCHER_DESC"), 1);
    // Only UPDATE_LAUNCHER_DESC is watched, so All() holds nothing but progress events. Each
    // carries the stage as parameter 1 and a percentage text as parameter 2, with parameters 3 and
    // 4 left empty.
    for (const auto& h : events.All()) {
        EXPECT_EQ(h.record.GetParam<framework::LauncherProgress>(1, framework::LauncherProgress{}),
                  static_cast<framework::LauncherProgress>(2));
        const std::string text = h.record.GetParam<std::string>(2);
        EXPECT_EQ(text.back(), '%') << text;
        EXPECT_FALSE(h.record.param3.has_value());
        EXPECT_FALSE(h.record.param4.has_value());
    }
    EXPECT_EQ(events.All().back().record.GetParam<std::string>(2), "100.00%");
    int progressLines = 0;
    for (const auto& t : logs.Texts()) progressLines += t.find("已完成 : ") != std::string::npos;
    EXPECT_EQ(progressLines, events.Count("UPDATE_LAUNCHER_DESC"));  // one line per event

    // Every item type, with the key check on.
    auto bytes = Load<BytesAsset>("HotFix");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->bytes().size(), 3000u);
    // The hash in the log line is the asset's instanceId, the same number that tells a fresh load
    // from a cached one in KeyChecksAndTheCache.
    EXPECT_TRUE(logs.Contains("资源 HotFix 加载成功....hash = " + std::to_string(bytes->instanceId())));
    auto text = Load<TextAsset>("notes");
    ASSERT_TRUE(text);
    EXPECT_NE(text->text().find("compresses well"), std::string::npos);
    auto clip = Load<AudioClipAsset>("sounds/click");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->format(), AudioClipAsset::Format::Wav);
    auto tex = Load<TextureAsset>("ui/logo");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->texture()->width(), 2);
    auto sync = AssetBundleManager::LoadAssetSync<AudioClipAsset>("sounds/theme");
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->format(), AudioClipAsset::Format::OggVorbis);

    ASSERT_TRUE(LoadSceneNamed("Main"));
    EXPECT_EQ(engine::SceneManager::Active().name(), "Main");
    // Find also returns inactive objects; the child has to be found first for its inactive state
    // to be checked.
    ASSERT_NE(engine::SceneManager::Find("Root/Child"), nullptr);
    EXPECT_FALSE(engine::SceneManager::Find("Root/Child")->activeSelf());
    EXPECT_TRUE(logs.Contains("资源 Main 加载成功...."));

    // Nothing left to download: the size line says 0 and no progress event comes.
    events.Clear();
    // All three records are emptied so that what follows is judged on the second update alone.
    // With every bundle cached, even the request log has to stay empty.
    logs.Clear();
    pub.server.server.ClearLog();
    Run(AssetBundleManager::UpdateContent(Keys()));
    EXPECT_TRUE(logs.Contains("需要更新的总大小: 0 ==> 0B"));
    EXPECT_EQ(events.Count("UPDATE_LAUNCHER_DESC"), 0);
    EXPECT_TRUE(pub.server.server.RequestLog().empty());
}

TEST_F(AssetBundleManagerTest, TheCheckStartsFromTheBuiltInCatalogEveryTime) {
    fs::create_directories(AssetBundleManager::Catalog_Path());
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // check starts.
    std::ofstream(AssetBundleManager::Catalog_Path() + "/stale.json") << "{}";
    ASSERT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
    EXPECT_FALSE(fs::exists(AssetBundleManager::Catalog_Path() + "/stale.json"));
    EXPECT_TRUE(fs::exists(AssetBundleManager::Catalog_Path() + "/catalog.json"));

    // A built-in catalog equal to the remote one: no update is requested, the result is true.
    ContentSettings s;
    // Uses the published catalog itself as the built-in one, so the two cannot differ.
    s.builtInCatalog = (pub.Folder() / "catalog.json").string();
    ConfigureLikeThePlayer(s);
    logs.Clear();
    EXPECT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
    EXPECT_TRUE(logs.Contains("catalog task status = Succeeded"));
    // This text is part of both the line about a differing catalog and the line listing the keys
    // to update, so one search rules out both.
    EXPECT_FALSE(logs.Contains("需要更新"));
}

TEST_F(AssetBundleManagerTest, ACheckThatFailsStillCompletesTrueAndOnlyInitFailureGivesFalse) {
    struct Case {
        const char* what;
        std::function<void()> serve;
    };
    // Nothing undoes a case before the next one: the bad signature is still served during the 403
    // round, and the stopped server ends the list because no later case could get an answer.
    const Case cases[] = {
        {"bad signature", [&] { pub.server.dir.Write("downLoadAndroid/catalog.json.sig", std::string(128, '0')); }},
        {"403", [&] { pub.server.server.SetGlobalFault(Fault::Status(403, "<Error><Code>AccessDenied</Code></Error>")); }},
        {"server down (last: it stays down)", [&] { pub.server.server.Stop(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve();
        logs.Clear();
        ConfigureLikeThePlayer();
        EXPECT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
        EXPECT_TRUE(logs.Contains("catalog task status = Failed"));
        // Part of the line logged when a catalog update completes, so its absence shows that the
        // check stopped before that step.
        EXPECT_FALSE(logs.Contains("更新catalog"));
        // Nothing of the refused catalog is used: nothing to download, nothing to load.
        Run(AssetBundleManager::UpdateContent(Keys()));
        EXPECT_TRUE(logs.Contains("需要更新的总大小: 0 ==> 0B"));
        EXPECT_EQ(Load<TextAsset>("notes"), nullptr);
    }

    // A path that runs through a regular file cannot be created even by a user whom directory
    // permissions would not stop. The server is already down here, and that alone gives true, so
    // the false result comes from the cache folder.
    testing_support::TempDir blocked;
    blocked.Write("file", "x");
    ContentSettings s;
    s.bundleCacheDir = (blocked.Path() / "file" / "bundles").string();  // below a file: cannot be made
    ConfigureLikeThePlayer(s);
    EXPECT_FALSE(Run(AssetBundleManager::CheckCatalogUpdate()));
}

TEST_F(AssetBundleManagerTest, AFailedOrStalledDownloadStillEndsTheLoop) {
    ASSERT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
    const auto& c = ContentSystem::ActiveCatalog();
    // Find gives the catalog's item for a key, and the item's `bundle` is an index into `bundles`.
    const auto& hotfix = c.bundles[c.Find("HotFix")->bundle];
    pub.server.server.SetFault(pub.BundleUrlPath(hotfix), Fault::Hang());
    Run(AssetBundleManager::UpdateContent(Keys()));  // returns: the stall limit ended the request
    EXPECT_GE(events.Count("UPDATE_LAUNCHER_DESC"), 1);
    pub.server.server.ClearFaults();
    // The status is a success, so only the comparison of the content with the catalog's hash can
    // expose this body. The last check makes sure it did not end up in the bundle cache.
    pub.server.server.SetFault(pub.BundleUrlPath(hotfix), Fault::Status(200, "<html>not found</html>"));
    // The load asks for what it needs; a bundle that fails its hash makes the load fail.
    EXPECT_EQ(Load<BytesAsset>("HotFix"), nullptr);
    EXPECT_TRUE(logs.Contains("Parcelkits.LoadAssetAsync  加载  HotFix 失败 : Failed"));
    EXPECT_FALSE(ContentSystem::IsCached(hotfix));
}

TEST_F(AssetBundleManagerTest, KeyChecksAndTheCache) {
    ColdUpdate(Keys());
    // The key list: exact and case-sensitive.
    EXPECT_TRUE(AssetBundleManager::GetContainsKey("notes"));
    EXPECT_FALSE(AssetBundleManager::GetContainsKey("Notes"));
    EXPECT_FALSE(AssetBundleManager::GetContainsKey("note"));

    // The callback and the awaited result have to deliver the same object, not two loads of one
    // key.
    std::shared_ptr<TextAsset> fromCallback;
    auto first = Run(AssetBundleManager::LoadAssetAsync<TextAsset>("notes", [&](std::shared_ptr<TextAsset> t) { fromCallback = t; }));
    ASSERT_TRUE(first);
    EXPECT_EQ(fromCallback, first);

    // Served from the cache, also once the key has left the key list.
    Run(AssetBundleManager::UpdateContent(std::vector<std::string>{"HotFix"}));
    EXPECT_EQ(Load<TextAsset>("notes"), first);
    EXPECT_EQ(AssetBundleManager::LoadAssetSync<TextAsset>("notes", false), first);
    // LoadAssetSync checks the key before the cache.
    logs.Clear();
    EXPECT_EQ(AssetBundleManager::LoadAssetSync<TextAsset>("notes", true), nullptr);
    EXPECT_TRUE(logs.Contains("资源地址不包含 notes,请检查 key.txt"));

    // A cached item of another type fails the operation.
    EXPECT_THROW(Load<TextureAsset>("notes"), std::runtime_error);
    EXPECT_THROW(AssetBundleManager::LoadAssetSync<TextureAsset>("notes", false), std::runtime_error);
    EXPECT_EQ(Load<BytesAsset>("notes"), first);  // a text item is raw bytes too

    // Unloaded: the next load is a fresh one.
    logs.Clear();
    AssetBundleManager::UnLoadAssetsBundle("notes");
    EXPECT_TRUE(logs.Contains("卸载 notes !!!"));
    logs.Clear();
    AssetBundleManager::UnLoadAssetsBundle("notes");  // no entry: nothing
    EXPECT_TRUE(logs.Texts().empty());
    // Unchecked, because the key list now holds only "HotFix" and there is no cached entry left to
    // answer before the key check.
    auto fresh = Load<TextAsset>("notes", false);
    ASSERT_TRUE(fresh);
    // `first` is still held, so both objects are alive at once and the differing ids really mean
    // two instances.
    EXPECT_NE(fresh->instanceId(), first->instanceId());
}

TEST_F(AssetBundleManagerTest, LoadsThatCannotSucceedLogAndYieldNull) {
    // No cold update yet: the key list is null and every checked load fails.
    ASSERT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
    // The list has no value until UpdateContent has run, which is a different state from the empty
    // list checked at the end of this test.
    EXPECT_FALSE(AssetBundleManager::allBundleKeys().has_value());
    struct Case {
        const char* what;
        std::string key;
        bool check;
        const char* logLine;
    };
    const Case cases[] = {
        {"no key list", "notes", true, "资源地址不包含 notes,请检查 key.txt"},
        {"empty key", "", true, "资源地址为 null ,无法加载"},
        {"empty key, unchecked", "", false, "资源地址为 null ,无法加载"},
        {"not in the catalog", "nope", false, "Parcelkits.LoadAssetAsync  加载  nope 失败 : Failed"},
        {"of another type", "ui/logo", false, "Parcelkits.LoadAssetAsync  加载  ui/logo 失败 : Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logs.Clear();
        bool called = false;
        // Starts as a real asset, so the null seen afterwards can only have been passed by the
        // callback.
        std::shared_ptr<TextAsset> got = std::make_shared<TextAsset>();
        auto r = Run(AssetBundleManager::LoadAssetAsync<TextAsset>(c.key, [&](std::shared_ptr<TextAsset> t) { called = true, got = t; }, c.check));
        EXPECT_EQ(r, nullptr);
        EXPECT_TRUE(called);
        EXPECT_EQ(got, nullptr);
        EXPECT_TRUE(logs.Contains(c.logLine));
    }
    // Failed async loads leave no entry behind, unlike the failed sync load in
    // AFailedSyncLoadIsCachedUntilUnloaded.
    EXPECT_EQ(AssetBundleManager::CachedCount(), 0u);
    // Unchecked loads work without a key list.
    EXPECT_NE(Load<TextAsset>("notes", false), nullptr);

    // A null list from the cold update is stored as an empty one.
    Run(AssetBundleManager::UpdateContent(std::nullopt));
    ASSERT_TRUE(AssetBundleManager::allBundleKeys().has_value());
    EXPECT_TRUE(AssetBundleManager::allBundleKeys()->empty());
    EXPECT_EQ(Load<BytesAsset>("HotFix"), nullptr);
}

TEST_F(AssetBundleManagerTest, ASceneNestedPastTheReadersLimitIsNotOpened) {
    // A node's unknown members are ignored, so only the reader's depth limit stands in the way.
    pub.src.Write("Deep.scene", R"({"name":"Deep","roots":[{"name":"R","x":)" + std::string(100000, '[') +
                                    std::string(100000, ']') + "}]}");
    // Nodes nested as deep as scenes may nest still open.
    std::string nested = R"({"name":"N"})";
    // Each round wraps the chain in one more parent. With the root node counted as depth 0, the
    // innermost node ends at depth kMaxSceneNodeDepth; a limit of 2 would give three nodes, at
    // depths 0, 1 and 2.
    for (int i = 0; i < kMaxSceneNodeDepth; ++i) nested = R"({"name":"N","children":[)" + nested + "]}";
    pub.src.Write("Nested.scene", R"({"name":"Nested","roots":[)" + nested + "]}");
    // Builds again so that the catalog and keys.txt include the two new scenes; Keys() reads that
    // file on the next line, and scene loads refuse a key that is not listed.
    pub.Build();
    ColdUpdate(Keys());

    EXPECT_FALSE(LoadSceneNamed("Deep"));
    EXPECT_TRUE(logs.Contains("it is not a scene file"));
    // The refused scene must not have left its root object behind.
    EXPECT_EQ(engine::SceneManager::Find("R"), nullptr);
    EXPECT_TRUE(LoadSceneNamed("Nested"));
    EXPECT_EQ(engine::SceneManager::Active().name(), "Nested");
}

TEST_F(AssetBundleManagerTest, AFailedSyncLoadIsCachedUntilUnloaded) {
    ColdUpdate(Keys());
    const auto& c = ContentSystem::ActiveCatalog();
    const auto hotfix = c.bundles[c.Find("HotFix")->bundle];
    // The cold update already stored this bundle. Without its file the load has to go to the
    // server, where the 403 meets it.
    fs::remove(pub.Settings().bundleCacheDir + "/" + hotfix.FileName());
    pub.server.server.SetFault(pub.BundleUrlPath(hotfix), Fault::Status(403, "<Error>AccessDenied</Error>"));
    EXPECT_EQ(AssetBundleManager::LoadAssetSync<BytesAsset>("HotFix"), nullptr);
    // From here the server would answer properly, so a null result can only come from the cached
    // failure; the empty request log confirms that no load asked again. Unloading drops that
    // entry, and the next load fetches the bundle.
    pub.server.server.ClearFaults();
    pub.server.server.ClearLog();
    EXPECT_EQ(AssetBundleManager::LoadAssetSync<BytesAsset>("HotFix"), nullptr);
    EXPECT_EQ(Load<BytesAsset>("HotFix"), nullptr);  // the async form reads the same cached entry
    EXPECT_TRUE(pub.server.server.RequestLog().empty());
    AssetBundleManager::UnLoadAssetsBundle("HotFix");
    EXPECT_NE(AssetBundleManager::LoadAssetSync<BytesAsset>("HotFix"), nullptr);
}

TEST_F(AssetBundleManagerTest, OverlappingLoadsOfOneKeyBothComplete) {
    ColdUpdate(Keys());
    AssetBundleManager::UnLoadAssetsBundle("notes");
    // Removes the downloaded bundles so that neither load can be answered from disk and both are
    // under way before the first frame is pumped.
    fs::remove_all(pub.Settings().bundleCacheDir);
    auto a = engine::SpawnWithResult(AssetBundleManager::LoadAssetAsync<TextAsset>("notes"));
    auto b = engine::SpawnWithResult(AssetBundleManager::LoadAssetAsync<TextAsset>("notes"));
    ASSERT_GT(net_test::PumpUntil([&] { return a->done && b->done; }), 0);
    ASSERT_TRUE(*a->value && *b->value);
    // The second load to finish replaces the entry of the first, so one entry remains and it holds
    // the object that `b` received.
    EXPECT_EQ(AssetBundleManager::CachedCount(), 1u);
    EXPECT_EQ(Load<TextAsset>("notes"), *b->value);  // the one that finished last
}

TEST_F(AssetBundleManagerTest, ScenesAlwaysGetTheKeyCheck) {
    ColdUpdate(Keys());
    // Gives the active scene a known name, so that a refused load which still switched scenes
    // would show.
    engine::SceneManager::LoadScene("Before");
    struct Case {
        std::string name;
        const char* logLine;
    };
    // The first two names stop at the key check. "notes" is listed and passes it, then fails
    // because the item is not a scene.
    for (const Case& c : {Case{"", "资源地址为 null ,无法加载"}, Case{"Unlisted", "资源地址不包含 Unlisted,请检查 key.txt"},
                          Case{"notes", "Parcelkits.LoadAssetAsync  加载  notes 失败 : Failed"}}) {
        logs.Clear();
        EXPECT_FALSE(LoadSceneNamed(c.name)) << c.name;
        EXPECT_TRUE(logs.Contains(c.logLine)) << c.name;
        EXPECT_EQ(engine::SceneManager::Active().name(), "Before");
    }
    std::optional<bool> viaLoadScene;
    AssetBundleManager::LoadScene("Main", [&](bool ok) { viaLoadScene = ok; });
    net_test::PumpUntil([&] { return viaLoadScene.has_value(); });
    EXPECT_EQ(viaLoadScene, true);
    EXPECT_EQ(engine::SceneManager::Active().name(), "Main");
}

TEST_F(AssetBundleManagerTest, OneKeyUpdateStartsItsDownloadWithoutWaiting) {
    ASSERT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
    // A plain string selects the one-key form of UpdateContent; an empty key starts nothing.
    Run(AssetBundleManager::UpdateContent(std::string()));  // completes at once
    const auto& c = ContentSystem::ActiveCatalog();
    // A copy, so the bundle's description does not depend on the active catalog while the download
    // is pumped.
    const auto notes = c.bundles[c.Find("notes")->bundle];
    Run(AssetBundleManager::UpdateContent(std::string("notes")));
    EXPECT_TRUE(logs.Contains("最新的 notes 下载 None  大小: " + framework::AssetBundleManagerTestAccess::BytesToSizeStr(notes.size)));
    // The task above has already completed while the download was still running, as the status
    // None in its log line shows, so the bundle's arrival has to be awaited separately.
    net_test::PumpUntil([&] { return ContentSystem::IsCached(notes); });
    EXPECT_TRUE(ContentSystem::IsCached(notes));
    logs.Clear();
    Run(AssetBundleManager::UpdateContent(std::string("notes")));  // nothing left: no download
    EXPECT_FALSE(logs.Contains("最新的"));
}

// Needs no published content, hence no fixture.
TEST(AssetBundleManagerSizeText, BytesToSizeStr) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // The unit is chosen from the byte count before rounding: 1048575 is below 1048576, so it
    // stays in KB, and 1048575 / 1024 = 1023.999 prints as 1024.00KB. Plain bytes carry no
    // decimals. MB is the largest unit, so 5 * 1024 MB prints as 5120.00MB.
    for (const Case& c : {Case{0, "0B"}, Case{1023, "1023B"}, Case{1024, "1.00KB"}, Case{1536, "1.50KB"},
                          Case{1048575, "1024.00KB"}, Case{1048576, "1.00MB"}, Case{3145728, "3.00MB"},
                          Case{5LL * 1024 * 1024 * 1024, "5120.00MB"}})
        EXPECT_EQ(framework::AssetBundleManagerTestAccess::BytesToSizeStr(c.bytes), c.text) << c.bytes;
}

}  // namespace
