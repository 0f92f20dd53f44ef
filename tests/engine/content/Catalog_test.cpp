/*
 * Exercises the catalog from JSON text to lookups, then the signatures and bundle files that go
 * with it. CatalogWith wraps item snippets in a catalog whose two default bundles have fixed
 * sizes, and many expectations are computed from those sizes. Refusal tests run tables of bad
 * inputs and look for a telling part of the error message, so a rejection for another reason fails
 * too. PackedFile builds a real file of several items, whose ranges the reading tests use before
 * and after damaging it.
 */
#include <gtest/gtest.h>

#include <string>
#include <nlohmann/json.hpp>

#include "apps/tomeva-content/FrameCompressor.h"
#include "engine/content/Bundle.h"
#include "engine/content/Catalog.h"
#include "engine/content/Signing.h"
#include "tests/support/ContentTestKit.h"

using namespace engine::content;

namespace {

// Bundle hashes must be 64 lower-case hex digits; these two meet that form without being the hash
// of real content.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// Items are pasted in as raw JSON, so callers can pass malformed ones. An empty bundles argument
// selects the default pair: bundle 0 is uncompressed with 3 bytes, bundle 1 is zstd with 2 stored
// bytes that unpack to 9.
std::string CatalogWith(const std::string& items, const std::string& bundles = "") {
    std::string b = bundles.empty() ? R"({"hash":")" + kHashA + R"(","size":3,"rawSize":3},{"hash":")" + kHashB +
                                          R"(","size":2,"rawSize":9,"compression":"zstd"})"
                                    : bundles;
    return R"({"version":"1","bundles":[)" + b + R"(],"items":[)" + items + "]}";
}

