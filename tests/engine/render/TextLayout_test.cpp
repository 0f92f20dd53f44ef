// Rich-text layout with the real CJK font: tags, wrapping, alignment.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/Font.h"
#include "engine/render/TextLayout.h"

using engine::Color;
using engine::TextAnchor;
using engine::TextLayout;

namespace {

// Lays out short strings with the engine's default font and checks the glyph list that comes back.
// Each layout test fills an Options, calls Lay, which hands it to TextLayout::Build, and then
// reads character, style, x and baseline of single glyphs. Expected distances are computed from
// the same font's Advance, Ascent and LineHeight, so no pixel sizes of the font are written down.
// The last test leaves layout aside and checks how the font is found, loaded and rasterized.
class TextLayoutTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests and Lay can
    // dereference font without a check.
    void SetUp() override { ASSERT_NE(font, nullptr) << "no CJK font (scripts/setup.sh installs fonts-wqy-microhei)"; }
    std::shared_ptr<engine::Font> font = engine::Font::Default();
    TextLayout Lay(const std::string& s, TextLayout::Options o = {}) { return TextLayout::Build(*font, s, o); }
    // Gathers the characters in glyph order; a tag that was understood leaves nothing here, while
    // one taken as text shows up letter by letter.
    static std::u32string Chars(const TextLayout& l) {
        std::u32string out;
        for (const auto& g : l.glyphs) out += g.c;
        return out;
    }
};

TEST_F(TextLayoutTest, TagsStyleTheirRunsAndTakeNoRoom) {
    TextLayout::Options o;
    o.size = 20;
    o.color = {1, 1, 1, 1};
    TextLayout l = Lay("a<color=#ff000080>b<size=40>c</size><b>d</b></color><i>e</i><u>f</u><font=\"x\">g", o);
    // Fatal, because the fixed indices 0 to 6 below rely on exactly seven glyphs.
    ASSERT_EQ(Chars(l), U"abcdefg");
    // The tag's last two hex digits, 80, are the alpha: 128 of 255.
    const Color red{1, 0, 0, 128 / 255.0f};
    EXPECT_EQ(l.glyphs[0].color, (Color{1, 1, 1, 1}));
    EXPECT_EQ(l.glyphs[1].color, red);
    EXPECT_EQ(l.glyphs[2].size, 40);
    EXPECT_EQ(l.glyphs[2].color, red);
    EXPECT_TRUE(l.glyphs[3].bold);
    EXPECT_EQ(l.glyphs[3].size, 20);
    EXPECT_EQ(l.glyphs[4].color, (Color{1, 1, 1, 1})) << "</color> ends the colour";
    EXPECT_TRUE(l.glyphs[4].italic);
    EXPECT_FALSE(l.glyphs[5].italic);
    ASSERT_EQ(l.underlines.size(), 1u);
    EXPECT_FLOAT_EQ(l.underlines[0].x0, l.glyphs[5].x);
    EXPECT_FLOAT_EQ(l.underlines[0].x1, l.glyphs[6].x) << "the underline spans f only";
    // The unknown font tag took no room; bold took one stroke more.
    EXPECT_FLOAT_EQ(l.glyphs[6].x - l.glyphs[5].x, font->Advance(U'f', 20));
    EXPECT_FLOAT_EQ(l.glyphs[4].x - l.glyphs[3].x, font->Advance(U'd', 20) + TextLayout::BoldOffset(20));
    // The big c makes the line taller.
    EXPECT_FLOAT_EQ(l.height, font->LineHeight(40));
}

TEST_F(TextLayoutTest, PercentSizesAndTextThatIsNoTag) {
    TextLayout::Options o;
    o.size = 20;
    TextLayout l = Lay("<size=50%>a</size>a<b", o);
    EXPECT_EQ(Chars(l), U"aa<b") << "a < that opens no tag is text";
    // A percentage is taken of the size in the options: 50% of 20 is 10.
    EXPECT_EQ(l.glyphs[0].size, 10);
    EXPECT_EQ(l.glyphs[1].size, 20);
    o.richText = false;
    EXPECT_EQ(Chars(Lay("<b>x</b>", o)), U"<b>x</b>") << "with rich text off tags are text";
}

