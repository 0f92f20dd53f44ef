// Patches the content build writes from the bundles of earlier versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "apps/tomeva-content/ContentTool.h"
#include "engine/content/Bundle.h"
#include "engine/content/Catalog.h"
#include "engine/content/Patch.h"
#include "engine/content/Signing.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace engine::content;

namespace {

// The out folder lives as long as the test, so a second Build finds the bundles the first one
// published, and that is where patches come from. Sources are changed in src between the builds.
class ContentDeltaTest : public ::testing::Test {
protected:
    testing_support::TempDir src, out, keys;
    tomeva::content::PackMode pack = tomeva::content::PackMode::None;  // one bundle per file unless a test packs
    void SetUp() override { tomeva::content::WriteKeyPair((keys.Path() / "k").string()); }
    tomeva::content::BuildReport Build(const std::string& version, int level = 3, std::size_t keep = 3) {
        tomeva::content::BuildOptions o;
        o.source = src.Str();
        o.out = out.Str();
        o.version = version;
        o.signKeyFile = (keys.Path() / "k.key").string();
        o.zstdLevel = level;
        o.keepVersions = keep;
        o.pack = pack;
        return tomeva::content::BuildContent(o);
    }
    fs::path Folder() const { return out.Path() / "downLoadAndroid"; }
    Catalog ReadCatalog() const { return Catalog::Parse(out.Read("downLoadAndroid/catalog.json")); }
    // The result points into c, so c must outlive it. With a temporary catalog the caller has to
    // copy the bundle within the same statement. The key must exist, because the result of Find is
    // not checked.
    const BundleInfo& BundleOf(const Catalog& c, const std::string& key) const { return c.bundles[c.Find(key)->bundle]; }
    // Gives the bundle's unpacked bytes, which are what patches are made against. A failed read
    // marks the test as failed but still returns, so a comparison that follows may fail too.
    std::string Raw(const BundleInfo& b) const {
        std::string raw, error;
        EXPECT_TRUE(ReadBundle((Folder() / "bundles" / b.FileName()).string(), b, true, &raw, &error)) << error;
        return raw;
    }
    // The patch file as published, applied to the base's unpacked bytes.
    std::string Applied(const PatchInfo& p, const std::string& base, const BundleInfo& target) const {
        const std::string patch = tomeva::content::ReadWholeFile((Folder() / "bundles" / p.FileName()).string());
        // The hash and size in the catalog describe the patch file itself, not the bytes it
        // produces.
        EXPECT_EQ(Sha256Hex(patch), p.hash);
        EXPECT_EQ(patch.size(), p.size);
        std::string result, error;
        EXPECT_TRUE(ApplyPatch(patch, base, target.rawSize, &result, &error)) << error;
        return result;
    }
};

std::string ReadFile(const std::string& path) { return tomeva::content::ReadWholeFile(path); }

// A real module built twice, one line of one function apart: its patch against the full
// compressed bundle (level 19, as published).
TEST_F(ContentDeltaTest, AModuleOneLineApartPatchesToAFewPercentOfItsBundle) {
    struct Case {
        const char* name;
        const char* v1;
        const char* v2;
        double goal;  // patch bytes per byte of the full bundle
    };
    const Case cases[] = {
        {"small module", DELTA_MODULE_DIR "/libdelta_small_v1.so", DELTA_MODULE_DIR "/libdelta_small_v2.so", 0.05},
        {"sample game module", DELTA_MODULE_DIR "/libdelta_sample_v1.so", DELTA_MODULE_DIR "/libdelta_sample_v2.so", 0.10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases build 1.0.0 and 1.0.1 into the same out folder, so the build cache left by
        // the previous case is dropped first.
        fs::remove_all(out.Path() / ".tomeva-build-cache");
        const std::string v1 = ReadFile(c.v1), v2 = ReadFile(c.v2);
        // Equal modules would leave nothing to patch, and the size comparison below would mean
        // nothing.
        ASSERT_NE(v1, v2);
        src.Write("HotFix.bytes", v1);
        Build("1.0.0", 19);
        // This is a copy, because the catalog it comes from is gone at the end of the statement
        // and the next build replaces the file.
        const BundleInfo old = BundleOf(ReadCatalog(), "HotFix");
        src.Write("HotFix.bytes", v2);
        auto report = Build("1.0.1", 19);
        const Catalog now = ReadCatalog();
        const BundleInfo& b = BundleOf(now, "HotFix");
        ASSERT_EQ(b.patches.size(), 1u);
        const PatchInfo& p = b.patches[0];
        // The patch has to name exactly the bundle published by the first build, by hash, stored
        // size and unpacked size.
        EXPECT_EQ(p.from, old.hash);
        EXPECT_EQ(p.fromSize, old.size);
        EXPECT_EQ(p.fromRawSize, old.rawSize);
        EXPECT_EQ(report.patches, 1u);
        std::cout << c.name << ": " << v2.size() << " bytes, full bundle " << b.size << " bytes, patch " << p.size << " bytes ("
                  << 100.0 * static_cast<double>(p.size) / static_cast<double>(b.size) << " %)\n";
        // With a goal of 0.05, a full bundle of 40000 bytes allows a patch of at most 2000.
        EXPECT_LE(static_cast<double>(p.size), c.goal * static_cast<double>(b.size));
        const std::string result = Applied(p, Raw(old), b);
        EXPECT_EQ(result, v2);
        EXPECT_EQ(Sha256Hex(result), b.rawHash);
    }
}

// Patches start from the bundles of the last versions kept (3 by default), each once, and only
// where they are worth a file of their own.
TEST_F(ContentDeltaTest, PatchesComeFromTheKeptVersionsWhereTheyAreWorthIt) {
    // Noise hardly compresses, so the full bundle stays near 20000 bytes and a small patch is
    // clearly worth having.
    const std::string base = content_test::NoiseBytes(20000, 1);
    auto version = [&](int n) {
        std::string text = base;
        // "change 1" is eight characters long, so the replacement keeps the length at 20000 and
        // alters nothing else.
        text.replace(1000, 8, "change " + std::to_string(n));
        src.Write("data.bytes", text);
        src.Write("same.txt", std::string(5000, 's'));
        // The seeds run from 101 to 105, so each version's noise is unrelated to the one before
        // it.
        src.Write("noise.bytes", content_test::NoiseBytes(4000, static_cast<std::uint32_t>(100 + n)));
        Build("1.0." + std::to_string(n));
        return ReadCatalog();
    };
    std::vector<std::string> dataHashes;
    for (int n = 1; n <= 5; ++n) dataHashes.push_back(BundleOf(version(n), "data").hash);
    const Catalog last = ReadCatalog();
    const BundleInfo& data = BundleOf(last, "data");
    std::vector<std::string> froms;
    for (const auto& p : data.patches) froms.push_back(p.from);
    // Both lists are sorted because the test does not care in which order the catalog lists the
    // patches.
    std::sort(froms.begin(), froms.end());
    // The list counts from 0, so index 1 is version 1.0.2. Index 0, version 1.0.1, has dropped out
    // of the three kept, and index 4 is the current bundle itself.
    std::vector<std::string> expected = {dataHashes[1], dataHashes[2], dataHashes[3]};  // 1.0.2 to 1.0.4
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(froms, expected);
    for (const auto& p : data.patches) EXPECT_LT(p.size, 200u);
    EXPECT_TRUE(BundleOf(last, "same").patches.empty()) << "an unchanged bundle needs no patch";
    EXPECT_TRUE(BundleOf(last, "noise").patches.empty()) << "new random bytes patch to no less than the bundle";
    // Without a patch to check, the bundle carries no hash of its unpacked bytes; the test above
    // sees one where a patch exists.
    EXPECT_TRUE(BundleOf(last, "noise").rawHash.empty());
}

// A packed bundle is patched as one: a changed item gives its whole pack a patch.
TEST_F(ContentDeltaTest, APackIsPatchedAsAWhole) {
    // Build reads this field, so it has to be set before the first build.
    pack = tomeva::content::PackMode::Folder;
    for (int i = 0; i < 6; ++i) src.Write("ui/item" + std::to_string(i) + ".txt", std::string(3000, static_cast<char>('a' + i)) + "tail");
    Build("2.0.0");
    const BundleInfo old = BundleOf(ReadCatalog(), "ui/item3");
    // Item 3 was written with 'a' + 3, which is 'd', so only its last four bytes change.
    src.Write("ui/item3.txt", std::string(3000, 'd') + "TAIL");
    Build("2.0.1");
    const Catalog now = ReadCatalog();
    const BundleInfo& b = BundleOf(now, "ui/item3");
    // Both references point into now, so equal addresses mean the same catalog entry and not just
    // equal contents.
    EXPECT_EQ(&b, &BundleOf(now, "ui/item0")) << "the items still share one bundle";
    ASSERT_EQ(b.patches.size(), 1u);
    EXPECT_EQ(Applied(b.patches[0], Raw(old), b), Raw(b));
}

// The catalog and its signature in one file named by the version, beside the old pair.
TEST_F(ContentDeltaTest, TheSignedCatalogOfAVersionIsOneFile) {
    src.Write("a.txt", "a");
    Build("3.1.4");
    std::string json, sig;
    ASSERT_TRUE(SplitSignedCatalog(out.Read("downLoadAndroid/catalog-3.1.4.signed"), &json, &sig));
    // The signature covers exact bytes, so the part split off must equal catalog.json byte for
    // byte.
    EXPECT_EQ(json, out.Read("downLoadAndroid/catalog.json"));
    EXPECT_TRUE(VerifyDetached(json, sig, ReadFile((keys.Path() / "k.pub").string())));
}

}  // namespace
