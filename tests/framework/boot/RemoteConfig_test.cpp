/*
 * Runs the boot controller's downloads of its version record, debug override and key list against
 * local HTTP servers and checks the state, error, log lines and paths that come out. The fixture
 * holds two servers, the default one under a path prefix and the debug one at its root; a test
 * writes files or sets faults on them, then spawns one loader and steps frames until it ends. A
 * loader ends either with a value or with an exception, and the tests keep the two apart. The
 * controller's paths and the request settings are static, so SetUp gives each test fresh ones. The
 * version comparison is tested directly, without a server.
 */
#include <gtest/gtest.h>

#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/net/WebRequest.h"
#include "engine/text/Culture.h"
#include "engine/text/FormatException.h"
#include "engine/text/Utf.h"
#include "framework/boot/Main.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/NetTestKit.h"
#include "tests/support/LogCapture.h"

namespace framework {
// Lets a test run one loader at a time, without the rest of the boot. It must stay outside the
// anonymous namespace, where it would be a different type that no other file could name.
struct MainRemoteConfigAccess {
    // The result is 0 when the boot can go on, -1 when the offered version needs a newer
    // application, and -2 when no usable record arrived.
    static engine::Task<int> GetRemotePath(Main& m) { return m.GetRemotePath(); }
    // An empty optional means that there is no list to be had; a list that arrives but can't be
    // read throws instead.
    static engine::Task<std::optional<std::vector<std::string>>> Keys(Main& m) { return m.GetRemoteAllBundleKeys(); }
};
}  // namespace framework

using framework::Main;
using framework::MainRemoteConfigAccess;
using tomeva::content::Fault;

namespace {

using net_test::RefusedPort;

// The record that lets the boot go on: its 1.1.3 and the application's 1.1.0 from SetUp both weigh
// 11, so no newer application is called for. The three folders differ, so the one that gets picked
// shows which platform's entry was read.
const char* kConfig =
    R"({"version":"1.1.3","isDebug":false,"loginIp":"127.0.0.1","loginPort":8888,)"
    R"("downLoadAndroid":"Android","downLoadIos":"iOS","downLoadWin":"Win64"})";

// State and error exclude each other: the state is filled by an int task that returned, the error
// by a task that threw. A key list task that succeeds leaves both empty and hands its result over
// through the pointer given to Run.
struct Outcome {
    std::optional<int> state;
    std::string error;  // what() of a failure
    int frames = 0;
};

class RemoteConfigTest : public ::testing::Test {
public:  // the case tables reach in
    net_test::ServerFixture main;   // the default content server, under /bundles
    testing_support::TempDir debugDir;  // the debug content server: no path
    // Must be declared after debugDir, because members are initialised in the order of declaration
    // and this initialiser reads the folder's path. With the empty prefix the files sit directly
    // under the origin, as in /VersionInfo.json.
    tomeva::content::ContentServer debugServer{[this] {
        tomeva::content::ContentServerOptions o;
        o.root = debugDir.Str();
        o.prefix = "";
        o.keepAliveSeconds = 0;
        return o;
    }()};
    testing_support::LogCapture logs;
    Main* boot = nullptr;
    engine::net::WebRequestSettings savedSettings;

    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        debugServer.Start();
        // Read before the line below replaces the settings, so that TearDown can put them back.
        savedSettings = engine::net::WebRequest::DefaultSettings();
        engine::net::WebRequestSettings s;
        s.stallTimeout = 2;
        engine::net::WebRequest::SetDefaultSettings(s);
        engine::Application::SetVersion("1.1.0");
        framework::DebugLogger::IsLogger = true;
        // Production is the starting point; a test of the debug override has to switch it off
        // before it runs the loader.
        Main::IsProd = true;
        Main::defaultRemoteBundlePath = main.server.BaseUrl();
        // Copied after the default has been set, so that both point at this test's server.
        Main::remoteBundlePath = Main::defaultRemoteBundlePath;
        Main::debugRemoteBundlePath = debugServer.Origin();
        // Emptied so that a folder seen later was set during the test and not by an earlier one.
        Main::downLoadDirectory.clear();
        boot = engine::Node::Create("Main")->AddComponent<Main>();
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        engine::net::WebRequest::SetDefaultSettings(savedSettings);
        Main::IsProd = true;
        framework::DebugLogger::IsLogger = false;
    }

