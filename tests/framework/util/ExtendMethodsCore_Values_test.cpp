/*
 * Tests text parsing, list splitting, vector and colour conversion, bit masks and printing. The
 * fixture turns logging on, registers the enum names and captures the log, so a test can check
 * both the value returned and whether anything was reported. Number parsing is checked in two
 * ways: tables of expected values, and a comparison with a reference parser, first over fixed edge
 * cases and then over seeded random text. The remaining tests call one group of helpers each and
 * need no order between them.
 */
#include "framework/util/ExtendMethodsCore_Values.h"

#include <gtest/gtest.h>

#include <bit>
#include <list>
#include <memory>
#include <random>
#include <vector>

#include "framework/util/DebugLogger.h"
#include "tests/framework/util/ReferenceValueParse.h"
#include "tests/support/LogCapture.h"

namespace {

namespace emc = framework::ExtendMethodsCore;

// Both is left out of the names registered in SetUp, but its value 3 equals Fast | Slow, so "Fast,
// Slow" can still produce it.
enum class Mode { None = 0, Fast = 1, Slow = 2, Both = 3 };
// The one-byte underlying type holds 0 to 255, which is what makes 300 an impossible value in the
// enumeration test.
enum class Tiny : std::uint8_t { Zero = 0 };
// A type that Parse has no conversion for. The zero initialiser lets a test recognise the default
// object that comes back.
struct Decimal {
    long long units = 0;
};

class ExtendMethodsCoreValues : public ::testing::Test {
protected:
    void SetUp() override {
        framework::DebugLogger::IsLogger = true;
        engine::RegisterEnum<Mode>({{Mode::None, "None"}, {Mode::Fast, "Fast"}, {Mode::Slow, "Slow"}});
    }
    // GoogleTest builds a new fixture object for every test, so each one starts with a capture of
    // its own.
    testing_support::LogCapture log;
};

TEST_F(ExtendMethodsCoreValues, ParseIntegers) {
    struct Case {
        const char* text;
        int value;
    };
    // Text that cannot be read gives 0. Eight hex digits fill all 32 bits, so "#FFFFFFFF" is -1 in
    // two's complement, while the decimal "99999999999" is out of range and gives 0 instead of
    // wrapping. "1e3" is accepted because it comes to a whole number, "1.5" is not. A minus may
    // trail the digits, but may not stand before a hex prefix.
    const Case cases[] = {{"#ff", 255},    {"0x1F", 31},       {"1,000", 1000}, {"1e3", 1000}, {"12abc", 0},
                          {"#FFFFFFFF", -1}, {"#0xff", 255},   {"#", 0},        {"0x", 0},     {"", 0},
                          {" 42 ", 42},    {"42-", -42},       {"(42)", 0},     {"1.5", 0},    {"99999999999", 0},
                          {"-0x10", 0},    {"0X10", 16}};
    for (const auto& c : cases) EXPECT_EQ(emc::Parse<int>(c.text), c.value) << c.text;
    EXPECT_EQ(emc::Parse<std::uint8_t>("#ff"), 255);
    // Hex digits are taken as a bit pattern, so ff is 255 unsigned and -1 signed. Decimal text is
    // checked against the range instead: 40000 is above 32767 and gives 0.
    EXPECT_EQ(emc::Parse<std::int8_t>("#ff"), -1);
    EXPECT_EQ(emc::Parse<std::int16_t>("40000"), 0);
    EXPECT_EQ(emc::Parse<std::int64_t>("#FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(emc::Parse<std::uint64_t>("18446744073709551615"), 18446744073709551615ULL);
    // Text that fails to parse as a number is silent; the zeros above must not leave a log line.
    EXPECT_TRUE(log.Lines().empty());
}

// The number targets against the parsing as it stood before its fast paths; floating-point
// results must agree bit for bit (signed zeros and NaNs included).
template <class T>
void ExpectSameAsReference(std::string_view text) {
    // Both parsers get the same text and the same target type, so range limits apply equally to
    // the two results.
    T value = emc::Parse<T>(text), expected = reference::ParseNumber<T>(text);
    // Plain equality would treat 0.0 and -0.0 as the same and a NaN as different from itself.
    // Casting to an integer of the same width compares the actual bits.
    if constexpr (std::is_same_v<T, float>)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected)) << text;
    else if constexpr (std::is_same_v<T, double>)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected)) << text;
    else
        EXPECT_EQ(value, expected) << text;
}

