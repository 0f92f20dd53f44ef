/*
 * Checks that settings are kept by type, written to settings.json in the persistent data
 * directory, and read back as they were. The fixture points the application at a temporary
 * directory and calls Reload, which forgets the values in memory so that the next access reads the
 * file. Tests thus follow a pattern of set, Save, Reload, get. Damaged files, failed saves and
 * processes that end suddenly are covered as well, the last by letting a child process make the
 * change and reading the file from the parent.
 */
#include "engine/core/Settings.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using engine::Application;
using engine::Settings;
namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path has to be set before Reload, so that the next read looks in this test's own
        // directory.
        Application::SetPersistentDataPath(dir.Str());
        Settings::Reload();
    }
    void TearDown() override {
        Settings::Reload();  // drop unsaved changes so nothing is written at exit
        Application::SetPersistentDataPath("");
    }
    fs::path File() const { return dir.Path() / "settings.json"; }
    // Names in the directory other than the settings file (left-over temporary files).
    std::vector<std::string> Strays() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir.Path()))
            if (e.path().filename() != "settings.json") out.push_back(e.path().filename().string());
        return out;
    }

    testing_support::TempDir dir;
    testing_support::LogCapture log;
};

TEST_F(SettingsTest, FirstStartReadsEmptyWithoutComplaint) {
    EXPECT_FALSE(Settings::HasKey("volume_BGM"));
    EXPECT_EQ(Settings::GetInt("Audio_BGM_ON", 1), 1);
    EXPECT_FLOAT_EQ(Settings::GetFloat("volume_BGM", 1.0f), 1.0f);
    EXPECT_EQ(Settings::GetString("name", "none"), "none");
    EXPECT_EQ(Settings::FilePath(), File().string());
    // A missing file is the normal first start and logs nothing, unlike a damaged one.
    EXPECT_TRUE(log.Lines().empty());
    // Having nothing to write counts as success.
    EXPECT_TRUE(Settings::Save());
    EXPECT_FALSE(fs::exists(File()));  // nothing changed, nothing written
}

