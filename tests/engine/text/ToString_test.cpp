/*
 * Checks the text engine::ToString gives for values boxed in std::any: built-in types, math types,
 * types it does not know and types with a registered formatter. The calls without a format use
 * each type's default, and the others hand the format on.
 */
#include "engine/text/ToString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/Math.h"

namespace {

struct Custom {
    int id = 0;
};
struct Unregistered {};

struct Case {
    std::any value;
    std::string expected;
};

TEST(ToString, WritesBoxedValuesAsDotNetDoes) {
    // Floating-point values get the shortest digits that read back to the same value in their own
    // type, so 0.1f is "0.1". Exponents start at 1E+15 for a double and 1E+08 for a float, and
    // below 0.0001 for small values.
    const std::vector<Case> cases = {
        {std::any(), ""},
        {true, "True"},
        {false, "False"},
        {42, "42"},
        {-7, "-7"},
        {std::int64_t{-9223372036854775807LL - 1}, "-9223372036854775808"},
        {std::uint64_t{18446744073709551615ULL}, "18446744073709551615"},
        {std::uint8_t{200}, "200"},
        {std::int16_t{-300}, "-300"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {1e20, "1E+20"},
        {1e15, "1E+15"},
        {1e14, "100000000000000"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {-0.0, "-0"},
        {123456789.123, "123456789.123"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1f, "0.1"},
        {16777216.0f, "16777216"},
        {1e8f, "1E+08"},
        {3.4028235e38f, "3.4028235E+38"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
        {std::string("text"), "text"},
        {"literal", "literal"},
        {std::string_view("view"), "view"},
        {'x', "x"},
        {u'\u4e2d', "\xE4\xB8\xAD"},
        {U'\U0001F600', "\xF0\x9F\x98\x80"},
        {char16_t{0xD800}, "\xEF\xBF\xBD"},  // a lone surrogate cannot be written in UTF-8
        {engine::Vector2{1, 2}, "(1.00, 2.00)"},
        {engine::Vector3{1.5f, -2.25f, 0}, "(1.50, -2.25, 0.00)"},
        {engine::Vector4{1, 2, 3, 4}, "(1.00, 2.00, 3.00, 4.00)"},
        {engine::Color{1, 0, 0, 1}, "RGBA(1.000, 0.000, 0.000, 1.000)"},
        {engine::Quaternion{}, "(0.00000, 0.00000, 0.00000, 1.00000)"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::ToString(c.value), c.expected) << c.expected;
}

TEST(ToString, FormatsComponentsOfMathTypes) {
    // The format applies to each component in turn, replacing the two decimals a Vector2 gets by
    // default.
    EXPECT_EQ(engine::ToString(engine::Vector2{1.25f, 2}, "F1", engine::Culture::Invariant()), "(1.2, 2.0)");  // tie to even
    EXPECT_EQ(engine::ToString(255, "x2", engine::Culture::Invariant()), "ff");
}

TEST(ToString, UnknownTypesGiveTheirName) {
    // The expected text is a demangled C++ name, so its exact spelling depends on the compiler and
    // standard library.
    EXPECT_EQ(engine::ToString(std::any(Unregistered{})), "(anonymous namespace)::Unregistered");
    EXPECT_EQ(engine::ToString(std::any(std::vector<int>{})), "std::vector<int, std::allocator<int> >");
}

TEST(ToString, RegisteredFormattersWin) {
    engine::RegisterToString<Custom>([](const Custom& c) { return "Custom#" + std::to_string(c.id); });
    EXPECT_EQ(engine::ToString(std::any(Custom{7})), "Custom#7");
    // Registering the same type again replaces the first formatter. This one receives the format
    // text as it was passed, so "id=" comes out as a prefix.
    engine::RegisterToString<Custom>(
        [](const Custom& c, std::string_view format) { return std::string(format) + std::to_string(c.id); });
    EXPECT_EQ(engine::ToString(std::any(Custom{3}), "id=", engine::Culture::Invariant()), "id=3");
}

}  // namespace
