/*
 * Checks the process-wide state behind Application: its data paths, the reported platform and the
 * quit request. ScopedEnv swaps environment variables for the length of a block, and the fixture's
 * TearDown puts the overrides back, because static settings would otherwise leak into the next
 * test. The tests change one input at a time and ask again, so they also show that a new
 * identifier, path or override takes effect on the next call.
 */
#include "engine/core/Application.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/Settings.h"
#include "tests/support/TempDir.h"

namespace {

using engine::Application;
using engine::RuntimePlatform;

// Sets an environment variable for the test's lifetime and puts the old value back.
class ScopedEnv {
public:
    // A null value removes the variable, while "" sets it to an empty string; the tests use both.
    // The name is kept as a pointer, so it must outlive this object, as the string literals here
    // do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because the pointer from getenv may no longer be
        // valid once setenv or unsetenv changes the environment.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class ApplicationTest : public ::testing::Test {
protected:
    // Runs after failed tests too. An empty path or nullopt drops the override, and the identifier
    // goes back to the value the other tests expect in their paths.
    void TearDown() override {
        Application::SetPlatformOverride(std::nullopt);
        Application::SetPersistentDataPath("");
        Application::SetDataPath("");
        Application::SetIdentifier("com.orvel.tomeva");
        Application::ClearQuitRequest();
    }
};

TEST_F(ApplicationTest, PersistentDataPathFollowsXdgThenHome) {
    {
        // The trailing slash must not be doubled: "/srv/xdg/" gives "/srv/xdg/tomeva/...".
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg/");
        EXPECT_EQ(Application::persistentDataPath(), "/srv/xdg/tomeva/com.orvel.tomeva");
        // This identifier stays in force for the HOME check below, which therefore expects
        // com.example.game.
        Application::SetIdentifier("com.example.game");
        EXPECT_EQ(Application::persistentDataPath(), "/srv/xdg/tomeva/com.example.game");
    }
    ScopedEnv xdg("XDG_DATA_HOME", "");  // empty counts as unset
    ScopedEnv home("HOME", "/home/player");
    EXPECT_EQ(Application::persistentDataPath(), "/home/player/.local/share/tomeva/com.example.game");
}

TEST_F(ApplicationTest, SetPathsOverrideAndEmptyRestoresDefault) {
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg");
    Application::SetPersistentDataPath("/tmp/p/");
    EXPECT_EQ(Application::persistentDataPath(), "/tmp/p");
    Application::SetPersistentDataPath("");
    EXPECT_EQ(Application::persistentDataPath(), "/srv/xdg/tomeva/com.orvel.tomeva");

    Application::SetDataPath("/tmp/d");
    EXPECT_EQ(Application::dataPath(), "/tmp/d");
    Application::SetDataPath("");
    // On Linux this link points at the running test binary, so the expected default is that
    // binary's full path with "_Data" appended.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(Application::dataPath(), exe + "_Data");
}

TEST_F(ApplicationTest, PlatformNamesRoundTrip) {
    const std::pair<RuntimePlatform, const char*> table[] = {
        {RuntimePlatform::Editor, "Editor"},       {RuntimePlatform::LinuxPlayer, "LinuxPlayer"},
        {RuntimePlatform::WindowsPlayer, "WindowsPlayer"}, {RuntimePlatform::OSXPlayer, "OSXPlayer"},
        {RuntimePlatform::Android, "Android"},     {RuntimePlatform::IPhonePlayer, "IPhonePlayer"},
        {RuntimePlatform::WebGLPlayer, "WebGLPlayer"},
    };
    for (auto& [platform, name] : table) {
        EXPECT_STREQ(engine::PlatformName(platform), name);
        EXPECT_EQ(engine::ParsePlatform(name), platform);
    }
    EXPECT_EQ(engine::ParsePlatform("android"), std::nullopt);  // names are exact
    EXPECT_EQ(engine::ParsePlatform(""), std::nullopt);
}

TEST_F(ApplicationTest, PlatformComesFromOverrideThenEnvironmentThenBuild) {
    {
        // Removing the variable keeps a value set in the developer's shell from deciding the
        // result.
        ScopedEnv env("TOMEVA_PLATFORM", nullptr);
        EXPECT_EQ(Application::platform(), RuntimePlatform::LinuxPlayer);
    }
    {
        // An unknown name is ignored rather than reported as a platform, so the answer falls
        // through to the build's own.
        ScopedEnv env("TOMEVA_PLATFORM", "NoSuchPlatform");
        EXPECT_EQ(Application::platform(), RuntimePlatform::LinuxPlayer);
    }
    ScopedEnv env("TOMEVA_PLATFORM", "Android");
    EXPECT_EQ(Application::platform(), RuntimePlatform::Android);
    // The variable still says Android here, which shows that the override wins over it.
    Application::SetPlatformOverride(RuntimePlatform::Editor);
    EXPECT_EQ(Application::platform(), RuntimePlatform::Editor);
}

TEST_F(ApplicationTest, EditorAndMobileHelpers) {
    struct Case {
        RuntimePlatform platform;
        bool editor, mobile;
    } cases[] = {
        {RuntimePlatform::Editor, true, false},       {RuntimePlatform::LinuxPlayer, false, false},
        {RuntimePlatform::WindowsPlayer, false, false}, {RuntimePlatform::OSXPlayer, false, false},
        {RuntimePlatform::Android, false, true},      {RuntimePlatform::IPhonePlayer, false, true},
        {RuntimePlatform::WebGLPlayer, false, false},
    };
    for (const Case& c : cases) {
        // Going through the override lets one Linux build test the helpers for each platform in
        // the table.
        Application::SetPlatformOverride(c.platform);
        EXPECT_EQ(Application::isEditor(), c.editor) << engine::PlatformName(c.platform);
        EXPECT_EQ(Application::isMobilePlatform(), c.mobile) << engine::PlatformName(c.platform);
    }
}

TEST_F(ApplicationTest, QuitRaisesTheFlagAndSavesSettings) {
    testing_support::TempDir dir;
    // The path is set before Reload and Quit so that settings.json is written to the temporary
    // directory and not to the user's real data.
    Application::SetPersistentDataPath(dir.Str());
    engine::Settings::Reload();
    engine::Settings::SetInt("quit_marker", 3);
    // A flag left over from earlier would let the check after Quit pass without Quit doing
    // anything.
    ASSERT_FALSE(Application::IsQuitRequested());

    Application::Quit(5);
    EXPECT_TRUE(Application::IsQuitRequested());
    EXPECT_EQ(Application::exitCode(), 5);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "settings.json"));
    // Reading the settings again after Quit shows that the 3 reached the file and was not just
    // held in memory.
    engine::Settings::Reload();
    EXPECT_EQ(engine::Settings::GetInt("quit_marker"), 3);

    Application::ClearQuitRequest();
    EXPECT_FALSE(Application::IsQuitRequested());
    engine::Settings::Reload();
}

}  // namespace