    // Spawns the task, steps frames of 1/30 s until it is done and turns its end into an Outcome.
    // A frame count of zero or less is taken as a task that never finished. An exception becomes
    // its message, so a test can check failures and states in the same way.
    template <class T>
    Outcome Run(engine::Task<T> task, std::optional<T>* value = nullptr) {
        auto out = engine::SpawnWithResult(std::move(task));
        Outcome o;
        o.frames = net_test::PumpUntil([&] { return out->done; }, 20000, [] { engine::FrameLoop::Step(1.0 / 30); });
        EXPECT_GT(o.frames, 0) << "never finished";
        if (out->error) {
            try {
                std::rethrow_exception(out->error);
            } catch (const std::exception& e) {
                o.error = e.what();
            }
        } else if (out->value) {
            // Chosen at compile time, because the key list type could not be assigned to the int
            // state and the template would not compile for it.
            if constexpr (std::is_same_v<T, int>) o.state = *out->value;
            // For the key list this gives an optional inside an optional: the outer one says that
            // the task returned, the inner one whether there was a list.
            if (value) *value = *out->value;
        }
        return o;
    }
    Outcome GetRemotePath() { return Run(MainRemoteConfigAccess::GetRemotePath(*boot)); }
    std::string VersionPath() const { return main.Path("VersionInfo.json"); }
};

// --- VersionInfo.json: the states and failures of every bad answer ---

