/*
 * Checks both directions between the push manager and the SDKs around it. A restored deep link
 * runs the bridge's handler, which prints to stdout, and the push manager's, which logs and passes
 * the link data on to the bridge, ending in ShareUrl and the callback. Push events raised on the
 * in-process SDK become log lines, and consent and a test notification travel back to it. Build
 * has to come first, because the handlers are installed by the frame it steps.
 */
#include "framework/sdk/MobtechSdkManager.h"

#include "tests/framework/sdk/SdkTestKit.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using framework::MobtechSdkManager;
using framework::SdkManager;
using testing_support::LogCapture;

namespace {

// Log lines without the logger's level and time prefix.
std::vector<std::string> Messages(const LogCapture& log) {
    std::vector<std::string> out;
    // Cuts after the first space only, so spaces inside the message stay. A line without a space
    // is kept whole: npos + 1 wraps round to 0.
    for (auto& line : log.Texts()) out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

// The scene's SDK node: the bridge, and the push manager beside the push SDK's component.
class MobtechTest : public sdk_test::PhoneTest {
protected:
    LogCapture quiet;
    sdk::InProcessPushSdk* push = nullptr;
    MobtechSdkManager* manager = nullptr;

    void Build(bool withPush = true) {
        Node::Create(SdkManager::kNodeName)->AddComponent<SdkManager>();
        Node* node = Node::Create("MobtechSdkManager");
        // Added to the same node before the manager, so the manager finds it when it starts. With
        // withPush false the push field is left as it was.
        if (withPush) push = node->AddComponent<sdk::InProcessPushSdk>();
        manager = node->AddComponent<MobtechSdkManager>();
        FrameLoop::Step(1.0 / 30);
    }
};

TEST_F(MobtechTest, RestoredSceneReachesTheBridgeAndBothHandlersRun) {
    TOMEVA_REQUIRE_JVM();
    Build();
    std::vector<std::pair<std::string, std::string>> told;
    SdkManager::callback = [&](const std::string& t, const std::string& c) { told.emplace_back(t, c); };
    LogCapture log;
    // RestoreScene runs the handlers before it returns, so both captures must be open by now and
    // no frame is stepped afterwards.
    testing::internal::CaptureStdout();
    sdk::DeepLink::InProcess().RestoreScene({"/invite", {{"data", "a b"}, {"startPage", "shop"}}});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, R"(path:/inviteparams:{"data":"a b","startPage":"shop"})");  // the bridge's own handler
    std::vector<std::string> lines = Messages(log);
    // Fatal, because the next check forms begin() + 3. Later lines are allowed and not compared.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"path:/invite", R"(params:{"data":"a b","startPage":"shop"})", "params:a b"}));
    // The data parameter "a b" is stored with its space turned into a plus; startPage plays no
    // part in it.
    EXPECT_EQ(SdkManager::ShareUrl, "a+b");
    EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{"ParseUrl", ""}}));
}