// One text goes through every integer width and both floating-point types, because it can fit one
// and overflow another: "256" is too large for the 8-bit types but fits the rest.
void ExpectAllSameAsReference(std::string_view text) {
    ExpectSameAsReference<std::int8_t>(text);
    ExpectSameAsReference<std::uint8_t>(text);
    ExpectSameAsReference<std::int16_t>(text);
    ExpectSameAsReference<std::uint16_t>(text);
    ExpectSameAsReference<std::int32_t>(text);
    ExpectSameAsReference<std::uint32_t>(text);
    ExpectSameAsReference<std::int64_t>(text);
    ExpectSameAsReference<std::uint64_t>(text);
    ExpectSameAsReference<float>(text);
    ExpectSameAsReference<double>(text);
}

TEST_F(ExtendMethodsCoreValues, NumbersMatchTheGeneralNumberStyle) {
    // Most integers here sit on or just past a type's limit, such as 127 and 128. The strings with
    // an explicit length carry trailing NUL characters, which the plain constructor would cut off.
    // Four hundred nines exceed the largest double, and the long run of zeros after "0." gives a
    // value too small for one.
    const std::vector<std::string> cases = {
        "", "-", "+", "+1", "-0", "0", "007", "-007", "127", "128", "-128", "-129", "255", "256", "32767", "-32769",
        "65535", "65536", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "99999999999999999999999", "-1",
        "00000000000000000000000000000001", "-00000000000000000000000000000000", "1e3", "1E3", "1e+3", "1e-3",
        "1.0", "1.5", "-1.5", ".5", "-.5", "5.", "-5.", ".", "-.", "1.2.3", " 1", "1 ", "1,000", "1,5", "0x1F",
        "#ff", "#-1", "#", "0x", "-0x1", "inf", "-inf", "INF", "nan", "-nan", "nan(1)", "NaN", "Infinity",
        "-Infinity", "infinity", "1e400", "-1e400", "1e-400", "1e-40", "1e-46", "3.4028236e38", "3.4028235e38",
        "1.7976931348623157e308", "1.7976931348623159e308", "4.9e-324", "2.4703282292062328e-324", "-0.0", "-0",
        "0.1", "0.30000000000000004", "50%", "50 %", "-5%", "%", "1.5e", "1e", "1e+", "e5", "1_000", "0b1",
        std::string("1\0", 2), std::string("-1\0\0", 4), "\t1", "1\n", "\xD9\xA3", "\xEF\xBC\x91", "1\xC2\xA0",
        "12abc", "1-", "1+", "(1)", "12345678901234567890.5", std::string(400, '9'), "0." + std::string(800, '0') + "1",
        "1" + std::string(30, '0') + "e-30",
    };
    for (const auto& c : cases) ExpectAllSameAsReference(c);
}

TEST_F(ExtendMethodsCoreValues, NumbersMatchTheGeneralNumberStyleOnRandomText) {
    // The extra zeros and nines make those digits four times as likely as the other digits, which
    // favours leading zeros and values near overflow.
    const std::string alphabet = "0123456789000999-+.eE ,%#xXfF\t";
    // The fixed seed repeats the same texts on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(1223);
    // Both bounds are inclusive, hence size() - 1 for the index. A length of 0 is possible, so
    // empty text is covered too.
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1), length(0, 24);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (size_t k = length(random); k > 0; --k) text += alphabet[pick(random)];
        ExpectAllSameAsReference(text);
        // Stops at the first text that disagrees, since one defect could otherwise fill the output
        // with thousands of similar failures.
        if (HasFailure()) return;
    }
}

