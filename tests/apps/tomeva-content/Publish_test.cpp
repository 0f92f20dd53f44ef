// Publishing builds into a served folder, and what the server tells caches in front of it.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>

#include "apps/tomeva-content/ContentTool.h"
#include "apps/tomeva-content/Publish.h"
#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/content/ContentSystem.h"
#include "engine/content/Signing.h"
#include "engine/core/FrameLoop.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace engine::content;
using content_test::Finish;

namespace {

std::string Module(int version) {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i) + (i == 1000 * version ? " changed\n" : " of the module\n");
    return s;
}

// Plays both sides of an update: BuildAndPublish fills the served folder, then Device and UpdateTo
// act as the client that reads it over HTTP. The source, output and served folders last for the
// whole test, so each publish builds on the ones before it.
class PublishTest : public ::testing::Test {
protected:
    testing_support::TempDir src, out, keys, cache;
    net_test::ServerFixture served;  // DEST
    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        tomeva::content::WriteKeyPair((keys.Path() / "k").string());
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        ContentSystem::Reset();
    }
    void BuildAndPublish(int n) {
        src.Write("HotFix.bytes", Module(n));
        src.Write("notes.txt", "notes " + std::to_string(n));
        tomeva::content::BuildOptions o;
        o.source = src.Str();
        o.out = out.Str();
        o.version = "1.0." + std::to_string(n);
        o.signKeyFile = (keys.Path() / "k.key").string();
        o.zstdLevel = 3;
        // Without packs the module and the notes travel as separate bundles, which lets a test
        // count a patch for one and a whole bundle for the other.
        o.pack = tomeva::content::PackMode::None;
        tomeva::content::BuildContent(o);
        tomeva::content::PublishContent(out.Str(), served.dir.Str());
    }
    // Configures the client on the same cache folders each time, so calling it again after
    // ContentSystem::Reset acts as a restart that still holds the earlier downloads.
    void Device() {
        ContentSettings s;
        const std::string url = served.Url("downLoadAndroid");
        // The lambda holds its own copy of the URL, because it is called after this function has
        // returned.
        s.remoteUrl = [url] { return url; };
        s.trustedKeyPem = tomeva::content::ReadWholeFile((keys.Path() / "k.pub").string());
        s.catalogCacheDir = (cache.Path() / "catalogs").string();
        s.bundleCacheDir = (cache.Path() / "bundles").string();
        ContentSystem::Configure(s);
    }
    // A cold update to `version`, as the boot runs it.
    void UpdateTo(const std::string& version) {
        // A failed ASSERT here leaves only this helper, so the calling test carries on with its
        // next line.
        ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
        auto check = ContentSystem::CheckForCatalogUpdates(version);
        ASSERT_TRUE(Finish(check));
        ASSERT_EQ(check.Status(), OperationStatus::Succeeded) << check.Error();
        // An empty list means that the device already has this version's catalog, so there is
        // nothing to take.
        if (!check.Result()->empty()) ASSERT_EQ(ContentSystem::UpdateCatalogs(*check.Result()).Status(), OperationStatus::Succeeded);
        auto op = ContentSystem::DownloadDependencies("all");
        ASSERT_TRUE(Finish(op));
        ASSERT_EQ(op.Status(), OperationStatus::Succeeded) << op.Error();
    }
    std::size_t Fetched(const std::string& ending) const {
        std::size_t n = 0;
        // Counts requests by the end of their path, whatever the answer was. A leading slash in
        // the ending, as in "/catalog.json", matches the whole file name.
        for (const auto& e : served.server.RequestLog()) n += e.path.ends_with(ending);
        return n;
    }
};

TEST_F(PublishTest, ADeviceOnAnOlderVersionUpdatesByPatchFromThePublishedFolder) {
    BuildAndPublish(1);
    Device();
    UpdateTo("1.0.1");
    BuildAndPublish(2);
    BuildAndPublish(3);
    // Drops the requests of the first update, so the counts below cover only the step from 1.0.1
    // to 1.0.3.
    served.server.ClearLog();
    ContentSystem::Reset();
    Device();
    UpdateTo("1.0.3");
    EXPECT_EQ(Fetched("/catalog-1.0.3.signed"), 1u);
    EXPECT_EQ(Fetched("/catalog.json"), 0u) << "the version's one file replaces the catalog and signature pair";
    EXPECT_EQ(Fetched(".patch"), 1u) << "HotFix comes as a patch";
    EXPECT_EQ(Fetched(".bundle"), 1u) << "a few bytes of notes are not worth a patch";
    auto load = ContentSystem::LoadAsset<BytesAsset>("HotFix");
    ASSERT_TRUE(Finish(load));
    ASSERT_TRUE(load.Result() && *load.Result());
    // The module arrived as a patch, so equal text proves that it was rebuilt correctly from the
    // cached version 1 bundle.
    EXPECT_EQ(std::dynamic_pointer_cast<BytesAsset>(*load.Result())->text(), Module(3));
}

