#include "apps/tomeva-content/server/ContentServer.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/text/Utf.h"
#include "tests/support/NetTestKit.h"

using engine::net::WebRequest;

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

}  // namespace
