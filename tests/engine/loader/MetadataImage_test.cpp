/*
 * Tests how metadata images are checked and recorded per library. Each test builds an image with
 * MakeMetadataImage, passes it to SupplementMetadata and then looks at the returned code. What was
 * accepted is read back by library name through SupplementedFingerprint. That record is reached
 * without a handle, so the tests in one process share it and no test may assume that a library is
 * still unrecorded.
 */
#include "engine/loader/MetadataImage.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/loader/AbiFingerprint.h"

namespace {

using engine::MetadataError;
using engine::MetadataMode;
using engine::SupplementMetadata;

TEST(MetadataImage, EveryFrameworkLibraryImageIsRecorded) {
    const auto& names = engine::AbiLibraryNames();
    // The count is pinned, so adding or dropping a library name needs a deliberate change here.
    ASSERT_EQ(names.size(), 8u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string image = engine::MakeMetadataImage(name);
        EXPECT_EQ(SupplementMetadata(image, MetadataMode::Superset), MetadataError::OK);
        EXPECT_EQ(engine::SupplementedFingerprint(name), engine::RunningAbiFingerprint());
        // Supplementing the same image again changes nothing and is no error.
        EXPECT_EQ(SupplementMetadata(image, MetadataMode::Superset), MetadataError::OK);
    }
    EXPECT_EQ(engine::SupplementedFingerprint("System.Xml"), std::nullopt);
}

TEST(MetadataImage, BadImagesGiveNamedCodesAndRecordNothing) {
    const std::string good = engine::MakeMetadataImage("tomeva.tween");
    // Sixty-four hex digits are well formed as a fingerprint, so this one fails as ABI_MISMATCH,
    // while the short "abc" fails as BAD_IMAGE.
    const std::string other(64, 'a');
    std::string upper = engine::MakeMetadataImage("libc");
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* what;
        std::string image;
        MetadataError code;
        const char* name;
    };
    // The ELF literal is split after \x7f because the E that follows is a hex digit and would join
    // the escape. Its length of 8 keeps the closing zero byte.
    const Case cases[] = {
        {"empty", "", MetadataError::EMPTY_IMAGE, "EMPTY_IMAGE"},
        {"a shared library", std::string("\x7f" "ELF\2\1\1\0", 8) + std::string(56, '\0'), MetadataError::FOREIGN_IMAGE, "FOREIGN_IMAGE"},
        {"a text file", "{\"version\":\"1.1.0\"}", MetadataError::FOREIGN_IMAGE, "FOREIGN_IMAGE"},
        {"newer format", "tomeva-metadata 2\nlibrary libc\nfingerprint " + other + "\n", MetadataError::UNSUPPORTED_VERSION, "UNSUPPORTED_VERSION"},
        {"unknown library", engine::MakeMetadataImage("System.Xml"), MetadataError::UNKNOWN_LIBRARY, "UNKNOWN_LIBRARY"},
        {"other ABI", engine::MakeMetadataImage("FrameWork", other), MetadataError::ABI_MISMATCH, "ABI_MISMATCH"},
        {"short fingerprint", engine::MakeMetadataImage("libc", "abc"), MetadataError::BAD_IMAGE, "BAD_IMAGE"},
        {"upper-case text", upper, MetadataError::FOREIGN_IMAGE, "FOREIGN_IMAGE"},
        {"fields swapped", "tomeva-metadata 1\nfingerprint " + other + "\nlibrary libc\n", MetadataError::BAD_IMAGE, "BAD_IMAGE"},
        {"trailing bytes", good + "x", MetadataError::BAD_IMAGE, "BAD_IMAGE"},
        {"no line end", good.substr(0, good.size() - 1), MetadataError::BAD_IMAGE, "BAD_IMAGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MetadataError code = SupplementMetadata(c.image, MetadataMode::Superset);
        EXPECT_EQ(code, c.code);
        EXPECT_STREQ(engine::MetadataErrorName(code), c.name);
    }
    EXPECT_EQ(engine::SupplementedFingerprint("System.Xml"), std::nullopt);
    // The other ABI's image left no record of its fingerprint.
    const auto recorded = engine::SupplementedFingerprint("FrameWork");
    // FrameWork may already be recorded when the first test ran in the same process, so both no
    // record and the running fingerprint are right.
    EXPECT_TRUE(!recorded || *recorded == engine::RunningAbiFingerprint());
    EXPECT_STREQ(engine::MetadataErrorName(static_cast<MetadataError>(77)), "UNKNOWN_ERROR");
}

TEST(MetadataImage, EveryTruncationOfAGoodImageIsABadImage) {
    const std::string good = engine::MakeMetadataImage("tomeva.engine.core");
    // Length 0 is left out because it gives EMPTY_IMAGE, and the full length because it is valid.
    // Even a single first byte counts as a cut image, not a foreign one.
    for (std::size_t length = 1; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(SupplementMetadata(good.substr(0, length), MetadataMode::Superset), MetadataError::BAD_IMAGE);
    }
}

}  // namespace