TEST_F(ExtendMethodsCoreValues, ParseFloatsAndOthers) {
    // A percent sign divides by 100, and blanks around it are ignored.
    EXPECT_EQ(emc::Parse<float>("50%"), 0.5f);
    EXPECT_EQ(emc::Parse<float>("50 % "), 0.5f);
    EXPECT_EQ(emc::Parse<float>("1.5"), 1.5f);
    // The comma counts as a group separator wherever it stands and is dropped, so "1,5" is 15 and
    // not one and a half.
    EXPECT_EQ(emc::Parse<float>("1,5"), 15.0f);
    EXPECT_EQ(emc::Parse<float>("abc%"), 0.0f);
    EXPECT_EQ(emc::Parse<double>("-2.5e-1"), -0.25);
    EXPECT_EQ(emc::Parse<double>("#1A"), 0.0);  // hex digits have no floating-point reading
    EXPECT_TRUE(emc::Parse<bool>("TRUE"));
    EXPECT_TRUE(emc::Parse<bool>(" false ") == false);
    // A number is true when it is not zero. Text that is neither a boolean word nor a number, such
    // as "yes" below, is false.
    EXPECT_TRUE(emc::Parse<bool>("2"));
    EXPECT_FALSE(emc::Parse<bool>("0"));
    EXPECT_FALSE(emc::Parse<bool>("yes"));
    // The boolean words may be wrapped in white space and NUL characters on either side.
    EXPECT_TRUE(emc::Parse<bool>(std::string("\0 true\0", 7)));
    EXPECT_TRUE(emc::Parse<bool>("#true"));  // the hex marker is stripped from every target
    EXPECT_EQ(emc::Parse<std::string>("#abc"), "abc");
    EXPECT_EQ(emc::Parse<std::string>("#0xabc"), "abc");
    EXPECT_EQ(emc::Parse<std::string>(""), "");
    EXPECT_EQ(emc::Parse<char>("a"), 'a');
    // A character target needs exactly one character; longer text gives NUL instead of its first
    // letter.
    EXPECT_EQ(emc::Parse<char>("ab"), '\0');
    // The character takes three bytes in UTF-8 but a single UTF-16 unit, so it fits the target.
    EXPECT_EQ(emc::Parse<char16_t>("中"), u'中');
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ExtendMethodsCoreValues, UnsupportedTypeWarns) {
    // The typed form has to return something, so it gives a default object and logs one warning.
    // The untyped form below reports the same case as an empty std::any.
    EXPECT_EQ(emc::Parse<Decimal>("12").units, 0);
    EXPECT_TRUE(log.Contains("ExtendMethods.Parse: Try to convert unsupported type[Decimal]."));
    EXPECT_EQ(log.Texts(engine::LogType::Warning).size(), 1u);
    EXPECT_FALSE(emc::Parse("1", typeid(Decimal)).has_value());
    // An empty text yields the default before the type is considered: nothing more is logged.
    log.Clear();
    EXPECT_EQ(emc::Parse<Decimal>("").units, 0);
    EXPECT_FALSE(emc::Parse("", typeid(Decimal)).has_value());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ExtendMethodsCoreValues, UntypedParseBoxes) {
    // std::any_cast throws when the held type differs, so these lines check the boxed type as well
    // as the value. The hex marker works here too: "#10" is 16.
    EXPECT_EQ(std::any_cast<int>(emc::Parse("#10", typeid(int))), 16);
    EXPECT_EQ(std::any_cast<std::string>(emc::Parse("#x", typeid(std::string))), "x");
    EXPECT_EQ(std::any_cast<Mode>(emc::Parse("Slow", typeid(Mode))), Mode::Slow);
}

TEST_F(ExtendMethodsCoreValues, Enumerations) {
    EXPECT_EQ(emc::ParseEnum<Mode>("Fast"), Mode::Fast);
    // Names separated by commas are combined bit by bit: 1 | 2 is 3.
    EXPECT_EQ(emc::ParseEnum<Mode>("Fast, Slow"), Mode::Both);
    EXPECT_EQ(emc::ParseEnum<Mode>("2"), Mode::Slow);
    EXPECT_EQ(emc::Parse<Mode>(" Slow "), Mode::Slow);
    EXPECT_TRUE(log.Lines().empty());
    // Empty text quietly gives the zero value, unlike an unknown name, which gives the same value
    // but logs an error.
    EXPECT_EQ(emc::ParseEnum<Mode>(""), Mode::None);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(emc::ParseEnum<Mode>("fast"), Mode::None);  // names are case-sensitive
    EXPECT_TRUE(log.Contains("ExtendMethods.ParseEnum: fast is not member of enum type"));
    EXPECT_EQ(log.Texts(engine::LogType::Error).size(), 1u);
    log.Clear();
    // A number the enumeration's underlying type cannot hold is no member either.
    EXPECT_EQ(emc::ParseEnum<Tiny>("300"), Tiny::Zero);
    EXPECT_TRUE(log.Contains("ExtendMethods.ParseEnum: 300 is not member of enum type"));
    log.Clear();
    // For a type that is not an enumeration the result is an empty std::any, and the message names
    // the type.
    EXPECT_FALSE(emc::ParseEnum("x", typeid(int)).has_value());
    EXPECT_TRUE(log.Contains("ExtendMethods.ParseEnum: Type int is not an Enum type. str: x"));
}

