/*
 * Runs WebRequest against loopback servers and checks what a caller sees afterwards: result,
 * status, body, error text, byte counts and the files left on disk. A typical test writes files
 * into a served directory, plants a fault on a path, starts requests with Get, pumps until they
 * are done and then reads the outcome. The pumping matters because a finished transfer is reported
 * in PollAll, so tests call it, go through the net_test helpers or step the frame loop. Default
 * settings, the target frame rate and the in-flight count are shared by the whole process, so
 * tests that change the settings or the rate put the old value back. Download tests also follow
 * the target, its .part file and the .part.meta beside it, which together decide whether a resume
 * may go on.
 */
#include "engine/net/WebRequest.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Task.h"
#include "engine/core/Time.h"
#include "engine/core/Waits.h"
#include "tests/support/NetTestKit.h"
#include "tests/support/LogCapture.h"

using engine::net::WebRequest;
using engine::net::WebRequestOptions;
using engine::net::WebRequestResult;
using tomeva::content::Fault;
namespace fs = std::filesystem;

namespace {

// The served directory, the server and the URL helpers come from ServerFixture. googletest builds
// a new fixture object for each test, so a test plants its own files and faults instead of relying
// on an earlier one.
class WebRequestTest : public ::testing::Test, public net_test::ServerFixture {
protected:
    // Tests shorten the limit they want to see fire and leave the other one long or unset.
    // Omitting the total passes 0, the value that the test of default limits uses for "none set".
    static WebRequestOptions Limits(double stall, double total = 0) {
        WebRequestOptions o;
        o.settings.stallTimeout = stall;
        o.settings.totalTimeout = total;
        return o;
    }
    // Gives the same lowercase text for the same length, so a body can be compared without storing
    // it. Stepping by 7 visits all 26 letters, and i / 251 shifts the sequence by one every 251
    // bytes, which makes lost or misplaced blocks show. For example byte 250 is 'i' (1750 % 26 =
    // 8), while byte 251 is 'q' (1758 % 26 = 16) where the plain step would give 'p'.
    std::string Pattern(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        return s;
    }
};

using net_test::RefusedPort;

TEST_F(WebRequestTest, GetReportsStatusBodyAndProgress) {
    dir.Write("bundles/VersionInfo.json", R"({"version":"1.1.3"})");  // the prefix is the URL's, not the disk's
    dir.Write("VersionInfo.json", R"({"version":"1.1.3"})");
    WebRequestOptions o;
    o.headers = {{"Content-Type", "application/json"}};
    auto r = WebRequest::Get(Url("VersionInfo.json"), o);
    // Get returns before the answer is reported, so the request cannot be done until something
    // pumps it.
    EXPECT_FALSE(r.IsDone());
    ASSERT_GT(net_test::Finish(r), 0);
    EXPECT_EQ(r.Result(), WebRequestResult::Success);
    EXPECT_EQ(r.Status(), 200);
    EXPECT_EQ(r.Text(), R"({"version":"1.1.3"})");
    EXPECT_EQ(r.Bytes().size(), r.Text().size());
    EXPECT_EQ(r.BytesReceived(), r.Text().size());
    // The expected length is a signed number, hence the cast; here it comes to the same 19 bytes
    // as the body.
    EXPECT_EQ(r.ExpectedBytes(), static_cast<std::int64_t>(r.Text().size()));
    EXPECT_EQ(r.DownloadProgress(), 1.0);
    EXPECT_EQ(r.ResponseHeader("content-type"), "application/json");
    EXPECT_TRUE(r.Error().empty());
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);
}

// Separates two kinds of failure. When the server answered, the result is ProtocolError and the
// status and the error page stay readable; when no HTTP answer exists, because the port refused or
// the scheme is not allowed, the result is ConnectionError and the status is 0.
TEST_F(WebRequestTest, FailedRequestsReportWhatWentWrong) {
    server.SetFault(Path("boom"), Fault::Status(500, "<html>Internal</html>"));
    struct Case {
        std::string url;
        WebRequestResult result;
        long status;
        std::string bodyHas, errorHas;
    };
    // The path with ".." must end as an ordinary 404 from the server. "onnect" leaves out the
    // first letter so that it matches the word with either a capital or a small c.
    const Case cases[] = {
        {Url("missing.json"), WebRequestResult::ProtocolError, 404, "<Code>NoSuchKey</Code>", "404"},
        {Url("boom"), WebRequestResult::ProtocolError, 500, "<html>Internal</html>", "500"},
        {Url("../../etc/passwd"), WebRequestResult::ProtocolError, 404, "NoSuchKey", "404"},
        {"http://127.0.0.1:" + std::to_string(RefusedPort()) + "/x", WebRequestResult::ConnectionError, 0, "", "onnect"},
        {"file:///etc/passwd", WebRequestResult::ConnectionError, 0, "", "only http and https"},
        {"ftp://127.0.0.1/x", WebRequestResult::ConnectionError, 0, "", "only http and https"},
    };
    for (auto& c : cases) {
        auto r = WebRequest::Get(c.url);
        ASSERT_GT(net_test::Finish(r), 0) << c.url;
        EXPECT_EQ(r.Result(), c.result) << c.url;
        EXPECT_EQ(r.Status(), c.status) << c.url;
        // An empty bodyHas is found at position 0 of whatever text there is, so for the last three
        // rows this line puts no condition on the body.
        EXPECT_NE(r.Text().find(c.bodyHas), std::string::npos) << c.url << ": " << r.Text();
        EXPECT_NE(r.Error().find(c.errorHas), std::string::npos) << c.url << ": " << r.Error();
    }
}

TEST_F(WebRequestTest, TimeLimitsEndTheRequestWithAnEmptyBodyAndSayWhichLimit) {
    dir.Write("slow.txt", "late");
    dir.Write("drip.txt", std::string(1000, 'd'));
    server.SetFault(Path("hang"), Fault::Hang());
    server.SetFault(Path("slow.txt"), Fault::Delay(2000));
    server.SetFault(Path("drip.txt"), Fault::Drip(50));  // a byte every 50 ms: never stalls
    struct Case {
        std::string url;
        WebRequestOptions options;
        std::string errorHas;
    };
    // In each row one limit is due well before the other. The hang sends nothing, so 0.3 s of
    // silence ends it. The delayed answer would come after 2 s, inside the 5 s stall limit but
    // past the 0.3 s total. The drip would need 1000 x 50 ms = 50 s; its 50 ms gaps stay under the
    // 1 s stall limit, so the total ends it after about 8 bytes.
    const Case cases[] = {
        {Url("hang"), Limits(0.3), "stall limit of 0.3 s"},
        {Url("slow.txt"), Limits(5, 0.3), "total limit of 0.3 s"},
        {Url("drip.txt"), Limits(1, 0.4), "total limit of 0.4 s"},
    };
    for (auto& c : cases) {
        auto r = WebRequest::Get(c.url, c.options);
        int frames = net_test::Finish(r);
        ASSERT_GT(frames, 1) << c.url;  // frames kept ticking while it waited
        EXPECT_TRUE(r.TimedOut()) << c.url;
        EXPECT_EQ(r.Result(), WebRequestResult::ConnectionError) << c.url;
        // This holds for the drip too: the few bytes that had arrived are dropped, so a caller
        // cannot take a partial body for a whole one.
        EXPECT_TRUE(r.Text().empty()) << c.url;
        EXPECT_NE(r.Error().find(c.errorHas), std::string::npos) << r.Error();
    }
}

