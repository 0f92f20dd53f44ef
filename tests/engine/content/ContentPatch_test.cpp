// Bundles that come as patches against what the device holds, and every way a patch fails.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/content/Bundle.h"
#include "engine/content/ContentSystem.h"
#include "engine/content/Patch.h"
#include "engine/content/Signing.h"
#include "engine/core/FrameLoop.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/LogCapture.h"

using namespace engine::content;
using content_test::Finish;
namespace fs = std::filesystem;

namespace {

// A text of numbered lines (compresses well, as code and data do); `changed` alters one line.
std::string Lines(int changed = -1) {
    std::string s;
    for (int i = 0; i < 6000; ++i)
        s += "line " + std::to_string(i) + (i == changed ? " was changed by the second build\n" : " of the module\n");
    return s;
}

// Holds every patch apply at its start until the test lets it go. Its state is shared with the
// applying thread, so that thread never outlives it.
class ApplyGate {
public:
    ApplyGate() {
        SetBeforePatchApply([s = state_](const std::string&) {
            std::unique_lock lock(s->m);
            s->held = true;
            // Bounded only so that a broken build ends the test instead of hanging it.
            s->cv.wait_for(lock, std::chrono::seconds(60), [&] { return s->released; });
        });
    }
    ~ApplyGate() {
        Release();
        SetBeforePatchApply(nullptr);
    }
    bool Held() const {
        std::lock_guard lock(state_->m);
        return state_->held;
    }
    void Release() {
        {
            std::lock_guard lock(state_->m);
            state_->released = true;
        }
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool held = false, released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ContentPatchTest : public ::testing::Test {
public:  // the case tables' steps reach in
    content_test::PublishedContent pub;
    testing_support::LogCapture logs;

    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        pub.src.Write("HotFix.bytes", Lines());
        pub.src.Write("notes.txt", "unchanged");
        pub.Build("1.0.0");
        pub.Configure();
        TakeAndDownload();
        ASSERT_TRUE(ContentSystem::IsCached(Bundle("HotFix")));
        pub.src.Write("HotFix.bytes", Lines(3000));
        pub.Build("1.0.1");
        pub.server.server.ClearLog();
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        ContentSystem::Reset();
    }
    void TakeCatalog() {
        ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
        auto check = ContentSystem::CheckForCatalogUpdates();
        ASSERT_TRUE(Finish(check));
        ASSERT_EQ(check.Status(), OperationStatus::Succeeded) << check.Error();
        if (!check.Result()->empty()) ASSERT_EQ(ContentSystem::UpdateCatalogs(*check.Result()).Status(), OperationStatus::Succeeded);
    }
    void TakeAndDownload() {
        TakeCatalog();
        auto op = ContentSystem::DownloadDependencies("all");
        ASSERT_TRUE(Finish(op));
        ASSERT_EQ(op.Status(), OperationStatus::Succeeded) << op.Error();
    }
    BundleInfo Bundle(const std::string& key) const {
        const auto& c = ContentSystem::ActiveCatalog();
        return c.bundles[c.Find(key)->bundle];
    }
    std::string LoadedText(const std::string& key) {
        auto op = ContentSystem::LoadAsset<BytesAsset>(key);
        EXPECT_TRUE(Finish(op));
        auto asset = op.Result() ? std::dynamic_pointer_cast<BytesAsset>(*op.Result()) : nullptr;
        return asset ? std::string(asset->text()) : std::string("(not loaded: " + op.Error() + ")");
    }
    fs::path ServedBundles() const { return pub.Folder() / "bundles"; }
    std::string UrlPath(const std::string& file) const { return pub.server.Path("downLoadAndroid/bundles/" + file); }
    // Signs and publishes an edited catalog in place of the built one.
    void Republish(const Catalog& c) {
        const std::string json = c.ToJson();
        const std::string sig = SignDetached(json, tomeva::content::ReadWholeFile(pub.KeyFile(".key")));
        pub.server.dir.Write("downLoadAndroid/catalog.json", json);
        pub.server.dir.Write("downLoadAndroid/catalog.json.sig", sig);
        pub.server.dir.Write("downLoadAndroid/" + SignedCatalogName(c.version), SignedCatalogText(json, sig));
    }
};

TEST_F(ContentPatchTest, AHeldBaseBringsThePatchInsteadOfTheBundle) {
    TakeCatalog();
    const BundleInfo b = Bundle("HotFix");
    ASSERT_EQ(b.patches.size(), 1u);
    const PatchInfo p = b.patches[0];
    EXPECT_LT(p.size * 20, b.size) << "one changed line costs under 5 % of the bundle";
    EXPECT_EQ(*ContentSystem::GetDownloadSize("all").Result(), static_cast<std::int64_t>(p.size));
    auto op = ContentSystem::DownloadDependencies("all");
    double lastFraction = 0;
    engine::net::WebRequest::PollAll();
    ASSERT_TRUE(Finish(op));
    lastFraction = op.PercentComplete();
    EXPECT_EQ(op.Status(), OperationStatus::Succeeded) << op.Error();
    EXPECT_DOUBLE_EQ(lastFraction, 1.0);
    EXPECT_EQ(pub.server.server.CountRequests(UrlPath(p.FileName())), 1u);
    EXPECT_EQ(pub.server.server.CountRequests(UrlPath(b.FileName())), 0u);
    EXPECT_EQ(LoadedText("HotFix"), Lines(3000));
    // The next run finds it cached and loads it without the network.
    ContentSystem::Reset();
    pub.Configure();
    TakeCatalog();
    EXPECT_EQ(*ContentSystem::GetDownloadSize("all").Result(), 0);
    EXPECT_EQ(LoadedText("HotFix"), Lines(3000));
}

// Every failure of the patch path ends in the whole bundle, fetched once inside the same
// download, and never in a damaged cache entry.
TEST_F(ContentPatchTest, APatchThatFailsFallsBackToTheWholeBundleOnce) {
    struct Case {
        const char* name;
        std::function<void(ContentPatchTest&, const BundleInfo&, const PatchInfo&)> spoil;  // before the download
        std::function<void(ContentPatchTest&, const PatchInfo&)> meanwhile;                // while the patch is on its way
        const char* logged;
    };
    const Case cases[] = {
        {"tampered patch",
         [](ContentPatchTest& t, const BundleInfo&, const PatchInfo& p) {
             std::string bytes = tomeva::content::ReadWholeFile((t.ServedBundles() / p.FileName()).string());
             bytes[bytes.size() / 2] ^= 0x20;
             t.pub.server.dir.Write("downLoadAndroid/bundles/" + p.FileName(), bytes);
         },
         nullptr, "does not match its SHA-256"},
        {"result does not match",
         [](ContentPatchTest& t, const BundleInfo& b, const PatchInfo& p) {
             // A well-formed patch, listed with its own hash, that makes other bytes.
             std::string base = Lines(), error;
             const std::string wrong = MakePatch(base, Lines(4000), 3);
             Catalog c = ContentSystem::ActiveCatalog();
             for (auto& bundle : c.bundles)
                 if (bundle.hash == b.hash) bundle.patches[0].hash = Sha256Hex(wrong), bundle.patches[0].size = wrong.size();
             (void)p;
             t.pub.server.dir.Write("downLoadAndroid/bundles/" + Sha256Hex(wrong) + ".patch", wrong);
             t.Republish(c);
             ContentSystem::Reset();
             t.pub.Configure();
             t.TakeCatalog();
         },
         nullptr, "the patched bundle does not match its SHA-256"},
        {"patch missing on the server",
         [](ContentPatchTest& t, const BundleInfo&, const PatchInfo& p) { fs::remove(t.ServedBundles() / p.FileName()); }, nullptr,
         "HTTP status 404"},
        {"base evicted while the patch comes",
         [](ContentPatchTest& t, const BundleInfo&, const PatchInfo& p) {
             t.pub.server.server.SetFault(t.UrlPath(p.FileName()), tomeva::content::Fault::Delay(300));
         },
         [](ContentPatchTest&, const PatchInfo& p) {
             BundleInfo base;
             base.hash = p.from;
             fs::remove(fs::path(ContentSystem::BundleCacheDir()) / base.FileName());
         },
         "is no longer in the cache"},
    };
    // The device state after version 1.0.0, kept to start every case from it.
    testing_support::TempDir saved;
    fs::copy(pub.cache.Path(), saved.Path() / "cache", fs::copy_options::recursive);
    fs::copy(pub.server.dir.Path() / "downLoadAndroid", saved.Path() / "served", fs::copy_options::recursive);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContentSystem::Reset();
        fs::remove_all(pub.cache.Path() / "catalogs");
        fs::remove_all(pub.cache.Path() / "bundles");
        fs::copy(saved.Path() / "cache", pub.cache.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove_all(pub.Folder());
        fs::copy(saved.Path() / "served", pub.Folder(), fs::copy_options::recursive);
        pub.server.server.ClearFaults();
        pub.Configure();
        TakeCatalog();
        const BundleInfo b = Bundle("HotFix");
        ASSERT_EQ(b.patches.size(), 1u);
        c.spoil(*this, b, b.patches[0]);
        const PatchInfo p = Bundle("HotFix").patches[0];
        pub.server.server.ClearLog();
        logs.Clear();
        auto op = ContentSystem::DownloadDependencies("all");
        if (c.meanwhile) {
            for (int i = 0; i < 5; ++i) engine::net::WebRequest::PollAll(), engine::net::WebRequest::WaitForActivity(1);
            c.meanwhile(*this, p);
        }
        ASSERT_TRUE(Finish(op));
        EXPECT_EQ(op.Status(), OperationStatus::Succeeded) << op.Error();
        EXPECT_EQ(pub.server.server.CountRequests(UrlPath(b.FileName())), 1u);
        EXPECT_TRUE(logs.Contains(c.logged)) << "logged: " << ::testing::PrintToString(logs.Texts());
        EXPECT_FALSE(fs::exists(fs::path(ContentSystem::BundleCacheDir()) / RawFormName(b)));
        EXPECT_EQ(LoadedText("HotFix"), Lines(3000));
        EXPECT_FALSE(fs::exists(fs::path(ContentSystem::BundleCacheDir()) / "incoming" / p.FileName()));
    }
}

// A patch is applied off the network thread: while one is held in its apply, another bundle's
// transfer runs to its end, and the held patch then ends as it would have.
TEST_F(ContentPatchTest, AnotherBundleArrivesWhileAPatchIsApplied) {
    pub.src.Write("other.bytes", content_test::NoiseBytes(300000));  // a bundle of its own, fetched whole
    pub.Build("1.0.2");
    TakeCatalog();
    const BundleInfo b = Bundle("HotFix");
    ASSERT_EQ(b.patches.size(), 1u);
    ApplyGate gate;
    auto patched = ContentSystem::DownloadDependencies("HotFix");
    ASSERT_TRUE(net_test::PumpUntil([&] { return gate.Held(); }, 5000) > 0) << "the patch never reached its apply";
    auto other = ContentSystem::DownloadDependencies("other");
    const bool otherEnded = Finish(other, 3000);
    const bool patchedMeanwhile = patched.IsDone();
    gate.Release();
    EXPECT_TRUE(otherEnded) << "no transfer ended while the patch was applied";
    EXPECT_EQ(other.Status(), OperationStatus::Succeeded) << other.Error();
    EXPECT_FALSE(patchedMeanwhile) << "the held apply did not hold its download";
    ASSERT_TRUE(Finish(patched));
    EXPECT_EQ(patched.Status(), OperationStatus::Succeeded) << patched.Error();
    EXPECT_EQ(pub.server.server.CountRequests(UrlPath(b.patches[0].FileName())), 1u);
    EXPECT_EQ(pub.server.server.CountRequests(UrlPath(b.FileName())), 0u);
    EXPECT_EQ(LoadedText("HotFix"), Lines(3000));
    EXPECT_EQ(LoadedText("other"), content_test::NoiseBytes(300000));
}

// Neither a reset of the content system nor the teardown of its routines leaves an apply
// running: once either returns, nothing more is written into the cache.
TEST_F(ContentPatchTest, NoApplyOutlivesAResetOrTheTeardownOfItsRoutine) {
    struct Case {
        const char* name;
        void (*stop)();
    };
    const Case cases[] = {
        {"the content system's reset", [] { ContentSystem::Reset(); }},
        {"the routines' teardown", [] { engine::FrameLoop::ResetWorld(); }},
    };
    const fs::path bundles = ContentSystem::BundleCacheDir();
    testing_support::TempDir saved;
    fs::copy(bundles, saved.Path() / "bundles", fs::copy_options::recursive);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContentSystem::Reset();
        fs::remove_all(bundles);
        fs::copy(saved.Path() / "bundles", bundles, fs::copy_options::recursive);
        pub.Configure();
        TakeCatalog();
        auto op = ContentSystem::DownloadDependencies("HotFix");
        {
            ApplyGate gate;
            ASSERT_TRUE(net_test::PumpUntil([&] { return gate.Held(); }, 5000) > 0);
            gate.Release();
            c.stop();
        }
        fs::remove_all(bundles);
        net_test::PumpUntil([] { return false; }, 20);
        EXPECT_FALSE(fs::exists(bundles)) << "an apply wrote into the cache after it was stopped";
    }
}

// A bundle that came as a patch is cached unpacked ("<hash>.raw"), and is held to what a cached
// bundle is held to: checked on every load against the signed hash of its bytes, evicted and
// fetched again when damaged, pruned with its bundle.
TEST_F(ContentPatchTest, AnUnpackedCachedBundleIsCheckedOnEveryLoadAndFetchedAgainWhenDamaged) {
    TakeAndDownload();
    const BundleInfo b = Bundle("HotFix");
    const fs::path raw = fs::path(ContentSystem::BundleCacheDir()) / RawFormName(b);
    ASSERT_TRUE(fs::exists(raw));
    EXPECT_FALSE(fs::exists(fs::path(ContentSystem::BundleCacheDir()) / b.FileName()));
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"a flipped byte", [&] {
             std::string bytes = tomeva::content::ReadWholeFile(raw.string());
             bytes[bytes.size() / 3] ^= 0x01;
             std::ofstream(raw, std::ios::binary | std::ios::trunc) << bytes;
         }},
        {"cut short", [&] { fs::resize_file(raw, b.rawSize - 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContentSystem::Reset();
        pub.Configure();
        TakeCatalog();
        c.spoil();
        pub.server.server.ClearLog();
        logs.Clear();
        EXPECT_EQ(LoadedText("HotFix"), Lines(3000));
        EXPECT_EQ(pub.server.server.CountRequests(UrlPath(b.patches[0].FileName())), 1u) << "fetched again, as a patch";
        // Whatever was fetched again is good on the next load.
        ContentSystem::Reset();
        pub.Configure();
        TakeCatalog();
        pub.server.server.ClearLog();
        EXPECT_EQ(LoadedText("HotFix"), Lines(3000));
        EXPECT_TRUE(pub.server.server.RequestLog().empty());
    }
}

TEST_F(ContentPatchTest, PruningKeepsUnpackedBundlesAndThePatchBasesOfBundlesNotYetHeld) {
    TakeCatalog();
    const BundleInfo b = Bundle("HotFix");
    BundleInfo base;
    base.hash = b.patches[0].from;
    const fs::path dir = ContentSystem::BundleCacheDir();
    // Not downloaded yet: the base stays, so the bundle still comes as a patch.
    ContentSystem::PruneBundleCache({&ContentSystem::ActiveCatalog()});
    EXPECT_TRUE(fs::exists(dir / base.FileName()));
    TakeAndDownload();
    EXPECT_EQ(pub.server.server.CountRequests(UrlPath(b.patches[0].FileName())), 1u);
    EXPECT_EQ(pub.server.server.CountRequests(UrlPath(b.FileName())), 0u);
    // Held now: the base goes, the unpacked bundle stays.
    EXPECT_EQ(ContentSystem::PruneBundleCache({&ContentSystem::ActiveCatalog()}), 1u);
    EXPECT_FALSE(fs::exists(dir / base.FileName()));
    EXPECT_TRUE(fs::exists(dir / RawFormName(b)));
    EXPECT_EQ(LoadedText("HotFix"), Lines(3000));
    // With the stored form beside it, the unpacked copy is not needed.
    fs::copy_file(ServedBundles() / b.FileName(), dir / b.FileName());
    EXPECT_EQ(ContentSystem::PruneBundleCache({&ContentSystem::ActiveCatalog()}), 1u);
    EXPECT_FALSE(fs::exists(dir / RawFormName(b)));
    EXPECT_EQ(LoadedText("HotFix"), Lines(3000));
    // No kept catalog needs it: both forms go.
    Catalog none;
    fs::copy_file(ServedBundles() / b.FileName(), dir / RawFormName(b));
    EXPECT_EQ(ContentSystem::PruneBundleCache({&none}), 3u);  // HotFix in both forms, notes
}

// Two folders with the same files make two packs with the same bytes, listed once: an item of
// the second is found at its own place in the unpacked bytes.
TEST_F(ContentPatchTest, ItemsOfAPackThatCameAsAPatchLoadFromTheirPlace) {
    pub.pack = tomeva::content::PackMode::Folder;
    auto write = [&](int changed) {
        for (const char* folder : {"a", "b"})
            for (const char* name : {"x", "y", "z"})
                pub.src.Write(std::string(folder) + "/" + name + ".txt", std::string(name) + " " + Lines(changed).substr(0, 3000));
    };
    write(-1);
    pub.Build("1.0.2");
    TakeAndDownload();
    write(10);
    pub.Build("1.0.3");
    TakeCatalog();
    const BundleInfo pack = Bundle("b/y");
    ASSERT_EQ(Bundle("a/y").hash, pack.hash) << "the two packs are one bundle";
    ASSERT_FALSE(pack.patches.empty());
    TakeAndDownload();
    ASSERT_TRUE(fs::exists(fs::path(ContentSystem::BundleCacheDir()) / RawFormName(pack)));
    for (const char* folder : {"a", "b"})
        for (const char* name : {"x", "y", "z"}) {
            const std::string key = std::string(folder) + "/" + name;
            EXPECT_EQ(LoadedText(key), std::string(name) + " " + Lines(10).substr(0, 3000)) << key;
        }
}

}  // namespace