TEST_F(ExtendMethodsCoreValues, ParseStringLists) {
    // Semicolons and blanks both separate by default, and empty pieces are dropped. With the flag
    // set, the empty piece between the two blanks is kept and parses to 0.
    EXPECT_EQ(emc::ParseString<int>("1;2  3"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(emc::ParseString<int>("1;2  3", true), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(emc::ParseString<std::string>("a,b,,c", false, u","), (std::vector<std::string>{"a", "b", "c"}));
    // The separators are UTF-16 text, so a full-width comma works like any other single character.
    EXPECT_EQ(emc::ParseString<std::string>("a，b", false, u"，"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(emc::ParseString<int>("").empty());
    std::vector<float> list = {9, 9, 9};
    // This overload replaces the contents of the list: the three nines must be gone, not followed
    // by the new values.
    emc::ParseString<float>(" 1.5,2", list, false, u",");
    EXPECT_EQ(list, (std::vector<float>{1.5f, 2.0f}));
}

TEST_F(ExtendMethodsCoreValues, Vectors) {
    // A missing or empty component is 0, and components beyond the vector's size are ignored, as
    // the next lines show for text and for number ranges.
    EXPECT_EQ(emc::ToVector3("1,,3"), (engine::Vector3{1, 0, 3}));
    EXPECT_EQ(emc::ToVector3("4"), (engine::Vector3{4, 0, 0}));
    EXPECT_EQ(emc::ToVector3(""), (engine::Vector3{}));
    EXPECT_EQ(emc::ToVector2(" 1.5 , -2 ,9"), (engine::Vector2{1.5f, -2}));
    EXPECT_EQ(emc::ToVector4("1,2,3,4,5"), (engine::Vector4{1, 2, 3, 4}));
    const std::vector<int> ints = {1, 2, 3, 4};
    const std::vector<double> doubles = {0.5};
    EXPECT_EQ(emc::ToVector3(ints), (engine::Vector3{1, 2, 3}));
    EXPECT_EQ(emc::ToVector2(doubles), (engine::Vector2{0.5f, 0}));
    EXPECT_EQ(emc::ToVector2(std::span<const float>()), (engine::Vector2{}));
}

TEST_F(ExtendMethodsCoreValues, Colours) {
    engine::Color c = emc::ToColor("#FF000080");
    // The eight digits are red, green, blue and alpha, so the last byte 0x80 becomes 128 / 255.
    EXPECT_EQ(c, (engine::Color{1, 0, 0, 128 / 255.0f}));
    EXPECT_EQ(emc::ToHex(c), "#FF000080");
    EXPECT_EQ(emc::ToHex(c, true), "#ff000080");
    EXPECT_EQ(emc::ToInt(c), static_cast<std::int32_t>(0xFF000080u));
    // Channels are cut, not rounded: 0.999 * 255 is 254.745, which becomes 254, or FE.
    EXPECT_EQ(emc::ToHex(engine::Color{0.999f, 0, 0, 1}), "#FE0000FF");
    // The text is read as the number 0x0000FF00, which puts FF in the blue byte and leaves alpha
    // at 0.
    EXPECT_EQ(emc::ToColor("#00FF00"), (engine::Color{0, 0, 1, 0}));  // six digits shift one byte down
    EXPECT_EQ(emc::ToColor(0x336699FFu), emc::ToColor(static_cast<std::int32_t>(0x336699FF)));
    // NaN and out-of-range channels give 0 rather than undefined conversions; -1 * 255 keeps its low byte.
    EXPECT_EQ(emc::ToInt(engine::Color{NAN, 1e30f, -1, 1}), 0x000001FF);
    EXPECT_EQ(emc::SetA(engine::Color{1, 1, 1, 1}, 0.5f), (engine::Color{1, 1, 1, 0.5f}));
    EXPECT_EQ(emc::SetR(engine::Color{}, 1).r, 1);
}

TEST_F(ExtendMethodsCoreValues, Masks) {
    EXPECT_TRUE(emc::BitMask(std::int32_t{4}, 2));
    // A bit index outside the width of the type reads as not set. Shifting by such an amount would
    // be undefined in C++.
    EXPECT_FALSE(emc::BitMask(std::int32_t{4}, 32));
    EXPECT_FALSE(emc::BitMask(std::int32_t{-1}, -1));
    EXPECT_TRUE(emc::BitMask(std::int64_t{1} << 40, 40));
    EXPECT_EQ(emc::BitMask(std::int32_t{0}, 31, true), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(emc::BitMask(std::int32_t{7}, 1, false), 5);
    // Writing a bit outside the range leaves the mask as it was.
    EXPECT_EQ(emc::BitMask(std::int32_t{7}, 40, false), 7);
    const int flags[] = {33, 5};
    EXPECT_TRUE(emc::BitMasks(2, flags));  // 33 tests bit 1
    // One matching flag is enough. The value 4 has neither bit 1 nor bit 5 set, while 2 above
    // passes through bit 1 alone.
    EXPECT_FALSE(emc::BitMasks(4, flags));
    // Setting treats the flags differently from testing: 33 is skipped instead of wrapping to bit
    // 1, so just bit 5 is set, giving 32.
    EXPECT_EQ(emc::BitMasks(0, true, flags), 32);
    // Unique gives the index of the single set bit, and -1 when no bit or more than one is set.
    EXPECT_EQ(emc::Unique(std::int64_t{1} << 40), 40);
    EXPECT_EQ(emc::Unique(std::int32_t{6}), -1);
    EXPECT_EQ(emc::Unique(std::int32_t{0}), -1);
    EXPECT_EQ(emc::Unique(std::numeric_limits<std::int32_t>::min()), 31);
    // Bits 0 and 3 give 1 + 8 = 9, and 40 is dropped because it does not fit in 32 bits. The
    // 64-bit form keeps it.
    EXPECT_EQ(emc::ToMask("0 3 40"), 9);
    EXPECT_EQ(emc::ToLongMask("0 3 40"), 9 + (std::int64_t{1} << 40));
    EXPECT_EQ(emc::ToMask(""), 0);
    // A single number wraps around the width, unlike the entries of a text list: 33 becomes bit 1
    // here, and 65 becomes bit 1 of the 64-bit mask.
    EXPECT_EQ(emc::ToMask(33), 2);
    EXPECT_EQ(emc::ToLongMask(65), 2);
    // The extracted part is unsigned, so a set top bit does not make the result negative.
    EXPECT_EQ(emc::High8(static_cast<std::int32_t>(0xFF000000u)), 255);
    EXPECT_EQ(emc::High16(-1), 65535);
    EXPECT_EQ(emc::Low8(0x1234), 0x34);
    EXPECT_EQ(emc::Low16(-1), 65535);
}

TEST_F(ExtendMethodsCoreValues, PrettyPrint) {
    const std::vector<std::string> abc = {"a", "b", "c"};
    EXPECT_EQ(emc::PrettyPrint(abc, ","), "a,b,c");
    EXPECT_EQ(emc::PrettyPrint(abc, ",", 1, 1), "b");
    // The last two arguments are an offset and a count. An offset past the end falls back to the
    // last element, and a negative one starts at the first.
    EXPECT_EQ(emc::PrettyPrint(abc, ",", 7), "c");
    EXPECT_EQ(emc::PrettyPrint(abc, ",", -3, 2), "a,b");
    EXPECT_EQ(emc::PrettyPrint(abc, ", "), "a, b, c");
    EXPECT_EQ(emc::PrettyPrint(abc, ",", 0, 0), "");
    // A count beyond what is left, however large, ends at the last element (no overflow).
    for (int offset : {0, 1, 2, 7})
        EXPECT_EQ(emc::PrettyPrint(abc, ",", offset, std::numeric_limits<int>::max()),
                  std::string("a,b,c").substr(2 * static_cast<size_t>(std::min(offset, 2))))
            << offset;
    EXPECT_EQ(emc::PrettyPrint(std::vector<int>{}), "");
    EXPECT_EQ(emc::PrettyPrint(static_cast<const std::vector<int>*>(nullptr)), "");
    // A list has no random access, so printing must work by stepping through the elements. The
    // default separator is a blank.
    EXPECT_EQ(emc::PrettyPrint(std::list<int>{1, 2}), "1 2");
    const std::vector<const char*> texts = {"x", nullptr, "z"};
    // A null C string prints as nothing but keeps its separators, while an empty smart pointer or
    // std::any prints the word null. A smart pointer that is set prints what it points to.
    EXPECT_EQ(emc::PrettyPrint(texts, "|"), "x||z");
    std::vector<std::shared_ptr<int>> ptrs = {std::make_shared<int>(1), nullptr};
    EXPECT_EQ(emc::PrettyPrint(ptrs, ","), "1,null");
    const std::vector<std::any> boxed = {1.5, std::any()};
    EXPECT_EQ(emc::PrettyPrint(boxed, ","), "1.5,null");
}

TEST_F(ExtendMethodsCoreValues, Curves) {
    engine::AnimationCurve curve;
    EXPECT_FALSE(emc::IsVailidCurve(nullptr));
    // A curve needs at least one key to count as valid; a null pointer is accepted and gives
    // false.
    EXPECT_FALSE(emc::IsVailidCurve(&curve));
    curve.keys.push_back({0, 1});
    EXPECT_TRUE(emc::IsVailidCurve(&curve));
}

}  // namespace
