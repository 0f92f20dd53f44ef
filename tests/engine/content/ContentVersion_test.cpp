/*
 * Runs a table of version pairs through CompareContentVersions and checks which one sorts higher,
 * or that no order comes back when a part is empty or not a plain number.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/content/ContentVersion.h"

namespace {

TEST(ContentVersion, OrdersPartByPartAsNumbers) {
    struct Case {
        const char *a, *b;
        std::optional<int> order;
    };
    const Case cases[] = {
        {"1.1.3", "1.1.3", 0},  {"1.1.3", "1.1.5", -1}, {"1.10.0", "1.9.9", 1}, {"2", "1.99.99", 1},
        {"1.1", "1.1.0", 0},    {"1.1.0.1", "1.1", 1},  {"01.1", "1.1", 0},     {"1.1.x", "1.1.0", std::nullopt},
        {"", "1.0", std::nullopt}, {"1..0", "1.0", std::nullopt}, {"1.0.", "1.0", std::nullopt}, {"-1", "0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const std::optional<int> got = engine::content::CompareContentVersions(c.a, c.b);
        ASSERT_EQ(got.has_value(), c.order.has_value());
        if (got) {
            // Only the sign counts: a result of 5 would still match an expected 1.
            EXPECT_EQ(*got < 0 ? -1 : *got > 0 ? 1 : 0, *c.order);
        }
    }
}

}  // namespace