TEST_F(TextLayoutTest, LinesBreakAtNewlinesSpacesAndBetweenCjkCharacters) {
    TextLayout::Options o;
    o.size = 20;
    // Four full-width characters fit; the extra unit keeps rounding in the summed advances from
    // pushing the fourth one down.
    o.boxWidth = font->Advance(U'中', 20) * 4 + 1;
    struct Case {
        const char* text;
        int lines;  // 0: several
        const char32_t* firstLineEnd;  // the last character on the first line
    };
    const Case cases[] = {
        {"获取版本文件失败", 2, U"本"},          // four CJK characters fit on a line
        {"ab\ncd", 2, U"b"},
        {"ab\n", 2, U"b"},                     // a final newline leaves an empty line
        {"hello world again", 3, U"o"},         // whole words move down
        {"abcdefghijklmnopqrstuvwxyz", 0, nullptr},  // a word wider than the box is cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextLayout l = Lay(c.text, o);
        // A count of 0 stands for text whose number of lines depends on the font's letter widths,
        // so only more than one line is asked for.
        if (c.lines) EXPECT_EQ(l.lineCount, c.lines);
        else EXPECT_GT(l.lineCount, 1);
        EXPECT_LE(l.width, o.boxWidth);
        if (!c.firstLineEnd) continue;
        // The first glyph on a new line goes back to x 0; the one before it ends the first line.
        for (std::size_t i = 1; i < l.glyphs.size(); ++i)
            if (l.glyphs[i].baseline > l.glyphs[0].baseline) {
                // Baselines grow downwards, so the first larger one marks the second line. For
                // "hello world again" the glyph before it must be the o, not the space at the
                // break.
                EXPECT_EQ(l.glyphs[i - 1].c, *c.firstLineEnd);
                break;
            }
    }
}

TEST_F(TextLayoutTest, AlignmentPlacesTheBlockInTheBox) {
    TextLayout::Options o;
    o.size = 20;
    o.boxWidth = 300;
    o.boxHeight = 100;
    // Both characters are taken to be as wide as 中, so the block is two advances wide and one line
    // high.
    const float w = font->Advance(U'中', 20) * 2;
    const float h = font->LineHeight(20);
    struct Case {
        TextAnchor anchor;
        float x, top;
    };
    const Case cases[] = {{TextAnchor::UpperLeft, 0, 0},
                          {TextAnchor::MiddleCenter, (300 - w) / 2, (100 - h) / 2},
                          {TextAnchor::LowerRight, 300 - w, 100 - h}};
    for (const Case& c : cases) {
        o.alignment = c.anchor;
        TextLayout l = Lay("中文", o);
        ASSERT_EQ(l.glyphs.size(), 2u);
        EXPECT_NEAR(l.glyphs[0].x, c.x, 0.01f);
        // The baseline lies one ascent below the top of its line; taking the ascent away gives the
        // line's top, measured down from the top of the box.
        EXPECT_NEAR(l.glyphs[0].baseline - font->Ascent(20), c.top, 0.01f);
    }
}

TEST(Font, TheCjkFontIsFoundThroughTheFontFoldersOrTheSetting) {
    const std::string found = engine::Font::FindDefaultPath();
    EXPECT_NE(found.find("wqy-microhei.ttc"), std::string::npos) << found;
    auto font = engine::Font::Load(found);
    ASSERT_NE(font, nullptr);
    for (char32_t c : std::u32string(U"获取版本文件失败,请检查网络然后重试AZaz09%"))
        EXPECT_TRUE(font->HasGlyph(c)) << static_cast<int>(c);
    // U+F0000 lies in a private-use plane, so the font is expected to have no glyph for it.
    EXPECT_FALSE(font->HasGlyph(0xF0000));
    const engine::Font::Glyph& g = font->Rasterize(U'中', 32);
    EXPECT_GT(g.width, 16);
    // Glyph offsets run downwards from the baseline, so a bitmap that starts above it has a
    // negative top.
    EXPECT_LT(g.top, 0) << "above the baseline";
}

}  // namespace