TEST(Catalog, ReadsWhatItWritesAndFindsBundlesByKeyOrLabel) {
    const auto c = Catalog::Parse(CatalogWith(
        R"({"key":"a","type":"text","labels":["all","ui"],"bundle":0,"dependencies":[1]},)"
        R"({"key":"b","type":"scene","labels":["all"],"bundle":1})"));
    ASSERT_EQ(c.items.size(), 2u);
    EXPECT_EQ(c.Find("a")->type, ItemType::Text);
    EXPECT_EQ(c.Find("b")->type, ItemType::Scene);
    EXPECT_EQ(c.Find("c"), nullptr);
    EXPECT_EQ(c.bundles[1].compression, Compression::Zstd);
    EXPECT_EQ(c.BundlesFor("a"), (std::vector<std::size_t>{0, 1}));  // own bundle and dependency
    EXPECT_EQ(c.BundlesFor("b"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(c.BundlesFor("all"), (std::vector<std::size_t>{0, 1}));  // each bundle once
    // Just "a" carries the label "ui", yet bundle 1 comes along because "a" depends on it.
    EXPECT_EQ(c.BundlesFor("ui"), (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(c.BundlesFor("nothing").empty());

    // The comparison is between two written forms, since the hand-written input may differ from
    // ToJson in layout or field order.
    const auto again = Catalog::Parse(c.ToJson());
    EXPECT_EQ(again.ToJson(), c.ToJson());
    // Empty text is accepted as a catalog without items, unlike the broken JSON in the next test.
    EXPECT_TRUE(Catalog::Parse("").items.empty());
}

TEST(Catalog, RefusesMalformedCatalogsSayingWhy) {
    struct Case {
        const char* what;
        std::string json;
        // A part of the expected message, which ties each refusal to its cause.
        std::string says;
    };
    const std::string A0 = R"({"key":"a","type":"text","labels":["all"],"bundle":0})";
    // Most rows change one thing in an otherwise valid catalog. With two bundles the valid indexes
    // are 0 and 1, so 2 is the first one out of range. The truncated row stops after 60
    // characters, in the middle of the first hash. Among the sizes, 2^64 does not fit 64 bits and
    // is no byte count, while 2^63 fits and is refused by the device limit instead.
    const Case cases[] = {
        {"not JSON", "{\"version\":", "not JSON"},
        {"truncated", CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":0})").substr(0, 60), "not JSON"},
        {"an array", "[1]", "not a JSON object"},
        {"a key twice",
         CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":0},{"key":"a","type":"bytes","labels":["all"],"bundle":1})"),
         "listed twice"},
        {"a NUL in a key", CatalogWith(R"({"key":"a\u0000b","type":"text","labels":["all"],"bundle":0})"), "control characters"},
        {"an empty key", CatalogWith(R"({"key":"","type":"text","labels":["all"],"bundle":0})"), "empty"},
        {"no label all", CatalogWith(R"({"key":"a","type":"text","labels":["ui"],"bundle":0})"), "\"all\""},
        {"a bundle out of range", CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":2})"), "bundle 2 of 2"},
        {"a dependency out of range",
         CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":0,"dependencies":[9]})"), "bundle 9"},
        {"an unknown type", CatalogWith(R"({"key":"a","type":"video","labels":["all"],"bundle":0})"), "unknown type"},
        {"a path as bundle hash",
         CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":0})", R"({"hash":"../../etc/passwd","size":1,"rawSize":1})"),
         "hex digits"},
        {"upper-case hash",
         CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":0})",
                     R"({"hash":")" + std::string(64, 'A') + R"(","size":1,"rawSize":1})"),
         "hex digits"},
        {"unknown compression",
         CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":0})",
                     R"({"hash":")" + kHashA + R"(","size":1,"rawSize":1,"compression":"lz4"})"),
         "compression"},
        {"a field of the wrong type", CatalogWith(R"({"key":5,"type":"text","labels":["all"],"bundle":0})"), "malformed"},
        {"no items", R"({"version":"1","bundles":[]})", "no \"items\""},
        {"bundles twice", R"({"bundles":[],"items":[],"bundles":[]})", "listed twice"},
        {"items not an array", R"({"bundles":[],"items":{}})", "\"items\" is not an array"},
        {"nested too deeply", R"({"bundles":[],"items":[],"extra":)" + std::string(100, '[') + std::string(100, ']') + "}",
         "not JSON: nested deeper than 64"},
        // Sizes are byte counts a device accepts: no negative numbers, none past 64 bits, none
        // above the setting (40 GiB is above the default 2 GiB).
        {"a negative size", CatalogWith(A0, R"({"hash":")" + kHashA + R"(","size":-5,"rawSize":3})"), "is not a byte count"},
        {"a size past 64 bits", CatalogWith(A0, R"({"hash":")" + kHashA + R"(","size":18446744073709551616,"rawSize":3})"),
         "is not a byte count"},
        {"a fractional size", CatalogWith(A0, R"({"hash":")" + kHashA + R"(","size":1.5,"rawSize":3})"), "is not a byte count"},
        {"a size past int64", CatalogWith(A0, R"({"hash":")" + kHashA + R"(","size":9223372036854775808,"rawSize":3})"),
         "above the 2147483648"},
        {"two sizes of 2^64-1",
         CatalogWith(A0, R"({"hash":")" + kHashA + R"(","size":18446744073709551615,"rawSize":18446744073709551615},{"hash":")" +
                             kHashB + R"(","size":18446744073709551615,"rawSize":18446744073709551615})"),
         "above the"},
        {"a rawSize of 40 GiB",
         CatalogWith(A0, R"({"hash":")" + kHashA + R"(","size":1000,"rawSize":42949672960,"compression":"zstd"})"),
         "the rawSize of bundle " + kHashA + " is 42949672960 bytes, above the 2147483648 a bundle may have on this device"},
    };
    for (const auto& c : cases) {
        try {
            Catalog::Parse(c.json);
            // ADD_FAILURE records the accepted case and lets the loop go on, so one run reports
            // each bad row. An exception of a type other than runtime_error leaves the loop and
            // fails the test.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(Catalog, PassesOverFieldsItDoesNotKnowAndTakesTheListsInAnyOrder) {
    // Items come before bundles here, so index 1 cannot be checked against the bundle list at the
    // moment it is read. The fields position, packed, format and blocks are the unknown ones,
    // nested values included.
    const std::string json = R"({"items":[{"key":"a","type":"text","labels":["all","ui"],"bundle":1,"position":12,
                                   "packed":{"frames":[1,2,{"x":null}]},"dependencies":[0]}],
                                 "format":{"next":[true,false]},"version":"2",
                                 "bundles":[{"hash":")" + kHashA + R"(","size":3,"rawSize":3,"blocks":[[1,2]]},
                                            {"hash":")" + kHashB + R"(","size":2,"rawSize":9,"compression":"zstd"}]})";
    const auto c = Catalog::Parse(json);
    EXPECT_EQ(c.version, "2");
    ASSERT_NE(c.Find("a"), nullptr);
    EXPECT_EQ(c.Find("a")->labels, (std::vector<std::string>{"all", "ui"}));
    // The item's own bundle is 1 and its dependency is 0, yet the result is {0, 1}: indexes come
    // in ascending order, not own bundle first.
    EXPECT_EQ(c.BundlesFor("a"), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(c.bundles[1].rawSize, 9u);
}

