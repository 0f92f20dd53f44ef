/*
 * Round-trips and rejection checks for the frame compressor, plus the exact console output of the
 * build progress line. CompressFrame chooses between storing bytes and framing them, FrameHolds
 * confirms that a result stands for its raw bytes, and UnpackBundle must read the same result
 * back.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "apps/tomeva-content/BuildProgress.h"
#include "apps/tomeva-content/FrameCompressor.h"
#include "engine/content/Bundle.h"
#include "tests/support/ContentTestKit.h"

using engine::content::Compression;
using tomeva::content::CompressFrame;
using tomeva::content::FrameHolds;

namespace {

// Without the framed flag, data that does not shrink comes back unchanged as None. With it, even
// noise and empty input must be a Zstd frame.
TEST(FrameCompressorTest, DataThatDoesNotShrinkIsStoredOrFramedAsItIs) {
    const std::string text = std::string(5000, 'a') + "some text" + std::string(5000, 'b');
    const std::string noise = content_test::NoiseBytes(50000);
    struct Case {
        const char* what;
        std::string raw;
        bool framed;
        Compression expected;
    };
    const Case cases[] = {
        {"text", text, false, Compression::Zstd},
        {"text in a pack", text, true, Compression::Zstd},
        {"noise", noise, false, Compression::None},
        {"noise in a pack", noise, true, Compression::Zstd},
        {"empty", "", false, Compression::None},
        {"empty in a pack", "", true, Compression::Zstd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The choice between stored and framed must not depend on effort, so a fast and a slow
        // level have to agree.
        for (int level : {1, 19}) {
            const auto f = CompressFrame(c.raw, level, c.framed);
            EXPECT_EQ(f.compression, c.expected);
            if (c.expected == Compression::None) {
                EXPECT_EQ(f.bytes, c.raw);
            } else if (c.raw == noise) {
                // Only framed noise gets here, since unframed noise took the branch above. 50000
                // bytes may grow to 50064 at most.
                EXPECT_LE(f.bytes.size(), c.raw.size() + 64);  // raw blocks, not a worse coding
            } else if (!c.raw.empty()) {
                // The text is 10009 bytes, so its frame must stay under 1000. Empty input is left
                // out because its frame cannot be smaller than nothing.
                EXPECT_LT(f.bytes.size(), c.raw.size() / 10);
            }
            EXPECT_TRUE(FrameHolds(f.bytes, f.compression, c.raw));
            // The device reads it back the same way.
            engine::content::BundleInfo info;
            info.size = f.bytes.size();
            info.rawSize = c.raw.size();
            info.compression = f.compression;
            std::string out, error;
            ASSERT_TRUE(engine::content::UnpackBundle(f.bytes, info, &out, &error)) << error;
            EXPECT_EQ(out, c.raw);
        }
    }
}

TEST(FrameCompressorTest, FrameHoldsOnlyExactlyOneFrameOfThoseBytes) {
    const std::string raw = std::string(3000, 'x') + "tail";
    const auto f = CompressFrame(raw, 3, false);
    ASSERT_EQ(f.compression, Compression::Zstd);
    // One bit changes and the length stays, so a size check alone could not reject this case.
    std::string flipped = f.bytes;
    flipped[flipped.size() / 2] ^= 1;
    struct Case {
        const char* what;
        std::string frame;
        Compression compression;
        std::string raw;
    };
    const Case cases[] = {
        {"other bytes", raw, Compression::Zstd, raw + "!"},
        {"a flipped byte", flipped, Compression::Zstd, raw},
        {"cut short", f.bytes.substr(0, f.bytes.size() - 1), Compression::Zstd, raw},
        {"a second frame after it", f.bytes + f.bytes, Compression::Zstd, raw},
        {"stored said of a frame", f.bytes, Compression::None, raw},
        {"a frame said of stored bytes", raw, Compression::Zstd, raw},
    };
    for (const auto& c : cases) EXPECT_FALSE(FrameHolds(c.frame, c.compression, c.raw)) << c.what;
}

// An interval of zero lets each update through, while an hour holds back those between.
// Percentages round down, so 2 of 3 shows 66%. A live line is erased and redrawn in place, and a
// plain log omits the first update.
TEST(BuildProgressTest, ALiveLineIsRewrittenAPlainLogGetsLinesOnlyForLongBuilds) {
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        bool live;
        milliseconds every;
        std::string expected;
    };
    const Case cases[] = {
        {"live, every update", true, milliseconds(0),
         "\r\x1b[Kpacking: 1/3 items (33%)\r\x1b[Kpacking: 2/3 items (66%)\r\x1b[Kpacking: 3/3 items (100%)\n"},
        {"live, a short build", true, milliseconds(3600000), "\r\x1b[Kpacking: 1/3 items (33%)\r\x1b[Kpacking: 3/3 items (100%)\n"},
        {"plain, every update", false, milliseconds(0), "packing: 2/3 items (66%)\npacking: 3/3 items (100%)\n"},
        {"plain, a short build", false, milliseconds(3600000), ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        tomeva::content::BuildProgress p(out, c.live, c.every);
        for (std::size_t i = 1; i <= 3; ++i) p.Update(i, 3);
        p.Finish();
        EXPECT_EQ(out.str(), c.expected) << c.what;
    }
}

}  // namespace
