/*
 * Tests the text helpers: conversion of bracket markup to rich-text tags, variable placeholders,
 * Unicode notation, case and character classes, padding, formatting and comparison. Most tests are
 * tables of input and expected output. The markup converter is also compared with a slower
 * reference that applies the steps one after another, first on chosen awkward texts and then on
 * random ones. A recurring rule is that input which cannot be converted comes back unchanged
 * instead of raising an error.
 */
#include "framework/util/ExtendMethodsCore_Text.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "tests/framework/util/ReferenceTextMarkup.h"

namespace {

namespace emc = framework::ExtendMethodsCore;

struct Case {
    std::string in;
    std::string out;
};

TEST(ExtendMethodsCoreText, ParseStringTags) {
    // An opening tag may be in either case but a closing one only in lower case, so [B] becomes
    // <b> while [/B] stays. A lone [s] or [font] closes, just as [/s] and [/font] do. A doubled
    // backslash keeps the escape after it from being decoded.
    const std::vector<Case> cases = {
        {"[ff0000]Red[-] and [s24]big[/s]", "<color=#ff0000>Red</color> and <size=24>big</size>"},
        {"[s50%]", "<size=50%>"},
        {"[s]", "</size>"},
        {"[font=Title, mat=Glow]", "<font=\"Title\" material=\"Glow\">"},
        {"[font=Title]x[font]y[/font]", "<font=\"Title\">x</font>y</font>"},
        {"[sprite=icons, index=12]", "<sprite=\"icons\" index=\"12\">"},
        {"[sprite=icons, name=coin]", "<sprite=\"icons\" name=\"coin\">"},
        {"[B]x[/B]", "<b>x[/B]"},
        {"[b]x[/b][i]y[/i][U]z[/u]", "<b>x</b><i>y</i><u>z</u>"},
        {"line\\nnext", "line\nnext"},
        {"\\0x41", "A"},
        {"\\\\0x41", "\\\\0x41"},
        {"\\0X41", "\\0X41"},
        {"\\0xe9", "\xC3\xA9"},  // U+00E9 as UTF-8
        {"[FF00ZZ] [x] [", "[FF00ZZ] [x] ["},
        {"   ", ""},
        {"", ""},
        {"\xff[b]\xfe", "\xff<b>\xfe"},  // bad bytes are carried through untouched
    };
    for (const auto& c : cases) EXPECT_EQ(emc::ParseStringTags(c.in), c.out) << c.in;
}

// Texts where the one-scan conversion could part from the ordered passes: nested and unclosed
// brackets, steps that compete for one bracket, Unicode digits and spaces, invalid UTF-8, escapes.
TEST(ExtendMethodsCoreText, ParseStringTagsMatchesOrderedPasses) {
    // The expected text comes from the reference, so none is listed. Strings with an embedded NUL
    // are given a length, since construction from a plain literal would stop at the NUL.
    const std::vector<std::string> cases = {
        "[font=[b]", "[font=[b]]", "[font=A, mat=[ff0000]]", "[sprite=a, name=[s3]x]", "[[b]]", "[b][[i]",
        "[ [ ]", "]]][b]", "[b", "[b]]", "[", "]", "[]", "[font=]", "[font=,mat=]", "[font=a,\tmat=b]",
        "[font=a,\\nmat=b]", "[font=a,\xC2\xA0mat=b]", "[font=a,\xE3\x80\x80mat=b]", "[font=a,\xC2\x85mat=b]",
        "[sprite=a,\x0bindex=7]", "[sprite=a, index=]", "[sprite=a, index=1x]", "[sprite=,name=]",
        "[sprite=a, index=\xD9\xA3]", "[s\xD9\xA3]", "[s\xEF\xBC\x93%]", "[s1%%]", "[s%]", "[s007]", "[S1]",
        "[bbbbbb]", "[BBBBBB][-]", "[ff00z0]", "[ff00001]", "[font=\xff]", "[font=\xE4\xB8]", "[font=\xE4\xB8\xAD]",
        "\xE4\xB8[b]", "[b]\xC3", "[sprite=\xF0\x9F\x98\x80, name=\xF0\x9F\x98\x80]", std::string("[font=\0]", 9),
        std::string("[\0b]", 4), "[font=a\nb]", "[font=Title]x[font]y[/font][/b][/i][/u][/s][s]",
        "\\0x41", "\\\\0x41", "\\\\\\0x41", "\\0x4", "\\0x4g", "\\0xff\\0x00", "\\\\n0x41", "\\\\n", "\\n\\n",
        "[font=\\0x41]", "[font=\\0x5d]", "\\0x5b b\\0x5d", "\\n[b]\\n", "[font=a\\n, mat=b]", "[vN][b]",
        "\xC2\xA0[b]", "\xE3\x80\x80", " \t[b] ", "[\xC2\xA0]", "[b]\xE3\x80\x80",
    };
    for (const auto& c : cases) EXPECT_EQ(emc::ParseStringTags(c), reference::ParseStringTags(c)) << c;
}

// Random texts built from markup fragments, against the ordered passes.
TEST(ExtendMethodsCoreText, ParseStringTagsMatchesOrderedPassesOnRandomText) {
    // Brackets and backslashes are listed more than once to be picked more often. Whole tags stand
    // beside loose pieces, so both valid and broken markup turn up.
    const std::vector<std::string> fragments = {
        "[", "]", "[", "]", "b", "B", "i", "u", "I", "U", "/", "-", "s", "12", "%", "font", "font=", "sprite=",
        ",", " ", "\t", "mat=", "name=", "index=", "\\", "\\", "0x", "4f", "n", "ff00aa", "x", "\xC2\xA0",
        "\xD9\xA3", "\xff", "\xE4\xB8", "\xE4\xB8\xAD", "\n", std::string(1, '\0'), "[b]", "[s]", "[-]", "[s", "[font=", "[sprite=", "]", ", ", "\\0x",
    };
    // The fixed seed makes a failing text come up again on the next run.
    std::mt19937 random(20261223);
    // Both bounds are inclusive, hence size() - 1.
    std::uniform_int_distribution<size_t> pick(0, fragments.size() - 1), length(1, 14);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (size_t k = length(random); k > 0; --k) text += fragments[pick(random)];
        // ASSERT ends the test at the first difference instead of printing thousands of them.
        ASSERT_EQ(emc::ParseStringTags(text), reference::ParseStringTags(text)) << text;
    }
}

