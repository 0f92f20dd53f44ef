/*
 * Drives the content system against a local server that publishes signed catalogs and bundles, and
 * checks what ends up in memory, in the caches on disk and in the server's request log. The usual
 * path is publish, configure, take the remote catalog, then download or load while the test pumps
 * the network until the operation ends. Most failures are made by changing a served file, setting
 * a server fault or damaging a cached file, and the request count then tells whether bytes came
 * from the cache or were fetched. The content system, the frame loop and the default web settings
 * are shared by the whole process, so the fixture resets them around each test. A new publish
 * reaches the client once its catalog has been taken again.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include "engine/content/ContentSystem.h"
#include "engine/content/Signing.h"
#include "engine/core/FrameLoop.h"
#include "engine/net/WebRequest.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/LogCapture.h"

using namespace engine::content;
using content_test::Finish;
using tomeva::content::Fault;
namespace fs = std::filesystem;

namespace {

// Narrows a finished load to its concrete asset type. An operation without a result and an asset
// of another type both give a null pointer, so callers that dereference the return value first
// make sure that the load has ended.
template <class T>
std::shared_ptr<T> As(const Operation<std::shared_ptr<Asset>>& op) {
    return op.Result() ? std::dynamic_pointer_cast<T>(*op.Result()) : nullptr;
}

// Gives each test its own published content, server and caches. Members are destroyed after
// TearDown has run, so the content system is already reset when the directories and the server
// behind it go away.
class ContentSystemTest : public ::testing::Test {
protected:
    content_test::PublishedContent pub;
    testing_support::LogCapture logs;
    // The process-wide request defaults as they stood before the test. They are kept here because
    // SetUp, and some tests after it, replace them.
    engine::net::WebRequestSettings savedSettings;

    // Routines left in the frame loop are stopped before anything is set up. The defaults are read
    // before they are replaced, since TearDown could not restore them otherwise, and the content
    // is built before the client is pointed at it. No catalog is taken here, so a test can still
    // alter what is served or configured first.
    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        savedSettings = engine::net::WebRequest::DefaultSettings();
        engine::net::WebRequestSettings s;
        s.stallTimeout = 3;  // short for the hang cases, long enough for a loaded test machine
        engine::net::WebRequest::SetDefaultSettings(s);
        pub.WriteSampleSources();
        pub.Build();
        pub.Configure();
    }
    // Stops the routines first, so that none is still working for the content system when that is
    // reset. The request defaults come back last, once nothing of this test is left to use the
    // short timeout.
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        ContentSystem::Reset();
        engine::net::WebRequest::SetDefaultSettings(savedSettings);
    }

    // Initialise, check and take the remote catalog, as a cold update does.
    void TakeRemoteCatalog() {
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // with whatever catalog is active then.
        ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
        auto check = ContentSystem::CheckForCatalogUpdates();
        ASSERT_TRUE(Finish(check));
        ASSERT_EQ(check.Status(), OperationStatus::Succeeded) << check.Error();
        ASSERT_LE(check.Result()->size(), 1u);  // none when the cached catalog is the remote one
        if (check.Result()->empty()) return;
        // The status is read with no pumping in between, so the update has to be complete when the
        // call returns. Only the check before it has to wait for the network.
        auto update = ContentSystem::UpdateCatalogs(*check.Result());
        ASSERT_EQ(update.Status(), OperationStatus::Succeeded);
    }
    // The key must be in the active catalog, as the lookup is dereferenced at once. The reference
    // points into that catalog, so tests that go on to reconfigure or to take another catalog copy
    // the bundle info instead of holding the reference.
    const BundleInfo& BundleOf(const std::string& key) {
        const auto& c = ContentSystem::ActiveCatalog();
        return c.bundles[c.Find(key)->bundle];
    }
    // Reads the result straight from the call, without pumping: the size has to come from the
    // catalog and the cache on disk, not from a request.
    std::int64_t SizeToDownload(const std::string& what = "all") { return *ContentSystem::GetDownloadSize(what).Result(); }
    // Pumps the download to its end and hands it back whatever its status, since many tests want
    // it to fail. The wait is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    Operation<bool> Download(const std::string& what = "all") {
        auto op = ContentSystem::DownloadDependencies(what);
        EXPECT_TRUE(Finish(op));
        return op;
    }
    // Lists the regular files directly in the bundle cache. The subfolder for incoming transfers
    // is not entered, so a partial file there does not count as cached. With the error code passed
    // in, a missing cache folder gives an empty list instead of an exception.
    std::vector<std::string> CachedFiles() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(pub.Settings().bundleCacheDir, ec))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        return out;
    }
    // Simulates a new run of the application: nothing in memory, the caches on disk stay.
    void Restart() {
        // The routines stop before the settings are replaced, so none of them carries on into the
        // new run. Taking the catalog again finds no update if the cached one is still current,
        // and picks up the new one if the test has built since; that is why tests that publish
        // more content call this after the build.
        engine::FrameLoop::ResetWorld();
        pub.Configure();
        TakeRemoteCatalog();
    }
};

// The expected total is summed over bundles, not items, so a bundle that several keys share would
// count once. After the download the same query must give 0, and the number of files in the cache
// must equal the number of bundles.
TEST_F(ContentSystemTest, DownloadsEverythingOnceVerifiedAndReportsBytes) {
    TakeRemoteCatalog();
    const auto& catalog = ContentSystem::ActiveCatalog();
    std::int64_t total = 0;
    for (const auto& b : catalog.bundles) total += static_cast<std::int64_t>(b.size);
    EXPECT_EQ(SizeToDownload(), total);
    EXPECT_EQ(SizeToDownload("notes"), static_cast<std::int64_t>(BundleOf("notes").size));

    auto op = ContentSystem::DownloadDependencies("all");
    double last = 0;
    bool monotonic = true;
    // Samples the progress on each round of pumping. One reading below the previous one, or above
    // 1, turns the flag off for good: 0.2, 0.5, 0.4 fails at the third sample even if the download
    // later ends at 1.
    net_test::PumpUntil([&] {
        const double p = op.PercentComplete();
        monotonic = monotonic && p >= last && p <= 1;
        last = p;
        return op.IsDone();
    });
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(op.Status(), OperationStatus::Succeeded) << op.Error();
    EXPECT_EQ(op.PercentComplete(), 1.0);
    EXPECT_EQ(SizeToDownload(), 0);
    EXPECT_EQ(CachedFiles().size(), catalog.bundles.size());
    for (const auto& b : catalog.bundles) EXPECT_TRUE(ContentSystem::IsCached(b));

    // Nothing left: done at once, and no request reaches the server.
    pub.server.server.ClearLog();
    // The operation must be done as returned, with no pumping, and the log cleared just before
    // proves that the server was not asked for anything, the catalog included.
    auto again = ContentSystem::DownloadDependencies("all");
    EXPECT_TRUE(again.IsDone());
    EXPECT_EQ(again.Status(), OperationStatus::Succeeded);
    EXPECT_TRUE(pub.server.server.RequestLog().empty());
}

// Nothing is downloaded beforehand, so each first load also fetches the bundle it needs. Asking
// for the base type accepts an item of any type; the typed loads further down then look at the
// contents.
TEST_F(ContentSystemTest, LoadsEveryItemType) {
    TakeRemoteCatalog();
    struct Case {
        const char* key;
        ItemType type;
    };
    for (const Case& c : {Case{"HotFix", ItemType::Bytes}, Case{"notes", ItemType::Text},
                          Case{"sounds/click", ItemType::Audio}, Case{"sounds/theme", ItemType::Audio},
                          Case{"ui/logo", ItemType::Texture}, Case{"Main", ItemType::Scene}}) {
        auto op = ContentSystem::LoadAsset<Asset>(c.key);
        ASSERT_TRUE(Finish(op)) << c.key;
        ASSERT_EQ(op.Status(), OperationStatus::Succeeded) << c.key << ": " << op.Error();
        EXPECT_EQ((*op.Result())->itemType(), c.type) << c.key;
        EXPECT_EQ((*op.Result())->key(), c.key);
    }
    auto bytes = ContentSystem::LoadAsset<BytesAsset>("HotFix");
    ASSERT_TRUE(Finish(bytes));
    // The generator gives the same bytes for the same size and seed, so the expected content is
    // made afresh here instead of being kept from the sample sources.
    EXPECT_EQ(std::string(As<BytesAsset>(bytes)->text()), content_test::NoiseBytes(3000));
    auto text = ContentSystem::LoadAsset<TextAsset>("notes");
    ASSERT_TRUE(Finish(text));
    EXPECT_NE(As<TextAsset>(text)->text().find("compresses well"), std::string::npos);
    auto wav = ContentSystem::LoadAsset<AudioClipAsset>("sounds/click");
    auto ogg = ContentSystem::LoadAsset<AudioClipAsset>("sounds/theme");
    ASSERT_TRUE(Finish(wav) && Finish(ogg));
    EXPECT_EQ(std::static_pointer_cast<AudioClipAsset>(*wav.Result())->format(), AudioClipAsset::Format::Wav);
    EXPECT_EQ(std::static_pointer_cast<AudioClipAsset>(*ogg.Result())->format(), AudioClipAsset::Format::OggVorbis);
    auto tex = ContentSystem::LoadAsset<TextureAsset>("ui/logo");
    ASSERT_TRUE(Finish(tex));
    const auto& t = std::static_pointer_cast<TextureAsset>(*tex.Result())->texture();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width(), 2);
    // With four bytes to a pixel, the second pixel starts at index 4 and its green channel is one
    // further, at index 5.
    EXPECT_EQ(t->pixels()[4 + 1], 255);  // the second pixel is green

    // The wrong type, and a key the catalog lacks, fail the load.
    auto wrong = ContentSystem::LoadAsset<TextureAsset>("notes");
    ASSERT_TRUE(Finish(wrong));
    EXPECT_EQ(wrong.Status(), OperationStatus::Failed);
    EXPECT_NE(wrong.Error().find("not of the requested type"), std::string::npos);
    auto missing = ContentSystem::LoadAsset<Asset>("nope");
    ASSERT_TRUE(Finish(missing));
    EXPECT_EQ(missing.Status(), OperationStatus::Failed);
    // A failed load may carry no result at all or a null pointer as its result; both count as
    // having no asset.
    EXPECT_FALSE(missing.Result().has_value() && *missing.Result());
}

// Each case spoils one thing about the remote catalog and names a part of the error that must come
// back, so a refusal for some other reason also fails the test.
TEST_F(ContentSystemTest, RefusesRemoteCatalogsThatDoNotVerifyAndKeepsNothingOfThem) {
    const auto folder = pub.Folder();
    const std::string good = pub.server.dir.Read("downLoadAndroid/catalog.json");
    const std::string goodSig = pub.server.dir.Read("downLoadAndroid/catalog.json.sig");
    const auto other = GenerateSigningKey();
    auto twice = nlohmann::json::parse(good);
    // Repeats the first item, giving a catalog that is still valid JSON. It is signed with the
    // publishing key in its case below, so the signature passes and the duplicate key has to be
    // found when the catalog is read.
    twice["items"].push_back(twice["items"][0]);
    const std::string twiceJson = twice.dump();

    struct Case {
        const char* what;
        std::function<void()> serve;
        const char* says;
    };
    // The space added in the first case leaves the JSON with the same meaning, which shows that
    // the signature covers the exact bytes and not the parsed content. The overlong signature
    // starts with the good one and adds 4096 spaces, so it must be refused for its length, past
    // the limit of 512 bytes, and not trimmed and accepted.
    const Case cases[] = {
        {"a changed catalog", [&] { pub.server.dir.Write("downLoadAndroid/catalog.json", good + " "); }, "does not verify"},
        {"a flipped signature",
         [&] {
             // Swaps the first digit for another valid hex digit: an 'a' becomes 'b', anything
             // else becomes 'a'. The signature keeps its length and form, so it is the
             // verification that has to refuse it and not the decoding.
             std::string s = goodSig;
             s[0] = s[0] == 'a' ? 'b' : 'a';
             pub.server.dir.Write("downLoadAndroid/catalog.json.sig", s);
         },
         "does not verify"},
        {"signed by another key",
         [&] { pub.server.dir.Write("downLoadAndroid/catalog.json.sig", SignDetached(good, other.privatePem)); },
         "does not verify"},
        {"no signature", [&] { fs::remove(folder / "catalog.json.sig"); }, "signature"},
        {"a signature far longer than 128 hex digits",
         [&] { pub.server.dir.Write("downLoadAndroid/catalog.json.sig", goodSig + std::string(4096, ' ')); }, "is longer than the 512 bytes"},
        {"cut off in transfer",
         [&] { pub.server.server.SetFault(pub.server.Path("downLoadAndroid/catalog.json"), Fault::Truncate()); }, "cannot fetch"},
        {"cut off and re-signed",
         [&] {
             // Half a catalog signed with the real key: the signature matches these bytes, so the
             // refusal must come from the parser. The transfer that is cut off, by contrast,
             // already fails as a fetch.
             const std::string cut = good.substr(0, good.size() / 2);
             pub.server.dir.Write("downLoadAndroid/catalog.json", cut);
             pub.server.dir.Write("downLoadAndroid/catalog.json.sig", SignDetached(cut, tomeva::content::ReadWholeFile(pub.KeyFile(".key"))));
         },
         "not JSON"},
        {"a key listed twice, signed",
         [&] {
             pub.server.dir.Write("downLoadAndroid/catalog.json", twiceJson);
             pub.server.dir.Write("downLoadAndroid/catalog.json.sig", SignDetached(twiceJson, tomeva::content::ReadWholeFile(pub.KeyFile(".key"))));
         },
         "listed twice"},
        {"403 for the catalog",
         [&] { pub.server.server.SetFault(pub.server.Path("downLoadAndroid/catalog.json"), Fault::Status(403, "<Error>AccessDenied</Error>")); },
         "cannot fetch"},
    };
    // The good catalog, the good signature and a server without faults are put back before each
    // case, so a case shows its own damage and nothing left from the one before. Configuring again
    // gives each case a fresh client.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pub.server.dir.Write("downLoadAndroid/catalog.json", good);
        pub.server.dir.Write("downLoadAndroid/catalog.json.sig", goodSig);
        pub.server.server.ClearFaults();
        c.serve();
        pub.Configure();
        ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
        auto check = ContentSystem::CheckForCatalogUpdates();
        ASSERT_TRUE(Finish(check));
        EXPECT_EQ(check.Status(), OperationStatus::Failed);
        EXPECT_NE(check.Error().find(c.says), std::string::npos) << check.Error();
        // A refused catalog must not be left waiting to be applied, so naming it in an update
        // fails too. The active catalog stays empty, nothing is written to the catalog cache, and
        // with no bundles listed there are 0 bytes to download.
        EXPECT_EQ(ContentSystem::UpdateCatalogs({"RemoteCatalog"}).Status(), OperationStatus::Failed);
        EXPECT_TRUE(ContentSystem::ActiveCatalog().items.empty());
        EXPECT_FALSE(fs::exists(pub.Settings().catalogCacheDir + "/catalog.json"));
        EXPECT_EQ(SizeToDownload(), 0);
    }
}

// The server still offers a correctly signed catalog here. Without a key to check it against, the
// client has to refuse it and say that the key is missing, not report a bad signature.
TEST_F(ContentSystemTest, WithoutATrustedKeyNoRemoteCatalogIsTaken) {
    auto s = pub.Settings();
    s.trustedKeyPem.clear();
    ContentSystem::Configure(s);
    auto check = ContentSystem::CheckForCatalogUpdates();
    ASSERT_TRUE(Finish(check));
    EXPECT_EQ(check.Status(), OperationStatus::Failed);
    EXPECT_NE(check.Error().find("no trusted content key"), std::string::npos);
}

// Goes through three runs on one cache: a good stored catalog, one altered on disk, and the one
// stored in its place. Each run begins with a configure, which drops the catalog in memory, so
// what Initialize then offers was read from disk.
TEST_F(ContentSystemTest, TheCachedCatalogServesTheNextRunAndAnUnchangedOneIsNoUpdate) {
    TakeRemoteCatalog();
    pub.Configure();  // a new run: the cached catalog is the local one now
    ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
    EXPECT_NE(ContentSystem::ActiveCatalog().Find("notes"), nullptr);
    auto check = ContentSystem::CheckForCatalogUpdates();
    ASSERT_TRUE(Finish(check));
    EXPECT_EQ(check.Status(), OperationStatus::Succeeded);
    EXPECT_TRUE(check.Result()->empty());

    // A cached catalog changed on disk (one added space) no longer verifies: it is not used, it
    // is logged and removed, and the next check takes and stores the remote catalog again.
    const std::string path = pub.Settings().catalogCacheDir + "/catalog.json";
    // The added space leaves the file readable as JSON, so parsing alone would not notice it; the
    // stored signature no longer fits the bytes.
    std::ofstream(path, std::ios::app) << " ";
    pub.Configure();
    ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
    EXPECT_TRUE(ContentSystem::ActiveCatalog().items.empty());
    EXPECT_TRUE(logs.Contains("the cached catalog " + path + " does not verify against the trusted key"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".sig"));
    TakeRemoteCatalog();
    EXPECT_NE(ContentSystem::ActiveCatalog().Find("notes"), nullptr);
    EXPECT_TRUE(fs::is_regular_file(path));
    pub.Configure();
    ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
    EXPECT_NE(ContentSystem::ActiveCatalog().Find("notes"), nullptr) << "the stored catalog serves the next run again";
}

// Puts directories where the catalog, a finished bundle and a partial download belong. Each has a
// subfolder in it, because an empty directory could be removed by a plain delete while one with
// contents has to be removed with all it holds.
TEST_F(ContentSystemTest, ADirectoryWhereACacheFileBelongsIsRemovedAndTheFileStored) {
    const std::string catalog = pub.Settings().catalogCacheDir + "/catalog.json";
    fs::create_directories(catalog + "/inside");
    TakeRemoteCatalog();
    EXPECT_TRUE(fs::is_regular_file(catalog)) << "the catalog is stored in the directory's place";
    EXPECT_TRUE(ContentSystem::ActiveCatalogIsStored());

    const auto notes = BundleOf("notes"), hotfix = BundleOf("HotFix");
    const std::string bundles = pub.Settings().bundleCacheDir;
    fs::create_directories(bundles + "/" + notes.FileName() + "/inside");
    fs::create_directories(bundles + "/incoming/" + hotfix.FileName() + ".part/inside");
    // A directory under the bundle's name does not count as a cached bundle, so its full size is
    // still to be fetched.
    EXPECT_EQ(SizeToDownload("notes"), static_cast<std::int64_t>(notes.size));
    ASSERT_EQ(Download().Status(), OperationStatus::Succeeded) << "no \"Is a directory\" for good";
    EXPECT_TRUE(ContentSystem::IsCached(notes));
    EXPECT_TRUE(ContentSystem::IsCached(hotfix));

    // A directory put there after the download: the load removes it and fetches the bundle again.
    fs::remove(bundles + "/" + notes.FileName());
    // The good file has just been deleted to free its name for the directory. The load must then
    // send exactly one request, which shows that it replaced the directory by fetching and did not
    // fail on it.
    fs::create_directories(bundles + "/" + notes.FileName() + "/inside");
    pub.server.server.ClearLog();
    auto load = ContentSystem::LoadAsset<TextAsset>("notes");
    ASSERT_TRUE(Finish(load));
    EXPECT_EQ(load.Status(), OperationStatus::Succeeded) << load.Error();
    EXPECT_EQ(pub.server.server.CountRequests(pub.BundleUrlPath(notes)), 1u);
}

TEST_F(ContentSystemTest, ACatalogThatCouldNotBeKeptIsSaidToHoldForThisRunOnly) {
    ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
    // Nothing has been taken from the server yet, so the catalog in use is also the one a new
    // start would come up with, and that counts as stored.
    EXPECT_TRUE(ContentSystem::ActiveCatalogIsStored()) << "the built-in catalog is what the next start loads";
    auto check = ContentSystem::CheckForCatalogUpdates();
    ASSERT_TRUE(Finish(check));
    ASSERT_EQ(check.Result()->size(), 1u);
    // The catalog cache cannot be written: a file stands where its folder goes.
    const std::string cacheDir = pub.Settings().catalogCacheDir;
    // The cache is blocked between the check and the update: the new catalog has already been
    // fetched and verified, so only the storing of it can go wrong. The update still succeeds, and
    // the flag and the log carry the news that it was not kept.
    fs::remove_all(cacheDir);
    std::ofstream(cacheDir) << "in the way";
    auto update = ContentSystem::UpdateCatalogs(*check.Result());
    ASSERT_EQ(update.Status(), OperationStatus::Succeeded);
    EXPECT_NE(ContentSystem::ActiveCatalog().Find("notes"), nullptr) << "this run uses the new catalog";
    EXPECT_FALSE(ContentSystem::ActiveCatalogIsStored());
    EXPECT_TRUE(logs.Contains("the catalog cache could not be written"));

    fs::remove(cacheDir);
    // With the blocking file gone and no catalog on disk, the check offers the remote catalog as
    // an update once more, and this time it can be stored.
    Restart();  // takes and keeps the remote catalog again
    EXPECT_TRUE(ContentSystem::ActiveCatalogIsStored());
}

// The same bundle is served wrongly in four ways, from content of the right length to no content
// at all. In each the download as a whole fails and names the bundle's hash, yet the other bundles
// must still be stored.
TEST_F(ContentSystemTest, ABundleThatDoesNotMatchItsHashIsNeverCached) {
    TakeRemoteCatalog();
    const auto hotfix = BundleOf("HotFix"), notes = BundleOf("notes");
    struct Case {
        const char* what;
        std::function<void()> serve;
    };
    // The first case keeps the exact size, so the length gives nothing away and the hash has to
    // find the difference. In the second the status is 200, so a successful response alone must
    // not be enough for the body to be stored.
    const Case cases[] = {
        {"other bytes of the same size",
         [&] { pub.server.dir.Write("downLoadAndroid/bundles/" + hotfix.FileName(), content_test::NoiseBytes(hotfix.size, 99)); }},
        {"a 200 HTML page for a missing object",
         [&] { pub.server.server.SetFault(pub.BundleUrlPath(hotfix), Fault::Status(200, "<html>Not here</html>")); }},
        {"403 AccessDenied", [&] { pub.server.server.SetFault(pub.BundleUrlPath(hotfix), Fault::Status(403, "<Error><Code>AccessDenied</Code></Error>")); }},
        {"404", [&] { fs::remove(pub.Folder() / "bundles" / hotfix.FileName()); }},
    };
    const std::string original = pub.server.dir.Read("downLoadAndroid/bundles/" + hotfix.FileName());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pub.server.dir.Write("downLoadAndroid/bundles/" + hotfix.FileName(), original);
        pub.server.server.ClearFaults();
        // Starts each case with an empty bundle cache; otherwise the other bundles would already
        // be there from the case before and their arrival would prove nothing.
        fs::remove_all(pub.Settings().bundleCacheDir);
        c.serve();
        auto op = Download();
        EXPECT_EQ(op.Status(), OperationStatus::Failed);
        EXPECT_NE(op.Error().find(hotfix.hash), std::string::npos) << op.Error();
        EXPECT_FALSE(ContentSystem::IsCached(hotfix));
        EXPECT_TRUE(ContentSystem::IsCached(notes));  // the others still arrive
        EXPECT_FALSE(fs::exists(pub.Settings().bundleCacheDir + "/incoming/" + hotfix.FileName()));
        // The fault is still in place, so this load has to fetch the bundle itself and fail in the
        // same way, instead of handing out bytes that did not match.
        auto load = ContentSystem::LoadAsset<BytesAsset>("HotFix");
        ASSERT_TRUE(Finish(load));
        EXPECT_EQ(load.Status(), OperationStatus::Failed);
        EXPECT_FALSE(ContentSystem::IsCached(hotfix));
    }
}

// The noise keeps the big bundle from shrinking under compression, so it stays large enough for
// the worker. Both ways of hashing have to stop at the same limit, the size in the signed catalog.
TEST_F(ContentSystemTest, AServerSendingMoreThanTheCatalogSizeIsCutOffAtTheFirstByteTooMany) {
    pub.src.Write("big.bin", content_test::NoiseBytes(600 * 1024, 5));
    pub.Build();
    Restart();
    // A small bundle (hashed as it streams) and a big one (hashed behind on a worker), each
    // answered with far more bytes than the catalog says, with and without a length announced.
    const std::string flood = content_test::NoiseBytes(8 << 20, 11);
    // The flood is 8 MiB, or 8388608 bytes, against about 614400 for the big bundle. When the
    // answer is chunked no length is announced, so the excess can be noticed only by counting the
    // bytes as they arrive.
    for (const char* key : {"HotFix", "big"}) {
        for (bool chunked : {false, true}) {
            SCOPED_TRACE(std::string(key) + (chunked ? " chunked" : " with a length"));
            const auto bundle = BundleOf(key);
            Fault fault = Fault::Status(200, flood, "application/octet-stream");
            fault.chunked = chunked;
            pub.server.server.ClearFaults();
            pub.server.server.SetFault(pub.BundleUrlPath(bundle), fault);
            auto op = Download(key);
            EXPECT_EQ(op.Status(), OperationStatus::Failed);
            EXPECT_NE(op.Error().find("more than the catalog's " + std::to_string(bundle.size) + " bytes"), std::string::npos)
                << op.Error();
            EXPECT_FALSE(ContentSystem::IsCached(bundle));
            // The partial file has to go as well, unlike after a dropped connection, where it is
            // kept to be resumed. These bytes are no beginning of the real bundle that a later
            // request could build on.
            EXPECT_FALSE(fs::exists(pub.Settings().bundleCacheDir + "/incoming/" + bundle.FileName() + ".part"));
        }
    }
    pub.server.server.ClearFaults();
    EXPECT_EQ(Download("big").Status(), OperationStatus::Succeeded);
}

// The fault applies to one request, so the first transfer breaks off and the second is served
// normally. A restart lies between them, so what is resumed must come from the partial file on
// disk and not from memory.
TEST_F(ContentSystemTest, ADownloadDroppedMidFileResumesOnTheNextTry) {
    // A small bundle is hashed as it streams; a big one on a worker thread reading the file back.
    pub.src.Write("big.bin", content_test::NoiseBytes(600 * 1024, 5));
    pub.Build();
    for (const char* key : {"HotFix", "big"}) {
        SCOPED_TRACE(key);
        Restart();
        const auto bundle = BundleOf(key);
        pub.server.server.ClearFaults();
        pub.server.server.SetFault(pub.BundleUrlPath(bundle), Fault::DropMidBody().Times(1));
        auto first = Download(key);
        EXPECT_EQ(first.Status(), OperationStatus::Failed);
        EXPECT_FALSE(ContentSystem::IsCached(bundle));
        const std::string part = pub.Settings().bundleCacheDir + "/incoming/" + bundle.FileName() + ".part";
        ASSERT_TRUE(fs::exists(part));
        // The length of the partial file is where the next request has to start. If 300000 bytes
        // were kept, the request must carry "bytes=300000-", and status 206 shows that the server
        // sent just the rest.
        const auto kept = fs::file_size(part);
        EXPECT_GT(kept, 0u);

        Restart();
        pub.server.server.ClearLog();
        auto second = Download(key);
        EXPECT_EQ(second.Status(), OperationStatus::Succeeded) << second.Error();
        EXPECT_TRUE(ContentSystem::IsCached(bundle));
        const auto log = pub.server.server.RequestLog();
        // Exactly one request: had the client dropped the partial file and begun again after a
        // failed resume, the log would hold more. It was cleared after the restart, so the catalog
        // requests are not in it.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].range, "bytes=" + std::to_string(kept) + "-");
        EXPECT_EQ(log[0].status, 206);
    }
}

// The served bytes have the right length, so the size check passes and the error must come from
// the SHA-256 computed on the worker. The finished transfer must also be gone from the incoming
// folder, or it could be taken for a good file later.
TEST_F(ContentSystemTest, ABigBundleWithOtherBytesIsCaughtByTheBackgroundHash) {
    pub.src.Write("big.bin", content_test::NoiseBytes(600 * 1024, 5));
    pub.Build();
    Restart();
    const auto big = BundleOf("big");
    pub.server.dir.Write("downLoadAndroid/bundles/" + big.FileName(), content_test::NoiseBytes(big.size, 6));
    auto op = Download("big");
    EXPECT_EQ(op.Status(), OperationStatus::Failed);
    EXPECT_NE(op.Error().find("SHA-256"), std::string::npos) << op.Error();
    EXPECT_FALSE(ContentSystem::IsCached(big));
    EXPECT_FALSE(fs::exists(pub.Settings().bundleCacheDir + "/incoming/" + big.FileName()));
}

// The server accepts the request and then sends nothing, so the stall timeout of 3 seconds from
// SetUp ends it. The stalled transfer must not hold up the others or take them down with it.
TEST_F(ContentSystemTest, AStalledServerEndsTheDownloadAsFailed) {
    TakeRemoteCatalog();
    pub.server.server.SetFault(pub.BundleUrlPath(BundleOf("HotFix")), Fault::Hang());
    auto op = Download();
    EXPECT_EQ(op.Status(), OperationStatus::Failed);
    EXPECT_FALSE(ContentSystem::IsCached(BundleOf("HotFix")));
    EXPECT_TRUE(ContentSystem::IsCached(BundleOf("notes")));
}

// A bundle dripped a byte at a time never stalls; the rate floor (a short window here) ends its
// download, while the other bundles arrive.
TEST_F(ContentSystemTest, ADrippingBundleEndsByTheRateFloor) {
    // Starts from the current defaults, so the stall timeout stays in force beside the rate floor.
    // A floor of 200 bytes/s over 0.5 s asks for about 100 bytes in each window, which a drip of
    // single bytes misses although data keeps coming.
    engine::net::WebRequestSettings s = engine::net::WebRequest::DefaultSettings();
    s.minRate = 200;
    s.minRateWindow = 0.5;
    engine::net::WebRequest::SetDefaultSettings(s);
    TakeRemoteCatalog();
    const auto hotfix = BundleOf("HotFix");
    ASSERT_GT(hotfix.size, 1000u);  // over a minute at this drip
    pub.server.server.SetFault(pub.BundleUrlPath(hotfix), Fault::Drip(50));
    auto op = Download();
    EXPECT_EQ(op.Status(), OperationStatus::Failed);
    EXPECT_NE(op.Error().find("rate limit of 200 bytes/s over 0.5 s"), std::string::npos) << op.Error();
    EXPECT_FALSE(ContentSystem::IsCached(hotfix));
    EXPECT_TRUE(ContentSystem::IsCached(BundleOf("notes")));
}

// Stopping the routines from outside must still end the operation, or its caller would wait for
// good. It must also leave no record of a running download behind, which the next request for the
// bundle would join and never see finish.
TEST_F(ContentSystemTest, ADownloadTakenDownWithItsRoutinesIsFetchedAgainLater) {
    TakeRemoteCatalog();
    const auto hotfix = BundleOf("HotFix");
    pub.server.server.SetFault(pub.BundleUrlPath(hotfix), Fault::Hang());
    auto op = ContentSystem::DownloadDependencies("HotFix");
    // Waits until the server has seen the request, so the teardown meets a transfer that is under
    // way and not one still to be started.
    net_test::PumpUntil([&] { return pub.server.server.CountRequests(pub.BundleUrlPath(hotfix)) > 0; });
    engine::FrameLoop::ResetWorld();  // every routine stops, the download's too
    // Checked without any pumping, because after the reset no routine is left that could finish
    // the operation later.
    EXPECT_TRUE(op.IsDone());
    EXPECT_EQ(op.Status(), OperationStatus::Failed);
    pub.server.server.ClearFaults();
    auto again = Download("HotFix");
    EXPECT_EQ(again.Status(), OperationStatus::Succeeded) << again.Error();
    EXPECT_TRUE(ContentSystem::IsCached(hotfix));
}

// With one slot and more than two bundles, at least two downloads are queued when the settings
// change. The values passed in are the same as before: replacing the settings is itself what ends
// the waiting ones.
TEST_F(ContentSystemTest, DownloadsWaitingForASlotEndWhenTheSettingsAreReplaced) {
    auto settings = pub.Settings();
    settings.maxConcurrentDownloads = 1;
    ContentSystem::Configure(settings);
    TakeRemoteCatalog();
    ASSERT_GT(ContentSystem::ActiveCatalog().bundles.size(), 2u);
    // One bundle is on its way, the others wait for the one slot when the settings change.
    auto download = ContentSystem::DownloadDependencies("all");
    auto load = ContentSystem::LoadAsset<Asset>("notes");
    ContentSystem::Configure(settings);
    ASSERT_TRUE(Finish(download));
    // The load has to end as well, since it waited for the same slot. Just its ending is checked
    // here; the reason is read from the download.
    ASSERT_TRUE(Finish(load));
    EXPECT_EQ(download.Status(), OperationStatus::Failed);
    EXPECT_NE(download.Error().find("was reset"), std::string::npos) << download.Error();

    // The next run of the download fetches what is missing.
    TakeRemoteCatalog();
    EXPECT_EQ(Download().Status(), OperationStatus::Succeeded);
    EXPECT_EQ(SizeToDownload(), 0);
}

// Only the bundles are deleted while the catalog stays cached. What is present must therefore be
// judged by the files on disk after a restart, and not by the fact that the catalog was taken
// before.
TEST_F(ContentSystemTest, TheCacheDeletedBetweenRunsIsFetchedAgain) {
    TakeRemoteCatalog();
    ASSERT_EQ(Download().Status(), OperationStatus::Succeeded);
    fs::remove_all(pub.Settings().bundleCacheDir);
    Restart();
    EXPECT_GT(SizeToDownload(), 0);
    ASSERT_EQ(Download().Status(), OperationStatus::Succeeded);
    auto load = ContentSystem::LoadAsset<TextAsset>("notes");
    ASSERT_TRUE(Finish(load));
    EXPECT_EQ(load.Status(), OperationStatus::Succeeded);
}

// The cases run on one cached file, so each needs the load of the case before it to have put a
// good copy back. A single request in each case shows that the load replaced the file within
// itself and did not report a failure first.
TEST_F(ContentSystemTest, ADamagedCachedBundleIsEvictedAndFetchedAgainOnLoad) {
    TakeRemoteCatalog();
    ASSERT_EQ(Download().Status(), OperationStatus::Succeeded);
    const auto notes = BundleOf("notes");
    const std::string cached = pub.Settings().bundleCacheDir + "/" + notes.FileName();
    struct Case {
        const char* what;
        bool checkHash;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"cut short", false, [&] { fs::resize_file(cached, notes.size / 2); }},
        {"same size, other bytes", true, [&] {
             std::fstream f(cached, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(notes.size / 2));
             f.put('\x7f');
         }},
        // Small bundles are cached without a flush to disk, so their hash is checked on every load.
        {"same size, other bytes, no hash setting", false, [&] {
             std::fstream f(cached, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(notes.size / 3));
             f.put('\x7e');
         }},
    };
    // Configuring drops what is held in memory and sets the hash option for the case. The damage
    // follows once the catalog is taken, so the load is the first to read the altered file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = pub.Settings();
        s.verifyCachedHash = c.checkHash;
        ContentSystem::Configure(s);
        TakeRemoteCatalog();
        c.damage();
        pub.server.server.ClearLog();
        auto load = ContentSystem::LoadAsset<TextAsset>("notes");
        ASSERT_TRUE(Finish(load));
        EXPECT_EQ(load.Status(), OperationStatus::Succeeded) << load.Error();
        EXPECT_EQ(pub.server.server.CountRequests(pub.BundleUrlPath(notes)), 1u);
        EXPECT_TRUE(ContentSystem::IsCached(notes));
    }
}

// Flash storage rots: one flipped byte anywhere in a big cached bundle, compressed or stored, is
// caught by the load, which evicts the bundle and fetches it again once, and returns good bytes.
TEST_F(ContentSystemTest, AFlippedByteInABigCachedBundleIsCaughtAndTheBundleFetchedAgain) {
    // The leading 300 KiB of noise hardly compress, which keeps the packed bundle above 256 KiB,
    // while the repeated text up to 700 KiB makes compression worth using. The second file is
    // noise throughout and so ends up stored as it is. The assertions in the loop confirm both
    // outcomes.
    std::string compressible = content_test::NoiseBytes(300 * 1024, 21);
    while (compressible.size() < 700 * 1024) compressible += "dragon quest level ";
    const std::string noise = content_test::NoiseBytes(400 * 1024, 22);
    pub.src.Write("big/compressed.bytes", compressible);
    pub.src.Write("big/stored.bytes", noise);
    pub.Build();
    TakeRemoteCatalog();
    {
        auto d = Download();
        ASSERT_EQ(d.Status(), OperationStatus::Succeeded) << d.Error();
    }
    struct Case {
        const char* key;
        const std::string& raw;
        Compression compression;
    };
    for (const Case& c : {Case{"big/compressed", compressible, Compression::Zstd}, Case{"big/stored", noise, Compression::None}}) {
        const BundleInfo b = BundleOf(c.key);
        ASSERT_EQ(b.compression, c.compression) << c.key;
        ASSERT_GE(b.size, 256u * 1024) << c.key;
        const std::string cached = pub.Settings().bundleCacheDir + "/" + b.FileName();
        // Covers the first byte, one near the start, the middle and the last. A check that skipped
        // a header or a tail, or that stopped once enough had been unpacked, would miss one of
        // these.
        for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1000}, b.size / 2, b.size - 1}) {
            SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(offset));
            {
                std::fstream f(cached, std::ios::in | std::ios::out | std::ios::binary);
                f.seekg(static_cast<std::streamoff>(offset));
                // Reads the byte first and flips its lowest bit, so the value is certain to
                // change: 0x41 becomes 0x40. The read moves the position on by one, and a file
                // stream needs a seek between reading and writing, hence the second seek to the
                // same offset.
                const char was = static_cast<char>(f.get());
                f.seekp(static_cast<std::streamoff>(offset));
                f.put(static_cast<char>(was ^ 0x01));
            }
            pub.server.server.ClearLog();
            auto load = ContentSystem::LoadAsset<BytesAsset>(c.key);
            ASSERT_TRUE(Finish(load));
            ASSERT_EQ(load.Status(), OperationStatus::Succeeded) << load.Error();
            const auto& got = As<BytesAsset>(load)->bytes();
            EXPECT_TRUE(std::string(got.begin(), got.end()) == c.raw) << "the good bytes";
            EXPECT_EQ(pub.server.server.CountRequests(pub.BundleUrlPath(b)), 1u);
            EXPECT_TRUE(logs.Contains("is damaged"));
            // Gives the asset up before the next offset is tried, so that the next load goes to
            // the damaged file and not to bytes still held in memory.
            ContentSystem::Release(load);
        }
    }
}

// The limit of 64 KiB applies to each file, and the bundle is about 200 KiB of noise, so writing
// it fails partway. The failure must stay within the download, leaving nothing in the cache that
// would pass for a finished bundle.
TEST_F(ContentSystemTest, TheDiskFillingUpFailsTheDownloadCleanlyAndTheNextRunRecovers) {
    // A large bundle that cannot be written whole: the file size limit stands in for a full disk.
    pub.src.Write("big.bin", content_test::NoiseBytes(200 * 1024));
    pub.Build();
    Restart();
    const auto big = BundleOf("big");
    struct sigaction ignore {}, old {};
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write returns an error instead, as it does on a full disk.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    auto op = Download("big");
    // The limit is lifted before the signal handler is restored, as a large write between the two
    // in the other order could end the process. Both are done before the checks, so a failing
    // check does not leave later tests under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(op.Status(), OperationStatus::Failed);
    EXPECT_FALSE(ContentSystem::IsCached(big));
    EXPECT_TRUE(CachedFiles().empty());  // nothing partial among the cached bundles

    Restart();
    auto again = Download("big");
    EXPECT_EQ(again.Status(), OperationStatus::Succeeded) << again.Error();
    EXPECT_TRUE(ContentSystem::IsCached(big));
}

// Twelve extra bundles make sure that there is more to fetch than there are slots. The cache is
// emptied for each limit, or the second round would find everything present and start no transfer.
TEST_F(ContentSystemTest, DownloadsRunSeveralAtOnceUpToTheSetting) {
    for (int i = 0; i < 12; ++i) pub.src.Write("many/" + std::to_string(i) + ".bin", content_test::NoiseBytes(2000, i + 100));
    pub.Build();
    for (int limit : {1, 3}) {
        SCOPED_TRACE(limit);
        auto s = pub.Settings();
        s.maxConcurrentDownloads = limit;
        fs::remove_all(s.bundleCacheDir);
        ContentSystem::Configure(s);
        TakeRemoteCatalog();
        // The delay keeps each request open long enough for transfers to overlap and be counted.
        // It is set after the catalog has been taken, so it slows the bundles alone.
        pub.server.server.SetGlobalFault(Fault::Delay(20));
        auto op = ContentSystem::DownloadDependencies("all");
        std::size_t most = 0;
        net_test::PumpUntil([&] {
            most = std::max(most, engine::net::WebRequest::InFlightCount());
            return op.IsDone();
        });
        pub.server.server.ClearFaults();
        EXPECT_EQ(op.Status(), OperationStatus::Succeeded) << op.Error();
        // Equality checks both sides: a peak of 4 with a limit of 3 breaks the limit, and a peak
        // of 2 means that a free slot was left unused.
        EXPECT_EQ(most, static_cast<std::size_t>(limit));
    }
}

// The biggest bundles are asked for first: the long transfers start early, and the first takes the
// connection the catalog came on.
TEST_F(ContentSystemTest, DownloadsStartWithTheBiggestBundles) {
    // The sizes are written out of order, so neither the order of the file names nor that of the
    // catalog would happen to give the expected sequence.
    const std::size_t sizes[] = {3000, 90000, 500, 40000, 12000};
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        pub.src.Write("sized/" + std::to_string(i) + ".bin", content_test::NoiseBytes(sizes[i], static_cast<int>(i) + 7));
    pub.Build();
    auto s = pub.Settings();
    s.maxConcurrentDownloads = 1;  // one at a time, so the server sees the order they were queued in
    ContentSystem::Configure(s);
    TakeRemoteCatalog();
    pub.server.server.ClearLog();
    EXPECT_EQ(Download().Status(), OperationStatus::Succeeded);
    // Maps the file name in each logged request back to the size in the catalog. Requests for
    // anything else are skipped, and the count check that follows shows that every bundle was
    // asked for once before the order is judged.
    std::map<std::string, std::uint64_t> sizeOf;
    for (const auto& b : ContentSystem::ActiveCatalog().bundles) sizeOf[b.FileName()] = b.size;
    std::vector<std::uint64_t> asked;
    for (const auto& r : pub.server.server.RequestLog())
        if (auto it = sizeOf.find(fs::path(r.path).filename().string()); it != sizeOf.end()) asked.push_back(it->second);
    ASSERT_EQ(asked.size(), sizeOf.size());
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end(), std::greater<>())) << ::testing::PrintToString(asked);
}

// The second file has the same bytes as the sample HotFix, so both keys point to one bundle. The
// inner block ends the life of all the assets and operations, and with them the shared bytes.
TEST_F(ContentSystemTest, KeysOfOneBundleShareItsBytesWhileAnItemHoldsThem) {
    pub.src.Write("HotFixGo.bytes", content_test::NoiseBytes(3000));
    pub.Build();
    TakeRemoteCatalog();
    const auto bundle = BundleOf("HotFix");
    ASSERT_EQ(BundleOf("HotFixGo").hash, bundle.hash);
    {
        auto a = ContentSystem::LoadAsset<BytesAsset>("HotFix");
        auto b = ContentSystem::LoadAsset<BytesAsset>("HotFixGo");
        auto other = ContentSystem::LoadAsset<AudioClipAsset>("sounds/theme");
        ASSERT_TRUE(Finish(a) && Finish(b) && Finish(other));
        ASSERT_EQ(b.Status(), OperationStatus::Succeeded) << b.Error();
        const auto first = As<BytesAsset>(a), second = As<BytesAsset>(b);
        EXPECT_EQ(second->key(), "HotFixGo");
        // Sharing stops at the bytes: each load still makes an asset of its own, with its own key
        // and instance id, while both point at the same memory.
        EXPECT_NE(first->instanceId(), second->instanceId());
        EXPECT_EQ(second->bytes().data(), first->bytes().data());  // one copy in memory
        EXPECT_EQ(std::string(second->text()), content_test::NoiseBytes(3000));
        EXPECT_EQ(std::string(As<AudioClipAsset>(other)->text()), "OggS" + content_test::NoiseBytes(500, 3));
    }
    // Once no item holds them, a load reads the cached file again, with its checks.
    const std::string cached = pub.Settings().bundleCacheDir + "/" + bundle.FileName();
    {
        std::fstream f(cached, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(bundle.size / 2));
        f.put('\x7f');
    }
    pub.server.server.ClearLog();
    auto again = ContentSystem::LoadAsset<BytesAsset>("HotFixGo");
    ASSERT_TRUE(Finish(again));
    ASSERT_EQ(again.Status(), OperationStatus::Succeeded) << again.Error();
    EXPECT_EQ(std::string(As<BytesAsset>(again)->text()), content_test::NoiseBytes(3000));
    // The request is the proof that the file was read again: bytes kept in memory would have been
    // returned without anyone noticing the damage on disk.
    EXPECT_EQ(pub.server.server.CountRequests(pub.BundleUrlPath(bundle)), 1u);
}

// Both loads start before anything is pumped, so the second finds the bundle neither cached nor in
// memory and must join the transfer of the first. Each still gets its own asset.
TEST_F(ContentSystemTest, OverlappingLoadsOfOneKeyShareOneDownload) {
    TakeRemoteCatalog();
    auto a = ContentSystem::LoadAsset<TextAsset>("notes");
    auto b = ContentSystem::LoadAsset<TextAsset>("notes");
    ASSERT_TRUE(Finish(a) && Finish(b));
    EXPECT_EQ(a.Status(), OperationStatus::Succeeded);
    EXPECT_EQ(b.Status(), OperationStatus::Succeeded);
    EXPECT_NE((*a.Result())->instanceId(), (*b.Result())->instanceId());
    EXPECT_EQ(pub.server.server.CountRequests(pub.BundleUrlPath(BundleOf("notes"))), 1u);
}

// The keys come from the metadata beside the sources: one climbs out with "..", the other is an
// absolute path. Both items must load as usual, which shows that the key serves for lookup and
// takes no part in the name of the cached file.
TEST_F(ContentSystemTest, KeysShapedLikePathsWriteNothingOutsideTheCache) {
    pub.src.Write("evil.txt", "payload");
    pub.src.Write("evil.txt.meta", R"({"key": "../../../escaped"})");
    pub.src.Write("abs.txt", "payload2");
    pub.src.Write("abs.txt.meta", R"({"key": "/tmp/escaped-abs"})");
    pub.Build();
    TakeRemoteCatalog();
    for (const char* key : {"../../../escaped", "/tmp/escaped-abs"}) {
        auto load = ContentSystem::LoadAsset<TextAsset>(key);
        ASSERT_TRUE(Finish(load));
        EXPECT_EQ(load.Status(), OperationStatus::Succeeded) << load.Error();
    }
    EXPECT_FALSE(fs::exists(pub.cache.Path().parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/escaped-abs"));
    // A SHA-256 takes 64 hex digits, so a name of 71 characters is the hash plus 7 for the suffix,
    // with no room for anything taken from a key.
    for (const auto& f : CachedFiles()) EXPECT_TRUE(IsBundleHash(f.substr(0, 64)) && f.size() == 71) << f;
}

// Items packed into shared bundles: one download for a pack, each item read alone from it, and a
// damaged frame evicts the pack and fetches it again within the load.
TEST_F(ContentSystemTest, ItemsOfAPackedBundleLoadFromOneDownloadEachOnItsOwn) {
    pub.pack = tomeva::content::PackMode::Folder;
    pub.Build();
    pub.Configure();
    TakeRemoteCatalog();
    const auto pack = BundleOf("notes");
    ASSERT_EQ(BundleOf("HotFix").hash, pack.hash);
    ASSERT_EQ(BundleOf("Main").hash, pack.hash);
    ASSERT_EQ(BundleOf("sounds/click").hash, BundleOf("sounds/theme").hash);
    ASSERT_NE(BundleOf("sounds/click").hash, pack.hash);
    // Copied, because the catalog is taken again further down while the position of notes in the
    // pack is still needed.
    const auto notesRange = *ContentSystem::ActiveCatalog().Find("notes")->packed;
    pub.server.server.ClearLog();
    const std::string notesText = pub.src.Read("notes.txt");
    {
        auto notes = ContentSystem::LoadAsset<TextAsset>("notes");
        auto hotfix = ContentSystem::LoadAsset<BytesAsset>("HotFix");
        auto click = ContentSystem::LoadAsset<AudioClipAsset>("sounds/click");
        auto theme = ContentSystem::LoadAsset<AudioClipAsset>("sounds/theme");
        auto scene = ContentSystem::LoadAsset<SceneAsset>("Main");
        ASSERT_TRUE(Finish(notes) && Finish(hotfix) && Finish(click) && Finish(theme) && Finish(scene));
        ASSERT_EQ(notes.Status(), OperationStatus::Succeeded) << notes.Error();
        ASSERT_EQ(scene.Status(), OperationStatus::Succeeded) << scene.Error();
        EXPECT_EQ(std::string(As<TextAsset>(notes)->text()), notesText);
        EXPECT_EQ(As<TextAsset>(notes)->bytes().size(), notesRange.rawSize);  // its own bytes, not the pack's
        EXPECT_EQ(std::string(As<BytesAsset>(hotfix)->text()), content_test::NoiseBytes(3000));
        EXPECT_EQ(std::string(As<AudioClipAsset>(click)->text()), content_test::WavBytes());
        EXPECT_EQ(std::string(As<AudioClipAsset>(theme)->text()), "OggS" + content_test::NoiseBytes(500, 3));
        // Three items came out of the first pack and two out of the second, all asked for before
        // any pumping, yet each pack was requested once.
        EXPECT_EQ(pub.server.server.CountRequests(pub.BundleUrlPath(pack)), 1u);
        EXPECT_EQ(pub.server.server.CountRequests(pub.BundleUrlPath(BundleOf("sounds/click"))), 1u);
    }
    // One byte of the cached pack flipped inside notes' frame: its checksum catches it, also
    // where no hash of the whole file is asked for.
    const std::string cached = pub.Settings().bundleCacheDir + "/" + pack.FileName();
    // In the second round a small-bundle limit of 1 byte makes the pack count as big, so the hash
    // over the whole file no longer applies and the frame's own checksum has to find the damage.
    // The pack fetched again in the first round is the good copy that the second one damages.
    for (bool bigBundleRules : {false, true}) {
        SCOPED_TRACE(bigBundleRules ? "no hash check of the whole file" : "the small bundle hash check");
        auto s = pub.Settings();
        if (bigBundleRules) s.smallBundleBytes = 1;
        ContentSystem::Configure(s);
        TakeRemoteCatalog();
        {
            std::fstream f(cached, std::ios::in | std::ios::out | std::ios::binary);
            // Aims at the middle of the item's own range: with an offset of 4000 and a length of
            // 200 it is byte 4100. A flip outside that range would not touch the frame that this
            // load unpacks.
            f.seekg(static_cast<std::streamoff>(notesRange.offset + notesRange.length / 2));
            const char c = static_cast<char>(f.get());
            f.seekp(static_cast<std::streamoff>(notesRange.offset + notesRange.length / 2));
            f.put(static_cast<char>(c ^ 0x08));
        }
        pub.server.server.ClearLog();
        auto again = ContentSystem::LoadAsset<TextAsset>("notes");
        ASSERT_TRUE(Finish(again));
        ASSERT_EQ(again.Status(), OperationStatus::Succeeded) << again.Error();
        EXPECT_EQ(std::string(As<TextAsset>(again)->text()), notesText);
        EXPECT_EQ(pub.server.server.CountRequests(pub.BundleUrlPath(pack)), 1u);
    }
}

// A catalog that is not the active one (an update staged for the next start): its bundles come
// into the cache, and each item reads alone from its pack, checked; what is not there whole is
// no item.
TEST_F(ContentSystemTest, ACatalogBesideTheActiveOneDownloadsIntoTheCacheAndReadsEachItemAlone) {
    pub.pack = tomeva::content::PackMode::Folder;
    pub.Build();
    pub.Configure();
    ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
    const Catalog other = Catalog::Parse(tomeva::content::ReadWholeFile((pub.Folder() / "catalog.json").string()));
    ASSERT_TRUE(other.Find("notes")->packed);
    std::string error;
    // Nothing has been downloaded yet. This read works from the cache alone, so a missing bundle
    // gives no item and is not fetched, unlike with a normal load.
    EXPECT_FALSE(ContentSystem::ReadCachedItem(other, "notes", &error));
    auto download = ContentSystem::DownloadCatalogDependencies(other, "all");
    ASSERT_TRUE(Finish(download));
    ASSERT_EQ(download.Status(), OperationStatus::Succeeded) << download.Error();
    EXPECT_TRUE(ContentSystem::ActiveCatalog().bundles.empty()) << "the active catalog stays";

    struct Case {
        const char* key;
        // The bytes expected for the key, or no value where the read must come back without an
        // item.
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"notes", pub.src.Read("notes.txt")},
        {"HotFix", content_test::NoiseBytes(3000)},
        {"sounds/click", content_test::WavBytes()},
        {"no such key", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        error.clear();
        const std::optional<std::string> read = ContentSystem::ReadCachedItem(other, c.key, &error);
        EXPECT_EQ(read, c.bytes);
        // The error text has to be set exactly when there is no item, so it is cleared before each
        // read to keep an earlier reason from showing through.
        EXPECT_EQ(error.empty(), c.bytes.has_value()) << error;
    }
    // One byte of the pack flipped inside notes' range: no item, and the reason.
    const auto& range = *other.Find("notes")->packed;
    const std::string cached = pub.Settings().bundleCacheDir + "/" + other.bundles[other.Find("notes")->bundle].FileName();
    {
        std::fstream f(cached, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(range.offset + range.length / 2));
        const char ch = static_cast<char>(f.get());
        f.seekp(static_cast<std::streamoff>(range.offset + range.length / 2));
        // The range refers into the parsed catalog, which does not change here, so the flip lands
        // in the frame of notes, halfway through.
        f.put(static_cast<char>(ch ^ 0x08));
    }
    error.clear();
    // The damage is reported to the caller and not repaired: no item comes back, and the reason is
    // in the error text.
    EXPECT_FALSE(ContentSystem::ReadCachedItem(other, "notes", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
