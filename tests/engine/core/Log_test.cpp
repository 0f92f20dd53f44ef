/*
 * Checks that a captured log line keeps its type and text, and that colour markup turns into
 * terminal codes or disappears.
 */
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "tests/support/LogCapture.h"

TEST(Log, SinksReceiveEveryLineWithItsType) {
    testing_support::LogCapture capture;
    engine::Log::Info("a");
    engine::Log::Warning("b");
    engine::Log::Error("c");
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].type, engine::LogType::Info);
    EXPECT_EQ(lines[1].type, engine::LogType::Warning);
    EXPECT_EQ(lines[2].text, "c");
}

TEST(Log, MarkupBecomesAnsiOrIsDropped) {
    struct Case { const char* in; bool colours; const char* out; };
    // Unknown tags and a lone "<" pass through unchanged. An unreadable colour falls back to code
    // 37, and without a closing tag no reset code is added.
    const Case cases[] = {
        {"<color=#ff0000>red</color>", true, "\x1b[31mred\x1b[0m"},
        {"<color=#ff0000>red</color>", false, "red"},
        {"<b>x</b> < y", false, "x < y"},
        {"<unknown>", false, "<unknown>"},
        {"<color=#zz>x", true, "\x1b[37mx"},
    };
    for (auto& c : cases) EXPECT_EQ(engine::MarkupToAnsi(c.in, c.colours), c.out) << c.in;
}
