// The README's recipe for publishing to S3-compatible storage, run as written: its rclone lines
// are read from README.md and run against a local s3rver on loopback, after the real content tool
// built and published each version into `staging`. A device then updates from the bucket alone.
// Skips only when s3rver or rclone cannot start.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "apps/tomeva-content/ContentTool.h"
#include "apps/tomeva-content/Publish.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "tests/cmake/Command.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/S3Server.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace engine::content;
using content_test::Finish;

namespace {

constexpr const char* kBucket = "content";
constexpr const char* kImmutable = "public, max-age=31536000, immutable";

// The shell lines of the README's rclone recipe: the sh block after "To S3-compatible storage".
std::vector<std::string> RecipeFromReadme() {
    std::ifstream in(std::string(TOMEVA_SOURCE_DIR) + "/README.md");
    std::vector<std::string> lines;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("To S3-compatible storage")) inSection = true;
        else if (inSection && !inBlock && line == "```sh") inBlock = true;
        else if (inBlock && line == "```") break;
        else if (inBlock && !line.empty()) lines.push_back(line);
    }
    return lines;
}

// Numbered lines; line `changed` says it was changed.
std::string Lines(int count, int changed) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "line " + std::to_string(i) + (i == changed ? " was changed\n" : " of the content\n");
    return s;
}

// Files below `root`, as relative paths with `/`.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).generic_string());
    return files;
}

// 0 for hash-named files, 2 for VersionInfo.json, 1 for the rest (catalogs, keys.txt): the
// order publishing must keep.
int PublishRank(const std::string& key) {
    if (key.ends_with(".bundle") || key.ends_with(".patch")) return 0;
    return key == "VersionInfo.json" ? 2 : 1;
}

class S3PublishTest : public ::testing::Test {
protected:
    testing_support::TempDir src, out, keys, work, s3Dir, devices;
    std::unique_ptr<testing_support::S3Server> s3;
    std::map<std::string, std::string> sources;  // key -> bytes of the last version built

