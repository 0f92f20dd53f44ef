// Published versions delivered the way a real deployment delivers them: Debian's nginx serves the
// published folder as the origin (with the README's cache headers) and Debian's varnish caches in
// front of it as the edge. Devices update through the edge only. Skips only when either server
// cannot start.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/tomeva-content/ContentTool.h"
#include "apps/tomeva-content/Publish.h"
#include "engine/content/ContentSystem.h"
#include "engine/content/Patch.h"
#include "engine/core/FrameLoop.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/VarnishServer.h"

namespace fs = std::filesystem;
using namespace engine::content;
using content_test::Finish;

namespace {

// The cache headers of the README's nginx recipe.
constexpr const char* kCacheHeaders =
    R"(location ~ \.(bundle|patch)$ { add_header Cache-Control "public, max-age=31536000, immutable"; } )"
    R"(location ~ \.(json|txt|signed|sig)$ { add_header Cache-Control "no-cache"; })";

// Numbered lines; `changed` lines say so.
std::string Lines(int count, std::initializer_list<int> changed) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        const bool c = std::find(changed.begin(), changed.end(), i) != changed.end();
        s += "line " + std::to_string(i) + (c ? " was changed in a later version\n" : " of the content\n");
    }
    return s;
}

class EdgeDeliveryTest : public ::testing::Test {
protected:
    testing_support::TempDir src, out, keys, dest, originDir, edgeDir, devices;
    std::unique_ptr<testing_support::NginxServer> origin;
    std::unique_ptr<testing_support::VarnishServer> edge;
    std::map<std::string, std::string> sources;  // key -> bytes of the last version published

    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        tomeva::content::WriteKeyPair((keys.Path() / "k").string());
        fs::create_directories(dest.Path() / "downLoadAndroid");
        origin = std::make_unique<testing_support::NginxServer>(originDir.Path(), dest.Path(), kCacheHeaders);
        if (!origin->Running()) GTEST_SKIP() << "nginx could not start: " << origin->Why();
        edge = std::make_unique<testing_support::VarnishServer>(edgeDir.Path(), origin->Port());
        if (!edge->Running()) GTEST_SKIP() << "varnish could not start: " << edge->Why();
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        ContentSystem::Reset();
    }

    // Version 1.0.n: a module of ~100 KB changed by one line in each version, a pack of three
    // texts (one changes in version 3), notes that change every time and a file that never does.
    void Publish(int n) {
        auto put = [&](const std::string& file, const std::string& key, std::string bytes) {
            src.Write(file, bytes);
            sources[key] = std::move(bytes);
        };
        put("HotFix.bytes", "HotFix", Lines(5000, {n >= 2 ? 2000 : -1, n >= 3 ? 3000 : -1, n >= 4 ? 4000 : -1}));
        put("ui/a.txt", "ui/a", Lines(400, {}));
        put("ui/b.txt", "ui/b", Lines(400, {n >= 3 ? 100 : -1}));
        put("ui/c.txt", "ui/c", "small text of the pack");
        put("notes.txt", "notes", "notes of version " + std::to_string(n));
        put("stable.txt", "stable", "never changes");
        content_test::BuildSignedVersion(src.Str(), out.Str(), Version(n), (keys.Path() / "k.key").string());
        tomeva::content::PublishContent(out.Str(), dest.Str());
    }
    static std::string Version(int n) { return "1.0." + std::to_string(n); }

    // A device of its own: caches under devices/<name>.
    void Device(const std::string& name) {
        ASSERT_TRUE(content_test::StartDevice(edge->Url("/bundles/downLoadAndroid"),
                                              tomeva::content::ReadWholeFile((keys.Path() / "k.pub").string()),
                                              devices.Path() / name));
    }
    fs::path BundleCache(const std::string& name) const { return devices.Path() / name / "bundles"; }

    // The version VersionInfo.json offers through the edge.
    std::string OfferedVersion() const {
        httplib::Client client(edge->Url(""));
        auto r = client.Get("/bundles/VersionInfo.json");
        if (!r || r->status != 200) return "(no VersionInfo.json: " + (r ? std::to_string(r->status) : std::string("no answer")) + ")";
        return nlohmann::json::parse(r->body).value("version", std::string());
    }
    // The catalog check of a cold update to `version`; the error, empty when it was taken.
    std::string TakeCatalog(const std::string& version) {
        auto check = ContentSystem::CheckForCatalogUpdates(version);
        if (!Finish(check)) return "the check did not end";
        if (check.Status() != OperationStatus::Succeeded) return check.Error();
        if (!check.Result()->empty() && ContentSystem::UpdateCatalogs(*check.Result()).Status() != OperationStatus::Succeeded)
            return "the catalog was not taken";
        return {};
    }
    // The download of everything the taken catalog lists, and what it was to cost.
    std::int64_t Download() {
        auto size = ContentSystem::GetDownloadSize("all");
        auto op = ContentSystem::DownloadDependencies("all");
        EXPECT_TRUE(Finish(op));
        EXPECT_EQ(op.Status(), OperationStatus::Succeeded) << op.Error();
        return size.Result() ? *size.Result() : -1;
    }
    void UpdateToOffered() {
        const std::string version = OfferedVersion();
        ASSERT_EQ(TakeCatalog(version), "");
        Download();
    }
    // Every key loads with the bytes of the last version published.
    void ExpectEveryKeyAsPublished() { EXPECT_EQ(content_test::FirstKeyNotAsExpected(sources), ""); }
    // Bytes of the update from `held` (the bundles a device holds) to the active catalog: a
    // patch where one starts from a held bundle, else the whole bundle.
    static std::uint64_t ExpectedCost(const std::set<std::string>& held, std::size_t* byPatch) {
        std::uint64_t total = 0;
        *byPatch = 0;
        for (const auto& b : ContentSystem::ActiveCatalog().bundles) {
            if (held.count(b.hash)) continue;
            std::uint64_t cost = b.size;
            for (const auto& p : b.patches)
                if (held.count(p.from) && p.size < cost) cost = p.size;
            *byPatch += cost != b.size;
            total += cost;
        }
        return total;
    }
    static std::set<std::string> Held() {
        std::set<std::string> held;
        for (const auto& b : ContentSystem::ActiveCatalog().bundles)
            if (ContentSystem::IsCached(b)) held.insert(b.hash);
        return held;
    }
    // How often the origin served each hash-named file.
    std::map<std::string, int> OriginFetches() const {
        std::map<std::string, int> n;
        std::istringstream log(origin->AccessLog());
        for (std::string line; std::getline(log, line);) {
            const std::string uri = line.substr(0, line.find(' '));
            if (uri.ends_with(".bundle") || uri.ends_with(".patch")) ++n[uri];
        }
        return n;
    }
};

