#include "apps/tomeva-content/server/ContentServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/text/Utf.h"
#include "tests/support/NetTestKit.h"

using engine::net::WebRequest;
using engine::net::WebRequestOptions;
namespace fs = std::filesystem;

namespace {

class ContentServerTest : public ::testing::Test, public net_test::ServerFixture {};

TEST_F(ContentServerTest, AMissingObjectAnswersNoSuchKeyWithTheKeyEscaped) {
    struct Case {
        const char* url;      // relative to the base URL, percent-encoded as a client sends it
        const char* keyText;  // what the document's Key element must hold
    };
    const Case cases[] = {
        {"missing.json", "<Key>bundles/missing.json</Key>"},
        {"%3C%2FKey%3E%3Cx%3E&%22'", "<Key>bundles/&lt;/Key&gt;&lt;x&gt;&amp;&quot;&apos;</Key>"},
        {"a%01b", "<Key>bundles/a\xEF\xBF\xBD" "b</Key>"},
        {"a%FFb", "<Key>bundles/a\xEF\xBF\xBD" "b</Key>"},
        {"..%2F..%2Fetc%2Fpasswd", "<Key>bundles/../../etc/passwd</Key>"},
    };
    for (auto& c : cases) {
        auto r = WebRequest::Get(Url(c.url));
        ASSERT_GT(net_test::Finish(r), 0) << c.url;
        EXPECT_EQ(r.Status(), 404) << c.url;
        EXPECT_EQ(r.ResponseHeader("Content-Type"), "application/xml") << c.url;
        EXPECT_NE(r.Text().find("<Code>NoSuchKey</Code>"), std::string::npos) << r.Text();
        EXPECT_NE(r.Text().find(c.keyText), std::string::npos) << c.url << ": " << r.Text();
        EXPECT_EQ(r.Text(), engine::SanitizeUtf8(r.Text())) << c.url;
    }
}

TEST_F(ContentServerTest, ServesFilesUnderThePrefixOnly) {
    dir.Write("Android/keys.txt", R"(["HotFix"])");
    auto inside = WebRequest::Get(Url("Android/keys.txt"));
    auto outside = WebRequest::Get(server.Origin() + "/Android/keys.txt");
    net_test::PumpUntil([&] { return inside.IsDone() && outside.IsDone(); });
    EXPECT_EQ(inside.Status(), 200);
    EXPECT_EQ(inside.Text(), R"(["HotFix"])");
    EXPECT_FALSE(inside.ResponseHeader("ETag").empty());
    EXPECT_EQ(outside.Status(), 404);
    EXPECT_EQ(server.CountRequests(Path("Android/keys.txt")), 1u);
}

// Only regular files whose real path lies inside the root are served; everything else reads as
// absent, so that a link placed in the folder never ships a file from elsewhere.
TEST_F(ContentServerTest, ServesOnlyRegularFilesWhoseRealPathIsInsideTheRoot) {
    testing_support::TempDir outside;
    outside.Write("secret.txt", "private");
    dir.Write("real.txt", "public");
    dir.Write("sub/inner.txt", "inner");
    fs::create_symlink(outside.Path() / "secret.txt", dir.Path() / "leak.txt");
    fs::create_directory_symlink(outside.Path(), dir.Path() / "elsewhere");
    fs::create_symlink("../real.txt", dir.Path() / "sub" / "alias.txt");  // stays inside
    fs::create_directory_symlink(dir.Path() / "sub", dir.Path() / "subalias");
    ASSERT_EQ(mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* path;
        int status;
        const char* body;  // with 200
    };
    const Case cases[] = {
        {"real.txt", 200, "public"},
        {"sub/alias.txt", 200, "public"},
        {"subalias/inner.txt", 200, "inner"},
        {"leak.txt", 404, ""},
        {"elsewhere/secret.txt", 404, ""},
        {"sub", 404, ""},
        {"pipe", 404, ""},  // never opened for reading: that would wait for a writer
    };
    for (const Case& c : cases) {
        auto r = WebRequest::Get(Url(c.path));
        ASSERT_GT(net_test::Finish(r), 0) << c.path;
        EXPECT_EQ(r.Status(), c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(r.Text(), c.body) << c.path;
        } else {
            EXPECT_EQ(r.Text().find("private"), std::string::npos) << c.path;
            EXPECT_NE(r.Text().find("NoSuchKey"), std::string::npos) << c.path;
        }
    }
}

// Ranges of a 10-byte file: one that starts at or past the end cannot be served and answers 416
// with the size; the others answer 206 with what they cover.
TEST_F(ContentServerTest, RangesPastTheEndAnswer416WithTheSize) {
    dir.Write("ten.bin", "abcdefghij");
    dir.Write("empty.bin", "");
    struct Case {
        const char* file;
        const char* range;
        int status;
        const char* contentRange;
        const char* body;
    };
    const Case cases[] = {
        {"ten.bin", "bytes=20-", 416, "bytes */10", ""},
        {"ten.bin", "bytes=10-", 416, "bytes */10", ""},
        {"ten.bin", "bytes=10-20", 416, "bytes */10", ""},
        {"empty.bin", "bytes=0-", 416, "bytes */0", ""},
        {"ten.bin", "bytes=9-", 206, "bytes 9-9/10", "j"},
        {"ten.bin", "bytes=2-100", 206, "bytes 2-9/10", "cdefghij"},
        {"ten.bin", "bytes=-3", 206, "bytes 7-9/10", "hij"},
        {"ten.bin", "bytes=-30", 206, "bytes 0-9/10", "abcdefghij"},
        {"ten.bin", "bytes=0-", 206, "bytes 0-9/10", "abcdefghij"},
    };
    for (const Case& c : cases) {
        WebRequestOptions o;
        o.headers = {{"Range", c.range}};
        auto r = WebRequest::Get(Url(c.file), o);
        ASSERT_GT(net_test::Finish(r), 0) << c.range;
        EXPECT_EQ(r.Status(), c.status) << c.file << " " << c.range;
        EXPECT_EQ(r.ResponseHeader("Content-Range"), c.contentRange) << c.file << " " << c.range;
        EXPECT_EQ(r.Text(), c.body) << c.file << " " << c.range;
        EXPECT_EQ(r.ResponseHeader("Content-Length"), std::to_string(std::string(c.body).size())) << c.range;
    }
}

// A status fault answers its own body whole, whatever range the client asked of the file: a
// 503 to a resume is a clean 503, not a cut answer that reads as a lost connection.
TEST_F(ContentServerTest, AStatusFaultIgnoresTheRange) {
    dir.Write("ten.bin", "abcdefghij");
    for (const char* range : {"bytes=5-", "bytes=0-1", "bytes=20-"}) {
        server.SetFault(Path("ten.bin"), tomeva::content::Fault::Status(503, "busy", "text/plain"));
        WebRequestOptions o;
        o.headers = {{"Range", range}};
        auto r = WebRequest::Get(Url("ten.bin"), o);
        ASSERT_GT(net_test::Finish(r), 0) << range;
        EXPECT_EQ(r.Result(), engine::net::WebRequestResult::ProtocolError) << range << ": " << r.Error();
        EXPECT_EQ(r.Status(), 503) << range;
        EXPECT_EQ(r.Text(), "busy") << range;
        EXPECT_EQ(r.ResponseHeader("Content-Range"), "") << range;
    }
}

}  // namespace