// After four publishes the three newest versions remain, and 1.0.1 loses its signed catalog.
TEST_F(PublishTest, OnlyWhatTheKeptVersionsNeedStaysPublished) {
    for (int n = 1; n <= 4; ++n) BuildAndPublish(n);
    const fs::path folder = served.dir.Path() / "downLoadAndroid";
    EXPECT_FALSE(fs::exists(folder / "catalog-1.0.1.signed"));
    for (int n = 2; n <= 4; ++n) EXPECT_TRUE(fs::exists(folder / ("catalog-1.0." + std::to_string(n) + ".signed")));
    // Every file a kept catalog names is there, and nothing else.
    std::set<std::string> needed, present;
    for (int n = 2; n <= 4; ++n) {
        std::string json, sig;
        ASSERT_TRUE(SplitSignedCatalog(served.dir.Read("downLoadAndroid/catalog-1.0." + std::to_string(n) + ".signed"), &json, &sig));
        // Patches count as needed whenever a kept catalog names them, whichever bundle they start
        // from. The set merges files that several catalogs share.
        for (const auto& b : Catalog::Parse(json).bundles) {
            needed.insert(b.FileName());
            for (const auto& p : b.patches) needed.insert(p.FileName());
        }
    }
    for (const auto& e : fs::directory_iterator(folder / "bundles")) present.insert(e.path().filename().string());
    // Equality works both ways: a missing file breaks a kept version, and a leftover one means
    // that the cleanup missed it.
    EXPECT_EQ(present, needed);
    EXPECT_EQ(served.dir.Read("downLoadAndroid/catalog.json"), out.Read("downLoadAndroid/catalog.json"));
    EXPECT_EQ(served.dir.Read("VersionInfo.json"), out.Read("VersionInfo.json"));
}

TEST_F(PublishTest, TheServerTellsCachesWhatMayBeKeptAndAnswersRevalidationsWithoutABody) {
    BuildAndPublish(1);
    std::string json, sig;
    SplitSignedCatalog(served.dir.Read("downLoadAndroid/catalog-1.0.1.signed"), &json, &sig);
    // Bundle names are not known beforehand, so one is taken from the published catalog.
    const BundleInfo bundle = Catalog::Parse(json).bundles.at(0);
    httplib::Client client(served.server.Origin());
    struct Case {
        std::string path, cacheControl;
    };
    // A bundle's name contains the hash of its bytes, so caches may keep it for a year. The other
    // files must be revalidated before reuse, even the catalog with a version in its name.
    const Case cases[] = {
        {"/bundles/downLoadAndroid/bundles/" + bundle.FileName(), "public, max-age=31536000, immutable"},
        {"/bundles/VersionInfo.json", "no-cache"},
        {"/bundles/downLoadAndroid/keys.txt", "no-cache"},
        {"/bundles/downLoadAndroid/catalog-1.0.1.signed", "no-cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto first = client.Get(c.path);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->status, 200);
        EXPECT_EQ(first->get_header_value("Cache-Control"), c.cacheControl);
        const std::string etag = first->get_header_value("ETag"), modified = first->get_header_value("Last-Modified");
        // An empty tag would make the If-None-Match request below prove nothing.
        ASSERT_FALSE(etag.empty());
        auto byTag = client.Get(c.path, {{"If-None-Match", etag}});
        ASSERT_TRUE(byTag);
        EXPECT_EQ(byTag->status, 304);
        EXPECT_TRUE(byTag->body.empty());
        auto byDate = client.Get(c.path, {{"If-Modified-Since", modified}});
        ASSERT_TRUE(byDate);
        EXPECT_EQ(byDate->status, 304);
        // The inner quotes belong to the ETag syntax. A tag that does not match must bring the
        // full body again, not a 304.
        auto otherTag = client.Get(c.path, {{"If-None-Match", "\"another\""}});
        ASSERT_TRUE(otherTag);
        EXPECT_EQ(otherTag->status, 200);
        EXPECT_EQ(otherTag->body, first->body);
    }
}

TEST_F(PublishTest, APublishedFileThatLostItsBytesIsCopiedAgain) {
    BuildAndPublish(1);
    const fs::path bundles = served.dir.Path() / "downLoadAndroid" / "bundles";
    fs::path damaged;
    // Directory order is unspecified, and the loop simply keeps the last entry, as any bundle
    // serves here.
    for (const auto& e : fs::directory_iterator(bundles)) damaged = e.path();
    std::string bytes = tomeva::content::ReadWholeFile(damaged.string());
    bytes[bytes.size() / 2] ^= 0x01;  // same size, other bytes
    served.dir.Write("downLoadAndroid/bundles/" + damaged.filename().string(), bytes);
    // Publishes the same build again with nothing rebuilt, so only a look at the contents can
    // reveal the damaged copy.
    tomeva::content::PublishContent(out.Str(), served.dir.Str());
    // The first 64 characters of the name are the SHA-256 of the bundle in hex, so the file's own
    // name tells whether its bytes were restored.
    EXPECT_EQ(Sha256Hex(tomeva::content::ReadWholeFile(damaged.string())), damaged.filename().string().substr(0, 64));
}

}  // namespace
