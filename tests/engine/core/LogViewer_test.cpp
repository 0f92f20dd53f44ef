/*
 * Covers the on-screen log's memory: how many lines it holds, that it stops taking lines while
 * disabled, and how it shortens a huge one. Lines go through the ordinary Log calls, and the
 * viewer picks them up as a component on a node.
 */
#include "engine/core/LogViewer.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/Scene.h"
#include "engine/text/Utf.h"
#include "tests/support/LogCapture.h"

namespace {

using engine::LogViewer;

class LogViewerTest : public ::testing::Test {
protected:
    testing_support::LogCapture quiet;  // keeps the terminal quiet while lines are logged
    // Removes the viewer node, so it does not go on collecting lines in later tests.
    void TearDown() override { engine::SceneManager::Reset(); }
};

TEST_F(LogViewerTest, KeepsTheLatestLinesWhileEnabledOnly) {
    auto* viewer = engine::Node::Create("viewer")->AddComponent<LogViewer>(3);
    for (int i = 0; i < 5; ++i) engine::Log::Info("line " + std::to_string(i));
    auto lines = viewer->Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.front().text, "line 2");
    EXPECT_EQ(lines.back().text, "line 4");
    viewer->SetEnabled(false);
    engine::Log::Info("while disabled");
    EXPECT_EQ(viewer->Lines().back().text, "line 4");
}

TEST_F(LogViewerTest, AHugeLineIsKeptCutAtACharacterBoundary) {
    auto* viewer = engine::Node::Create("viewer")->AddComponent<LogViewer>();
    std::string huge;
    while (huge.size() < 1 << 20) huge += "日志";  // three bytes a character, so the cut lands inside one
    engine::Log::Warning(huge);
    engine::Log::Info("short");
    auto lines = viewer->Lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string& kept = lines[0].text;
    // The marker at the end takes three bytes and comes on top of the limit. The lower bound shows
    // that the cut gives up no more than a few bytes to reach a character boundary.
    EXPECT_LE(kept.size(), LogViewer::kMaxLineBytes + 3);
    EXPECT_GT(kept.size(), LogViewer::kMaxLineBytes - 6);
    EXPECT_EQ(kept.substr(kept.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(huge.compare(0, kept.size() - 3, kept, 0, kept.size() - 3), 0) << "the start of the line as logged";
    EXPECT_EQ((kept.size() - 3) % 3, 0u) << "no character cut in half";
    EXPECT_EQ(lines[1].text, "short");
}

}  // namespace