TEST_F(SettingsTest, ValuesSurviveSaveAndReload) {
    const int ints[] = {0, 1, -1, INT_MAX, INT_MIN};
    const float floats[] = {0.1f, -2.5f, 1e-30f, 3.4e38f, 0.0f};
    // The explicit length 10 keeps the text after the embedded NUL; without it the string would
    // end at "nul".
    const std::string strings[] = {"", "plain", "引号 \"quoted\"\n", std::string("nul\0inside", 10)};
    for (size_t i = 0; i < std::size(ints); ++i) Settings::SetInt("i" + std::to_string(i), ints[i]);
    for (size_t i = 0; i < std::size(floats); ++i) Settings::SetFloat("f" + std::to_string(i), floats[i]);
    for (size_t i = 0; i < std::size(strings); ++i) Settings::SetString("s" + std::to_string(i), strings[i]);
    ASSERT_TRUE(Settings::Save());
    // Drops the values from memory, so the reads below prove what the file holds.
    Settings::Reload();

    // The default 42 is not among the stored numbers, so a lost key cannot pass for a correct
    // value.
    for (size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(Settings::GetInt("i" + std::to_string(i), 42), ints[i]);
    for (size_t i = 0; i < std::size(floats); ++i)
        EXPECT_EQ(Settings::GetFloat("f" + std::to_string(i), 42.0f), floats[i]);  // bit-exact
    for (size_t i = 0; i < std::size(strings); ++i)
        EXPECT_EQ(Settings::GetString("s" + std::to_string(i), "x"), strings[i]);
    EXPECT_TRUE(Strays().empty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SettingsTest, ReadOfAnotherTypeYieldsTheDefault) {
    Settings::SetInt("n", 7);
    Settings::SetFloat("x", 0.5f);
    Settings::SetString("s", "7");
    // Types are not converted: a stored int does not read as a float, nor the text "7" as a
    // number. HasKey looks at presence alone.
    EXPECT_FLOAT_EQ(Settings::GetFloat("n", -1.0f), -1.0f);
    EXPECT_EQ(Settings::GetString("n", "d"), "d");
    EXPECT_EQ(Settings::GetInt("x", -1), -1);
    EXPECT_EQ(Settings::GetInt("s", -1), -1);
    EXPECT_TRUE(Settings::HasKey("s"));
}

TEST_F(SettingsTest, HandWrittenFileIsRead) {
    // Written after the fixture's Reload and with no other to follow. The values are found because
    // the file is read at first access and not in Reload itself.
    dir.Write("settings.json",
              R"({"Audio_BGM_ON": 2, "volume_BGM": 0.25, "name": "p", "big": 4294967296, "neg": -3, "flag": true})");
    EXPECT_EQ(Settings::GetInt("Audio_BGM_ON"), 2);
    EXPECT_FLOAT_EQ(Settings::GetFloat("volume_BGM"), 0.25f);
    EXPECT_EQ(Settings::GetString("name"), "p");
    // 4294967296 is 2^32, which would wrap to 0 if it were squeezed into 32 bits.
    EXPECT_EQ(Settings::GetInt("big", -1), -1);  // beyond int: not a valid int
    EXPECT_EQ(Settings::GetInt("neg"), -3);
    // A JSON true is not taken as 1, though the key itself exists.
    EXPECT_EQ(Settings::GetInt("flag", 9), 9);
    EXPECT_TRUE(Settings::HasKey("flag"));
}

TEST_F(SettingsTest, CorruptFileReadsEmptyWithAWarningAndIsReplacedOnSave) {
    // Besides broken syntax this holds valid JSON that is not an object, and an object followed by
    // a NUL and more text. The last body has a readable "a" ahead of the deep nesting, so a partly
    // accepted file would be noticed.
    const std::string bodies[] = {"{", "[1, 2]", "", "null", "\"text\"", std::string("\x89PNG\0\xff", 6),
                                  std::string("{\"b\":2}\0<html>", 13),
                                  // nested past the depth limit of outside JSON
                                  "{\"a\":0,\"b\":" + std::string(100000, '[') + std::string(100000, ']') + "}"};
    for (const std::string& body : bodies) {
        dir.Write("settings.json", body);
        Settings::Reload();
        // Cleared before the first access, which is what reads the file and logs the single
        // warning expected below.
        log.Clear();
        EXPECT_FALSE(Settings::HasKey("a")) << body.substr(0, 40);
        auto warnings = log.Texts(engine::LogType::Warning);
        ASSERT_EQ(warnings.size(), 1u) << body.substr(0, 40);
        EXPECT_NE(warnings[0].find(File().string()), std::string::npos);

        Settings::SetInt("a", 1);
        ASSERT_TRUE(Settings::Save());
        // The file holds the new key alone; nothing of the damaged body is carried over.
        EXPECT_EQ(nlohmann::json::parse(dir.Read("settings.json")), nlohmann::json({{"a", 1}}));
    }
}

TEST_F(SettingsTest, DeleteKeyAndDeleteAllPersist) {
    Settings::SetInt("a", 1);
    Settings::SetInt("b", 2);
    Settings::DeleteKey("a");
    // Deleting an absent key is no error.
    Settings::DeleteKey("missing");
    ASSERT_TRUE(Settings::Save());
    Settings::Reload();
    EXPECT_FALSE(Settings::HasKey("a"));
    EXPECT_EQ(Settings::GetInt("b"), 2);

    Settings::DeleteAll();
    ASSERT_TRUE(Settings::Save());
    Settings::Reload();
    EXPECT_FALSE(Settings::HasKey("b"));
    // With no keys left the file stays and holds an empty object.
    EXPECT_EQ(dir.Read("settings.json"), "{}");
}

TEST_F(SettingsTest, NonFiniteFloatIsRefused) {
    Settings::SetFloat("v", 0.5f);
    // JSON has no form for NaN or infinity. The refused write leaves the earlier 0.5 in place, and
    // for a new key it creates nothing.
    Settings::SetFloat("v", std::numeric_limits<float>::quiet_NaN());
    Settings::SetFloat("w", std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(Settings::GetFloat("v"), 0.5f);
    EXPECT_FALSE(Settings::HasKey("w"));
    EXPECT_EQ(log.Texts(engine::LogType::Warning).size(), 2u);
}

TEST_F(SettingsTest, FailedSaveKeepsChangesForALaterSave) {
    // The persistent directory's place is taken by a file: the save cannot happen.
    testing_support::TempDir other;
    other.Write("blocked", "x");
    Application::SetPersistentDataPath((other.Path() / "blocked").string());
    Settings::Reload();
    Settings::SetInt("kept", 4);
    EXPECT_FALSE(Settings::Save());
    EXPECT_EQ(log.Texts(engine::LogType::Error).size(), 1u);
    // The value is still served from memory although it could not be written.
    EXPECT_EQ(Settings::GetInt("kept"), 4);

    fs::remove(other.Path() / "blocked");
    // No setting was changed since the failure, so this write shows that the change was still
    // marked as unsaved. The directory is created where the file stood.
    EXPECT_TRUE(Settings::Save());
    EXPECT_EQ(nlohmann::json::parse(other.Read("blocked/settings.json")), nlohmann::json({{"kept", 4}}));
}

TEST_F(SettingsTest, SaveCreatesTheMissingDirectory) {
    Application::SetPersistentDataPath((dir.Path() / "deep" / "er").string());
    Settings::Reload();
    Settings::SetString("k", "v");
    ASSERT_TRUE(Settings::Save());
    EXPECT_TRUE(fs::exists(dir.Path() / "deep" / "er" / "settings.json"));
}

TEST_F(SettingsTest, ChangesAreSavedWhenTheProcessExits) {
    // The block runs in a child process, whose exit has to do the saving. The parent's memory does
    // not see the change, so it reloads from the file.
    EXPECT_EXIT(
        {
            Settings::SetString("at_exit", "yes");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    Settings::Reload();
    EXPECT_EQ(Settings::GetString("at_exit"), "yes");
}

// A phone ends a paused application with SIGKILL, and no exit handler runs then: a change must
// already be on disk once the application was paused, or soon after it was made.
TEST_F(SettingsTest, AChangeSurvivesAKillAfterAPauseOrOnceItIsDue) {
    struct Case {
        const char* name;
        std::function<void()> then;  // what the process does after the change, before it is killed
    };
    const Case cases[] = {
        {"paused", [] { engine::FrameLoop::SendApplicationPause(true); }},
        {"frames run on until the change is due",
         [this] {
             // Frames as the loop runs them, until the file holds the change or long past its delay.
             for (int i = 0; i < 500; ++i) {
                 engine::FrameLoop::Step(1.0 / 30);
                 // Matches the text as written in the file, including the space after the colon.
                 if (dir.Read("settings.json").find("\"Audio_BGM_ON\": 0") != std::string::npos) return;
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts a saved 1 in place first, so a 0 found later can only have come from the killed
        // process.
        Settings::SetInt("Audio_BGM_ON", 1);
        ASSERT_TRUE(Settings::Save());
        EXPECT_EXIT(
            {
                Settings::SetInt("Audio_BGM_ON", 0);
                c.then();
                std::raise(SIGKILL);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        Settings::Reload();  // as the next start finds it
        // 0 means the change reached the disk, 1 that the old value stayed, and 7 that the key or
        // the file was lost.
        EXPECT_EQ(Settings::GetInt("Audio_BGM_ON", 7), 0);
        EXPECT_TRUE(Strays().empty());
    }
}

}  // namespace
