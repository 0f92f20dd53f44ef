/*
 * Exercises the bridge between the game and the Android plugin over a real JVM, in both
 * directions. Messages sent from Java wait for a frame, are checked by the bridge and then reach
 * the static callback; calls the other way are read back with TakeJavaCalls, which also empties
 * the record. Plugin calls work only after StartBridge has stepped the frame in which the bridge
 * starts. The download tests add a loopback server and pump frames until the coroutine ends. The
 * bridge's state is static, so the fixture resets it around each test.
 */
#include "framework/sdk/SdkManager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/core/Scene.h"
#include "engine/core/Task.h"
#include "engine/java/JavaObject.h"
#include "engine/text/Json.h"
#include "framework/sdk/LocationSdkManager.h"
#include "tests/framework/sdk/SdkTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace engine;
using framework::LocationSdkManager;
using framework::SdkManager;
using testing_support::LogCapture;
using testing_support::TakeJavaCalls;
namespace fs = std::filesystem;

namespace {

struct Received {
    std::vector<std::pair<std::string, std::string>> calls;
    void Install() {
        // The callback keeps a pointer to this object, so the object must stay in place for as
        // long as messages can arrive.
        SdkManager::callback = [this](const std::string& type, const std::string& content) { calls.emplace_back(type, content); };
    }
};

// Error lines without the logger's level and time prefix.
std::vector<std::string> Messages(const LogCapture& log, LogType type) {
    std::vector<std::string> out;
    // Drops everything up to the first space; a line without one stays whole, because npos + 1
    // wraps to 0.
    for (auto& line : log.Texts(type)) out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

class SdkManagerTest : public sdk_test::PhoneTest {
protected:
    SdkManager* StartBridge() {
        LogCapture quiet;  // the start's version line
        auto* bridge = Node::Create(SdkManager::kNodeName)->AddComponent<SdkManager>();
        // The plugin object is fetched in this frame; a plugin call made earlier finds none.
        FrameLoop::Step(1.0 / 30);  // Start
        return bridge;
    }
};

TEST_F(SdkManagerTest, StartInitialisesThePluginWithTheActivity) {
    TOMEVA_REQUIRE_JVM();
    // Scripted ahead of StartBridge, because the bridge asks for the version while it starts.
    testing_support::ScriptJava("androidVersion", "31");
    // This capture also receives what is logged while StartBridge's own capture is open, which is
    // how the version line is seen below.
    LogCapture log;
    StartBridge();
    EXPECT_TRUE(SdkManager::andriodCall);
    EXPECT_TRUE(SdkManager::currentActivity);
    // The order matters as well: the plugin gets its activity and the application identifier
    // before it is asked for anything.
    EXPECT_EQ(TakeJavaCalls(), (std::vector<std::string>{"init(activity," + Application::identifier() + ")",
                                                         "getAndroidVersion()"}));
    EXPECT_EQ(Messages(log, LogType::Warning), std::vector<std::string>{"Android版本 :31"});
    EXPECT_EQ(sdk::DeepLink::InProcess().HandlerCount(), 1u);
}

TEST_F(SdkManagerTest, MessagesFromJavaReachTheCallbackOnlyWhenWellFormed) {
    TOMEVA_REQUIRE_JVM();
    StartBridge();
    Received received;
    received.Install();
    const std::string kBad = "返回参数转换成json失败 !!! 或者没有 type";
    struct Case {
        std::string content;
        std::string type;   // "" when nothing reaches the callback
        std::string error;  // the error line, if any
    };
    // To pass, a message must be a JSON object whose type is a non-empty string. Other content
    // gives one shared error line, apart from empty content, which has its own. The outer object
    // counts as one level, so kJsonMaxDepth - 1 arrays inside it reach the limit exactly and still
    // pass.
    const Case cases[] = {
        {R"({"type":"pay","amount":3})", "pay", ""},
        {R"({"amount":3})", "", kBad},
        {R"({"type":""})", "", kBad},
        {R"({"type":5})", "", kBad},
        {"null", "", kBad},
        {"[\"type\"]", "", kBad},
        {"not json {", "", kBad},
        {"", "", "andorid 返回 Kestra 传递参数为 null"},
        // Nesting is bounded: a well-formed text nested past the limit is not JSON either.
        {R"({"type":"pay","x":)" + std::string(engine::kJsonMaxDepth - 1, '[') + std::string(engine::kJsonMaxDepth - 1, ']') + "}",
         "pay", ""},
        {R"({"type":"pay","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}", "", kBad},
    };
    for (const Case& c : cases) {
        // Shortened because the deepest case is over 200000 characters long.
        SCOPED_TRACE(c.content.substr(0, 80));
        received.calls.clear();
        LogCapture log;
        // The text is sent from Java and handled in the next frame, so the checks have to follow
        // the step.
        SendJava(SdkManager::kNodeName, "AndroidCallKestra", c.content);
        FrameLoop::Step(1.0 / 30);
        if (c.type.empty()) {
            EXPECT_TRUE(received.calls.empty());
        } else {
            ASSERT_EQ(received.calls.size(), 1u);
            EXPECT_EQ(received.calls[0], std::make_pair(c.type, c.content));  // the whole text, unchanged
        }
        // Compares the whole list, so a second error line fails the case just as a missing one
        // does.
        EXPECT_EQ(Messages(log, LogType::Error), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    }

    // A 1 MB message goes through whole.
    std::string big = R"({"type":"big","pad":")" + std::string(1 << 20, 'x') + "\"}";
    received.calls.clear();
    SendJava(SdkManager::kNodeName, "AndroidCallKestra", big);
    FrameLoop::Step(1.0 / 30);
    ASSERT_EQ(received.calls.size(), 1u);
    EXPECT_EQ(received.calls[0].second.size(), big.size());

    // Without a callback, a good message is dropped without a line.
    SdkManager::callback = {};
    LogCapture quiet;
    SendJava(SdkManager::kNodeName, "AndroidCallKestra", R"({"type":"pay"})");
    FrameLoop::Step(1.0 / 30);
    EXPECT_TRUE(quiet.Lines().empty());
}

TEST_F(SdkManagerTest, ParseUrlKeepsTheLinkWithPlusesAndTellsTheCallback) {
    TOMEVA_REQUIRE_JVM();
    StartBridge();
    Received received;
    received.Install();
    LogCapture log;
    SendJava(SdkManager::kNodeName, "ParseUrl", "a b c");
    FrameLoop::Step(1.0 / 30);
    EXPECT_EQ(SdkManager::ShareUrl, "a+b+c");
    // The callback gets an empty content; the link itself has to be read from ShareUrl.
    EXPECT_EQ(received.calls, (std::vector<std::pair<std::string, std::string>>{{"ParseUrl", ""}}));
    // The link is logged as it arrived, with its spaces, at the error level.
    EXPECT_EQ(Messages(log, LogType::Error), std::vector<std::string>{"a b c"});
}

// A scene that places the bridges' nodes again (the singletons refuse the components there, the
// nodes stay) must not take Java's messages away from the bridges that live.
TEST_F(SdkManagerTest, MessagesReachTheLiveBridgeWhenASceneHasANodeOfTheSameName) {
    TOMEVA_REQUIRE_JVM();
    // Remembered so that the checks below can tell the living bridge's node from the one the new
    // scene adds under the same name.
    Node* bridgeNode = &StartBridge()->GetNode();
    auto* location = Node::Create(LocationSdkManager::kNodeName)->AddComponent<LocationSdkManager>();
    FrameLoop::Step(1.0 / 30);
    Received received;
    received.Install();
    LogCapture log;
    SceneManager::LoadScene("Second", [](Scene&) {
        Node::Create(SdkManager::kNodeName)->AddComponent<SdkManager>();
        Node::Create(LocationSdkManager::kNodeName)->AddComponent<LocationSdkManager>();
    });
    FrameLoop::Step(1.0 / 30);
    // Sets up the conflict: a lookup by name now gives the new node, which has no bridge
    // component, so delivery by that lookup alone would lose the message.
    ASSERT_NE(SceneManager::Find(SdkManager::kNodeName), bridgeNode);  // the scene's node is found first
    ASSERT_EQ(SdkManager::Instance()->node(), bridgeNode);

    SendJava(SdkManager::kNodeName, "AndroidCallKestra", R"({"type":"pay"})");
    SendJava(LocationSdkManager::kNodeName, "GetAdminAreaSuccess", "北京市");
    FrameLoop::Step(1.0 / 30);
    EXPECT_EQ(received.calls, (std::vector<std::pair<std::string, std::string>>{{"pay", R"({"type":"pay"})"}}));
    EXPECT_TRUE(location->IsGetLocationSuccess());
    EXPECT_FALSE(log.Contains("no component there takes it"));
}

TEST_F(SdkManagerTest, StatusBarCallRunsOnTheUiThreadAfterTheWarning) {
    TOMEVA_REQUIRE_JVM();
    StartBridge();
    TakeJavaCalls();
    LogCapture log;
    SdkManager::ShowStatusBarNew(false);
    // The warning is already there when the call returns, before the Java UI thread has been
    // drained.
    EXPECT_EQ(Messages(log, LogType::Warning), std::vector<std::string>{"是否显示状态栏: False"});
    // The plugin call is only posted to the UI thread. Without waiting for it, the recorded calls
    // could still lack ShowStatusBar.
    testing_support::DrainJavaUiThread();
    EXPECT_EQ(TakeJavaCalls(), (std::vector<std::string>{"runOnUiThread", "ShowStatusBar(false) on fixture-ui"}));

    SdkManager::ShowStatusBarNew(true, true);  // the two-switch form does nothing
    testing_support::DrainJavaUiThread();
    EXPECT_TRUE(TakeJavaCalls().empty());
}

TEST_F(SdkManagerTest, PluginCallsBeforeStartAndJavaFailures) {
    TOMEVA_REQUIRE_JVM();
    {
        LogCapture log;
        // With no plugin object the call logs an error and returns the default of its type, here
        // 0, without entering Java.
        EXPECT_EQ(SdkManager::KestraCallAndroid<int>("getAndroidVersion"), 0);
        EXPECT_EQ(Messages(log, LogType::Error), std::vector<std::string>{"andriodCall = null "});
        EXPECT_TRUE(TakeJavaCalls().empty());
    }
    StartBridge();
    TakeJavaCalls();
    SdkManager::QuitGame();
    EXPECT_EQ(TakeJavaCalls(), std::vector<std::string>{"Quit()"});
    // Once the plugin exists, a failure on the Java side is thrown to the caller and not turned
    // into a default value.
    EXPECT_THROW(SdkManager::KestraCallAndroidVoid("NoSuchMethod"), java::JavaException);
}

// The package download: a real server on loopback, a file in a temporary directory.
class InstallApkTest : public SdkManagerTest {
protected:
    // Declared before the server because members are initialised in this order and the server's
    // options read the path of served.
    testing_support::TempDir served, target;
    tomeva::content::ContentServer server{[this] {
        tomeva::content::ContentServerOptions o;
        o.root = served.Str();
        o.keepAliveSeconds = 0;
        return o;
    }()};
    std::string package = std::string(300000, 'k');
    std::vector<float> progress;
    std::vector<std::string> completed;

    void SetUp() override {
        SdkManagerTest::SetUp();
        // The package is in place before the server starts, so its first request can already find
        // it.
        served.Write("Tomeva_build/Tomeva.apk", package);
        server.Start();
    }
    void TearDown() override {
        // The settings apply to requests in general, not to one test, so the short stall limit
        // must not carry over to later ones.
        net::WebRequest::SetDefaultSettings({});
        SdkManagerTest::TearDown();
    }
    std::string Url() const { return server.BaseUrl() + "/Tomeva_build/Tomeva.apk"; }
    std::string Path() const { return (target.Path() / "Tomeva.apk").string(); }
    Coroutine Download() {
        // Both callbacks capture the fixture, so the coroutine has to end while the test object is
        // alive.
        return SdkManager::WebRequestInstallApk(
            Url(), Path(), [this](float p) { progress.push_back(p); },
            [this](const std::string& path) { completed.push_back(path); });
    }
};

TEST_F(InstallApkTest, GoodDownloadReportsProgressPerFrameThenInstalls) {
    TOMEVA_REQUIRE_JVM();
    StartBridge();
    TakeJavaCalls();
    LogCapture log;
    Coroutine routine = Download();
    EXPECT_TRUE(progress.empty());  // not before the first frame
    ASSERT_TRUE(sdk_test::PumpUntil([&] { return !IsRoutineRunning(routine); }));
    ASSERT_FALSE(progress.empty());
    // Progress may repeat a value but must not fall, and it has to finish at exactly 1.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(completed, std::vector<std::string>{Path()});
    std::ifstream in(Path(), std::ios::binary);
    // Compares all 300000 bytes, read in binary mode so that no translation can alter them.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
    // The installer is started once, with the path of the finished file.
    EXPECT_EQ(TakeJavaCalls(), std::vector<std::string>{"InstallApk(" + Path() + ")"});
    EXPECT_EQ(Messages(log, LogType::Warning),
              (std::vector<std::string>{"Kestra 开始下载  " + Url(), "下载成功 " + Url() + " 保存到 " + Path()}));
}

TEST_F(InstallApkTest, FailedDownloadsLogAndCallNothing) {
    TOMEVA_REQUIRE_JVM();
    StartBridge();
    net::WebRequestSettings quick;
    quick.stallTimeout = 0.3;  // the stalling server is given up on quickly
    net::WebRequest::SetDefaultSettings(quick);
    struct Case {
        const char* name;
        tomeva::content::Fault fault;
    };
    // The failures come at different points: an error status with a body that must not be kept as
    // the package, a body that ends early in two ways, and a server that stops answering.
    const Case cases[] = {
        {"404", tomeva::content::Fault::Status(404, "<Error><Code>NoSuchKey</Code></Error>", "application/xml")},
        {"cut short", tomeva::content::Fault::Truncate()},
        {"dropped mid-body", tomeva::content::Fault::DropMidBody()},
        {"stalling", tomeva::content::Fault::Hang()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's fault, so that just the current one is in force.
        server.ClearFaults();
        server.SetGlobalFault(c.fault);
        progress.clear();
        completed.clear();
        TakeJavaCalls();
        LogCapture log;
        Coroutine routine = Download();
        ASSERT_TRUE(sdk_test::PumpUntil([&] { return !IsRoutineRunning(routine); }));
        // Some progress may be reported before the failure, so the count is noted and must not
        // grow in the three frames that follow.
        std::size_t progressAtEnd = progress.size();
        sdk_test::Frames(3);
        EXPECT_EQ(progress.size(), progressAtEnd);
        EXPECT_TRUE(completed.empty());
        EXPECT_TRUE(TakeJavaCalls().empty());
        // Each kind of failure ends in the same single line, which names the address but not the
        // cause.
        EXPECT_EQ(Messages(log, LogType::Error), std::vector<std::string>{"下载 " + Url() + " 失败"});
        EXPECT_FALSE(fs::exists(Path()));
        // Data in progress goes to a .part file beside the target, and a failure must leave
        // neither of them behind.
        EXPECT_FALSE(fs::exists(Path() + ".part"));
    }
}

TEST_F(SdkManagerTest, EditorIsSilentAndReturnsDefaults) {
    TOMEVA_REQUIRE_JVM();  // even with a JVM in the process
    Application::SetPlatformOverride(RuntimePlatform::Editor);
    LogCapture log;
    StartBridge();
    EXPECT_FALSE(SdkManager::andriodCall);
    // Unlike a call before the start on a phone, this returns the default without logging an
    // error.
    EXPECT_EQ(SdkManager::KestraCallAndroid<int>("getAndroidVersion"), 0);
    EXPECT_EQ(SdkManager::KestraCallAndroid<std::string>("GetExternalDataPath", {std::string("x")}), "");
    SdkManager::KestraCallAndroidVoid("Quit");
    SdkManager::QuitGame();
    SdkManager::ShowStatusBarNew(true);
    bool called = false;
    // The routine handed back is empty, so there is nothing to run. The empty log checked below
    // also rules out a download that began and failed, since a failure writes an error line.
    EXPECT_FALSE(SdkManager::WebRequestInstallApk("http://127.0.0.1:1/x", "/nonexistent/x", [&](float) { called = true; },
                                                  [&](const std::string&) { called = true; }));
    sdk_test::Frames(3);
    EXPECT_FALSE(called);
    EXPECT_TRUE(TakeJavaCalls().empty());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(sdk::DeepLink::InProcess().HandlerCount(), 0u);
}

}  // namespace