TEST_F(EdgeDeliveryTest, DevicesOnOlderVersionsUpdateByPatchThroughTheEdgeAndAnEmptiedCacheTakesWholeBundles) {
    Publish(1);
    Device("on-v1");
    UpdateToOffered();
    Device("on-v2");
    UpdateToOffered();
    Publish(2);
    UpdateToOffered();  // on-v2 takes version 2 by patch
    EXPECT_EQ(ContentSystem::ActiveCatalog().version, Version(2));
    // A third device is on version 2 too, then loses its bundle cache.
    fs::copy(devices.Path() / "on-v2", devices.Path() / "emptied", fs::copy_options::recursive);
    fs::remove_all(BundleCache("emptied"));
    Publish(3);
    ASSERT_EQ(OfferedVersion(), Version(3));

    for (const char* name : {"on-v1", "on-v2", "emptied"}) {
        SCOPED_TRACE(name);
        Device(name);
        const std::set<std::string> held = Held();
        ASSERT_EQ(TakeCatalog(Version(3)), "");
        std::size_t byPatch = 0;
        const std::uint64_t expected = ExpectedCost(held, &byPatch);
        const std::int64_t cost = Download();
        EXPECT_EQ(cost, static_cast<std::int64_t>(expected));
        if (std::string(name) == "emptied") {
            EXPECT_EQ(byPatch, 0u) << "nothing held, so every bundle comes whole";
        } else {
            // The module, the ui pack and the pack of the root's small files come as patches,
            // and the packs' items load from their unpacked cached form.
            EXPECT_EQ(byPatch, 3u);
            const auto& c = ContentSystem::ActiveCatalog();
            const BundleInfo& module = c.bundles[c.Find("HotFix")->bundle];
            EXPECT_TRUE(fs::exists(BundleCache(name) / RawFormName(module)));
            EXPECT_LT(cost * 10, static_cast<std::int64_t>(module.size)) << "the whole update costs under a tenth of the module";
        }
        ExpectEveryKeyAsPublished();
    }
    // The edge asked the origin for each file named by its hash once at most, however many
    // devices fetched it.
    const auto fetches = OriginFetches();
    EXPECT_FALSE(fetches.empty());
    for (const auto& [uri, n] : fetches) EXPECT_EQ(n, 1) << uri;
}

// VersionInfo.json offers one version; publishes land before the device fetches its catalog and
// again before it downloads the bundles. The version's own catalog file and the kept bundles
// still deliver exactly the offered version.
TEST_F(EdgeDeliveryTest, APublishWhileADeviceUpdatesNeverMakesItRefuseAGoodUpdate) {
    Publish(1);
    Device("device");
    UpdateToOffered();
    Publish(2);
    const std::string offered = OfferedVersion();
    ASSERT_EQ(offered, Version(2));
    const std::map<std::string, std::string> offeredSources = sources;
    Publish(3);  // between VersionInfo.json and the catalog
    ASSERT_EQ(TakeCatalog(offered), "");
    EXPECT_EQ(ContentSystem::ActiveCatalog().version, offered);
    Publish(4);  // between the catalog and the bundles
    Download();
    sources = offeredSources;
    ExpectEveryKeyAsPublished();
    // The next start takes the newest version as usual.
    Device("device");
    UpdateToOffered();
    EXPECT_EQ(ContentSystem::ActiveCatalog().version, Version(4));
}

}  // namespace