TEST(ExtendMethodsCoreText, ParseStringVars) {
    auto twice = [](const std::string& letter) { return letter + letter; };
    EXPECT_EQ(emc::ParseStringVars("[vN] has [vG]", twice), "NN has GG");
    // Only known capital letters are replaced: [vn] and [vX] stay, while P is passed on.
    EXPECT_EQ(emc::ParseStringVars("[vn] [vX] [vP]", twice), "[vn] [vX] PP");
    EXPECT_EQ(emc::ParseStringVars("   ", twice), "");
    EXPECT_EQ(emc::ParseStringVars("[vN]", nullptr), "[vN]");
    EXPECT_EQ(emc::ParseStringVars("a[vN]b", [](const std::string&) { return std::string(); }), "ab");
    // An exception from the callback does not escape, and the placeholder stays in the text. An
    // empty result, as in the line above, does remove it.
    EXPECT_EQ(emc::ParseStringVars("a[vN]b", [](const std::string&) -> std::string { throw std::runtime_error("x"); }),
              "a[vN]b");
    // The start value of -1 shows that the count is really written. It counts replacements, so the
    // unknown [vQ] is not included.
    int count = -1;
    EXPECT_EQ(emc::ParseStringVars("[vN][vG][vQ]", twice, count), "NNGG[vQ]");
    EXPECT_EQ(count, 2);
    std::vector<std::string> order;
    emc::ParseStringVars("[vP][vN]", [&](const std::string& l) {
        order.push_back(l);
        return l;
    });
    // The callback runs from left to right, which matters to callbacks that keep state.
    EXPECT_EQ(order, (std::vector<std::string>{"P", "N"}));
    EXPECT_EQ(emc::ParseStringTagsAndVars("[ff0000][vN][-]", twice), "<color=#ff0000>NN</color>");
}

