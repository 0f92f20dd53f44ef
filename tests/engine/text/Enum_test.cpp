/*
 * Checks how enum text turns into the underlying integer: registered names, comma-separated names
 * and plain numbers that fit the underlying type. Small registers its members before its info is
 * fetched and parsed with, while Wide shows that numbers work without registered names.
 */
#include "engine/text/Enum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

enum class Small : std::uint8_t { None = 0, A = 1, B = 2 };
enum class Wide : std::int64_t { Low = -5, High = 1LL << 40 };

struct Case {
    std::string text;
    std::optional<std::int64_t> value;
};

TEST(EnumInfo, ParsesNamesAndNumbersWithinTheUnderlyingType) {
    engine::RegisterEnum<Small>({{Small::None, "None"}, {Small::A, "A"}, {Small::B, "B"}});
    const engine::EnumInfo& small = engine::EnumInfoOf<Small>();
    const std::vector<Case> cases = {
        {"A", 1},         {" A , B ", 3},      {"a", std::nullopt}, {"2", 2},           {"+7", 7},
        {"255", 255},     {"256", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}, {"A,", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    // " A , B " combines 1 and 2 into 3, and "+7" passes though no member has that value.
    for (const auto& c : cases) EXPECT_EQ(small.Parse(c.text), c.value) << c.text;

    const engine::EnumInfo& wide = engine::EnumInfoOf<Wide>();  // registered on first use, no members
    EXPECT_EQ(wide.Parse("-5"), -5);
    EXPECT_EQ(wide.Parse("1099511627776"), 1LL << 40);
    EXPECT_EQ(wide.Parse("Low"), std::nullopt);
}

}  // namespace
