// On a phone the photo plugin names the external data directory, asked through the real bridge.
#include "framework/util/EUtil.h"

#include "tests/framework/sdk/SdkTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace engine;
using framework::EUtil;
using framework::SdkManager;
using testing_support::TakeJavaCalls;

namespace {

class EUtilPhoneTest : public sdk_test::PhoneTest {
protected:
    // Both roots that the tests expect, persist and sdcard/Tomeva, lie under this directory, so
    // SaveFile writes inside it.
    testing_support::TempDir dir;
    void SetUp() override {
        PhoneTest::SetUp();
        Application::SetPersistentDataPath((dir.Path() / "persist").string());
        // The resolved path is kept for the process, not per test. Uncleared, the answer of one
        // test would be returned in the next without asking the plugin.
        EUtil::ResetCachedPaths();
    }
    void TearDown() override {
        EUtil::ResetCachedPaths();
        Application::SetPersistentDataPath("");
        PhoneTest::TearDown();
    }
    void StartBridge() {
        testing_support::LogCapture quiet;
        Node::Create(SdkManager::kNodeName)->AddComponent<SdkManager>();
        // The plugin can be called only once the bridge has started, which happens in this frame.
        // The calls made by that start are then dropped, so each test compares just its own.
        FrameLoop::Step(1.0 / 30);
        TakeJavaCalls();
    }
};

TEST_F(EUtilPhoneTest, ExternalDataPathComesFromThePhotoPlugin) {
    TOMEVA_REQUIRE_JVM();
    StartBridge();
    std::string external = (dir.Path() / "sdcard" / "Tomeva").string();
    testing_support::ScriptJava("externalDataPath", external);
    testing_support::LogCapture log;
    EXPECT_EQ(EUtil::GetExternalDataPath("Tomeva"), external + "/");
    EXPECT_EQ(EUtil::GetExternalDataPath("Other"), external + "/");  // fixed on first use
    // Two lookups with different names leave one recorded call, which shows that the second was
    // answered from the kept path.
    EXPECT_EQ(TakeJavaCalls(), std::vector<std::string>{"GetExternalDataPath(Tomeva)"});
    EXPECT_FALSE(log.Contains("m_externalDataPath data path set to: "));
    auto written = EUtil::SaveFile("dll/version.text", std::string("1.2.3"), false, true);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, external + "/dll/version.text");
}

TEST_F(EUtilPhoneTest, PluginWithoutAnAnswerFallsBackToThePersistentDirectory) {
    TOMEVA_REQUIRE_JVM();
    StartBridge();
    testing_support::LogCapture log;
    // No answer is scripted here, so the persistent directory set in SetUp is returned, with a
    // slash appended.
    EXPECT_EQ(EUtil::externalDataPath(), (dir.Path() / "persist").string() + "/");
    EXPECT_EQ(TakeJavaCalls(), std::vector<std::string>{"GetExternalDataPath()"});
    EXPECT_TRUE(log.Contains("m_externalDataPath data path set to: "));
}

}  // namespace
