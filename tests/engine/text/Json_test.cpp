/*
 * Holds engine::ParseJson to two promises: accepted texts give the same value as
 * nlohmann::json::parse, and refused texts return false with a reason and leave the output alone.
 * Nesting depth is tested on both sides of the limit.
 */
#include "engine/text/Json.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

// Each level adds one bracket pair, so Nested(2, "1") is "[[1]]", two levels deep.
std::string Nested(int levels, const std::string& inner = "") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(ParseJson, ReadsWhatTheLibraryReads) {
    const char* texts[] = {
        R"({"a":1,"b":[true,null,"x",-2,3.5,18446744073709551615],"c":{"d":{}}})",
        R"({"k":1,"k":2})",  // a repeated key: the last one counts
        R"( "text" )",
        "[[],[[]],{}]",
    };
    for (const char* text : texts) {
        nlohmann::json got;
        std::string error;
        ASSERT_TRUE(engine::ParseJson(text, got, &error)) << text << ": " << error;
        EXPECT_EQ(got, nlohmann::json::parse(text)) << text;
        // nlohmann compares an integer and a float by numeric value, so the dumps also catch a
        // number that came back as the wrong kind.
        EXPECT_EQ(got.dump(), nlohmann::json::parse(text).dump()) << text;
    }
}

TEST(ParseJson, RefusesTextsThatAreNotJsonOrNestTooDeep) {
    struct Case {
        const char* name;
        std::string text;
        int maxDepth;
        std::string reason;  // a piece of the error text
    };
    // The NUL case passes its length, 4, because a plain C string would end at the NUL and lose
    // the brace after it.
    const Case cases[] = {
        {"empty", "", engine::kJsonMaxDepth, "unexpected end of input"},
        {"garbage", "<html>", engine::kJsonMaxDepth, "syntax error"},
        {"trailing text", "{} x", engine::kJsonMaxDepth, "syntax error"},
        {"NUL after a value", std::string("{}\0{", 4), engine::kJsonMaxDepth, "a NUL byte at offset 2"},
        {"one level too deep", Nested(engine::kJsonMaxDepth + 1), engine::kJsonMaxDepth, "deeper than 64 levels"},
        {"too deep in an object", R"({"a":{"b":[[1]]}})", 3, "deeper than 3 levels"},
        // 8 MB of "[": refused at the first level past the limit, before the rest is read.
        {"unterminated flood", std::string(8u << 20, '['), engine::kJsonMaxDepth, "deeper than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value no case could produce, so a failed parse that writes to its output is noticed.
        nlohmann::json out = "untouched";
        std::string error;
        EXPECT_FALSE(engine::ParseJson(c.text, out, &error, c.maxDepth));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(out, "untouched");
    }
    nlohmann::json atLimit;
    EXPECT_TRUE(engine::ParseJson(Nested(engine::kJsonMaxDepth, "1"), atLimit));
    // Two objects and two arrays make four levels, so the text refused above at 3 passes at 4.
    EXPECT_TRUE(engine::ParseJson(R"({"a":{"b":[[1]]}})", atLimit, nullptr, 4));
}

}  // namespace