TEST(ExtendMethodsCoreText, UnicodeNotation) {
    // White space is left as it is by default, and passing false encodes it too.
    EXPECT_EQ(emc::ToUnicode("A b"), "\\u0041 \\u0062");
    EXPECT_EQ(emc::ToUnicode("A b", false), "\\u0041\\u0020\\u0062");
    EXPECT_EQ(emc::ToUnicode("中", true, true), "\\U4e2d");
    // A character beyond U+FFFF is written as its two UTF-16 surrogates, each with its own prefix.
    EXPECT_EQ(emc::ToUnicode("😀"), "\\ud83d\\ude00");
    EXPECT_EQ(emc::ToUnicode(""), "");
    // Decoding takes the four UTF-16 units after the prefix, trims white space and reads hex: " 41
    // " gives 0x41, "A". Four units that are not hex stay as text and are skipped together, even
    // when the fourth is half an emoji. The split literal before "ab" stops the compiler from
    // reading those letters as part of \x80.
    const std::vector<Case> decode = {
        {"\\u0041\\U0062", "Ab"},
        {"\\uZZZZ", "\\uZZZZ"},
        {"\\u 41 ", "A"},
        {"\\u4e2d\\u6587", "中文"},
        {"\\ud83d\\ude00", "😀"},
        {"\\ud83d", "\xEF\xBF\xBD"},  // a lone surrogate cannot be written in UTF-8
        {"plain", "plain"},
        {"\\u12", "\\u12"},
        {"  ", "  "},
        {"\\u\n041", "A"},  // line breaks count among the four, and white space around the digits is allowed
        // The four are UTF-16 units: an emoji takes two of them, and the next sequence starts after.
        {"\\u\xF0\x9F\x98\x80" "ab\\u0041", "\\u\xF0\x9F\x98\x80" "abA"},
        {"\\uab\xF0\x9F\x98\x80", "\\uab\xF0\x9F\x98\x80"},
        {"\\uabc\xF0\x9F\x98\x80", "\\uabc\xF0\x9F\x98\x80"},
        {"\\u\\u0041", "\\u\\u0041"},  // the first sequence takes "\\u00", leaving "41"
        {"x\\u0041", "xA"},
        {"\\u0041\\", "A\\"},
    };
    for (const auto& c : decode) EXPECT_EQ(emc::UnicodeDecode(c.in), c.out) << c.in;
}

TEST(ExtendMethodsCoreText, CaseHelpers) {
    // Past the first letter, a capital followed by a small letter starts the next word and ends
    // the lowering: XMLParser gives xml + Parser, ABc gives a + Bc. In aBC no such capital exists,
    // so all of it is lowered.
    const std::vector<Case> firstWord = {{"XMLParser", "xmlParser"}, {"HelloWorld", "helloWorld"}, {"HELLO", "hello"},
                                         {"ABc", "aBc"},           {"AB", "ab"},                   {"A", "a"},
                                         {"", ""},                 {"aBC", "abc"}};
    for (const auto& c : firstWord) EXPECT_EQ(emc::FirstWordLower(c.in), c.out) << c.in;
    EXPECT_EQ(emc::FirstUpper("abc"), "Abc");
    // A first letter outside ASCII is left as it is.
    EXPECT_EQ(emc::FirstUpper("éa"), "éa");
    EXPECT_EQ(emc::FirstLower("ABC"), "aBC");
    EXPECT_EQ(emc::FirstLower(""), "");
}