TEST(Catalog, CountsAndSizesAreBoundedByWhatTheDeviceAccepts) {
    const std::string json = CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":0},{"key":"b","type":"text","labels":["all"],"bundle":1})");
    // The same text passes under the default limits, so the refusals below come from the limits
    // handed in.
    EXPECT_NO_THROW(Catalog::Parse(json));
    struct Case {
        CatalogLimits limits;
        const char* says;
    };
    // With {0, 1} the two bundles exceed a count of 1. With {8, 0} bundle 1 unpacks to 9 bytes,
    // above 8, and the count of 0 does not turn the two bundles away, or the message would be a
    // different one.
    for (const Case& c : {Case{{0, 1}, "more bundles than the 1"}, Case{{8, 0}, "rawSize of bundle " /* 9 > 8 */}}) {
        try {
            Catalog::Parse(json, c.limits);
            ADD_FAILURE() << c.says << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(Catalog, KeysThatLookLikePathsAreOnlyKeys) {
    // They are names, never paths: the catalog keeps them, bundle files are named by hash.
    for (const char* key : {"../../evil", "/etc/passwd", "C:\\x", "a/../../b"}) {
        // The key is set through the JSON library so that it gets escaped: the single backslash in
        // C:\x, pasted in raw, would make the text invalid JSON.
        nlohmann::json j = nlohmann::json::parse(CatalogWith(R"({"key":"x","type":"text","labels":["all"],"bundle":0})"));
        j["items"][0]["key"] = key;
        auto c = Catalog::Parse(j.dump());
        ASSERT_NE(c.Find(key), nullptr) << key;
        // The file name comes from the bundle's hash alone, so nothing of the key reaches the file
        // system through it.
        EXPECT_EQ(c.bundles[c.Find(key)->bundle].FileName(), kHashA + ".bundle");
    }
}

TEST(Signing, VerifiesOnlyTheSignedBytesWithTheSignersKey) {
    const auto mine = GenerateSigningKey(), other = GenerateSigningKey();
    const std::string data = "{\"version\":\"1\"}";
    const std::string sig = SignDetached(data, mine.privatePem);
    // 128 hex digits stand for a signature of 64 bytes.
    EXPECT_EQ(sig.size(), 128u);
    EXPECT_TRUE(VerifyDetached(data, sig, mine.publicPem));
    EXPECT_TRUE(VerifyDetached(data, sig + "\n", mine.publicPem));  // as the file holds it
    EXPECT_FALSE(VerifyDetached(data, sig, other.publicPem));
    EXPECT_FALSE(VerifyDetached(data + " ", sig, mine.publicPem));
    EXPECT_FALSE(VerifyDetached(data.substr(0, 5), sig, mine.publicPem));
    std::string flipped = sig;
    // The changed character is still a hex digit, so the signature stays well formed and has to
    // fail in the verification itself, not in the decoding.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    EXPECT_FALSE(VerifyDetached(data, flipped, mine.publicPem));
    EXPECT_FALSE(VerifyDetached(data, sig.substr(0, 64), mine.publicPem));
    EXPECT_FALSE(VerifyDetached(data, "not hex at all", mine.publicPem));
    // A bad key or signature makes VerifyDetached return false, while SignDetached throws when it
    // is given a key it cannot sign with.
    EXPECT_FALSE(VerifyDetached(data, sig, "not a key"));
    EXPECT_FALSE(VerifyDetached(data, sig, mine.privatePem));  // a private key is no public key
    EXPECT_THROW(SignDetached(data, mine.publicPem), std::runtime_error);
    // The widely published SHA-256 result for "abc", which also pins the lower-case hex form that
    // catalogs demand.
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Bundle, CompressesOnlyWhatShrinksAndChecksWhatItUnpacks) {
    const std::string text(5000, 'x'), noise = content_test::NoiseBytes(5000);
    // PackBundle reports the form it chose through this argument, and the catalog entry has to
    // record it for the bundle to be unpacked.
    Compression ct, cn;
    const std::string packedText = PackBundle(text, &ct), packedNoise = PackBundle(noise, &cn);
    EXPECT_EQ(ct, Compression::Zstd);
    EXPECT_LT(packedText.size(), 100u);
    EXPECT_EQ(cn, Compression::None);
    // Noise would not shrink, so it is stored byte for byte.
    EXPECT_EQ(packedNoise, noise);

    BundleInfo info{Sha256Hex(packedText), packedText.size(), text.size(), Compression::Zstd};
    std::string out, error;
    ASSERT_TRUE(UnpackBundle(packedText, info, &out, &error)) << error;
    EXPECT_EQ(out, text);

    struct Case {
        const char* what;
        std::string stored;
        std::uint64_t rawSize;
    };
    std::string corrupt = packedText;
    // The length stays the same, so this case is not caught by a size comparison.
    corrupt[corrupt.size() / 2] ^= 0x55;
    const Case bad[] = {
        {"cut short", packedText.substr(0, packedText.size() - 3), text.size()},
        {"garbage", noise.substr(0, 50), text.size()},
        {"bigger than the catalog says", packedText, text.size() - 1},
        {"smaller than the catalog says", packedText, text.size() + 1},
        {"corrupted", corrupt, text.size()},
    };
    for (const auto& c : bad) {
        // Hash and size keep describing the intact bundle; just rawSize varies. The frame unpacks
        // to 5000 bytes, so 4999 and 5001 test both sides of the catalog's promise.
        BundleInfo i = info;
        i.rawSize = c.rawSize;
        // A case fails the test when the call both reports success and yields the expected text.
        EXPECT_FALSE(UnpackBundle(c.stored, i, &out, &error) && out == text) << c.what;
    }
}

TEST(Bundle, ReadsACachedFileCheckingItsSizeAndBytes) {
    testing_support::TempDir dir;
    const std::string raw(3000, 'q');
    Compression comp;
    const std::string stored = PackBundle(raw, &comp);
    const BundleInfo info{Sha256Hex(stored), stored.size(), raw.size(), comp};
    const auto path = dir.Write("b.bundle", stored).string();
    std::string out, error;
    ASSERT_TRUE(ReadBundle(path, info, true, &out, &error)) << error;
    EXPECT_EQ(out, raw);

    dir.Write("short.bundle", stored.substr(0, stored.size() - 1));
    // One byte fewer than info.size; the message has to speak of the byte count.
    EXPECT_FALSE(ReadBundle((dir.Path() / "short.bundle").string(), info, false, &out, &error));
    EXPECT_NE(error.find("bytes"), std::string::npos);

    // Same size, one byte changed in the raw data of an uncompressed bundle: its hash sees it.
    const std::string plain = content_test::NoiseBytes(100);
    const BundleInfo plainInfo{Sha256Hex(plain), plain.size(), plain.size(), Compression::None};
    std::string changed = plain;
    changed[3] ^= 1;
    const auto changedPath = dir.Write("changed.bundle", changed).string();
    // The flag is false here and the hash is still checked: uncompressed bytes carry no frame
    // checksum that could reveal the change.
    EXPECT_FALSE(ReadBundle(changedPath, plainInfo, false, &out, &error));
    EXPECT_NE(error.find("SHA-256"), std::string::npos);
    EXPECT_FALSE(ReadBundle((dir.Path() / "missing").string(), info, false, &out, &error));
}

TEST(Catalog, ReadsPackedItemsAndOldCatalogsWithoutThem) {
    // Bundle 1 holds 2 stored bytes that unpack to 9: an item of it may take part of either.
    const auto c = Catalog::Parse(CatalogWith(
        R"({"key":"a","type":"text","labels":["all"],"bundle":0,"offset":1,"length":2,"rawSize":2},)"
        R"({"key":"b","type":"text","labels":["all"],"bundle":1,"offset":0,"length":2,"rawSize":9},)"
        R"({"key":"old","type":"text","labels":["all"],"bundle":0})"));
    // Offset 1 plus length 2 is 3, the exact size of bundle 0, so a range may end at the last
    // stored byte.
    EXPECT_EQ(c.Find("a")->packed, (PackedRange{1, 2, 2}));
    // The length counts the 2 stored bytes, rawSize the 9 they unpack to.
    EXPECT_EQ(c.Find("b")->packed, (PackedRange{0, 2, 9}));
    // An item without the placement fields has no range at all, which is different from a range of
    // zeros.
    EXPECT_FALSE(c.Find("old")->packed);
    const auto again = Catalog::Parse(c.ToJson());
    EXPECT_EQ(again.Find("a")->packed, c.Find("a")->packed);
    EXPECT_FALSE(again.Find("old")->packed);
    EXPECT_EQ(nlohmann::json::parse(c.ToJson())["items"][2].count("offset"), 0u);  // an old player's catalog stays as it was
}

TEST(Catalog, RefusesPackedItemsOutsideTheirBundle) {
    struct Case {
        const char* what;
        std::string placement;
        const char* says;
    };
    // The items lie in bundle 0, which has 3 bytes: offset 2 plus length 2 is 4, one too many. The
    // wrapping rows use 2^64 - 1: added to 2 in 64 bits it gives 1, and added to 1 it gives 0, so
    // a plain comparison of the sum with 3 would let both through. Bundle 0 is uncompressed, so
    // length and rawSize must agree.
    const Case cases[] = {
        {"past the end", R"("offset":2,"length":2,"rawSize":2)", "outside its bundle"},
        {"longer than the bundle", R"("offset":0,"length":4,"rawSize":4)", "outside its bundle"},
        {"an offset that wraps", R"("offset":18446744073709551615,"length":2,"rawSize":2)", "outside its bundle"},
        {"a length that wraps", R"("offset":1,"length":18446744073709551615,"rawSize":2)", "outside its bundle"},
        {"stored with other sizes", R"("offset":0,"length":2,"rawSize":3)", "sizes differ"},
        {"an offset alone", R"("offset":0)", "malformed"},
        {"a negative offset", R"("offset":-1,"length":1,"rawSize":1)", "not a byte count"},
    };
    for (const auto& c : cases) {
        try {
            Catalog::Parse(CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":0,)" + c.placement + "}"));
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // Bundle 1 unpacks to 9 bytes, so an item claiming 10 is refused although its stored range
    // fits.
    EXPECT_THROW(Catalog::Parse(CatalogWith(R"({"key":"a","type":"text","labels":["all"],"bundle":1,"offset":0,"length":2,"rawSize":10})")),
                 std::runtime_error);  // more than the whole bundle unpacks to
}

// Three items in one bundle file, each a frame of its own, as the content tool packs them.
struct PackedFile {
    testing_support::TempDir dir;
    // The sizes are 4005, 3000 and 2005 bytes. Stored uncompressed, the items start at 0, 4005 and
    // 7005, and the file has 9010 bytes.
    std::vector<std::string> raws{std::string(4000, 'a') + "first", content_test::NoiseBytes(3000), std::string(2000, 'c') + "third"};
    BundleInfo bundle;
    // Runs parallel to raws: ranges[i] places raws[i] in the file.
    std::vector<PackedRange> ranges;
    std::string bytes, path;

    explicit PackedFile(bool compress) {
        bundle.compression = compress ? Compression::Zstd : Compression::None;
        for (const auto& raw : raws) {
            const std::string frame = compress ? tomeva::content::CompressFrame(raw, 3, true).bytes : raw;
            // The offset is the file's length so far, so the range has to be recorded before the
            // frame is appended.
            ranges.push_back({bytes.size(), frame.size(), raw.size()});
            bytes += frame;
            bundle.rawSize += raw.size();
        }
        // Size and hash cover the whole file, so they are taken once the last frame is in.
        bundle.size = bytes.size();
        bundle.hash = Sha256Hex(bytes);
        path = dir.Write("pack.bundle", bytes).string();
    }
    // Rewrites the file with one bit changed in the middle of the item's stored bytes. It starts
    // from the intact bytes each time, so a second call undoes the damage of the first. The
    // members bytes and bundle stay unchanged and keep describing the intact file.
    void Flip(std::size_t item) {
        std::string damaged = bytes;
        damaged[ranges[item].offset + ranges[item].length / 2] ^= 0x10;
        dir.Write("pack.bundle", damaged);
    }
};

TEST(Bundle, ReadsOneItemOfAPackedFileAndOnlyThatOne) {
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "zstd frames" : "stored");
        PackedFile pack(compress);
        std::string out, error;
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(ReadBundleItem(pack.path, pack.bundle, pack.ranges[i], true, &out, &error)) << error;
            EXPECT_EQ(out, pack.raws[i]);
        }
        // The whole file is still one bundle to the download's checks.
        ASSERT_TRUE(ReadBundle(pack.path, pack.bundle, true, &out, &error)) << error;
        // Frames placed one after another unpack to their contents joined in the same order.
        EXPECT_EQ(out, pack.raws[0] + pack.raws[1] + pack.raws[2]);

        // A damaged first item: the others still read without its bytes being looked at, unless
        // the whole file's hash is asked for and no frame checksum stands in for it.
        pack.Flip(0);
        // An uncompressed item read without the file's hash may come back with the changed bit in
        // it, so the content is compared as well as the result.
        EXPECT_FALSE(ReadBundleItem(pack.path, pack.bundle, pack.ranges[0], compress, &out, &error) && out == pack.raws[0]);
        for (std::size_t i = 1; i < 3; ++i) {
            ASSERT_TRUE(ReadBundleItem(pack.path, pack.bundle, pack.ranges[i], false, &out, &error)) << error;
            EXPECT_EQ(out, pack.raws[i]);
            // Asking for the hash splits the two forms: a zstd item relies on the checksum in its
            // own frame and still reads, while a stored item needs the whole file's hash, which
            // the damage to item 0 has broken.
            EXPECT_EQ(ReadBundleItem(pack.path, pack.bundle, pack.ranges[i], true, &out, &error), compress);
        }
        if (!compress) {
            // The error is the one left by the last call of the loop, the read of item 2 with the
            // hash asked for.
            EXPECT_NE(error.find("SHA-256"), std::string::npos) << error;
        }
        // A frame's own checksum catches a flip inside it.
        if (compress) {
            // This also restores item 0, leaving item 1 as the damaged one. The hash is not asked
            // for, so the frame has to reveal it.
            pack.Flip(1);
            EXPECT_FALSE(ReadBundleItem(pack.path, pack.bundle, pack.ranges[1], false, &out, &error));
        }
        PackedRange wrongSize = pack.ranges[2];
        // Item 2 has 2005 raw bytes and the range now claims 2006. For the stored form this breaks
        // the rule that length equals rawSize; for zstd the frame yields one byte too few.
        ++wrongSize.rawSize;
        EXPECT_FALSE(ReadBundleItem(pack.path, pack.bundle, wrongSize, false, &out, &error));
        pack.dir.Write("pack.bundle", pack.bytes.substr(0, pack.bytes.size() - 1));
        // Item 0 lies wholly inside the shortened file and is refused all the same, because the
        // file's size is compared with the catalog's.
        EXPECT_FALSE(ReadBundleItem(pack.path, pack.bundle, pack.ranges[0], false, &out, &error));
        EXPECT_NE(error.find("bytes"), std::string::npos);
    }
}

}  // namespace