TEST_F(RemoteConfigTest, BadVersionAnswersEndInAStateOrAFailureNeverAHang) {
    // A case with a state expects exactly that state; a case without one expects an exception
    // whose message contains errorHas.
    struct Case {
        const char* what;
        std::function<void(RemoteConfigTest&)> serve;
        std::optional<int> state;   // expected state, or
        std::string errorHas;       // a failure containing this
    };
    // The body decides, not the HTTP status: an error page with text in it is parsed and fails as
    // not JSON. A failed or oversized transfer, an empty body, or JSON without a usable version
    // text gives -2, while a version text that can't be read as numbers throws. The string with
    // the NUL byte is given its length, 7, because it would otherwise end at its first character.
    const Case cases[] = {
        {"a good record", [](auto& t) { t.main.dir.Write("VersionInfo.json", kConfig); }, 0, ""},
        {"404 NoSuchKey document", [](auto&) {}, std::nullopt, "not JSON"},
        {"500 with an HTML page",
         [](auto& t) { t.main.server.SetFault(t.VersionPath(), Fault::Status(500, "<html><body>Oops</body></html>")); },
         std::nullopt, "not JSON"},
        {"a record, a NUL byte and a page",
         [](auto& t) { t.main.dir.Write("VersionInfo.json", R"({"version":"1.1"})" + std::string("\0<html>", 7)); },
         std::nullopt, "not JSON"},
        {"a record and more text", [](auto& t) { t.main.dir.Write("VersionInfo.json", R"({"version":"1.1"} <html>)"); },
         std::nullopt, "not JSON"},
        {"JSON text cut off", [](auto& t) { t.main.dir.Write("VersionInfo.json", R"({"version":"1.1)"); }, std::nullopt, "not JSON"},
        {"a record nested past the depth limit",
         [](auto& t) {
             // The 1000 brackets are all closed again, so the text is well formed and only the
             // depth limit can turn it down.
             t.main.dir.Write("VersionInfo.json",
                              R"({"version":"1.1","x":)" + std::string(1000, '[') + std::string(1000, ']') + "}");
         },
         std::nullopt, "not JSON: arrays and objects nest deeper than"},
        {"transfer cut short",
         [](auto& t) {
             // The full record is written first so that there is something to cut. The result is
             // -2 and not a JSON error: the part that did arrive is not parsed.
             t.main.dir.Write("VersionInfo.json", kConfig);
             t.main.server.SetFault(t.VersionPath(), Fault::Truncate());
         },
         -2, ""},
        {"a record padded far past any version file's size",
         [](auto& t) { t.main.dir.Write("VersionInfo.json", kConfig + std::string(100 * 1024, ' ')); }, -2, ""},
        {"version missing", [](auto& t) { t.main.dir.Write("VersionInfo.json", R"({"loginPort":1})"); }, -2, ""},
        {"version empty", [](auto& t) { t.main.dir.Write("VersionInfo.json", R"({"version":""})"); }, -2, ""},
        {"version of another JSON type", [](auto& t) { t.main.dir.Write("VersionInfo.json", R"({"version":1.2})"); }, -2, ""},
        {"version 1.x", [](auto& t) { t.main.dir.Write("VersionInfo.json", R"({"version":"1.x"})"); }, std::nullopt, "1.x"},
        {"empty body", [](auto& t) { t.main.dir.Write("VersionInfo.json", ""); }, -2, ""},
        {"JSON null", [](auto& t) { t.main.dir.Write("VersionInfo.json", "null"); }, -2, ""},
        {"a JSON array", [](auto& t) { t.main.dir.Write("VersionInfo.json", "[1,2]"); }, -2, ""},
        {"connection refused",
         [](auto&) {
             // Both paths have to move, or a request could still reach the running server. The
             // loop below sets them back for each case.
             Main::defaultRemoteBundlePath = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/bundles";
             Main::remoteBundlePath = Main::defaultRemoteBundlePath;
         },
         -2, ""},
    };
    for (auto& c : cases) {
        main.server.ClearFaults();
        // Without this the record of an earlier case would still be served, and the 404 case
        // relies on there being no file.
        std::filesystem::remove(main.dir.Path() / "VersionInfo.json");
        Main::defaultRemoteBundlePath = Main::remoteBundlePath = main.server.BaseUrl();
        c.serve(*this);
        Outcome o = GetRemotePath();
        if (c.state) {
            EXPECT_EQ(o.state, c.state) << c.what << ": " << o.error;
        } else {
            EXPECT_FALSE(o.state) << c.what;
            EXPECT_NE(o.error.find(c.errorHas), std::string::npos) << c.what << ": " << o.error;
        }
    }
}

TEST_F(RemoteConfigTest, AServerThatNeverAnswersEndsAtTheStallLimitWithoutBlockingFrames) {
    engine::net::WebRequestSettings s;
    // Lower than the limit from SetUp, so that the silent server is given up after 0.3 s.
    s.stallTimeout = 0.3;
    engine::net::WebRequest::SetDefaultSettings(s);
    main.server.SetFault(VersionPath(), Fault::Hang());
    Outcome o = GetRemotePath();
    EXPECT_EQ(o.state, -2);
    // A request that blocked would spend the whole wait inside a single step and leave the count
    // near 1.
    EXPECT_GT(o.frames, 10);  // the frame loop kept running while it waited
    EXPECT_TRUE(logs.Contains("VerisonInfo is not serialize success , remote verison is null !!!"));
}

// A server that sends VersionInfo.json a byte at a time never stalls: the total limit ends the
// request, which then counts as a failed one (empty body), and the boot goes on.
TEST_F(RemoteConfigTest, AServerThatDripsItsAnswerEndsAtTheTotalLimit) {
    engine::net::WebRequestSettings s;
    // Ten times the total limit, so the stall limit can't be what ends the request. At 40 ms a
    // byte, about 12 of the record's 144 bytes have been sent when the half second is over.
    s.stallTimeout = 5;
    s.totalTimeout = 0.5;
    engine::net::WebRequest::SetDefaultSettings(s);
    main.dir.Write("VersionInfo.json", kConfig);
    main.server.SetFault(VersionPath(), Fault::Drip(40));  // the whole record would take 6 s
    Outcome o = GetRemotePath();
    EXPECT_EQ(o.state, -2) << o.error;
    EXPECT_TRUE(logs.Contains("VersionInfo => "));
    EXPECT_TRUE(logs.Contains("VerisonInfo is not serialize success , remote verison is null !!!"));
}

TEST_F(RemoteConfigTest, AGoodRecordSetsTheContentFolderAndLoginAddress) {
    main.dir.Write("VersionInfo.json", kConfig);
    Outcome o = GetRemotePath();
    ASSERT_EQ(o.state, 0) << o.error;
    ASSERT_TRUE(boot->prepareConfig());
    // The whole record is kept, including the folders of platforms other than the one in use.
    EXPECT_EQ(boot->prepareConfig()->downLoadIos, "iOS");
    EXPECT_EQ(Main::downLoadDirectory, "Android");
    EXPECT_EQ(boot->loginIp(), "127.0.0.1");
    EXPECT_EQ(boot->loginPort(), 8888);
    // Without a debug override the bundle path stays at the default.
    EXPECT_EQ(Main::remoteBundlePath, Main::defaultRemoteBundlePath);
    EXPECT_TRUE(logs.Contains("remote version = 1.1.3 "));
    EXPECT_TRUE(logs.Contains("远程资源加载目录 : " + Main::defaultRemoteBundlePath + "/Android"));
    EXPECT_TRUE(logs.Contains("request path : " + main.Url("VersionInfo.json") + "  耗时: "));
}

TEST_F(RemoteConfigTest, ProductionNeverAsksForTheDebugOverride) {
    main.dir.Write("VersionInfo.json", kConfig);
    // The override is really there, so asking for it would succeed and change the folder and the
    // login. The single entry in the request log shows that it was not asked for.
    main.dir.Write("DebugInfo.json", R"({"downLoadDir":"Dbg","loginIp":"localhost","loginPort":1})");
    ASSERT_EQ(GetRemotePath().state, 0);
    auto log = main.server.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, VersionPath());
    EXPECT_EQ(main.server.CountRequests(main.Path("DebugInfo.json")), 0u);
    EXPECT_TRUE(logs.Contains("IsProd:True"));
}

TEST_F(RemoteConfigTest, TheDebugOverrideMovesToTheDebugServer) {
    Main::IsProd = false;
    // The remotePath field has no effect here: the path moves to debugRemoteBundlePath and not to
    // "x". The folder and login differ from those in the version record, so the checks below can
    // tell which of the two won.
    main.dir.Write("DebugInfo.json", R"({"remotePath":"x","downLoadDir":"Dbg","loginIp":"localhost","loginPort":9000})");
    debugDir.Write("VersionInfo.json", kConfig);
    ASSERT_EQ(GetRemotePath().state, 0);
    EXPECT_EQ(Main::remoteBundlePath, debugServer.Origin());
    EXPECT_EQ(Main::downLoadDirectory, "Dbg");  // the override's folder and login stay
    EXPECT_EQ(boot->loginIp(), "localhost");
    EXPECT_EQ(boot->loginPort(), 9000);
    EXPECT_EQ(debugServer.CountRequests("/VersionInfo.json"), 1u);
    // Only the override is read from the default server; the version record comes from the debug
    // one.
    EXPECT_EQ(main.server.CountRequests(VersionPath()), 0u);
    EXPECT_TRUE(logs.Contains("走debug逻辑,修改资源加载目录为: " + debugServer.Origin() + "/Dbg"));
}

TEST_F(RemoteConfigTest, ADebugServerThatIsDownFallsBackToTheDefaultOnce) {
    Main::IsProd = false;
    Main::debugRemoteBundlePath = "http://127.0.0.1:" + std::to_string(RefusedPort());
    main.dir.Write("DebugInfo.json", R"({"downLoadDir":"Dbg","loginIp":"localhost","loginPort":9000})");
    main.dir.Write("VersionInfo.json", kConfig);
    ASSERT_EQ(GetRemotePath().state, 0);
    EXPECT_EQ(Main::remoteBundlePath, Main::defaultRemoteBundlePath);
    // The fallback drops what the override had set: folder and port are those of the default
    // server's record again, not "Dbg" and 9000.
    EXPECT_EQ(Main::downLoadDirectory, "Android");
    EXPECT_EQ(boot->loginPort(), 8888);
    auto log = main.server.RequestLog();
    // The refused attempt in between reaches neither server, so the default one sees just the
    // override and then the record.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, main.Path("DebugInfo.json"));
    EXPECT_EQ(log[1].path, VersionPath());
    EXPECT_TRUE(logs.Contains("走debug逻辑,请求version失败 重新请求默认路径: " + Main::defaultRemoteBundlePath));
}

TEST_F(RemoteConfigTest, OnlyOneFallbackWhenTheDefaultServerFailsToo) {
    Main::IsProd = false;
    main.dir.Write("DebugInfo.json", R"({"downLoadDir":"Dbg"})");
    debugDir.Write("VersionInfo.json", kConfig);
    debugServer.SetFault("/VersionInfo.json", Fault::Truncate());  // a failed request: empty body
    // The default server's empty body looks like the failure that started the fallback. If the
    // retry were not limited to one, the loader would ask again here; the counts of 1 below rule
    // that out.
    main.dir.Write("VersionInfo.json", "");
    EXPECT_EQ(GetRemotePath().state, -2);
    EXPECT_EQ(debugServer.CountRequests("/VersionInfo.json"), 1u);
    EXPECT_EQ(main.server.CountRequests(VersionPath()), 1u);
    EXPECT_EQ(Main::remoteBundlePath, Main::defaultRemoteBundlePath);
}

TEST_F(RemoteConfigTest, AnErrorDocumentFromTheDebugServerFailsWithoutFallback) {
    Main::IsProd = false;
    main.dir.Write("DebugInfo.json", R"({"downLoadDir":"Dbg"})");
    // A good record waits on the default server, so a fallback would end with state 0. It must not
    // happen: only an empty body leads to the fallback, and a 404 document is text that fails to
    // parse.
    main.dir.Write("VersionInfo.json", kConfig);
    Outcome o = GetRemotePath();  // the debug server answers 404 with its XML document
    EXPECT_FALSE(o.state);
    EXPECT_NE(o.error.find("VersionInfo.json is not JSON"), std::string::npos) << o.error;
    EXPECT_EQ(main.server.CountRequests(VersionPath()), 0u);
}

TEST_F(RemoteConfigTest, DebugInfoThatIsAbsentEmptyOrNoRecordMeansNoOverride) {
    Main::IsProd = false;
    main.dir.Write("VersionInfo.json", kConfig);
    // Six ways of having no override. The fourth sends a NoSuchKey document with status 200, so
    // that document counts as absent whatever its status; the last two count as absent by their
    // status, whatever page comes with them.
    const std::function<void()> serves[] = {
        [] {},  // 404 NoSuchKey
        [&] { main.dir.Write("DebugInfo.json", ""); },
        [&] { main.dir.Write("DebugInfo.json", "[]"); },
        [&] { main.server.SetFault(main.Path("DebugInfo.json"), Fault::Status(200, "<Error><Code>NoSuchKey</Code></Error>")); },
        // A static server's own 404 page, and an object store's 403 for a missing key.
        [&] { main.server.SetFault(main.Path("DebugInfo.json"), Fault::Status(404, "<html><h1>404 Not Found</h1></html>")); },
        [&] { main.server.SetFault(main.Path("DebugInfo.json"), Fault::Status(403, "<Error><Code>AccessDenied</Code></Error>")); },
    };
    for (auto& serve : serves) {
        std::filesystem::remove(main.dir.Path() / "DebugInfo.json");
        main.server.ClearFaults();
        serve();
        // Each round starts from the default path again, so a move made by one answer can't hide
        // in the next.
        Main::remoteBundlePath = Main::defaultRemoteBundlePath;
        EXPECT_EQ(GetRemotePath().state, 0);
        EXPECT_EQ(Main::remoteBundlePath, Main::defaultRemoteBundlePath);
        EXPECT_EQ(Main::downLoadDirectory, "Android");
    }
    // None of the six answers sent the loader to the debug server.
    EXPECT_EQ(debugServer.RequestLog().size(), 0u);
}

TEST_F(RemoteConfigTest, DebugInfoThatIsNotJsonFailsTheOperation) {
    Main::IsProd = false;
    main.dir.Write("VersionInfo.json", kConfig);
    // Unlike a 404 or 403, a 500 does not say that the file is absent, so the loader fails instead
    // of going on without an override. The good version record above would otherwise have given
    // state 0.
    main.server.SetFault(main.Path("DebugInfo.json"), Fault::Status(500, "<html>Bad gateway</html>"));
    Outcome o = GetRemotePath();
    EXPECT_FALSE(o.state);
    EXPECT_NE(o.error.find("DebugInfo.json is not JSON"), std::string::npos) << o.error;
}

TEST_F(RemoteConfigTest, BodiesAreDecodedAsTextSoMalformedUtf8BecomesReplacementCharacters) {
    // A 0xFF byte and a lone continuation byte: malformed UTF-8 inside otherwise good records.
    main.dir.Write("VersionInfo.json",
                   "{\"version\":\"1.1.3\",\"loginIp\":\"a\xFF\x80z\",\"loginPort\":1,\"downLoadAndroid\":\"And\xC3\"}");
    // The folder on disk carries the replacement character, EF BF BD in UTF-8, because the key
    // list's path is built from the decoded folder name. A lone lead byte such as C3 becomes one
    // of them, FF 80 becomes two, and the cut sequence E2 82 inside the key becomes one.
    main.dir.Write("And\xEF\xBF\xBD/keys.txt", "[\"Hot\xE2\x82\"]");
    Outcome o = GetRemotePath();
    ASSERT_EQ(o.state, 0) << o.error;
    EXPECT_EQ(boot->loginIp(), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_EQ(Main::downLoadDirectory, "And\xEF\xBF\xBD");
    // Sanitising leaves well-formed text as it is, so a line that changes would have carried raw
    // bytes into the log.
    for (auto& line : logs.Texts()) EXPECT_EQ(line, engine::SanitizeUtf8(line)) << "a log line holds malformed UTF-8";
    std::optional<std::optional<std::vector<std::string>>> keys;
    // Has to follow GetRemotePath, which sets the folder that the key list is read from.
    Outcome k = Run(MainRemoteConfigAccess::Keys(*boot), &keys);
    ASSERT_TRUE(keys && *keys) << k.error;
    EXPECT_EQ(**keys, std::vector<std::string>{"Hot\xEF\xBF\xBD"});
}

TEST_F(RemoteConfigTest, TheRequestTimeIsWrittenAsTheDeviceCultureWritesAFloat) {
    engine::Culture comma;
    comma.decimalSeparator = ",";
    comma.groupSeparator = ".";
    engine::Culture::SetCurrent(comma);
    main.dir.Write("VersionInfo.json", kConfig);
    main.server.SetFault(VersionPath(), Fault::Delay(150));  // a few frames of 1/30 s
    Outcome o = GetRemotePath();
    // Put back before the assertion, which leaves the test when it fails and would pass the comma
    // culture on to later tests.
    engine::Culture::ResetCurrent();
    ASSERT_EQ(o.state, 0) << o.error;
    std::string prefix = "request path : " + main.Url("VersionInfo.json") + "  耗时: ";
    std::string seconds;
    // Looks through all lines and keeps what follows the prefix in the last match, which is the
    // number alone.
    for (auto& line : logs.Texts())
        if (auto at = line.find(prefix); at != std::string::npos) seconds = line.substr(at + prefix.size());
    ASSERT_FALSE(seconds.empty());
    EXPECT_EQ(seconds.find('.'), std::string::npos) << seconds;
    // Digits and the culture's comma are all that may appear, so an exponent or a unit after the
    // number would fail too.
    EXPECT_EQ(seconds.find_first_not_of("0123456789,"), std::string::npos) << seconds;
}

// --- the version rule ---

TEST(VersionRule, WeighsMajorTimesTenPlusMinor) {
    struct Case { const char* offered; const char* app; bool newer; };
    // "1.12" weighs 22 and beats "2.1" with 21, while "3.0" and "2.10" both weigh 30, so neither
    // is newer. An offered "2" counts as 20: above 1.9, level with 2.0. An application version of
    // just "1" is outranked by 1.2 but not by 1.1. Spaces around a number are accepted, and the
    // third part carries no weight.
    const Case cases[] = {
        {"1.1.3", "1.1.0", false}, {"1.2.0", "1.1.0", true}, {"2.0.0", "1.9", true},
        {"2", "1.9", true},        {"2", "2.0", false},      {"1.1", "1", false},
        {"1.2", "1", true},        {"1.12", "2.1", true},    {"1.1.9", "1.1.0", false},
        {" 1 . 1 ", "1.1", false}, {"3.0", "2.10", false},
    };
    for (auto& c : cases) EXPECT_EQ(framework::NeedsNewerApplication(c.offered, c.app), c.newer) << c.offered << " vs " << c.app;
    // An empty first or second part fails like a letter does, and a number too large for the range
    // fails instead of wrapping round to a smaller weight.
    for (const char* bad : {"1.x", "x", ".1", "1..", "99999999999.0"})
        EXPECT_THROW(framework::NeedsNewerApplication(bad, "1.1"), engine::FormatException) << bad;
    EXPECT_THROW(framework::NeedsNewerApplication("1.1", ""), engine::FormatException);
}

// Only the first two parts are read: whatever follows the second dot, however long, is never
// looked at, and a bad part is named in a short message whatever the version's length.
TEST(VersionRule, ReadsNoFurtherThanTheSecondDot) {
    // About 8 million dots. Splitting the whole text would build as many parts, only for the first
    // two to be used.
    const std::string tail(8u << 20, '.');
    EXPECT_FALSE(framework::NeedsNewerApplication("1.1" + tail, "1.1"));
    EXPECT_TRUE(framework::NeedsNewerApplication("1.2." + tail + "x", "1.1"));
    // The long part is the minor in the first and the major in the second; in the third the bad
    // part is short and only the unread tail is long.
    const std::string bad[] = {"1." + std::string(8u << 20, 'x'), std::string(8u << 20, 'x') + ".1", "1.x" + tail};
    for (const std::string& version : bad) {
        try {
            framework::NeedsNewerApplication(version, "1.1");
            ADD_FAILURE() << "a bad part must fail";
        } catch (const engine::FormatException& e) {
            EXPECT_LT(std::string(e.what()).size(), 300u);
            // The size in the message is that of the whole version text, even where the bad part
            // itself is only a few characters.
            EXPECT_NE(std::string(e.what()).find("(" + std::to_string(version.size()) + " bytes)"), std::string::npos) << e.what();
        }
    }
}

TEST_F(RemoteConfigTest, AnOfferedVersionAboveTheApplicationGivesMinusOne) {
    main.dir.Write("VersionInfo.json", R"({"version":"1.2.0","downLoadAndroid":"Android"})");
    // 1.2.0 weighs 12 against the application's 11. This is a returned state and not an exception,
    // and the content folder is set all the same.
    EXPECT_EQ(GetRemotePath().state, -1);
    EXPECT_TRUE(logs.Contains("必须重新下整包,进行替换更新"));
    EXPECT_EQ(Main::downLoadDirectory, "Android");
}

// --- keys.txt ---

TEST_F(RemoteConfigTest, KeyListAnswers) {
    // Set by hand because the version step, which normally fills it in, is not run here.
    Main::downLoadDirectory = "Android";
    std::string many = "[";
    for (int i = 0; i < 500000; ++i) many += (i ? ",\"key" : "\"key") + std::to_string(i) + "\"";
    many += "]";
    // The 500000 keys come to about 5.9 million bytes. The check keeps the case a large one if the
    // loop is ever changed.
    ASSERT_GT(many.size(), 5u << 20);
    struct Case {
        const char* what;
        std::optional<std::string> body;  // nothing: no file (404 NoSuchKey)
        // No count and no errorHas together mean that the loader returns normally, but without a
        // list.
        std::optional<std::size_t> count;
        std::string errorHas;
        int status = 0;  // answered with this status and `body` instead of the file
    };
    // An absent file, an empty body and a body of 33 MiB all end without a list, while a body that
    // arrives but is no array of strings throws. The very large list has to pass, so the size
    // limit lies somewhere between the two. The deep case is well formed and about 400000 bytes
    // long, so only its depth can be at fault.
    const Case cases[] = {
        {"array of strings", R"(["HotFixGo","HotFix"])", 2, ""},
        {"absent", std::nullopt, std::nullopt, ""},
        {"a static server's 404 page", "<html><h1>404 Not Found</h1></html>", std::nullopt, "", 404},
        {"an object store's 403", "<Error><Code>AccessDenied</Code></Error>", std::nullopt, "", 403},
        {"empty", "", std::nullopt, ""},
        {"a JSON object", R"({"keys":["a"]})", std::nullopt, "not a JSON array"},
        {"numbers", "[1,2,3]", std::nullopt, "not a string"},
        {"not JSON", "HotFixGo\nHotFix", std::nullopt, "not JSON"},
        {"a list, a NUL byte and a page", R"(["a"])" + std::string("\0<html>", 7), std::nullopt, "not JSON"},
        {"a list and white space", "[\"a\"] \r\n\t", 1, ""},
        {"very large", many, 500000, ""},
        {"far larger than any key list", "[" + std::string(33u << 20, ' ') + "]", std::nullopt, ""},
        {"a key nested very deep", "[" + std::string(200000, '[') + std::string(200000, ']') + "]", std::nullopt,
         "keys.txt is not JSON: arrays and objects nest deeper than"},
    };
    for (auto& c : cases) {
        std::filesystem::remove(main.dir.Path() / "Android" / "keys.txt");
        main.server.ClearFaults();
        // A case with a status must also have a body, since it is read here without a check.
        if (c.status) main.server.SetFault(main.Path("Android/keys.txt"), Fault::Status(c.status, *c.body));
        else if (c.body) main.dir.Write("Android/keys.txt", *c.body);
        std::optional<std::optional<std::vector<std::string>>> keys;
        Outcome o = Run(MainRemoteConfigAccess::Keys(*boot), &keys);
        if (!c.errorHas.empty()) {
            EXPECT_NE(o.error.find(c.errorHas), std::string::npos) << c.what << ": " << o.error;
            // A failing case has no value to look at, so the checks below are for tasks that
            // returned.
            continue;
        }
        ASSERT_TRUE(keys) << c.what << ": " << o.error;
        // Compares whether there is a list before its size, so that a missing list and an empty
        // one are not taken for each other.
        ASSERT_EQ(keys->has_value(), c.count.has_value()) << c.what;
        if (c.count) {
            EXPECT_EQ((*keys)->size(), *c.count) << c.what;
        }
    }
}

}  // namespace