// A server that drips its answer never trips the stall limit; the rate floor ends it long before
// the total limit would, whether the body goes to memory or to a file. A slow body above the
// floor, or any body with the floor switched off, still arrives.
TEST_F(WebRequestTest, TheRateFloorEndsADrippingServerButNotASteadyOne) {
    dir.Write("drip.txt", std::string(1000, 'd'));
    dir.Write("steady.txt", std::string(60, 's'));
    dir.Write("short.txt", std::string(20, 'x'));
    server.SetFault(Path("drip.txt"), Fault::Drip(50));     // 20 bytes a second
    server.SetFault(Path("steady.txt"), Fault::Drip(5));    // about 200 bytes a second
    server.SetFault(Path("short.txt"), Fault::Drip(30));    // about 33 bytes a second
    // Keeps the stall limit at 5 s and the total at 60 s, beyond the 50 s that even the slowest
    // body would take, so a failure in this test has to come from the rate floor. An empty toFile
    // leaves the body in memory.
    auto floor = [](double rate, double window, std::string toFile = {}) {
        WebRequestOptions o = Limits(5, 60);
        o.settings.minRate = rate;
        o.settings.minRateWindow = window;
        o.downloadPath = std::move(toFile);
        return o;
    };
    const std::string target = (dir.Path() / "drip.out").string();
    struct Case {
        const char* what;
        std::string url;
        WebRequestOptions options;
        const char* errorHas;  // null: it succeeds
    };
    // The drips bring 20 bytes/s against a floor of 100, so they end once the 0.3 s window has
    // been judged. The steady body takes 60 x 5 ms = 0.3 s, longer than its 0.1 s window, so it is
    // really measured and passes at about 200 bytes/s against 50. The last body takes 20 x 30 ms =
    // 0.6 s at 33 bytes/s, and a rate of -1 switches the floor off.
    const Case cases[] = {
        {"a drip into memory", Url("drip.txt"), floor(100, 0.3), "rate limit of 100 bytes/s over 0.3 s"},
        {"a drip into a file", Url("drip.txt"), floor(100, 0.3, target), "rate limit of 100 bytes/s over 0.3 s"},
        {"a steady body above the floor", Url("steady.txt"), floor(50, 0.1), nullptr},
        {"no floor", Url("short.txt"), floor(-1, 0.1), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = WebRequest::Get(c.url, c.options);
        ASSERT_GT(net_test::Finish(r), 0);
        if (!c.errorHas) {
            EXPECT_TRUE(r.Succeeded()) << r.Error();
            continue;
        }
        EXPECT_EQ(r.Result(), WebRequestResult::ConnectionError);
        // The rate floor counts as a time limit: it reports through TimedOut like the stall and
        // total limits, and only the error text tells them apart.
        EXPECT_TRUE(r.TimedOut());
        EXPECT_TRUE(r.Text().empty());
        EXPECT_NE(r.Error().find(c.errorHas), std::string::npos) << r.Error();
        // The download did not ask for resume, so being cut by the floor must leave neither a
        // finished file nor a partial one.
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(target + ".part"));
    }
}

TEST_F(WebRequestTest, ProcessDefaultsApplyWhereARequestSetsNothing) {
    server.SetFault(Path("hang"), Fault::Hang());
    auto saved = WebRequest::DefaultSettings();
    engine::net::WebRequestSettings s;
    s.stallTimeout = 0.2;
    WebRequest::SetDefaultSettings(s);
    auto r = WebRequest::Get(Url("hang"));
    // The old defaults return while the request is still hanging, yet the error must name 0.2 s. A
    // request therefore runs with the defaults that held when Get was called, and later changes to
    // them do not reach it.
    WebRequest::SetDefaultSettings(saved);
    ASSERT_GT(net_test::Finish(r), 0);
    EXPECT_NE(r.Error().find("stall limit of 0.2 s"), std::string::npos) << r.Error();
}

// No request is without a total limit: a server that drips its answer never stalls, so only the
// total limit ends it (see TimeLimitsEnd...). The request's own setting wins, then the process
// default, then the built-in value for where the body goes.
TEST_F(WebRequestTest, EveryRequestHasATotalLimitByDefault) {
    dir.Write("a.txt", "a");
    WebRequestOptions toFile;
    toFile.downloadPath = (dir.Path() / "a.out").string();
    WebRequestOptions own;
    own.settings.totalTimeout = 7;
    struct Case {
        const char* what;
        WebRequestOptions options;
        double processDefault;  // 0: none
        double limit;
    };
    // Reads from the weakest source to the strongest. With nothing set, the built-in limit depends
    // on the destination: 120 s for memory, 1800 s for a file. A process default of 9 replaces the
    // 1800 of the same file download, and the request's own 7 wins over that 9.
    const Case cases[] = {
        {"a body in memory", {}, 0, 120},
        {"a download to a file", toFile, 0, 1800},
        {"the process default", toFile, 9, 9},
        {"the request's own", own, 9, 7},
    };
    auto saved = WebRequest::DefaultSettings();
    for (const Case& c : cases) {
        // A new settings object in each pass replaces the whole default, so a row with 0 really
        // runs without a process default, whatever was set before the test.
        engine::net::WebRequestSettings s;
        s.totalTimeout = c.processDefault;
        WebRequest::SetDefaultSettings(s);
        auto r = WebRequest::Get(Url("a.txt"), c.options);
        // The limit is settled by the time Get returns, so it can be read before the transfer
        // ends. The request is still finished afterwards so that it does not run on into the next
        // row.
        EXPECT_EQ(r.TotalLimit(), c.limit) << c.what;
        net_test::Finish(r);
        EXPECT_TRUE(r.Succeeded()) << c.what << ": " << r.Error();
    }
    WebRequest::SetDefaultSettings(saved);
}

TEST_F(WebRequestTest, ABodyCutShortIsAFailureWithoutBody) {
    dir.Write("cut.bin", Pattern(100000));
    // Both faults end the answer before its 100000 bytes are through. A request must notice this
    // itself, since the status line had already announced success, and must hand over no part of
    // the body. The stall limit of 2 s bounds the wait if the connection goes quiet.
    for (Fault f : {Fault::Truncate(), Fault::DropMidBody()}) {
        server.SetFault(Path("cut.bin"), f);
        auto r = WebRequest::Get(Url("cut.bin"), Limits(2));
        ASSERT_GT(net_test::Finish(r), 0);
        EXPECT_EQ(r.Result(), WebRequestResult::ConnectionError) << r.Error();
        EXPECT_TRUE(r.Text().empty());
        EXPECT_FALSE(r.Error().empty());
    }
}

TEST_F(WebRequestTest, RedirectsAreFollowedWithinTheBound) {
    dir.Write("target.txt", "here");
    server.SetFault(Path("hop"), Fault::Redirect(Url("target.txt")));
    // This path redirects to itself, so no final answer exists and the chain can end only at the
    // bound on redirects.
    server.SetFault(Path("loop"), Fault::Redirect(Url("loop")));
    auto ok = WebRequest::Get(Url("hop"));
    auto loop = WebRequest::Get(Url("loop"));
    net_test::PumpUntil([&] { return ok.IsDone() && loop.IsDone(); });
    EXPECT_EQ(ok.Status(), 200);
    EXPECT_EQ(ok.Text(), "here");
    EXPECT_FALSE(loop.Succeeded());
    EXPECT_EQ(server.CountRequests(Path("loop")), 6u);  // the first request and five redirects
}