TEST_F(MobtechTest, LinkDataThatIsMissingOrNotText) {
    TOMEVA_REQUIRE_JVM();
    Build();
    struct Case {
        nlohmann::json params;
        std::string shareUrl;
    };
    // Missing and null data both give an empty link. Values that are not text are written as JSON
    // first, so 42 becomes "42", and the pluses are put in afterwards, so "v w" inside the object
    // becomes "v+w". Text is taken byte for byte, which keeps the invalid \xff.
    const Case cases[] = {
        {nlohmann::json::object(), ""},
        {{{"data", nullptr}}, ""},
        {{{"data", 42}}, "42"},
        {{{"data", {{"k", "v w"}}}}, R"({"k":"v+w"})"},
        {{{"data", "bad \xff utf8"}}, "bad+\xff+utf8"},
    };
    for (const Case& c : cases) {
        // The default dump throws on invalid UTF-8, so the \xff case would fail in its own trace
        // without the replace handler.
        SCOPED_TRACE(c.params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        // A marker value: an empty result then proves that ShareUrl was written and not merely
        // left empty.
        SdkManager::ShareUrl = "before";
        testing::internal::CaptureStdout();
        sdk::DeepLink::InProcess().RestoreScene({"/p", c.params});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(SdkManager::ShareUrl, c.shareUrl);
    }
}

// A link from outside the app whose parameters nest without end: the handlers write it out
// cut at a bounded depth instead of recursing off the stack.
TEST_F(MobtechTest, DeeplyNestedLinkParametersAreCutWhenWritten) {
    TOMEVA_REQUIRE_JVM();
    Build();
    constexpr int kDeep = 200000;
    const std::string nested = std::string(kDeep, '[') + std::string(kDeep, ']');
    sdk::RestoredScene scene;
    scene.path = "/deep";
    scene.params = nlohmann::json::object();
    scene.params["data"] = nlohmann::json::parse(nested);  // parsed and moved in, never copied
    scene.params["startPage"] = nlohmann::json::parse(nested);
    LogCapture log;
    testing::internal::CaptureStdout();
    sdk::DeepLink::InProcess().RestoreScene(scene);
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 tests for a prefix. The data parameter comes first because the JSON
    // object keeps its keys sorted, and a failure prints just 80 characters.
    ASSERT_EQ(out.rfind("path:/deepparams:{\"data\":[[", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find("null"), std::string::npos) << "the part beyond the bound is written as null";
    // Uncut, the two values alone would take 2 x 400000 = 800000 characters, so a size below 1000
    // means that both were cut.
    EXPECT_LT(out.size(), 1000u);
    const std::string share = SdkManager::ShareUrl;
    EXPECT_EQ(share.rfind("[[[", 0), 0u);
    // Equal counts show that the cut text still closes each bracket it opens.
    EXPECT_EQ(std::count(share.begin(), share.end(), '['), std::count(share.begin(), share.end(), ']'));

    // A flat table still reads in full.
    testing::internal::CaptureStdout();
    sdk::DeepLink::InProcess().RestoreScene({"/flat", {{"data", {{"k", {1, {2, 3}}}}}}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), R"(path:/flatparams:{"data":{"k":[1,[2,3]]}})");
    EXPECT_EQ(SdkManager::ShareUrl, R"({"k":[1,[2,3]]})");
}

TEST_F(MobtechTest, PushEventsAreLoggedLineByLine) {
    TOMEVA_REQUIRE_JVM();
    Build();
    // The events below are raised through these handlers, so the test stops here if one was not
    // installed.
    ASSERT_TRUE(push->onNotify && push->onTags && push->onAlias && push->onRegId && push->onDemoReq);
    struct Case {
        std::function<void()> raise;
        std::vector<std::string> lines;
    };
    // The first argument of RaiseNotify picks the second line: 0, 1 and 2 each have their own
    // label, while 9 matches none and leaves just the heading. The expected strings repeat the
    // logged spelling and spacing exactly.
    const Case cases[] = {
        {[&] { push->RaiseTags(1, {"x", "y"}, 0, 0); }, {"OnTagsHandler  action:1 tags:x,y operation:0errorCode:0"}},
        {[&] { push->RaiseAlias(2, "al", 1, 6004); }, {"OnAliasHandler action:2 alias:al operation:1errorCode:6004"}},
        {[&] { push->RaiseRegId("160a3797c8"); }, {"OnRegIdHandler-regId:160a3797c8"}},
        {[&] { push->RaiseDemoReq(true); }, {"OnDemoReqHandler:True"}},
        {[&] { push->RaiseNotify(0, {{"k", "v"}}); }, {"OnNotifyHandler", R"(CoutomMessage:{"k":"v"})"}},
        {[&] { push->RaiseNotify(1, {{"k", "v"}}); }, {"OnNotifyHandler", R"(MessageRecvice:{"k":"v"})"}},
        {[&] { push->RaiseNotify(2, {{"k", "v"}}); }, {"OnNotifyHandler", R"(MessageOpened:{"k":"v"})"}},
        {[&] { push->RaiseNotify(9, {{"k", "v"}}); }, {"OnNotifyHandler"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        c.raise();
        EXPECT_EQ(Messages(log), c.lines);
        EXPECT_EQ(log.Texts(LogType::Info).size(), c.lines.size());  // the Debug level
    }
}

TEST_F(MobtechTest, ConsentAndTestNotificationGoToThePushSdk) {
    TOMEVA_REQUIRE_JVM();
    Build();
    manager->PrivacyPermissionStatus();
    manager->SendSysNotify();
    // One entry, holding true: the call takes no argument and always reports consent as given
    // here.
    EXPECT_EQ(push->consents, std::vector<bool>{true});
    ASSERT_EQ(push->posted.size(), 1u);
    const sdk::LocalNotification& n = push->posted[0];
    EXPECT_EQ(n.content, "Text");
    EXPECT_EQ(n.title, "title");
    EXPECT_EQ(n.extras, (nlohmann::json{{"key1", "value1"}, {"key2", "value1"}}));
    EXPECT_EQ(n.timestamp, 180000);
}

TEST_F(MobtechTest, MissingPiecesAreReportedNotFollowed) {
    TOMEVA_REQUIRE_JVM();
    LogCapture log;
    Build(/*withPush=*/false);
    EXPECT_TRUE(log.Contains("carries no push SDK component"));
    manager->PrivacyPermissionStatus();  // nothing to tell, nothing breaks
    manager->SendSysNotify();

    // A push component that outlives the manager calls nothing of it.
    FrameLoop::ResetWorld();
    Build();
    DestroyImmediate(manager);
    log.Clear();
    // The SDK component is still alive on its node, so an empty log shows that the manager's
    // handlers went with it.
    push->RaiseRegId("r");
    EXPECT_TRUE(log.Lines().empty());

    // No bridge when a link comes: logged, nothing else.
    FrameLoop::ResetWorld();
    log.Clear();
    Node* node = Node::Create("MobtechSdkManager");
    node->AddComponent<sdk::InProcessPushSdk>();
    node->AddComponent<MobtechSdkManager>();
    FrameLoop::Step(1.0 / 30);
    sdk::DeepLink::InProcess().RestoreScene({"/p", {{"data", "d"}}});
    EXPECT_TRUE(log.Contains("no SdkManager in the scene"));
}

TEST_F(MobtechTest, EditorInstallsNothing) {
    // Must precede Build, since the platform decides at start whether handlers are installed.
    // TearDown removes the override.
    Application::SetPlatformOverride(RuntimePlatform::Editor);
    Build();
    EXPECT_FALSE(push->onNotify);
    // Build places both the bridge and the push manager, so zero covers the link handlers of both.
    EXPECT_EQ(sdk::DeepLink::InProcess().HandlerCount(), 0u);
}

}  // namespace
