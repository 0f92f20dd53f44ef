/*
 * Drives the location manager over a real JVM and checks what its receiver hears and what the
 * manager remembers. A request scripts the plugin's answer, calls GetLocation and steps one frame,
 * because Java's messages are delivered by the frame. The receiver is shared by the class and
 * outlives a test, while the known area goes away with its manager. A known area changes the path:
 * the receiver is then answered inside the call and the plugin is not asked.
 */
#include "framework/sdk/LocationSdkManager.h"

#include "tests/framework/sdk/SdkTestKit.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using framework::LocationSdkManager;
using testing_support::LogCapture;
using testing_support::ScriptJava;
using testing_support::TakeJavaCalls;

namespace {

using Answer = std::pair<bool, std::string>;

class LocationTest : public sdk_test::PhoneTest {
protected:
    // Collects from the fixture's construction until Clear, so lines from several cases add up in
    // it.
    LogCapture log;
    LocationSdkManager* manager = nullptr;
    // Kept in order of arrival; one request can add several entries.
    std::vector<Answer> answers;

    void StartManager() {
        manager = Node::Create(LocationSdkManager::kNodeName)->AddComponent<LocationSdkManager>();
        FrameLoop::Step(1.0 / 30);
    }
    // Asks for the location, the plugin answering with `pluginAnswer` ("Method=text;..."), and
    // runs the frame that delivers the answer.
    void Ask(const std::string& pluginAnswer) {
        // The script has to be in place before the request, since the plugin answers from it when
        // called.
        ScriptJava("location", pluginAnswer);
        // The receiver stays installed after this returns, so messages that arrive later still
        // append to answers.
        manager->GetLocation([this](bool ok, const std::string& text) { answers.emplace_back(ok, text); });
        FrameLoop::Step(1.0 / 30);
    }
};

TEST_F(LocationTest, PluginAnswersReachTheReceiver) {
    TOMEVA_REQUIRE_JVM();
    struct Case {
        const char* name;
        std::string pluginAnswer;
        std::vector<Answer> expected;
        bool located;
    };
    // Coordinates alone are no success: "39.9,116.4" is not passed on, and only an area sets the
    // located state. GetLocationFail hands over its own text, whereas GetAdminAreaFail's is
    // replaced by a fixed one.
    const Case cases[] = {
        {"area found", "GetLocationSuccess=39.9,116.4;GetAdminAreaSuccess=北京市", {{true, "北京市"}}, true},
        {"no location", "GetLocationFail=GPS off", {{false, "GPS off"}}, false},
        {"no area", "GetLocationSuccess=39.9,116.4;GetAdminAreaFail=geocoder down", {{false, "定位异常"}}, false},
        {"answers several times", "GetAdminAreaFail=x;GetAdminAreaSuccess=上海市;GetAdminAreaSuccess=杭州市",
         {{false, "定位异常"}, {true, "上海市"}, {true, "杭州市"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the area found in the first case would answer the second at once, and its
        // scripted failure would not be reached.
        FrameLoop::ResetWorld();  // a manager that has not located yet
        StartManager();
        TakeJavaCalls();
        answers.clear();
        Ask(c.pluginAnswer);
        EXPECT_EQ(TakeJavaCalls(), std::vector<std::string>{"getLocationLL()"});
        EXPECT_EQ(answers, c.expected);
        EXPECT_EQ(manager->IsGetLocationSuccess(), c.located);
    }
    EXPECT_TRUE(log.Contains("定位异常"));
    EXPECT_TRUE(log.Contains("定位不可用"));
}

TEST_F(LocationTest, AKnownAreaIsAnsweredAtOnceWithoutThePlugin) {
    TOMEVA_REQUIRE_JVM();
    StartManager();
    Ask("GetAdminAreaSuccess=广州市");
    TakeJavaCalls();
    answers.clear();
    log.Clear();
    // Asked directly and not through Ask: no frame runs before the check, so the answer must have
    // come during the call.
    manager->GetLocation([this](bool ok, const std::string& text) { answers.emplace_back(ok, text); });
    EXPECT_EQ(answers, (std::vector<Answer>{{true, "广州市"}}));
    EXPECT_TRUE(TakeJavaCalls().empty());
    EXPECT_TRUE(log.Contains("LocationManager GetLocation IsGetLocationSuccess"));

    // A failure afterwards goes to the receiver but keeps the known area.
    answers.clear();
    sdk_test::PhoneTest::SendJava(LocationSdkManager::kNodeName, "GetLocationFail", "lost");
    FrameLoop::Step(1.0 / 30);
    EXPECT_EQ(answers, (std::vector<Answer>{{false, "lost"}}));
    EXPECT_TRUE(manager->IsGetLocationSuccess());
}

TEST_F(LocationTest, MessagesBeforeAnyRequestOnlyLogOrStore) {
    TOMEVA_REQUIRE_JVM();
    StartManager();
    // The receiver is class-wide and kept from earlier tests' requests: a request without one
    // empties it, as in a process that never asked.
    manager->GetLocation(nullptr);
    TakeJavaCalls();
    SendJava(LocationSdkManager::kNodeName, "GetAdminAreaFail", "x");
    SendJava(LocationSdkManager::kNodeName, "GetAdminAreaSuccess", "深圳市");
    FrameLoop::Step(1.0 / 30);
    EXPECT_TRUE(answers.empty());
    // The area is stored even though there is no receiver to tell.
    EXPECT_TRUE(manager->IsGetLocationSuccess());
    EXPECT_TRUE(log.Contains("定位异常"));
}

}  // namespace