TEST_F(WebRequestTest, LargeBodiesArriveWhole) {
    // 10 << 20 is 10485760 bytes, far more than one read delivers, so the body has to be put
    // together from many pieces in order.
    std::string big = Pattern(10 << 20);
    dir.Write("keys.txt", big);
    auto r = WebRequest::Get(Url("keys.txt"));
    ASSERT_GT(net_test::Finish(r), 0);
    EXPECT_EQ(r.Result(), WebRequestResult::Success);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 10 MiB strings on a mismatch.
    EXPECT_TRUE(r.Text() == big);
}

TEST_F(WebRequestTest, DownloadToFileAppearsOnlyWhenComplete) {
    std::string content = Pattern(300000);
    dir.Write("pkg.apk", content);
    fs::path target = dir.Path() / "out" / "Tomeva.apk";
    // The test creates the folder itself before the download names a file in it.
    fs::create_directories(target.parent_path());
    WebRequestOptions o = Limits(2);
    o.downloadPath = target.string();

    // Times(1) spends the fault on the first request, so the second, with the same options, gets
    // the whole file. The same pattern drives the resume tests below.
    server.SetFault(Path("pkg.apk"), Fault::DropMidBody().Times(1));
    auto failed = WebRequest::Get(Url("pkg.apk"), o);
    net_test::Finish(failed);
    EXPECT_FALSE(failed.Succeeded());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".part"));  // no resume: nothing is kept

    auto good = WebRequest::Get(Url("pkg.apk"), o);
    net_test::Finish(good);
    ASSERT_TRUE(good.Succeeded()) << good.Error();
    EXPECT_TRUE(good.Text().empty());  // it went to the file
    // The count covers bytes written to the file as well, so progress stays meaningful although
    // Text is empty.
    EXPECT_EQ(good.BytesReceived(), content.size());
    EXPECT_EQ(dir.Read("out/Tomeva.apk"), content);
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

