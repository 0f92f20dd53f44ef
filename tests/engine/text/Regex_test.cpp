/*
 * Exercises engine::Regex on matching, groups, replacement strings, callbacks and options, and
 * then the conversions between UTF-8 and UTF-16. Patterns work on whole characters, so both halves
 * depend on how malformed bytes are treated: a match does not cross them and a replacement copies
 * them through, while a conversion writes U+FFFD.
 */
#include "engine/text/Regex.h"

#include <gtest/gtest.h>

#include "engine/text/Utf.h"

namespace {

TEST(Regex, MatchesAndGroups) {
    engine::Regex re(R"((\w+)@(\w+)(\.com)?)");
    auto m = re.Match("mail: bob@example.org");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Value(), "bob@example");
    EXPECT_EQ(m->Group(1), "bob");
    EXPECT_EQ(m->Group(2), "example");
    // The optional third group took no part, because ".org" follows. Matched tells this apart from
    // a group that matched nothing, since Group reads as empty in both cases.
    EXPECT_FALSE(m->Matched(3));
    EXPECT_EQ(m->Group(3), "");
    EXPECT_EQ(m->Index(), 6u);
    EXPECT_FALSE(re.IsMatch("nothing here"));
    EXPECT_EQ(re.Matches("a@b c@d").size(), 2u);
}

TEST(Regex, ReplacementStrings) {
    struct Case {
        const char* pattern;
        const char* input;
        const char* replacement;
        const char* expected;
    };
    // "x*" matches the empty string at each of the four positions in "abc", so "-" appears before,
    // between and after the letters.
    const Case cases[] = {
        {R"(\[(\w+)\])", "[a] and [b]", "<$1>", "<a> and <b>"},
        {R"((a)(b))", "ab", "$2$1", "ba"},
        {R"((a))", "a", "$$1", "$1"},
        {R"((a))", "a", "$10", "a0"},  // the longest group number that exists
        {R"((a))", "a", "${1}x", "ax"},
        {R"((?<name>a))", "a", "${name}!", "a!"},
        {R"(b)", "abc", "[$`|$&|$']", "a[a|b|c]c"},
        {R"(x*)", "abc", "-", "-a-b-c-"},
        {R"(z)", "abc", "-", "abc"},
        {R"(a)", "a", "$", "$"},
        {R"(a)", "a", "$q", "$q"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::Regex(c.pattern).Replace(c.input, c.replacement), c.expected) << c.pattern;
}

TEST(Regex, ReplaceWithCallback) {
    engine::Regex re(R"(\d+)");
    EXPECT_EQ(re.Replace("a1b22", [](const engine::RegexMatch& m) { return "<" + std::string(m.Value()) + ">"; }),
              "a<1>b<22>");
    EXPECT_EQ(re.Replace("1", [](const engine::RegexMatch&) { return std::string(); }), "");
}

TEST(Regex, DotNetLikeDefaults) {
    EXPECT_FALSE(engine::Regex("a.b").IsMatch("a\nb"));
    EXPECT_TRUE(engine::Regex("a.b", engine::Regex::Singleline).IsMatch("a\nb"));
    EXPECT_TRUE(engine::Regex("a.b").IsMatch("a\rb"));
    EXPECT_TRUE(engine::Regex("^中.$").IsMatch("中文"));  // one character, not one byte
    EXPECT_TRUE(engine::Regex("ABC", engine::Regex::IgnoreCase).IsMatch("abc"));
    EXPECT_THROW(engine::Regex("(unclosed"), engine::RegexError);
}

TEST(Regex, InvalidUtf8NeverMatchesAcrossBadBytes) {
    engine::Regex re(R"(\[(\w*)\])");
    // 0xff cannot occur in UTF-8, so \w* cannot reach the first closing bracket, and only "[ok]"
    // matches.
    const std::string bad = std::string("[a\xff]") + "[ok]" + "\xe4\xb8";  // truncated sequence at the end
    auto all = re.Matches(bad);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Group(1), "ok");
    EXPECT_EQ(re.Replace(bad, "<$1>"), std::string("[a\xff]") + "<ok>" + "\xe4\xb8");
}

TEST(Utf, RoundTripAndReplacement) {
    EXPECT_EQ(engine::Utf8ToUtf16("a中😀"), std::u16string(u"a中😀"));
    EXPECT_EQ(engine::Utf16ToUtf8(u"a中😀"), "a中😀");
    // The emoji is a surrogate pair and counts as two units.
    EXPECT_EQ(engine::Utf16Length("a中😀"), 4u);
    struct Case {
        std::string in;
        std::u16string out;
    };
    // A cut-off sequence becomes one U+FFFD, but bytes that can never start a valid sequence
    // together are replaced one by one.
    const Case cases[] = {
        {"\xff", u"\uFFFD"},
        {"\xc3", u"\uFFFD"},
        {"\xe4\xb8", u"\uFFFD"},
        {"\xe4\xb8x", u"\uFFFDx"},
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xc0\xaf", u"\uFFFD\uFFFD"},           // an overlong form
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::Utf8ToUtf16(c.in), c.out) << c.in;
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    // The literal is split because "b" is a hex digit and would otherwise extend the \xBD escape.
    EXPECT_EQ(engine::Utf16ToUtf8(lone), "a\xEF\xBF\xBD" "b");
}

}  // namespace
