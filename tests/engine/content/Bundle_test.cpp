/*
 * Packs generated bytes into bundles, writes them to a temporary directory and checks which ones
 * the reader gives back. Pack ties the stored bytes to a BundleInfo with their hash and sizes, and
 * WithoutFrameChecksum derives the older form from such a pair. Tests then alter the bytes on disk
 * while keeping the info, so a refusal comes from the mismatch between the two.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/content/Bundle.h"
#include "engine/content/Signing.h"
#include "tests/support/ContentTestKit.h"

using namespace engine::content;

namespace {

// Bytes that compress to about half: noise followed by as much repeated text.
std::string HalfCompressible(std::size_t n) {
    // Noise hardly shrinks, so the compressed size stays near n / 2 and tests can choose it
    // through n.
    std::string s = content_test::NoiseBytes(n / 2, 11);
    while (s.size() < n) s += "level 12 dragon quest; ";
    // The last append can run past n, so the surplus is cut off.
    s.resize(n);
    return s;
}

struct Packed {
    const char* what;
    std::string raw, stored;
    BundleInfo info;
};

Packed Pack(const char* what, const std::string& raw) {
    Packed p{what, raw, {}, {}};
    Compression c;
    p.stored = PackBundle(raw, &c, 3);
    // Hash and size describe the stored bytes, rawSize the unpacked ones; for an uncompressed
    // bundle the two sizes are equal.
    p.info = {Sha256Hex(p.stored), p.stored.size(), raw.size(), c};
    return p;
}

// A compressed bundle as builds made before frames carried a checksum: the descriptor's
// checksum bit cleared and the 4-byte checksum after the last block dropped.
Packed WithoutFrameChecksum(Packed p) {
    p.what = "compressed without a frame checksum";
    // A zstd frame starts with a four-byte magic number, which puts the descriptor at index 4.
    p.stored[4] = static_cast<char>(p.stored[4] & ~0x04);
    p.stored.resize(p.stored.size() - 4);
    // The stored bytes changed, so hash and size must be taken again or the intact old form would
    // itself be refused.
    p.info.hash = Sha256Hex(p.stored);
    p.info.size = p.stored.size();
    return p;
}

TEST(Bundle, CompressedBundlesCarryAFrameChecksumAndOldOnesWithoutStillRead) {
    const Packed p = Pack("compressed", HalfCompressible(64 * 1024));
    ASSERT_EQ(p.info.compression, Compression::Zstd);
    EXPECT_TRUE(p.stored[4] & 0x04) << "the frame descriptor announces a content checksum";
    testing_support::TempDir dir;
    const Packed old = WithoutFrameChecksum(p);
    std::string out, error;
    ASSERT_TRUE(ReadBundle(dir.Write("old.bundle", old.stored).string(), old.info, false, &out, &error)) << error;
    EXPECT_EQ(out, p.raw);
    ASSERT_TRUE(UnpackBundle(old.stored, old.info, &out, &error)) << error;
    EXPECT_EQ(out, p.raw);
}

// One flipped byte anywhere in a cached bundle never comes back as its content: every read
// checks, whatever the bundle's size and form.
TEST(Bundle, AFlippedByteAnywhereInABigBundleIsCaughtOnEveryRead) {
    // About 350 KiB once compressed, which clears the 256 KiB asserted below.
    const Packed compressed = Pack("compressed", HalfCompressible(700 * 1024));
    const Packed stored = Pack("stored", content_test::NoiseBytes(400 * 1024, 5));
    ASSERT_EQ(compressed.info.compression, Compression::Zstd);
    ASSERT_GE(compressed.info.size, 256u * 1024) << "a big bundle";
    ASSERT_EQ(stored.info.compression, Compression::None);
    testing_support::TempDir dir;
    for (const Packed& p : {compressed, stored, WithoutFrameChecksum(compressed)}) {
        SCOPED_TRACE(p.what);
        const std::size_t n = p.stored.size();
        // Offsets 0 and 4 hit the magic number and descriptor of a zstd frame; n - 1 falls in its
        // trailing checksum and n - 5 just before it. n - 70000 needs a bundle larger than that,
        // which the sizes above provide.
        for (std::size_t offset : {std::size_t{0}, std::size_t{4}, std::size_t{1000}, n / 2, n - 70000, n - 5, n - 1}) {
            SCOPED_TRACE(offset);
            std::string damaged = p.stored;
            damaged[offset] = static_cast<char>(damaged[offset] ^ 0x01);
            const std::string path = dir.Write("b.bundle", damaged).string();
            std::string out, error;
            EXPECT_FALSE(ReadBundle(path, p.info, false, &out, &error));
            EXPECT_FALSE(error.empty());
        }
        // The intact bytes at the same path must still read, so the refusals above are due to the
        // flipped bit.
        std::string out, error;
        ASSERT_TRUE(ReadBundle(dir.Write("b.bundle", p.stored).string(), p.info, false, &out, &error)) << error;
        EXPECT_EQ(out, p.raw);
    }
}

TEST(Bundle, ADirectoryOrPipeWhereTheBundleBelongsIsRefusedWithoutWaiting) {
    testing_support::TempDir dir;
    const Packed p = Pack("stored", content_test::NoiseBytes(100));
    std::filesystem::create_directories(dir.Path() / "dir.bundle");
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(mkfifo((dir.Path() / "pipe.bundle").c_str(), 0600), 0);
    for (const char* name : {"dir.bundle", "pipe.bundle"}) {
        std::string out, error;
        EXPECT_FALSE(ReadBundle((dir.Path() / name).string(), p.info, false, &out, &error)) << name;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << name << ": " << error;
    }
}

}  // namespace
