/*
 * Checks MD5 and SHA-256 digests over text, byte spans, sub-ranges of a vector and input streams,
 * and the two pools that lend out the provider objects. A single table of messages with known
 * digests drives the first two tests; the later ones reuse some of its digests or compare one
 * input form with another. The pools are reached through free functions and so outlive a single
 * test, which is why their sizes are compared with a count taken inside the test or held within
 * loose bounds. The last test hashes from many threads at once against values computed beforehand
 * on one thread.
 */
#include "framework/util/ExtendMethodsCore_Hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace ext = framework::ExtendMethodsCore;

namespace {

struct Vector {
    // Hash treats "MD5" as MD5 and any other text as SHA-256, so a misspelt name in the table
    // would be checked as SHA-256.
    const char* algorithm;
    std::string message;
    // Lower-case hex; the upper-case expectation is derived from it with ToUpper.
    const char* digest;
};

// The cast to unsigned char matters because std::toupper is undefined for negative values other
// than EOF, and plain char may be signed.
std::string ToUpper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Hash(const std::string& algorithm, std::string_view s, bool upper = false) {
    return algorithm == "MD5" ? ext::GetMD5(s, upper) : ext::GetSHA256(s, upper);
}

// RFC 1321 appendix A.5 and the FIPS 180-4 examples (SHA-256 one-block, two-block, long).
const std::vector<Vector>& Vectors() {
    // Built once on the first call and returned by reference, so the two million-byte messages are
    // not created again for each test.
    static const std::vector<Vector> v = {
        {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5", "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"MD5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"MD5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"MD5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"MD5", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
        {"SHA256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"SHA256",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"SHA256", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return v;
}

// The span only points into s, so the string must outlive its use; a call within one full
// expression is enough.
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(ExtendMethodsCoreHash, TextDigestsMatchPublishedVectors) {
    for (const Vector& v : Vectors()) {
        // The trace gives the length instead of the message, which may be a million characters
        // long.
        SCOPED_TRACE(std::string(v.algorithm) + " of " + std::to_string(v.message.size()) + " bytes");
        EXPECT_EQ(Hash(v.algorithm, v.message), v.digest);
        EXPECT_EQ(Hash(v.algorithm, v.message, true), ToUpper(v.digest));
    }
}

TEST(ExtendMethodsCoreHash, ByteAndStreamFormsAgreeWithTextForm) {
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(std::string(v.algorithm) + " of " + std::to_string(v.message.size()) + " bytes");
        bool md5 = std::string(v.algorithm) == "MD5";
        EXPECT_EQ(md5 ? ext::GetMD5(Bytes(v.message)) : ext::GetSHA256(Bytes(v.message)), v.digest);
        // A new stream for each vector starts at position 0, so the whole message is read.
        std::istringstream in(v.message);
        EXPECT_EQ(md5 ? ext::GetMD5(in) : ext::GetSHA256(in), v.digest);
    }
}

TEST(ExtendMethodsCoreHash, AbsentTextHashesAsEmpty) {
    // A typed variable makes overload resolution see a const char* instead of a bare nullptr
    // literal.
    const char* absent = nullptr;
    EXPECT_EQ(ext::GetMD5(absent), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(ext::GetMD5(absent, true), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(ext::GetSHA256(absent), ext::GetSHA256(""));
}

TEST(ExtendMethodsCoreHash, NonAsciiTextIsHashedAsUtf8Bytes) {
    std::string text = "CSV文件未找到!";
    // Both sides read the same stored bytes, so any re-encoding inside the text form would make
    // the digests differ.
    EXPECT_EQ(ext::GetMD5(text), ext::GetMD5(Bytes(text)));
    EXPECT_EQ(ext::GetSHA256(text), ext::GetSHA256(Bytes(text)));
}

TEST(ExtendMethodsCoreHash, ByteRanges) {
    const std::vector<std::uint8_t> data = {10, 11, 12, 13, 14, 15, 16};
    const std::vector<std::uint8_t> middle = {12, 13, 14};
    // Offset 2 with count 3 selects indexes 2 to 4, the values 12, 13 and 14.
    EXPECT_EQ(ext::GetMD5(data, false, 2, 3), ext::GetMD5(middle));
    EXPECT_EQ(ext::GetSHA256(data, true, 2, 3), ext::GetSHA256(middle, true));
    // A count of -1 stands for the full length of 7, which fits only when the offset is 0.
    EXPECT_EQ(ext::GetMD5(data, false, 0, -1), ext::GetMD5(data));
    // An offset equal to the size is still valid with count 0 and hashes as empty input.
    EXPECT_EQ(ext::GetMD5(data, false, 7, 0), ext::GetMD5(""));

    // With 7 elements, {5, 3} would end at 8, {0, 8} is one too long, and {8, 0} starts past the
    // end even though it asks for nothing.
    struct Bad {
        int offset, count;
    };
    // Offset is not subtracted from a negative count, so offset 1 with count -1 overruns.
    for (Bad bad : {Bad{1, -1}, Bad{-1, 2}, Bad{5, 3}, Bad{8, 0}, Bad{0, 8}}) {
        SCOPED_TRACE(std::to_string(bad.offset) + "," + std::to_string(bad.count));
        EXPECT_THROW(ext::GetMD5(data, false, bad.offset, bad.count), std::out_of_range);
        EXPECT_THROW(ext::GetSHA256(data, false, bad.offset, bad.count), std::out_of_range);
    }
}

TEST(ExtendMethodsCoreHash, FileStreamFromItsCurrentPosition) {
    testing_support::TempDir dir;
    std::string content(200000, 'x');
    content += "tail";
    auto path = dir.Write("blob.bin", content);

    std::ifstream whole(path, std::ios::binary);
    EXPECT_EQ(ext::GetSHA256(whole), ext::GetSHA256(content));
    // Rewinding works because seekg clears eofbit itself, but it does not move a stream whose
    // failbit is set, so the digest must leave failbit clear.
    EXPECT_TRUE(whole.eof());
    // After the digest the stream sits at its end and can still be rewound.
    whole.seekg(0);
    EXPECT_EQ(ext::GetMD5(whole), ext::GetMD5(content));

    std::ifstream part(path, std::ios::binary);
    // Only the last four bytes remain after this seek, so the result matches "tail" only if
    // hashing does not rewind first.
    part.seekg(200000);
    EXPECT_EQ(ext::GetMD5(part, true), ext::GetMD5("tail", true));
}

TEST(ExtendMethodsCoreHash, StreamsWithAnExceptionMaskHashAndKeepTheirMask) {
    testing_support::TempDir dir;
    auto path = dir.Write("masked.bin", std::string("abc"));
    using S = std::ios_base;
    // Reading up to the end of a file commonly sets eofbit and failbit, which would throw under
    // the first two masks unless the digest code deals with the mask.
    for (S::iostate mask : {S::failbit | S::badbit, S::failbit | S::badbit | S::eofbit, S::badbit}) {
        SCOPED_TRACE(static_cast<int>(mask));
        std::ifstream file;
        file.exceptions(mask);
        file.open(path, std::ios::binary);
        std::string md5, sha;
        EXPECT_NO_THROW(md5 = ext::GetMD5(file));
        EXPECT_EQ(md5, "900150983cd24fb0d6963f7d28e17f72");
        EXPECT_EQ(file.exceptions(), mask);
        file.seekg(0);
        EXPECT_NO_THROW(sha = ext::GetSHA256(file));
        EXPECT_EQ(sha, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
}

TEST(ExtendMethodsCoreHash, UnreadableStreamThrowsAndPoolRecovers) {
    // The failed open only sets failbit here, since a default stream has no exception mask; the
    // throw has to come from the digest call.
    std::ifstream missing("/nonexistent/dir/file.bin", std::ios::binary);
    EXPECT_THROW(ext::GetMD5(missing), std::ios_base::failure);
    EXPECT_THROW(ext::GetSHA256(missing), std::ios_base::failure);
    EXPECT_EQ(ext::GetMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(ExtendMethodsCoreHash, ProvidersGoBackToTheirPoolAndAreReused) {
    // Two callers at once: both objects are out, then both are back and the next two takers get
    // exactly those two again (the pool is a stack).
    auto a = ext::GetMD5Provider();
    auto b = ext::GetMD5Provider();
    ASSERT_NE(a.get(), b.get());
    // The addresses are saved before the moves below empty a and b.
    std::set<const void*> first = {a.get(), b.get()};
    // Counted while both providers are out, so their return must raise it by exactly two.
    std::size_t idle = ext::GetMD5PoolSize();
    ext::BackProvider(std::move(a));
    ext::BackProvider(std::move(b));
    EXPECT_EQ(ext::GetMD5PoolSize(), idle + 2);

    auto c = ext::GetMD5Provider();
    auto d = ext::GetMD5Provider();
    // Comparing sets leaves out the order, as a stack hands back b before a.
    EXPECT_EQ((std::set<const void*>{c.get(), d.get()}), first);

    // A provider keeps working after a complete digest, with no reset in between.
    std::uint8_t out[16];
    const std::string abc = "abc";
    for (int i = 0; i < 3; ++i) {
        // The same two bytes on all three rounds show that no state from the previous digest leaks
        // into the next.
        c->ComputeHash(Bytes(abc), out);
        EXPECT_EQ(out[0], 0x90);
        EXPECT_EQ(out[15], 0x72);
    }
    EXPECT_EQ(c->HashSize(), 16u);
    ext::BackProvider(std::move(c));
    ext::BackProvider(std::move(d));
    ext::BackProvider(std::unique_ptr<ext::MD5Provider>());  // ignored
    EXPECT_EQ(ext::GetMD5PoolSize(), idle + 2);

    // The SHA-256 pool is separate.
    auto s = ext::GetSHA256Provider();
    EXPECT_EQ(s->HashSize(), 32u);
    std::size_t shaIdle = ext::GetSHA256PoolSize();
    ext::BackProvider(std::move(s));
    EXPECT_EQ(ext::GetSHA256PoolSize(), shaIdle + 1);
    EXPECT_EQ(ext::GetMD5PoolSize(), idle + 2);
}

TEST(ExtendMethodsCoreHash, ManyThreadsHashAtOnceAndAllResultsAreRight) {
    constexpr int kThreads = 16;
    constexpr int kRounds = 300;
    std::vector<std::string> messages;
    std::vector<std::string> md5, sha;
    for (int i = 0; i < 32; ++i) {
        // Lengths run from 1 byte (i = 0) to 3009 bytes (31 * 97 + 2). The fill letter repeats
        // after 26, but length and suffix keep the messages distinct.
        messages.push_back(std::string(static_cast<std::size_t>(i) * 97, static_cast<char>('a' + i % 26)) +
                           std::to_string(i));
    }
    for (auto& m : messages) {  // single-threaded reference values
        md5.push_back(ext::GetMD5(m));
        sha.push_back(ext::GetSHA256(m, true));
    }

    std::atomic<int> wrong{0};
    // A starting gate: the workers yield until it opens, so they overlap instead of finishing
    // while others are still being created.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                // Neighbouring threads start 7 messages apart, and 300 rounds take each thread
                // through all 32 messages. Thread 15 in round 299 picks (105 + 299) % 32 = 20.
                std::size_t i = static_cast<std::size_t>(t * 7 + r) % messages.size();
                if (ext::GetMD5(messages[i]) != md5[i]) ++wrong;
                if (ext::GetSHA256(Bytes(messages[i]), true) != sha[i]) ++wrong;
            }
        });
    }
    go = true;
    // All threads must be joined before the count is read and the vectors they refer to go away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // Each pool holds at most one object per thread that ever hashed at the same time.
    EXPECT_GE(ext::GetMD5PoolSize(), 1u);
    // The extra 4 leaves room for providers that other tests in the same process put into the
    // pool.
    EXPECT_LE(ext::GetMD5PoolSize(), static_cast<std::size_t>(kThreads) + 4);
    EXPECT_LE(ext::GetSHA256PoolSize(), static_cast<std::size_t>(kThreads) + 4);
}