namespace {

TEST(Catalog, KeepsOnlyTheItemsOfTheDevicesMachineOrRefusesWhenItHasNone) {
    // One key may appear more than once when each entry names a different machine. The item
    // "notes" names none and so belongs to them all.
    const std::string json = CatalogWith(
        R"({"key":"HotFixGo","type":"bytes","labels":["all"],"bundle":0,"abi":"x86_64","fingerprint":")" + kHashA + R"("},)"
        R"({"key":"HotFixGo","type":"bytes","labels":["all"],"bundle":1,"abi":"arm64-v8a"},)"
        R"({"key":"notes","type":"text","labels":["all"],"bundle":1})");
    const Catalog read = Catalog::Parse(json);
    // No machine has been selected on this catalog, so both HotFixGo entries are present and must
    // survive the round trip.
    EXPECT_EQ(Catalog::Parse(read.ToJson()).ToJson(), read.ToJson()) << "the machine and fingerprint are written back";

    struct Case {
        const char* abi;
        std::vector<std::size_t> bundlesForAll;  // what a device of that machine fetches
        std::string refusal;
    };
    // On x86_64 the code comes from bundle 0 and the notes from bundle 1. On arm64-v8a both are in
    // bundle 1, which is listed once. For armeabi-v7a the notes alone are not enough, because
    // HotFixGo has no entry for it.
    const Case cases[] = {
        {"x86_64", {0, 1}, ""},
        {"arm64-v8a", {1}, ""},
        {"armeabi-v7a", {}, "it holds nothing of this device's machine armeabi-v7a: \"HotFixGo\" is published for x86_64, arm64-v8a only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abi);
        // SelectMachine removes entries from the catalog it is called on, so each case parses a
        // fresh one.
        Catalog catalog = Catalog::Parse(json);
        const std::string why = catalog.SelectMachine(c.abi);
        // An empty refusal is found in any string, so accepted machines pass here and are held to
        // an empty result below.
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        if (!c.refusal.empty()) continue;
        EXPECT_EQ(why, "");
        EXPECT_EQ(catalog.BundlesFor("all"), c.bundlesForAll);
        ASSERT_NE(catalog.Find("HotFixGo"), nullptr);
        EXPECT_EQ(catalog.Find("HotFixGo")->abi, c.abi);
        EXPECT_NE(catalog.Find("notes"), nullptr);
    }
    // Both entries are still in this catalog, and the fingerprint expected is that of the first
    // one listed, for x86_64.
    EXPECT_EQ(read.Find("HotFixGo")->fingerprint, kHashA);

    // An item without a machine covers every device, so on x86_64 it would clash with the entry
    // made for x86_64 just as two entries for that machine do.
    const std::pair<const char*, std::string> twice[] = {
        {"one machine twice", CatalogWith(R"({"key":"m","type":"bytes","labels":["all"],"bundle":0,"abi":"x86_64"},)"
                                          R"({"key":"m","type":"bytes","labels":["all"],"bundle":1,"abi":"x86_64"})")},
        {"every machine and one", CatalogWith(R"({"key":"m","type":"bytes","labels":["all"],"bundle":0},)"
                                              R"({"key":"m","type":"bytes","labels":["all"],"bundle":1,"abi":"x86_64"})")},
    };
    for (const auto& [what, bad] : twice) {
        SCOPED_TRACE(what);
        EXPECT_THROW(Catalog::Parse(bad), std::runtime_error);
    }
}

}  // namespace