// With a download path set, the body of an error answer goes to Text instead of the file.
// Otherwise the 404 page would sit on disk under the name of a real VersionInfo.json and be taken
// for it later.
TEST_F(WebRequestTest, AnErrorAnswerNeverBecomesTheDownloadedFile) {
    fs::path target = dir.Path() / "VersionInfo.json";
    WebRequestOptions o;
    o.downloadPath = target.string();
    auto r = WebRequest::Get(Url("nothing-here"), o);
    net_test::Finish(r);
    EXPECT_EQ(r.Status(), 404);
    EXPECT_NE(r.Text().find("NoSuchKey"), std::string::npos);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

TEST_F(WebRequestTest, ResumeContinuesAPartialFileWithARangeRequest) {
    std::string content = Pattern(400000);
    dir.Write("bundle.bin", content);
    fs::path target = dir.Path() / "dl" / "bundle.bin";
    fs::create_directories(target.parent_path());
    WebRequestOptions o = Limits(2);
    o.downloadPath = target.string();
    // With resume on, a failed attempt keeps its .part file, and the next request for the same
    // target asks just for the rest.
    o.resume = true;

    server.SetFault(Path("bundle.bin"), Fault::DropMidBody().Times(1));
    auto first = WebRequest::Get(Url("bundle.bin"), o);
    net_test::Finish(first);
    ASSERT_FALSE(first.Succeeded());
    ASSERT_TRUE(fs::exists(target.string() + ".part"));  // kept for the next attempt
    // The size is noted now because the second request extends the .part and then turns it into
    // the target.
    auto kept = fs::file_size(target.string() + ".part");
    ASSERT_GT(kept, 0u);
    EXPECT_FALSE(fs::exists(target));

    // Clears the first attempt from the log so that entry 0 below is the resume.
    server.ClearLog();
    auto second = WebRequest::Get(Url("bundle.bin"), o);
    net_test::Finish(second);
    ASSERT_TRUE(second.Succeeded()) << second.Error();
    EXPECT_EQ(second.Status(), 206);
    EXPECT_EQ(dir.Read("dl/bundle.bin"), content);
    // BytesReceived counts the whole file, including what the earlier attempt had saved, although
    // the 206 answer carried only content.size() - kept bytes.
    EXPECT_EQ(second.BytesReceived(), content.size());
    auto log = server.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    // Byte positions in a range start at 0, so the number of kept bytes is also the position of
    // the first missing one: with 200000 kept, the request asks for "bytes=200000-".
    EXPECT_EQ(log[0].range, "bytes=" + std::to_string(kept) + "-");
}

// Names up to the file system's limit download and resume: the .part and its .meta never make a
// name longer than the target's may be.
TEST_F(WebRequestTest, ATargetWithALongNameDownloadsAndResumes) {
    std::string content = Pattern(200000);
    dir.Write("bundle.bin", content);
    // Common Linux file systems allow names of 255 bytes; ".part" adds 5 and ".part.meta" adds 10.
    // At 240 both names fit, with 250 for the longer. At 250 the .part fits exactly at 255 but the
    // meta would need 260. At 255 neither fits. The three lengths therefore cover each way in
    // which plain appending works or breaks.
    for (std::size_t length : {240u, 250u, 255u}) {
        SCOPED_TRACE(length);
        fs::path target = dir.Path() / "dl" / std::string(length, 'n');
        fs::create_directories(target.parent_path());
        WebRequestOptions o = Limits(2);
        o.downloadPath = target.string();
        o.resume = true;
        server.SetFault(Path("bundle.bin"), Fault::DropMidBody().Times(1));
        auto first = WebRequest::Get(Url("bundle.bin"), o);
        net_test::Finish(first);
        ASSERT_FALSE(first.Succeeded());
        server.ClearLog();
        auto second = WebRequest::Get(Url("bundle.bin"), o);
        net_test::Finish(second);
        ASSERT_TRUE(second.Succeeded()) << second.Error();
        EXPECT_EQ(second.Status(), 206);  // it went on from the kept bytes
        EXPECT_EQ(dir.Read("dl/" + target.filename().string()), content);
        // Counts the folder's entries instead of looking for a .part by name, since for long
        // targets the helper files cannot simply be named target plus suffix. One entry means that
        // just the finished file is left.
        EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
        fs::remove_all(target.parent_path());
    }
}

TEST_F(WebRequestTest, AServerIgnoringTheRangeRestartsTheFileFromZero) {
    std::string content = Pattern(50000);
    dir.Write("bundle.bin", content);
    fs::path target = dir.Path() / "bundle.out";
    // Plants leftovers that no download of this target produced. The finished file must equal the
    // served content, with none of these bytes in front of it.
    std::ofstream(target.string() + ".part") << "stale bytes from another version";
    server.SetFault(Path("bundle.bin"), Fault::IgnoreRange());
    WebRequestOptions o;
    o.downloadPath = target.string();
    o.resume = true;
    auto r = WebRequest::Get(Url("bundle.bin"), o);
    net_test::Finish(r);
    ASSERT_TRUE(r.Succeeded()) << r.Error();
    // A 200 carries the whole file, so its body has to be written from position 0; appending it to
    // the .part would give a file that is too long and starts with the wrong bytes.
    EXPECT_EQ(r.Status(), 200);
    EXPECT_EQ(dir.Read("bundle.out"), content);
}

// A .part that cannot continue the remote file is never joined to what the server sends: a 416
// (the .part is as long as the file or longer), or a 206 whose Content-Range is impossible or
// does not continue the .part to the end of the file, starts the download again from zero, and
// the file that appears is the server's, whole.
TEST_F(WebRequestTest, APartThatCannotContinueTheRemoteFileStartsAgainFromZero) {
    // Forty bytes, so the cut leaves exactly 20 in the .part, as asserted below. An honest
    // continuation would then be "bytes 20-39/40" with a body of 20 bytes, and the rows depart
    // from that one point at a time.
    const std::string whole = Pattern(40);
    // Makes a serve step that answers the resume with a 206 of ten digits under the given
    // Content-Range. It repeats the ETag of the first answer, so the version looks unchanged and
    // the range is the thing to be judged. Digits do not occur in Pattern, so a wrong join would
    // show in the file. Times(1) leaves the fetch from zero to be served normally.
    auto ranged = [](const char* contentRange) {
        return [contentRange](WebRequestTest& t, const std::string& etag) {
            Fault f = Fault::Status(206, "0123456789", "application/octet-stream");
            f.headers = {{"Content-Range", contentRange}, {"ETag", etag}};
            t.server.SetFault(t.Path("bundle.bin"), f.Times(1));
        };
    };
    struct Case {
        const char* what;
        std::function<void(WebRequestTest&, const std::string& etag)> serve;  // after the cut
        std::string served;  // the file on the server at the resume
        long firstStatus;
    };
    // The first two rows ask past the end: byte 20 of a 10-byte file, then byte 50 (20 + 30
    // appended) of a 40-byte one. The others send a 206. "20-9/10" and "20-29/10" are impossible.
    // "25-34/40" would leave out bytes 20 to 24. "20-29/40" fits its ten bytes but leaves 30 to 39
    // missing. "20-39/40" promises 20 bytes and brings 10. A start of -20 is no position at all.
    const Case cases[] = {
        {"the file shrank and the server ignores If-Range: 416",
         [](WebRequestTest& t, const std::string&) {
             t.dir.Write("bundle.bin", "abcdefghij");
             t.server.SetGlobalFault(Fault::IgnoreIfRange());
         },
         "abcdefghij", 416},
        {"the .part grew past the file: 416",
         [](WebRequestTest& t, const std::string&) {
             std::ofstream(t.dir.Path() / "dl" / "bundle.bin.part", std::ios::app) << std::string(30, 'x');
         },
         whole, 416},
        {"a range that starts past its end", ranged("bytes 20-9/10"), whole, 206},
        {"a range that ends past the file", ranged("bytes 20-29/10"), whole, 206},
        {"a range that starts elsewhere", ranged("bytes 25-34/40"), whole, 206},
        {"a range that stops before the end", ranged("bytes 20-29/40"), whole, 206},
        {"a range longer than its body", ranged("bytes 20-39/40"), whole, 206},
        {"a negative start", ranged("bytes -20-29/30"), whole, 206},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts with no faults, because a row may have planted a global one that would
        // otherwise change how the next row's first download is served.
        server.ClearFaults();
        dir.Write("bundle.bin", whole);
        fs::path target = dir.Path() / "dl" / "bundle.bin";
        fs::create_directories(target.parent_path());
        WebRequestOptions o = Limits(2);
        o.downloadPath = target.string();
        o.resume = true;
        server.SetFault(Path("bundle.bin"), Fault::DropMidBody().Times(1));
        auto first = WebRequest::Get(Url("bundle.bin"), o);
        net_test::Finish(first);
        ASSERT_EQ(fs::file_size(target.string() + ".part"), 20u);
        // The response headers of a failed request stay readable, which lets the forged 206 carry
        // the version that the .part belongs to.
        std::string etag = first.ResponseHeader("ETag");

        c.serve(*this, etag);
        server.ClearLog();
        auto second = WebRequest::Get(Url("bundle.bin"), o);
        net_test::Finish(second);
        ASSERT_TRUE(second.Succeeded()) << second.Error();
        EXPECT_EQ(dir.Read("dl/bundle.bin"), c.served);
        EXPECT_FALSE(fs::exists(target.string() + ".part"));
        auto log = server.RequestLog();
        // Two requests: the resume that is turned down and the fetch from zero. Both happen within
        // one Get, so the caller sees a single successful request.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].status, c.firstStatus);
        EXPECT_NE(log[0].range, "");
        EXPECT_EQ(log[1].range, "");  // the fetch from zero
        fs::remove_all(target.parent_path());
    }
    server.ClearFaults();
}

// A 416 to a request that resumes nothing is the server's answer: a failure with its status.
TEST_F(WebRequestTest, A416WithoutAResumeIsAProtocolError) {
    dir.Write("ten.bin", "abcdefghij");
    WebRequestOptions o;
    o.headers = {{"Range", "bytes=20-"}};
    o.downloadPath = (dir.Path() / "ten.out").string();
    auto r = WebRequest::Get(Url("ten.bin"), o);
    net_test::Finish(r);
    EXPECT_EQ(r.Result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(r.Status(), 416);
    EXPECT_EQ(r.ResponseHeader("Content-Range"), "bytes */10");
    EXPECT_FALSE(fs::exists(dir.Path() / "ten.out"));
    EXPECT_FALSE(fs::exists(dir.Path() / "ten.out.part"));
    // One request proves that the restart from zero belongs to resuming: a range the caller chose
    // is not silently replaced by a fetch of the whole file.
    EXPECT_EQ(server.CountRequests(Path("ten.bin")), 1u);
}

TEST_F(WebRequestTest, DestroyingARequestAbortsItAndRemovesItsPartFile) {
    dir.Write("big.bin", Pattern(1000));
    server.SetFault(Path("big.bin"), Fault::Hang());
    fs::path target = dir.Path() / "big.out";
    {
        // The inner block ends the request's life while the server is still hanging, so the
        // destructor is what stops the transfer and tidies up.
        WebRequestOptions o;
        o.downloadPath = target.string();
        auto r = WebRequest::Get(Url("big.bin"), o);
        // The condition is never met, so this pumps up to its bound of 5 and leaves the transfer
        // running.
        net_test::PumpUntil([] { return false; }, 5);
        EXPECT_EQ(WebRequest::InFlightCount(), 1u);
    }
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    // Polling once more after the request is gone checks that PollAll copes with a transfer whose
    // owner no longer exists.
    WebRequest::PollAll();
}

// --- resuming across versions ---

// A download cut in the middle, then the file changes (or not) on the server, then a resume. The
// result must be one version whole, never the old head joined to the new tail.
TEST_F(WebRequestTest, AResumeNeverJoinsBytesOfAnotherVersion) {
    struct Case {
        const char* name;
        Fault cut;                // the first answer: dropped mid-body, and its validators
        std::optional<Fault> later;  // how the server answers afterwards (none: plainly)
        bool change;              // the file is replaced by a new version before the resume
        long status;              // of the resume's final answer
        const char* ifRange;      // what the resume sends: "etag", "date" or "" (no Range at all)
        int requests;             // requests the resume makes
    };
    // Builds the first answer: cut in mid-body and carrying just the named validators. The fault's
    // flags say what to leave out, hence the negations.
    auto cut = [](bool etag, bool lastModified) {
        Fault f = Fault::DropMidBody();
        f.noEtag = !etag;
        f.noLastModified = !lastModified;
        return f.Times(1);
    };
    // An unchanged file continues with 206. A changed one fails If-Range, so the server sends it
    // whole with 200 in the same request. The Last-Modified rows keep hiding the ETag in later
    // answers, or the version could be told by other means. With no validator nothing ties the
    // .part to a version, so no range is asked for. A server that ignores If-Range sends the tail
    // of the new version, which has to be thrown away and costs a second request.
    const Case cases[] = {
        {"same version, ETag", cut(true, true), std::nullopt, false, 206, "etag", 1},
        {"new version, ETag", cut(true, true), std::nullopt, true, 200, "etag", 1},
        {"same version, Last-Modified only", cut(false, true), Fault::Validators(false, true), false, 206, "date", 1},
        {"new version, Last-Modified only", cut(false, true), Fault::Validators(false, true), true, 200, "date", 1},
        {"no validator: start from zero", cut(false, false), Fault::Validators(false, false), true, 200, "", 1},
        {"server ignores If-Range", cut(true, true), Fault::IgnoreIfRange(), true, 200, "etag", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string oldVersion = Pattern(300000);
        std::string newVersion = oldVersion;
        // Turns every lowercase letter into its capital. The sizes stay equal, so length cannot
        // give the change away, and a single byte of the old version left in the file makes the
        // comparison fail.
        for (char& ch : newVersion) ch = static_cast<char>(ch - 'a' + 'A');  // same size, other bytes
        fs::path served = dir.Write("bundle.bin", oldVersion);
        fs::path target = dir.Path() / "dl" / "bundle.bin";
        fs::create_directories(target.parent_path());
        WebRequestOptions o = Limits(2);
        o.downloadPath = target.string();
        o.resume = true;

        server.ClearFaults();
        server.SetFault(Path("bundle.bin"), c.cut);
        // Set beside the one-time cut on the path: the cut shapes the first answer, and this
        // governs the answers after it.
        if (c.later) server.SetGlobalFault(*c.later);
        auto first = WebRequest::Get(Url("bundle.bin"), o);
        net_test::Finish(first);
        ASSERT_FALSE(first.Succeeded());
        ASSERT_GT(fs::file_size(target.string() + ".part"), 0u);
        // The meta file records the validator, so it exists exactly when the first answer had one.
        // Without it a later resume has nothing to send as If-Range.
        EXPECT_EQ(fs::exists(target.string() + ".part.meta"), c.ifRange[0] != '\0');

        if (c.change) {
            auto when = fs::last_write_time(served);
            dir.Write("bundle.bin", newVersion);
            // HTTP dates count whole seconds, so a rewrite within the same second could keep the
            // old Last-Modified. Moving the time on by 2 s rules that out.
            fs::last_write_time(served, when + std::chrono::seconds(2));  // a new date and ETag for certain
        }
        server.ClearLog();
        auto second = WebRequest::Get(Url("bundle.bin"), o);
        net_test::Finish(second);
        ASSERT_TRUE(second.Succeeded()) << second.Error();
        EXPECT_EQ(second.Status(), c.status);
        EXPECT_TRUE(dir.Read("dl/bundle.bin") == (c.change ? newVersion : oldVersion));
        EXPECT_EQ(second.BytesReceived(), oldVersion.size());
        EXPECT_FALSE(fs::exists(target.string() + ".part"));
        EXPECT_FALSE(fs::exists(target.string() + ".part.meta"));

        auto log = server.RequestLog();
        ASSERT_EQ(log.size(), static_cast<std::size_t>(c.requests));
        std::string ifRange = c.ifRange;
        if (ifRange.empty()) {
            EXPECT_EQ(log[0].range, "");
            EXPECT_EQ(log[0].ifRange, "");
        } else {
            EXPECT_NE(log[0].range, "");
            // Tells the two kinds of validator apart by their form: an ETag here starts with a
            // quote, an HTTP date ends in " GMT". Comparing with == checks both directions, so a
            // date sent where an ETag is expected fails as well.
            EXPECT_EQ(log[0].ifRange.starts_with("\""), ifRange == "etag") << log[0].ifRange;
            EXPECT_EQ(log[0].ifRange.ends_with(" GMT"), ifRange == "date") << log[0].ifRange;
        }
        if (c.requests == 2) {
            EXPECT_EQ(log[1].range, "");  // the refetch from zero
        }
        fs::remove_all(target.parent_path());
    }
    server.ClearFaults();
}

TEST_F(WebRequestTest, APartFileOfAnotherUrlOrWithoutItsVersionIsNotContinued) {
    std::string content = Pattern(50000);
    dir.Write("bundle.bin", content);
    fs::path target = dir.Path() / "bundle.out";
    WebRequestOptions o;
    o.downloadPath = target.string();
    o.resume = true;
    struct Case {
        const char* name;
        std::string meta;  // "" : no meta file
    };
    // A meta file holds the URL, the kind of validator and its value on separate lines. The second
    // row is well formed but belongs to other.bin, so it must not vouch for bytes of bundle.bin.
    // In all three rows the .part is dropped and the file fetched whole.
    const Case cases[] = {
        {"no meta", ""},
        {"meta of another URL", Url("other.bin") + "\netag\n\"abc\"\n"},
        {"unreadable meta", "garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(target.string() + ".part") << "bytes of some other file";
        if (!c.meta.empty()) std::ofstream(target.string() + ".part.meta") << c.meta;
        server.ClearLog();
        auto r = WebRequest::Get(Url("bundle.bin"), o);
        net_test::Finish(r);
        ASSERT_TRUE(r.Succeeded()) << r.Error();
        EXPECT_EQ(dir.Read("bundle.out"), content);
        // The decision falls before anything is sent, so one plain request without a range is
        // enough; there is no refused resume to repeat.
        ASSERT_EQ(server.RequestLog().size(), 1u);
        EXPECT_EQ(server.RequestLog()[0].range, "");
        // Removes the finished file so that the next row starts with just the .part it plants.
        fs::remove(target);
    }
}

// --- in-memory body cap ---

TEST_F(WebRequestTest, ABodyOverTheMemoryCapFailsWithoutReadingTheRest) {
    std::string big = Pattern(1 << 20);
    dir.Write("big.txt", big);
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        bool lengthKnown;
    };
    // The two rows differ in when the excess can be known: an announced length shows it before any
    // body is taken, while a chunked answer shows it only as the bytes add up.
    const Case cases[] = {{"length announced", std::nullopt, true}, {"chunked, no length", Fault::Chunked(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.ClearFaults();
        if (c.fault) server.SetFault(Path("big.txt"), *c.fault);
        WebRequestOptions o;
        // 64 << 10 is 65536 bytes, which the error text gives as 0.0625 MB (65536 / 1048576). The
        // file is 16 times as large.
        o.settings.maxBodyBytes = 64 << 10;
        auto r = WebRequest::Get(Url("big.txt"), o);
        ASSERT_GT(net_test::Finish(r), 0);
        EXPECT_EQ(r.Result(), WebRequestResult::DataError);
        // The status stays 200 because the server did nothing wrong. DataError says that the
        // client turned the body down, and the error names the setting to raise.
        EXPECT_EQ(r.Status(), 200);
        EXPECT_TRUE(r.Text().empty());
        EXPECT_NE(r.Error().find("in-memory limit of 0.0625 MB"), std::string::npos) << r.Error();
        EXPECT_NE(r.Error().find("maxBodyBytes"), std::string::npos) << r.Error();
        // Refused at the announced length, or as soon as the growing body passed the cap.
        EXPECT_LE(r.BytesReceived(), c.lengthKnown ? 0u : 64u << 10);
    }
    server.ClearFaults();

    // The cap is for memory only: the same answer streamed to a file, and a body under the cap.
    WebRequestOptions small;
    small.settings.maxBodyBytes = 64 << 10;
    small.downloadPath = (dir.Path() / "big.out").string();
    auto toFile = WebRequest::Get(Url("big.txt"), small);
    dir.Write("small.txt", "fits");
    // Keeps the same cap but drops the path, so this second body goes to memory, where its four
    // bytes are far below the limit.
    small.downloadPath.clear();
    auto fits = WebRequest::Get(Url("small.txt"), small);
    net_test::PumpUntil([&] { return toFile.IsDone() && fits.IsDone(); });
    EXPECT_TRUE(toFile.Succeeded()) << toFile.Error();
    EXPECT_TRUE(dir.Read("big.out") == big);
    EXPECT_EQ(fits.Text(), "fits");
}

// A loopback server that answers every connection with the same raw bytes and closes it.
class RawServer {
public:
    // Binds before the thread starts, so port_ is set when the constructor returns and Url can be
    // used at once. The thread serves one connection at a time and leaves its loop when accept
    // fails, which is how the destructor ends it.
    explicit RawServer(std::string answer) : answer_(std::move(answer)) {
        fd_ = net_test::BindLoopback(4, &port_);
        thread_ = std::thread([this] {
            for (;;) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                char buf[4096];
                [[maybe_unused]] auto got = read(c, buf, sizeof buf);  // the request head
                [[maybe_unused]] auto sent = write(c, answer_.data(), answer_.size());
                close(c);
            }
        });
    }
    ~RawServer() {
        // On Linux, shutting down a listening socket wakes a thread that is blocked in accept;
        // closing the descriptor alone need not do so, and the join below would then wait forever.
        // The join has to come before the members go, since the thread uses them and destroying a
        // running std::thread ends the program.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

private:
    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(WebRequestTest, AnAnnouncedLengthIsOnlyAClaimAndReservesNoHugeBuffer) {
    // Claims 10^15 bytes but sends five and closes. Reserving memory for the claim would fail, so
    // the buffer may grow only with what arrives. The request then ends like any body cut short.
    RawServer liar("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\nhello");
    WebRequestOptions o = Limits(2);
    o.settings.maxBodyBytes = ~std::uint64_t(0);  // no cap: only the claimed length is huge
    auto r = WebRequest::Get(liar.Url(), o);
    ASSERT_GT(net_test::Finish(r), 0);
    EXPECT_EQ(r.Result(), WebRequestResult::ConnectionError) << r.Error();
    EXPECT_TRUE(r.Text().empty());
}

TEST_F(WebRequestTest, UrlsAndHeadersThatWouldBeCutOrSplitAreRefusedBeforeSending) {
    dir.Write("a.txt", "a");
    struct Case {
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string errorHas;
    };
    // The strings with a NUL are built with an explicit length, because building from a plain
    // literal would stop at the NUL and test nothing. The other rows would turn one header into
    // two lines, once through the value and once through the name.
    const Case cases[] = {
        {Url("a.txt") + std::string("\0evil", 5), {}, "NUL"},
        {Url("a.txt"), {{"Content-Type", "application/json\r\nX-Evil: 1"}}, "Content-Type"},
        {Url("a.txt"), {{"X-Evil\nHost", "x"}}, "line break"},
        {Url("a.txt"), {{"X-Nul", std::string("a\0b", 3)}}, "NUL"},
    };
    for (auto& c : cases) {
        WebRequestOptions o;
        o.headers = c.headers;
        auto r = WebRequest::Get(c.url, o);
        // Nothing has been pumped yet, so the refusal must be settled inside Get. The count of 0
        // at the end confirms that no request went out.
        EXPECT_TRUE(r.IsDone());
        EXPECT_EQ(r.Result(), WebRequestResult::ConnectionError);
        EXPECT_NE(r.Error().find(c.errorHas), std::string::npos) << r.Error();
    }
    EXPECT_EQ(server.CountRequests(Path("a.txt")), 0u);
}

TEST_F(WebRequestTest, AHugeConnectLimitMeansWaitLongNotOverflow) {
    dir.Write("a.txt", "a");
    // 1e300 s exceeds every integer type, and 1e15 s is 10^18 ms, too much for 32 bits. Converted
    // carelessly, such values could turn negative or tiny and fail at once. 0.0001 s is a tenth of
    // a millisecond, which becomes 0 when cut to whole milliseconds.
    for (double limit : {1e300, 1e15, 0.0001}) {
        WebRequestOptions o;
        o.settings.connectTimeout = limit;
        auto r = WebRequest::Get(Url("a.txt"), o);
        ASSERT_GT(net_test::Finish(r), 0);
        // For the tiny limit both outcomes are right, since a loopback connect may or may not make
        // it in time; there the test asks only that the request ends. The two huge limits must
        // succeed.
        EXPECT_TRUE(r.Succeeded() || limit < 1) << limit << ": " << r.Error();
    }
}

// --- the frame loop drives requests ---

engine::Task<std::string> Fetch(std::string url, int* resumed);

// Frames only: no direct PollAll. A short sleep per frame stands in for the frame's other work.
int StepFramesUntil(const std::function<bool()>& done, int maxFrames = 5000) {
    // Returns the number of the frame after which done first held, counted from 1, or -1 when the
    // cap runs out, so callers test for a value above 0. The check follows the step, so at least
    // one frame runs. With 1 ms of sleep per frame, the default cap allows 5 s or more.
    for (int frame = 1; frame <= maxFrames; ++frame) {
        engine::FrameLoop::Step(0.016);
        if (done()) return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

TEST_F(WebRequestTest, FramesAloneCompleteARequestAwaitedInATask) {
    dir.Write("a.txt", "alpha");
    int resumed = 0;
    auto outcome = engine::SpawnWithResult(Fetch(Url("a.txt"), &resumed));
    // Spawning has run Fetch up to its await and come back; the answer is left for later frames to
    // report.
    EXPECT_FALSE(outcome->done);
    ASSERT_GT(StepFramesUntil([&] { return outcome->done; }), 0);
    EXPECT_EQ(*outcome->value, "200:alpha");
    EXPECT_EQ(resumed, 1);
}

// A listening socket that never accepts, whose backlog (0) is already taken by one connection:
// Linux drops further SYNs, so connecting to it hangs until the connect limit.
struct FullListener {
    int listener = -1, filler = -1, port = 0;
    FullListener() {
        // The order matters: the port is known only after binding, and the filler must connect
        // before a test does. With a backlog of 0 Linux still queues one finished connection, and
        // the filler occupies that place for as long as this object lives.
        listener = net_test::BindLoopback(0, &port);
        filler = net_test::ConnectLoopback(port);
    }
    ~FullListener() {
        close(filler);
        close(listener);
    }
};

TEST_F(WebRequestTest, AConnectThatHangsEndsAtTheConnectLimitWhileFramesRun) {
    FullListener full;
    WebRequestOptions o;
    o.settings.connectTimeout = 0.3;
    o.settings.stallTimeout = 20;  // far off: only the connect limit can end it
    auto r = WebRequest::Get("http://127.0.0.1:" + std::to_string(full.port) + "/VersionInfo.json", o);
    // The default cap of 5000 frames lasts at least 5 s, far beyond the 0.3 s limit and well short
    // of the 20 s stall limit, so running out of frames would mean that the connect limit did not
    // fire.
    int frames = StepFramesUntil([&] { return r.IsDone(); });
    ASSERT_GT(frames, 0) << "the frame cap ran out";
    EXPECT_GT(frames, 10);  // frames kept running while it waited
    EXPECT_EQ(r.Result(), WebRequestResult::ConnectionError);
    EXPECT_TRUE(r.TimedOut());
    EXPECT_EQ(r.Status(), 0);
    EXPECT_TRUE(r.Text().empty());
    EXPECT_NE(r.Error().find("connect limit of 0.3 s"), std::string::npos) << r.Error();
}

// --- queues ---

// Transfers advance on their own, not in the frame's poll: a queue of requests runs to its end
// while no frame runs at all, never more at once than its limit, and one PollAll then reports
// every one of them done.
TEST_F(WebRequestTest, AQueueRunsToItsEndBetweenFramesWithinItsLimit) {
    constexpr int kCount = 30;
    for (int i = 0; i < kCount; ++i) dir.Write("q/" + std::to_string(i) + ".txt", "body " + std::to_string(i));
    // Every request below is given this queue, so at most two of the 30 may be in transfer
    // together.
    engine::net::WebRequestQueue queue(2);
    std::vector<WebRequest> requests;
    for (int i = 0; i < kCount; ++i) {
        WebRequestOptions o;
        o.queue = queue;
        requests.push_back(WebRequest::Get(Url("q/" + std::to_string(i) + ".txt"), o));
    }
    // Samples the number in flight about once a millisecond and remembers the highest. The loop
    // does not poll or step a frame, so any progress comes from the transfers themselves. It gives
    // up after 10000 rounds, roughly 10 s.
    std::size_t most = 0;
    for (int waited = 0; waited < 10000; ++waited) {
        most = std::max(most, WebRequest::InFlightCount());
        // Both conditions are needed. The log may list the last request while its body is still on
        // the way, and the count may drop to 0 for a moment between two transfers.
        if (server.RequestLog().size() == kCount && WebRequest::InFlightCount() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(most, 2u);
    for (const auto& r : requests) EXPECT_FALSE(r.IsDone());  // reported only in PollAll
    WebRequest::PollAll();
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(requests[i].IsDone()) << i;
        EXPECT_TRUE(requests[i].Succeeded()) << requests[i].Error();
        EXPECT_EQ(requests[i].Text(), "body " + std::to_string(i));
    }
}

// Requests still waiting for their queue's turn end at once when aborted, alone or all together,
// and never reach the server; the running one goes on.
TEST_F(WebRequestTest, RequestsWaitingInAQueueAbortWithoutEverStarting) {
    dir.Write("a.txt", "alpha");
    // Holds the first request in the queue's single slot for 100 ms, so the other three are still
    // waiting when they are aborted.
    server.SetFault(Path("a.txt"), Fault::Delay(100));
    engine::net::WebRequestQueue queue(1);
    WebRequestOptions o;
    o.queue = queue;
    auto first = WebRequest::Get(Url("a.txt"), o);
    auto second = WebRequest::Get(Url("a.txt"), o);
    auto third = WebRequest::Get(Url("a.txt"), o);
    auto fourth = WebRequest::Get(Url("a.txt"), o);
    // Waits without polling until the first request has its slot. Aborting earlier could catch the
    // queue before anything runs, and the test would then not show that the running request goes
    // on.
    for (int i = 0; i < 5000 && WebRequest::InFlightCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(WebRequest::InFlightCount(), 1u);  // the first has its slot
    second.Abort();
    EXPECT_TRUE(second.IsDone());
    EXPECT_EQ(second.Result(), WebRequestResult::Aborted);
    // Ends the third and fourth, which still wait, and leaves the first alone. As with the single
    // Abort, they are done at once, with no poll in between.
    queue.AbortWaiting();
    EXPECT_TRUE(third.IsDone() && fourth.IsDone());
    EXPECT_EQ(fourth.Result(), WebRequestResult::Aborted);
    ASSERT_GT(net_test::Finish(first), 0);
    EXPECT_TRUE(first.Succeeded()) << first.Error();
    EXPECT_EQ(server.CountRequests(Path("a.txt")), 1u);
}

// --- awaiting ---

engine::Task<std::string> Fetch(std::string url, int* resumed) {
    // The request lives in the coroutine's frame, so destroying the coroutine destroys and aborts
    // the request too. The URL is a by-value parameter and is kept in the frame as well, while the
    // counter behind the pointer must outlive the coroutine.
    auto r = WebRequest::Get(url);
    co_await r;
    ++*resumed;
    co_return std::to_string(r.Status()) + ":" + r.Text();
}

TEST_F(WebRequestTest, ACoroutineAwaitsTheRequestAndResumesInPollAll) {
    dir.Write("a.txt", "alpha");
    int resumed = 0;
    auto outcome = engine::SpawnWithResult(Fetch(Url("a.txt"), &resumed));
    EXPECT_FALSE(outcome->done);
    net_test::PumpUntil([&] { return outcome->done; });
    // The coroutine must be done before the value is read, since the result is filled in when it
    // returns. The counter of 1 below shows that the await resumed it exactly once.
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(*outcome->value, "200:alpha");
    EXPECT_EQ(resumed, 1);
}

// A routine that awaits requests one after another moves on as each ends, between frames, rather
// than once a frame: at one frame a second, five in a row end within the frame they began in.
TEST_F(WebRequestTest, RequestsAwaitedInARowAreNotHeldToOnePerFrame) {
    dir.Write("a.txt", "alpha");
    const int fps = engine::Application::targetFrameRate();
    engine::Application::SetTargetFrameRate(1);
    std::vector<std::uint64_t> frames;
    std::vector<std::string> texts;
    // The lambda captures nothing and takes everything as parameters. A coroutine keeps its
    // parameters in its frame, but captures live in the lambda object, which is gone at the end of
    // this statement while the coroutine is still running.
    engine::Spawn([](std::string url, std::vector<std::uint64_t>* frames, std::vector<std::string>* texts) -> engine::Task<void> {
        co_await engine::NextFrame{};  // from inside the running frame loop
        for (int i = 0; i < 5; ++i) {
            auto r = WebRequest::Get(url);
            co_await r;
            frames->push_back(engine::Time::frameCount());
            texts->push_back(r.Text());
        }
        // Stops the loop from inside once the fifth request is through, so Run returns.
        engine::FrameLoop::RequestStop();
    }(Url("a.txt"), &frames, &texts));
    engine::FrameLoop::Run(30);
    engine::Application::SetTargetFrameRate(fps);
    ASSERT_EQ(frames.size(), 5u);
    // The frame count does not go backwards, so if the first and last entries are equal, all five
    // requests ended in the same frame. Held to one per frame, they would have needed five frames
    // of a second each.
    EXPECT_EQ(frames.front(), frames.back());
    EXPECT_EQ(texts, std::vector<std::string>(5, "alpha"));
}

TEST_F(WebRequestTest, ACoroutineDestroyedWhileWaitingIsNeverResumed) {
    dir.Write("a.txt", "alpha");
    // The delay of 100 ms makes sure that the request is still waiting when the routine is
    // stopped.
    server.SetFault(Path("a.txt"), Fault::Delay(100));
    int resumed = 0;
    auto routine = engine::Spawn([](std::string url, int* resumed) -> engine::Task<void> {
        // Two coroutines are nested here, and each would add to the counter on going on. The final
        // 0 therefore shows that neither the inner nor the outer one was resumed.
        auto text = co_await Fetch(url, resumed);
        ++*resumed;
    }(Url("a.txt"), &resumed));
    EXPECT_TRUE(engine::IsRoutineRunning(routine));
    engine::StopRoutine(routine);  // destroys the frame, its request and its awaiter
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);
    // Pumps on after the stop, since a wrong resumption would come from a later poll and not from
    // StopRoutine itself.
    net_test::PumpUntil([] { return false; }, 20);
    EXPECT_EQ(resumed, 0);
}

TEST_F(WebRequestTest, AwaitingARequestThatIsDestroyedElsewhereResumesAfterTheAbort) {
    server.SetFault(Path("hang"), Fault::Hang());
    // Held by pointer so that the test can destroy the request at a chosen moment while the
    // coroutine is still waiting on it.
    auto r = std::make_unique<WebRequest>(WebRequest::Get(Url("hang")));
    bool resumed = false;
    engine::Spawn([](WebRequest* req, bool* resumed) -> engine::Task<void> {
        co_await *req;  // the awaiter shares the request's state, so the request may go away
        *resumed = true;
    }(r.get(), &resumed));
    EXPECT_FALSE(resumed);
    r.reset();
    EXPECT_FALSE(resumed);  // resumed by PollAll, never from inside the destructor
    net_test::PumpUntil([&] { return resumed; }, 10);
    EXPECT_TRUE(resumed);
}

// --- TLS ---

class WebRequestTlsTest : public ::testing::Test {
protected:
    // The certificates are written once and shared by the tests of this suite through static
    // members. Writing them can fail, so the outcome is kept in haveCerts and each test asserts it
    // before starting a server.
    static void SetUpTestSuite() {
        certs = new testing_support::TempDir();
        haveCerts = tomeva::content::WriteTestCertificates(certs->Str());
    }
    static void TearDownTestSuite() { delete certs; }
    static inline testing_support::TempDir* certs = nullptr;
    static inline bool haveCerts = false;
};

TEST_F(WebRequestTlsTest, CertificatesAreVerifiedAgainstTheConfiguredAuthority) {
    ASSERT_TRUE(haveCerts) << "openssl could not write the test certificates";
    testing_support::TempDir root;
    root.Write("hello.txt", "secure");
    tomeva::content::ContentServerOptions so;
    so.root = root.Str();
    so.certFile = (certs->Path() / "server.pem").string();
    so.keyFile = (certs->Path() / "server.key").string();
    so.keepAliveSeconds = 0;
    tomeva::content::ContentServer server(so);
    ASSERT_TRUE(server.Start());
    // rfind with start position 0 is a prefix test: the server must really be serving https, or
    // the checks below would prove nothing about certificates.
    ASSERT_EQ(server.BaseUrl().rfind("https://", 0), 0u);

    // This request names no authority of its own, and the test's authority is not among those
    // trusted by default, so the handshake must fail. The second request differs just in its
    // caBundle, which shows that verification is what decides.
    auto untrusted = WebRequest::Get(server.BaseUrl() + "/hello.txt");
    WebRequestOptions o;
    o.settings.caBundle = (certs->Path() / "ca.pem").string();
    auto trusted = WebRequest::Get(server.BaseUrl() + "/hello.txt", o);
    net_test::PumpUntil([&] { return untrusted.IsDone() && trusted.IsDone(); });

    EXPECT_EQ(untrusted.Result(), WebRequestResult::ConnectionError);
    // The connection ends before any HTTP is exchanged, so there is no status to report.
    EXPECT_EQ(untrusted.Status(), 0);
    EXPECT_FALSE(untrusted.Error().empty());
    EXPECT_TRUE(untrusted.Text().empty());
    EXPECT_TRUE(trusted.Succeeded()) << trusted.Error();
    EXPECT_EQ(trusted.Text(), "secure");
}

// Once a chain of redirects has reached https it never goes on over plain http, wherever the
// chain began; https to https is followed.
TEST_F(WebRequestTlsTest, ARedirectNeverLeavesHttpsForPlainHttp) {
    ASSERT_TRUE(haveCerts) << "openssl could not write the test certificates";
    testing_support::TempDir root;
    root.Write("hello.txt", "secure");
    tomeva::content::ContentServerOptions so;
    so.root = root.Str();
    so.certFile = (certs->Path() / "server.pem").string();
    so.keyFile = (certs->Path() / "server.key").string();
    so.keepAliveSeconds = 0;
    tomeva::content::ContentServer secure(so);
    ASSERT_TRUE(secure.Start());
    // Used here as a plain object: it supplies the http server to which the https one tries to
    // redirect.
    net_test::ServerFixture plain;
    plain.dir.Write("hello.txt", "in the clear");

    // Faults are planted under the full path, while the requests below add just the last part to
    // BaseUrl, which already ends in /bundles.
    secure.SetFault("/bundles/down", Fault::Redirect(plain.Url("hello.txt")));
    secure.SetFault("/bundles/across", Fault::Redirect(secure.BaseUrl() + "/hello.txt"));
    plain.server.SetFault(plain.Path("up"), Fault::Redirect(secure.BaseUrl() + "/down"));
    const std::string hostPort = "127.0.0.1:" + std::to_string(plain.server.Port());
    secure.SetFault("/bundles/oneslash", Fault::Redirect("http:/" + hostPort + "/bundles/hello.txt"));
    secure.SetFault("/bundles/noslash", Fault::Redirect("http:" + hostPort + "/bundles/hello.txt"));
    plain.server.SetFault(plain.Path("up1"), Fault::Redirect(secure.BaseUrl() + "/oneslash"));
    plain.server.SetFault(plain.Path("up2"), Fault::Redirect(secure.BaseUrl() + "/noslash"));
    struct Case {
        std::string url;
        bool followed;
    };
    const Case cases[] = {
        {secure.BaseUrl() + "/down", false},
        {plain.Url("up"), false},  // http -> https -> http
        {plain.Url("up1"), false},  // "http:/host": curl takes it as plain http too
        {plain.Url("up2"), false},  // "http:host"
        {secure.BaseUrl() + "/across", true},
    };
    WebRequestOptions o;
    o.settings.caBundle = (certs->Path() / "ca.pem").string();
    for (const Case& c : cases) {
        auto r = WebRequest::Get(c.url, o);
        net_test::Finish(r);
        if (c.followed) {
            EXPECT_TRUE(r.Succeeded()) << c.url << ": " << r.Error();
            EXPECT_EQ(r.Text(), "secure");
        } else {
            EXPECT_EQ(r.Result(), WebRequestResult::ConnectionError) << c.url;
            EXPECT_TRUE(r.Text().empty()) << c.url;
            EXPECT_NE(r.Error().find("refused a redirect from https to plain http"), std::string::npos) << r.Error();
        }
    }
    // The refusal must come before the next hop is requested, not after its answer arrives: the
    // plain server never saw a request for the file.
    EXPECT_EQ(plain.server.CountRequests(plain.Path("hello.txt")), 0u);
}

}  // namespace

// A server that has only taken its port answers once the hook before the first request starts
// it: the request waits in the socket's queue meanwhile. The hook runs once.
TEST_F(WebRequestTest, TheFirstRequestStartsAServerThatWasOnlyBound) {
    dir.Write("lazy.txt", "here");
    tomeva::content::ContentServerOptions o;
    o.root = dir.Str();
    o.prefix = "";
    tomeva::content::ContentServer lazy(o);
    // Bind takes the port, so BaseUrl is usable and the system can queue a connection, but nothing
    // answers until Listen is called.
    ASSERT_TRUE(lazy.Bind());
    EXPECT_FALSE(lazy.IsRunning());
    int hooked = 0;
    // The hook holds the counter and the server by reference, so both must be alive when it runs;
    // the first pass of the loop below sees to that.
    WebRequest::BeforeFirstRequest([&] {
        ++hooked;
        lazy.Listen();
    });
    // The first pass sets off the hook and is answered by the server it starts. The second finds
    // the server running and must not call the hook again, so the counter stays at 1.
    for (int i = 0; i < 2; ++i) {
        auto r = WebRequest::Get(lazy.BaseUrl() + "/lazy.txt");
        ASSERT_GT(net_test::Finish(r), 0);
        EXPECT_EQ(r.Text(), "here") << r.Error();
    }
    EXPECT_EQ(hooked, 1);
    EXPECT_TRUE(lazy.IsRunning());
}