    fs::path Staging() const { return work.Path() / "staging"; }

    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        s3 = std::make_unique<testing_support::S3Server>(s3Dir.Path(), kBucket);
        if (!s3->Running()) GTEST_SKIP() << "s3rver could not start: " << s3->Why();
        // The remote `store` the recipe names, pointing at the local server.
        std::ofstream(work.Path() / "rclone.conf") << "[store]\ntype = s3\nprovider = Other\nendpoint = " << s3->Endpoint()
                                                    << "\naccess_key_id = " << s3->kAccessKey
                                                    << "\nsecret_access_key = " << s3->kSecretKey << "\n";
        const auto version = Rclone("rclone version");
        if (version.exitCode != 0) GTEST_SKIP() << "rclone could not start: " << version.output;
        tomeva::content::WriteKeyPair((keys.Path() / "k").string());
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        ContentSystem::Reset();
    }

    // A shell line run in `work` with rclone reading this test's configuration.
    install_test::CommandResult Rclone(const std::string& line) const {
        return install_test::RunCommand({"/bin/sh", "-c",
                                         "cd '" + work.Str() + "' && unset AWS_CA_BUNDLE && RCLONE_CONFIG='" +
                                             (work.Path() / "rclone.conf").string() + "' && export RCLONE_CONFIG && " + line});
    }

    // Version 1.0.n built by the content tool and published into staging, keeping one version
    // so that the older version's bundles are pruned; then the README's recipe uploads it.
    void BuildPublishAndUpload(int n) {
        auto put = [&](const std::string& file, const std::string& key, std::string bytes) {
            src.Write(file, bytes);
            sources[key] = std::move(bytes);
        };
        put("HotFix.bytes", "HotFix", Lines(5000, n >= 2 ? 2500 : -1));
        put("notes.txt", "notes", "notes of version " + std::to_string(n));
        put("ui/Main.txt", "ui/Main", Lines(300, -1));
        content_test::BuildSignedVersion(src.Str(), out.Str(), Version(n), (keys.Path() / "k.key").string());
        tomeva::content::PublishContent(out.Str(), Staging().string(), 1);

        const auto recipe = RecipeFromReadme();
        ASSERT_EQ(recipe.size(), 4u) << "the README's rclone recipe was not found";
        const std::size_t storedBefore = s3->StoredKeys().size();
        for (const auto& line : recipe) {
            const auto run = Rclone(line);
            ASSERT_EQ(run.exitCode, 0) << line << "\n" << run.output;
        }
        ExpectStoredInPublishOrder(storedBefore);
        ExpectBucketEqualsStaging();
    }
    static std::string Version(int n) { return "1.0." + std::to_string(n); }

    // What the recipe stored: hash-named files, then the catalogs and keys.txt, VersionInfo.json
    // last and once.
    void ExpectStoredInPublishOrder(std::size_t from) const {
        const auto all = s3->StoredKeys();
        const std::vector<std::string> stored(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
        ASSERT_FALSE(stored.empty());
        for (std::size_t i = 1; i < stored.size(); ++i)
            EXPECT_LE(PublishRank(stored[i - 1]), PublishRank(stored[i])) << stored[i - 1] << " was stored before " << stored[i];
        EXPECT_EQ(stored.back(), "VersionInfo.json");
        EXPECT_EQ(std::count(stored.begin(), stored.end(), "VersionInfo.json"), 1);
        EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [](const std::string& k) { return PublishRank(k) == 0; }))
            << "every version brings new bundles";
    }

    // The bucket holds exactly staging's files, byte for byte, each with its cache header.
    void ExpectBucketEqualsStaging() const {
        const std::set<std::string> staged = FilesBelow(Staging());
        const auto listing = Rclone(std::string("rclone lsf -R --files-only store:") + kBucket);
        ASSERT_EQ(listing.exitCode, 0) << listing.output;
        std::set<std::string> inBucket;
        std::istringstream lines(listing.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) inBucket.insert(line);
        EXPECT_EQ(inBucket, staged) << "the sync leaves the bucket as publish left staging";

        httplib::Client client(s3->Endpoint());
        for (const auto& file : staged) {
            auto r = client.Get("/" + std::string(kBucket) + "/" + file);
            ASSERT_TRUE(r && r->status == 200) << file;
            std::ifstream in(Staging() / file, std::ios::binary);
            EXPECT_TRUE(r->body == std::string(std::istreambuf_iterator<char>(in), {})) << file;
            EXPECT_EQ(r->get_header_value("Cache-Control"), PublishRank(file) == 0 ? kImmutable : "no-cache") << file;
        }
    }

    // A device reading the bucket as its content server, caching under devices/.
    void Device() {
        ASSERT_TRUE(content_test::StartDevice(s3->BucketUrl() + "/downLoadAndroid",
                                              tomeva::content::ReadWholeFile((keys.Path() / "k.pub").string()), devices.Path()));
    }
    std::string OfferedVersion() const {
        httplib::Client client(s3->Endpoint());
        auto r = client.Get("/" + std::string(kBucket) + "/VersionInfo.json");
        if (!r || r->status != 200) return "(no VersionInfo.json)";
        return nlohmann::json::parse(r->body).value("version", std::string());
    }
    // Takes the offered version's catalog and downloads everything; what the download cost.
    std::int64_t UpdateToOffered() {
        auto check = ContentSystem::CheckForCatalogUpdates(OfferedVersion());
        EXPECT_TRUE(Finish(check));
        EXPECT_EQ(check.Status(), OperationStatus::Succeeded) << check.Error();
        if (check.Result() && !check.Result()->empty())
            EXPECT_EQ(ContentSystem::UpdateCatalogs(*check.Result()).Status(), OperationStatus::Succeeded);
        auto size = ContentSystem::GetDownloadSize("all");
        auto op = ContentSystem::DownloadDependencies("all");
        EXPECT_TRUE(Finish(op));
        EXPECT_EQ(op.Status(), OperationStatus::Succeeded) << op.Error();
        return size.Result() ? *size.Result() : -1;
    }
    void ExpectEveryKeyAsBuilt() const { EXPECT_EQ(content_test::FirstKeyNotAsExpected(sources), ""); }
};

TEST_F(S3PublishTest, TheReadmeRecipeUploadsInPublishOrderAndADeviceUpdatesFromTheBucketByPatch) {
    BuildPublishAndUpload(1);
    Device();
    UpdateToOffered();
    EXPECT_EQ(ContentSystem::ActiveCatalog().version, Version(1));
    ExpectEveryKeyAsBuilt();

    BuildPublishAndUpload(2);
    ASSERT_EQ(OfferedVersion(), Version(2));
    Device();  // the device starts again
    const std::int64_t cost = UpdateToOffered();
    const auto& c = ContentSystem::ActiveCatalog();
    EXPECT_EQ(c.version, Version(2));
    const BundleInfo& module = c.bundles[c.Find("HotFix")->bundle];
    EXPECT_GT(cost, 0);
    EXPECT_LT(cost * 4, static_cast<std::int64_t>(module.size)) << "the changed module comes as a patch from the bucket";
    ExpectEveryKeyAsBuilt();
}

}  // namespace
