/*
 * Runs tables of value, format and expected text through engine::Format, so the composite parser
 * and the number formatting are exercised together. A separate test calls FormatDouble and
 * FormatSingle directly and holds them against std::to_chars. The current culture is shared state:
 * the last test replaces it and puts it back, and cases that pass no culture depend on that.
 */
#include "engine/text/Format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/text/NumberFormat.h"

namespace {

using engine::Culture;

// The value is boxed, so its C++ type is part of the case: -1 as an int gives eight hex digits
// with "X", but as an int8_t only two.
struct NumberCase {
    std::any value;
    const char* format;
    const char* expected;
};

// Device culture (percent written "45.67%") unless a case says otherwise.
TEST(Format, StandardNumericFormats) {
    const std::vector<NumberCase> cases = {
        {42, "D", "42"},
        {42, "D5", "00042"},
        {-42, "D5", "-00042"},
        {255, "x", "ff"},
        {255, "X4", "00FF"},
        {-1, "X", "FFFFFFFF"},
        {std::int8_t{-1}, "x", "ff"},
        {std::int64_t{-1}, "X", "FFFFFFFFFFFFFFFF"},
        {1234567, "N", "1,234,567.00"},
        {1234567.891, "N2", "1,234,567.89"},
        // A value exactly halfway at the precision rounds to the even digit; one a little off
        // halfway (the nearest double to the decimal) rounds to the side it lies on.
        {-1234.5, "N0", "-1,234"},
        {0.5, "N0", "0"},
        {-0.5, "F0", "-0"},
        {1.5, "F0", "2"},
        {2.5, "F0", "2"},
        {3.5, "N0", "4"},
        {0.125, "F2", "0.12"},
        {0.375, "F2", "0.38"},
        {2.675, "F2", "2.67"},  // the double just below 2.675
        {1.005, "F2", "1.00"},  // just below
        {0.135, "F2", "0.14"},  // just above
        {0.125, "P0", "12%"},
        {0.135, "P0", "14%"},  // 0.135000000000000008...
        {0.00125, "P2", "0.13%"},  // 0.00125000000000000002...: just above
        {505.0, "G2", "5E+02"},
        {515.0, "G2", "5.2E+02"},
        {0.125, "E1", "1.2E-001"},
        {0.375, "e1", "3.8e-001"},
        {2.5f, "F0", "2"},
        {0.125f, "F2", "0.12"},
        {0.125f, "P0", "12%"},
        {505.0f, "G2", "5E+02"},
        {1.25f, "E1", "1.2E+000"},
        {12355, "G4", "1.236E+04"},  // integers are exact decimals: half away from zero
        {-0.001, "F2", "-0.00"},
        {3, "F", "3.00"},
        {0.4567, "P", "45.67%"},
        {0.4567, "P0", "46%"},
        {-0.4567, "P1", "-45.7%"},
        {1, "P", "100.00%"},
        {12345.678, "E", "1.234568E+004"},
        {12345.678, "e2", "1.23e+004"},
        {0.0, "E2", "0.00E+000"},
        {12345, "G3", "1.23E+04"},
        {12345.678, "G", "12345.678"},
        {0.1 + 0.2, "R", "0.30000000000000004"},
        {0.1 + 0.2, "G", "0.30000000000000004"},
        {123.456, "G4", "123.5"},
        {0.0001234, "G2", "0.00012"},
        {0.00001234, "G2", "1.2E-05"},
        {1.5f, "F3", "1.500"},
        {0.1f, "F10", "0.1000000015"},
        {std::uint64_t{18446744073709551615ULL}, "N0", "18,446,744,073,709,551,615"},
    };
    // The specifier is spliced into a one-item string, so "D5" runs as "{0:D5}".
    for (const auto& c : cases)
        EXPECT_EQ(engine::Format(std::string("{0:") + c.format + "}", {c.value}), c.expected) << c.format;
}

// "F" at a precision must give the correctly rounded digits of the exact binary value, which
// std::to_chars also gives: held against it over halfway values (multiples of powers of two)
// and random doubles and floats.
TEST(Format, FixedDigitsAreCorrectlyRounded) {
    std::mt19937_64 random(7);
    std::vector<double> values;
    // An odd k over a power of two ends in a decimal 5, which makes it a tie one digit earlier:
    // 1/8 = 0.125 is exactly halfway at precision 2, and 1/2 at precision 0.
    for (int k = 1; k < 400; k += 3)
        for (int shift : {1, 2, 3, 5, 8}) values.push_back(k / double(1 << shift));
    // Dropping 11 of the 64 bits leaves 53, which a double holds exactly. The scale from 2^0 down
    // to 2^-69 then spreads the values from huge integers to tiny fractions.
    for (int i = 0; i < 2000; ++i) values.push_back(std::ldexp(double(random() >> 11), -int(random() % 70)));
    const engine::Culture& invariant = engine::Culture::Invariant();
    auto reference = [](auto value, int precision) {
        // The values stay below 2^53, at most 16 integer digits, so with 17 decimals the buffer is
        // ample. std::to_chars writes no terminator, hence the string built from r.ptr.
        char buf[512];
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
        return std::string(buf, r.ptr);
    };
    for (double v : values) {
        for (int precision : {0, 1, 2, 3, 6, 17}) {
            std::string format = "F" + std::to_string(precision);
            // ASSERT leaves the test at the first mismatch, so one rounding error does not print
            // thousands of lines.
            ASSERT_EQ(engine::FormatDouble(v, format, invariant), reference(v, precision)) << v << " " << format;
            // Narrowing rounds to 24 bits, so the float is compared with digits of its own binary
            // value, not with those of v.
            float f = static_cast<float>(v);
            ASSERT_EQ(engine::FormatSingle(f, format, invariant), reference(f, precision)) << f << " " << format;
        }
    }
}

// 999 is the largest precision accepted; 1000 throws instead of being cut down to the limit.
TEST(Format, PrecisionUpTo999) {
    EXPECT_EQ(engine::Format("{0:F999}", {1}), "1." + std::string(999, '0'));
    EXPECT_THROW(engine::Format("{0:F1000}", {1}), engine::FormatException);
}

// Custom pictures round a tie away from zero where the standard formats go to the even digit:
// 0.125 gives "0.13" with "0.00" but "0.12" with "F2".
TEST(Format, CustomNumericFormats) {
    // A comma just before the decimal point or at the end of the digits divides by 1000: "#,##0,,"
    // turns 1500000 into 1.5, written "2". Sections split by ";" serve positive, negative and zero
    // values, and the negative one gets the magnitude without a minus sign.
    const std::vector<NumberCase> cases = {
        {3.14159, "0.00", "3.14"},
        {0.125, "0.00", "0.13"},
        {1234567.891, "#,##0.##", "1,234,567.89"},
        {1234567.0, "#,##0.##", "1,234,567"},
        {0.5, "0%", "50%"},
        {5, "000", "005"},
        {-5, "000", "-005"},
        {0.0, "#.##", ""},
        {12.0, "#.##", "12"},
        {1234.5, "0,.0", "1.2"},
        {1500000, "#,##0,,", "2"},
        {12345.0, "0.0E+0", "1.2E+4"},
        {0.00012, "0.0e0", "1.2e-4"},
        {-3.0, "0;(0)", "(3)"},
        {0.0, "0;(0);zero", "zero"},
        {5, "'#'0", "#5"},
        {5, "\\#0", "#5"},
        {7, "x0x", "x7x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine::Format(std::string("{0:") + c.format + "}", {c.value}), c.expected) << c.format;
}

TEST(Format, CompositeStructure) {
    EXPECT_EQ(engine::Format("{0} + {1} = {2}", {1, 2, 3}), "1 + 2 = 3");
    EXPECT_EQ(engine::Format("{1}{0}{1}", {"a", "b"}), "bab");
    EXPECT_EQ(engine::Format("[{0,5}]", {42}), "[   42]");
    EXPECT_EQ(engine::Format("[{0,-5}]", {42}), "[42   ]");
    EXPECT_EQ(engine::Format("[{0,-8:F1}]", {2.25}), "[2.2     ]");  // halfway: to the even digit
    // The two characters take six bytes in UTF-8, so a width counted in bytes would add no padding
    // here.
    EXPECT_EQ(engine::Format("[{0,4}]", {"中文"}), "[  中文]");  // width counts UTF-16 units
    // The outer brace pairs are escapes for literal braces, and the innermost pair is the item.
    EXPECT_EQ(engine::Format("{{{0}}}", {7}), "{7}");
    EXPECT_EQ(engine::Format("{0 }", {7}), "7");
    EXPECT_EQ(engine::Format("{0 , 3 :D2}", {7}), " 07");
    EXPECT_EQ(engine::Format("{0}", {std::any()}), "");
    EXPECT_EQ(engine::Format("no items", {}), "no items");
}

TEST(Format, BadFormatsThrow) {
    const std::vector<const char*> bad = {"{", "}", "{0", "{a}", "{1}", "{0,}", "{0,-}", "{0:x{}", "a } b",
                                          "{-1}", "{0,x}", "{0:Q}"};
    // There is one argument, so "{1}" fails on its index although its syntax is valid.
    for (const char* f : bad) EXPECT_THROW(engine::Format(f, {5}), engine::FormatException) << f;
    EXPECT_THROW(engine::Format("{0:D}", {1.5}), engine::FormatException);
    EXPECT_THROW(engine::Format("{0:X}", {1.5}), engine::FormatException);
}

TEST(Format, CultureDecidesSymbols) {
    EXPECT_EQ(engine::Format("{0:P1}", {0.5}, Culture::Invariant()), "50.0 %");
    Culture comma = Culture::Invariant();
    comma.decimalSeparator = ",";
    comma.groupSeparator = ".";
    EXPECT_EQ(engine::Format("{0:N2}", {1234.5}, comma), "1.234,50");
    // From here on, calls without a culture use the comma. The check below is an EXPECT, so the
    // reset still runs after a mismatch and later tests do not inherit these separators.
    Culture::SetCurrent(comma);
    EXPECT_EQ(engine::Format("{0}", {1.5}), "1,5");
    Culture::ResetCurrent();
    EXPECT_EQ(engine::Format("{0}", {1.5}), "1.5");
}

}  // namespace