TEST(ExtendMethodsCoreText, CharacterClasses) {
    EXPECT_TRUE(emc::IsSymbol(u'5'));
    // Space and digits count as symbols here, but 127 does not.
    EXPECT_TRUE(emc::IsSymbol(u' '));
    EXPECT_TRUE(emc::IsSymbol(u'@'));
    EXPECT_TRUE(emc::IsSymbol(u'`'));
    EXPECT_FALSE(emc::IsSymbol(u'A'));
    EXPECT_FALSE(emc::IsSymbol(127));
    // The no-break space, 160, is not white space for this helper, while the vertical tab, 11, is.
    EXPECT_FALSE(emc::IsWhiteSpace(160));
    EXPECT_TRUE(emc::IsWhiteSpace(11));
    // The sign tells the case: 1 for a capital, -1 for a small letter, 0 for no letter.
    EXPECT_EQ(emc::IsChar(u'Q'), 1);
    EXPECT_EQ(emc::IsChar(u'q'), -1);
    EXPECT_EQ(emc::IsChar(u'1'), 0);
    EXPECT_EQ(emc::ToUpper(u'a'), u'A');
    EXPECT_EQ(emc::ToUpper(u'é'), u'é');
    EXPECT_EQ(emc::ToLower(u'Z'), u'z');
    EXPECT_TRUE(emc::IsWord(u'z'));
    EXPECT_FALSE(emc::IsWord(u'_'));
}

TEST(ExtendMethodsCoreText, PadAndFill) {
    // The number is how many characters to add, not the final width. A negative one adds nothing.
    EXPECT_EQ(emc::PadStringLeft("ab", 2), "  ab");
    EXPECT_EQ(emc::PadStringRight("ab", 3, u'.'), "ab...");
    EXPECT_EQ(emc::PadStringRight("ab", -1), "ab");
    EXPECT_EQ(emc::PadStringLeft("x", 1, u'中'), "中x");
    std::string sb = "a";
    // The calls can be nested because each hands back the extended text: one space, then four for
    // the tab, make five.
    EXPECT_EQ(emc::Tab(emc::Space(sb, 1), 1), "a     ");
    std::string fill;
    // Here the number is the final width in characters, not bytes: two characters and three spaces
    // make 5. Longer text is not cut, as the next case shows.
    EXPECT_EQ(emc::SpaceFill(fill, "中文", 5), "中文   ");
    std::string over;
    EXPECT_EQ(emc::SpaceFill(over, "abcdef", 3), "abcdef");
}

TEST(ExtendMethodsCoreText, FailureProofFormat) {
    // One missing argument brings back the whole template, not a partly filled one. An unknown
    // format letter, as in {0:Q} below, does the same.
    EXPECT_EQ(emc::Format("{0} {1}", 1), "{0} {1}");
    EXPECT_EQ(emc::Format("{0} {1}", 1, "b"), "1 b");
    EXPECT_EQ(emc::Format("{0:x2}{1}{2}{3}", 255, 'c', 1.5, true), "ffc1.5True");
    EXPECT_EQ(emc::Format("{0:P2}", 0.4567), "45.67%");
    EXPECT_EQ(emc::Format("", 1), "");
    // Doubled braces become single ones only when arguments are given: {{{0}}} with 7 gives {7},
    // but here, with none, the text stays as it is.
    EXPECT_EQ(emc::Format("{{", std::vector<std::any>{}), "{{");
    EXPECT_EQ(emc::Format("{0}", std::vector<std::any>{}), "{0}");
    EXPECT_EQ(emc::Format("{{{0}}}", std::vector<std::any>{7}), "{7}");
    EXPECT_EQ(emc::Format("{0:Q}", 1), "{0:Q}");
}

TEST(ExtendMethodsCoreText, EqualsIgnoreCase) {
    EXPECT_TRUE(emc::EqualsIgnoreCase(std::nullopt, std::nullopt));
    EXPECT_FALSE(emc::EqualsIgnoreCase("a", std::nullopt));
    // An absent text equals only another absent one, so it differs from the empty text.
    EXPECT_FALSE(emc::EqualsIgnoreCase(std::nullopt, ""));
    EXPECT_TRUE(emc::EqualsIgnoreCase("Hello", "hELLO"));
    EXPECT_FALSE(emc::EqualsIgnoreCase("Hello", "Hell"));
    EXPECT_TRUE(emc::EqualsIgnoreCase("", ""));
}

}  // namespace
