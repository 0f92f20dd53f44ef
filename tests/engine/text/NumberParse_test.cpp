/*
 * Tests engine::TryParse for integers and floating-point types under the invariant culture. The
 * styles decide which signs, spaces, separators and exponents are allowed, and the type of the
 * output argument decides the range. A refused text returns false and sets the output to zero, so
 * the table loops check the output on failure as well as on success.
 */
#include "engine/text/NumberParse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using engine::Culture;
using engine::NumberStyles;

// The expected value is wider than the 32-bit result under test, and it is 0 where ok is false.
struct IntCase {
    const char* text;
    NumberStyles styles;
    bool ok;
    long long value;
};

TEST(NumberParse, Int32FollowsDotNetRules) {
    const NumberStyles any = NumberStyles::Any;
    // A decimal point or an exponent is fine as long as the result is whole: "1.0" gives 1 and
    // "1.5e1" gives 15, but "1.5" is refused. Range is judged by value and not by length, so a 1
    // behind many zeros passes. Hex digits are taken as the bit pattern, which makes "ffffffff"
    // -1.
    const std::vector<IntCase> cases = {
        {"42", NumberStyles::None, true, 42},
        {" 42 ", NumberStyles::Integer, true, 42},
        {" 42 ", NumberStyles::None, false, 0},
        {"-42", NumberStyles::Integer, true, -42},
        {"+42", NumberStyles::Integer, true, 42},
        {"42-", NumberStyles::Integer, false, 0},
        {"42-", NumberStyles::AllowTrailingSign, true, -42},
        {"(42)", NumberStyles::AllowParentheses, true, -42},
        {"(42", NumberStyles::AllowParentheses, false, 0},
        {"- 42", NumberStyles::Integer, false, 0},
        {"1,000", NumberStyles::Integer, false, 0},
        {"1,000", NumberStyles::Number, true, 1000},
        {",100", NumberStyles::Number, false, 0},
        {"1.0", NumberStyles::Number, true, 1},
        {"1.5", NumberStyles::Number, false, 0},
        {"1e3", NumberStyles::Float, true, 1000},
        {"1.5e1", NumberStyles::Float, true, 15},
        {"1e", NumberStyles::Float, false, 0},
        {"2147483647", NumberStyles::Integer, true, 2147483647},
        {"2147483648", NumberStyles::Integer, false, 0},
        {"-2147483648", NumberStyles::Integer, true, -2147483648LL},
        {"-2147483649", NumberStyles::Integer, false, 0},
        {"00000000000000000000000001", NumberStyles::Integer, true, 1},
        {"99999999999999999999999", NumberStyles::Integer, false, 0},
        {"", NumberStyles::Integer, false, 0},
        {"-", NumberStyles::Integer, false, 0},
        {"12abc", any, false, 0},
        {"FF", NumberStyles::HexNumber, true, 255},
        {" ffffffff ", NumberStyles::HexNumber, true, -1},
        {"100000000", NumberStyles::HexNumber, false, 0},
        {"0x10", NumberStyles::HexNumber, false, 0},
        {"FF", NumberStyles::HexNumber | NumberStyles::AllowLeadingSign, false, 0},
        {"42\0", NumberStyles::Integer, true, 42},
    };
    for (const auto& c : cases) {
        // 123 is no case's expected value, so a parse that leaves its output unwritten shows up in
        // the second check.
        std::int32_t v = 123;
        EXPECT_EQ(engine::TryParse(c.text, c.styles, Culture::Invariant(), v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(NumberParse, EachWidthChecksItsRange) {
    std::int8_t i8;
    std::uint8_t u8;
    std::int16_t i16;
    std::uint16_t u16;
    std::uint32_t u32;
    std::int64_t i64;
    std::uint64_t u64;
    const auto& inv = Culture::Invariant();
    EXPECT_TRUE(engine::TryParse("-128", NumberStyles::Integer, inv, i8));
    EXPECT_EQ(i8, -128);
    EXPECT_FALSE(engine::TryParse("128", NumberStyles::Integer, inv, i8));
    // Hex fills the bits of the type: 0x80 is the sign bit of an int8_t, so it reads as -128,
    // while decimal 128 above is out of range.
    EXPECT_TRUE(engine::TryParse("80", NumberStyles::HexNumber, inv, i8));
    EXPECT_EQ(i8, -128);
    EXPECT_FALSE(engine::TryParse("256", NumberStyles::Integer, inv, u8));
    // An unsigned type accepts a minus sign only when the value is zero.
    EXPECT_TRUE(engine::TryParse("-0", NumberStyles::Integer, inv, u8));
    EXPECT_FALSE(engine::TryParse("-1", NumberStyles::Integer, inv, u8));
    EXPECT_FALSE(engine::TryParse("32768", NumberStyles::Integer, inv, i16));
    EXPECT_TRUE(engine::TryParse("65535", NumberStyles::Integer, inv, u16));
    EXPECT_TRUE(engine::TryParse("4294967295", NumberStyles::Integer, inv, u32));
    EXPECT_FALSE(engine::TryParse("4294967296", NumberStyles::Integer, inv, u32));
    // The magnitude here is one more than the largest int64_t, so it fits only with the minus
    // sign; the same digits without it are refused below.
    EXPECT_TRUE(engine::TryParse("-9223372036854775808", NumberStyles::Integer, inv, i64));
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(engine::TryParse("9223372036854775808", NumberStyles::Integer, inv, i64));
    EXPECT_TRUE(engine::TryParse("18446744073709551615", NumberStyles::Integer, inv, u64));
    EXPECT_EQ(u64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(engine::TryParse("18446744073709551616", NumberStyles::Integer, inv, u64));
    EXPECT_TRUE(engine::TryParse("FFFFFFFFFFFFFFFF", NumberStyles::HexNumber, inv, i64));
    EXPECT_EQ(i64, -1);
}

// Out-of-range magnitudes are no failure for floating point: "1e400" succeeds with infinity and
// "1e-400" succeeds with zero.
TEST(NumberParse, FloatingPoint) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // The added thousands flag is for the "1,234.5" case.
    const NumberStyles styles = NumberStyles::Float | NumberStyles::AllowThousands;
    const std::vector<Case> cases = {
        {"1.5", true, 1.5},
        {" -1.5e2 ", true, -150},
        {"1,234.5", true, 1234.5},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"0.1", true, 0.1},
        {"1e400", true, std::numeric_limits<double>::infinity()},
        {"-1e400", true, -std::numeric_limits<double>::infinity()},
        {"1e-400", true, 0},
        {"Infinity", true, std::numeric_limits<double>::infinity()},
        {"-infinity", true, -std::numeric_limits<double>::infinity()},
        {"abc", false, 0},
        {"1.2.3", false, 0},
        {"", false, 0},
        {".", false, 0},
    };
    for (const auto& c : cases) {
        // 7 is not expected by any case, so an output left unwritten is caught.
        double v = 7;
        EXPECT_EQ(engine::TryParse(c.text, styles, Culture::Invariant(), v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // NaN is unequal even to itself, so it cannot sit in the table and needs std::isnan.
    double nan = 0;
    EXPECT_TRUE(engine::TryParse("NaN", styles, Culture::Invariant(), nan));
    EXPECT_TRUE(std::isnan(nan));
    float f = 0;
    // The largest float is about 3.40282347e38, and the half-way point above it about
    // 3.40282357e38. This text lies past that point and becomes infinity; 3.4028235e38 lies below
    // it and rounds down to the maximum.
    EXPECT_TRUE(engine::TryParse("3.4028236e38", styles, Culture::Invariant(), f));
    EXPECT_TRUE(std::isinf(f));  // beyond the half-way point to the next power of two
    EXPECT_TRUE(engine::TryParse("3.4028235e38", styles, Culture::Invariant(), f));
    EXPECT_EQ(f, std::numeric_limits<float>::max());  // the largest float
    EXPECT_TRUE(engine::TryParse("0.1", styles, Culture::Invariant(), f));
    EXPECT_EQ(f, 0.1f);
    // A long tail of digits still rounds correctly.
    std::string longText = "1." + std::string(1000, '0') + "1";
    // The final digit adds about 1e-1001, far less than half the gap between 1.0 and the next
    // double, so the result is exactly 1. The variable still holds NaN from above, so a parse that
    // wrote nothing would fail the check.
    EXPECT_TRUE(engine::TryParse(longText, styles, Culture::Invariant(), nan));
    EXPECT_EQ(nan, 1.0);
}

}  // namespace
