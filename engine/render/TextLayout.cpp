/*
 * Turns tagged UTF-8 text into positioned glyphs and underline segments. Build works in passes: it
 * decodes the text into items, each carrying the style on top of a stack and its pen advance; cuts
 * the items into lines; measures the lines and drops those that do not fit; then places everything
 * by the alignment. ReadTag and ApplyTag serve the first pass, and the later ones see only items
 * and index ranges into them. Nothing is drawn here and no state outlives a call.
 */
#include "engine/render/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/render/Font.h"
#include "engine/text/Utf.h"

namespace engine {

namespace {

struct Style {
    Color color;
    float size = 14;
    bool bold = false, italic = false, underline = false;
};

// One decoded character with a copy of the style in force there, so later tags cannot change it.
struct Item {
    char32_t c;
    Style style;
    float advance = 0;
};

// Characters a line may break on either side of without a space. U+3000 falls in the first range,
// so it counts as both wide and space.
bool IsWide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}
bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leaves `out` untouched when it returns false. Names are compared with case, and one pair of
// surrounding quotes is ignored.
bool ParseColor(std::string_view v, Color& out) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (!v.empty() && v[0] == '#' && (v.size() == 7 || v.size() == 9 || v.size() == 4 || v.size() == 5)) {
        bool shortForm = v.size() <= 5;
        // Number of channels: 3 for "#rgb" and "#rrggbb", 4 with alpha. A missing alpha keeps the
        // 1 set below.
        int n = shortForm ? static_cast<int>(v.size()) - 1 : static_cast<int>(v.size() - 1) / 2;
        float ch[4] = {1, 1, 1, 1};
        for (int i = 0; i < n; ++i) {
            int hi = Hex(v[1 + (shortForm ? i : 2 * i)]);
            // The short form doubles its digit: "8" reads as 0x88 = 136, or 136 / 255 = 0.533.
            int lo = shortForm ? hi : Hex(v[2 + 2 * i]);
            if (hi < 0 || lo < 0) return false;
            ch[i] = (hi * 16 + lo) / 255.0f;
        }
        out = {ch[0], ch[1], ch[2], ch[3]};
        return true;
    }
    static const struct {
        const char* name;
        Color color;
    } kNames[] = {{"black", {0, 0, 0, 1}},       {"blue", {0, 0, 1, 1}},          {"green", {0, 0.5f, 0, 1}},
                  {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"red", {1, 0, 0, 1}},         {"white", {1, 1, 1, 1}},
                  {"yellow", {1, 0.92f, 0.016f, 1}}, {"cyan", {0, 1, 1, 1}},     {"magenta", {1, 0, 1, 1}},
                  {"orange", {1, 0.647f, 0, 1}}};
    for (const auto& n : kNames)
        if (v == n.name) {
            out = n.color;
            return true;
        }
    return false;
}

// A well-formed tag at s[i] == '<': "<name>", "<name=value>" or "</name>", name in letters.
// Returns its length (0 when there is none) and its parts.
std::size_t ReadTag(std::string_view s, std::size_t i, bool& closing, std::string_view& name, std::string_view& value) {
    std::size_t j = i + 1;
    closing = j < s.size() && s[j] == '/';
    if (closing) ++j;
    std::size_t nameStart = j;
    while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z'))) ++j;
    if (j == nameStart) return 0;
    name = s.substr(nameStart, j - nameStart);
    // The views point into `s`. On a return of 0 the out parameters may already have been written,
    // so callers must go by the length alone.
    value = {};
    if (j < s.size() && s[j] == '=') {
        std::size_t valueStart = ++j;
        while (j < s.size() && s[j] != '>' && s[j] != '<') ++j;
        value = s.substr(valueStart, j - valueStart);
    }
    // A value also stops at "<", so an unclosed tag fails here and its "<" is kept as text instead
    // of swallowing the next tag.
    if (j >= s.size() || s[j] != '>') return 0;
    return j - i + 1;
}

// Applies a tag to the style stack; false when it is not one the layout knows (it still takes
// no room).
void ApplyTag(std::vector<Style>& stack, bool closing, std::string_view name, std::string_view value, float outerSize) {
    Style top = stack.back();
    if (closing) {
        // The bottom entry is the outer style and is never popped, so stray closing tags cannot
        // empty the stack that Build reads with back().
        if (stack.size() > 1 && (name == "color" || name == "size" || name == "b" || name == "i" || name == "u"))
            stack.pop_back();
        return;
    }
    if (name == "color") {
        if (!ParseColor(value, top.color)) return;
    } else if (name == "size") {
        // strtof needs a terminated string, which a view into the text is not.
        std::string v(value);
        char* end = nullptr;
        float n = std::strtof(v.c_str(), &end);
        if (end == v.c_str() || !std::isfinite(n) || n < 0) return;
        // A percentage refers to the outer size, not to the enclosing tag: with an outer size of
        // 14, "150%" is 21 even inside <size=40>.
        top.size = (*end == '%') ? outerSize * n / 100.0f : n;
    } else if (name == "b") {
        top.bold = true;
    } else if (name == "i") {
        top.italic = true;
    } else if (name == "u") {
        top.underline = true;
    } else {
        return;
    }
    stack.push_back(top);
}

}  // namespace

// At least one pixel, so small text still thickens: size 14 gives 1, size 48 gives 2.
float TextLayout::BoldOffset(float size) { return std::max(1.0f, std::round(size / 24.0f)); }

TextLayout TextLayout::Build(Font& font, std::string_view s, const Options& o) {
    TextLayout out;
    std::vector<Style> stack{Style{o.color, o.size}};
    std::vector<Item> items;
    for (std::size_t pos = 0; pos < s.size();) {
        if (o.richText && s[pos] == '<') {
            bool closing = false;
            std::string_view name, value;
            if (std::size_t n = ReadTag(s, pos, closing, name, value)) {
                ApplyTag(stack, closing, name, value, o.size);
                pos += n;
                continue;
            }
        }
        // DecodeUtf8 has to move `pos` forward, since the loop header does not.
        char32_t c = DecodeUtf8(s, pos);
        // Dropped, so "\r\n" breaks a line once, just like "\n".
        if (c == U'\r') continue;
        Item item{c, stack.back()};
        if (c != U'\n') {
            // A tab is measured as a space, then widened to four; the ideographic space keeps its
            // own advance. A newline stays in the list with advance 0.
            item.advance = font.Advance(IsSpace(c) && c != 0x3000 ? U' ' : c, item.style.size);
            if (c == U'\t') item.advance *= 4;
            if (item.style.bold) item.advance += BoldOffset(item.style.size);
        }
        items.push_back(item);
    }

    // Lines: [begin, end) of items, with their widths.
    struct Line {
        std::size_t begin, end;
        float width = 0;
    };
    std::vector<Line> lines;
    const bool wrap = o.wrap && o.boxWidth > 0;
    // Looks at the item before `p`, so `p` must be greater than 0; the loop below asks only when k
    // > begin.
    auto canBreakBefore = [&](std::size_t p) {
        return IsSpace(items[p - 1].c) || IsWide(items[p - 1].c) || IsWide(items[p].c);
    };
    auto lineWidth = [&](std::size_t b, std::size_t e) {
        while (e > b && IsSpace(items[e - 1].c)) --e;  // trailing spaces take no room
        float w = 0;
        for (std::size_t k = b; k < e; ++k) w += items[k].advance;
        return w;
    };
    if (items.empty()) return out;
    std::size_t begin = 0;
    for (;;) {
        float x = 0;
        std::size_t k = begin, lastBreak = 0;
        for (; k < items.size() && items[k].c != U'\n'; ++k) {
            if (k > begin && canBreakBefore(k)) lastBreak = k;
            // A space never forces a wrap; it hangs past the edge. With advances of 10 and a box
            // of 50, "hello world" reaches x = 60 after the space, "w" does not fit, and the line
            // ends before it with a width of 50. The test k > begin gives every line at least one
            // item, without which a box narrower than one character would loop forever.
            if (wrap && k > begin && !IsSpace(items[k].c) && x + items[k].advance > o.boxWidth + 0.01f) break;
            x += items[k].advance;
        }
        if (k == items.size()) {
            lines.push_back({begin, k, lineWidth(begin, k)});
            break;
        }
        if (items[k].c == U'\n') {
            lines.push_back({begin, k, lineWidth(begin, k)});
            begin = k + 1;
            if (begin == items.size()) {  // a text that ends with "\n" has an empty last line
                lines.push_back({begin, begin, 0});
                break;
            }
            continue;
        }
        // Wrapped before item k: at the last break opportunity, else right there.
        std::size_t end = lastBreak > begin ? lastBreak : k;
        lines.push_back({begin, end, lineWidth(begin, end)});
        begin = end;
        while (begin < items.size() && IsSpace(items[begin].c)) ++begin;
        if (begin == items.size()) break;
    }

    // Heights: each line as high as its largest size needs.
    std::vector<float> ascents, heights;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        // An empty line has no item to take a size from, so it gets the outer size.
        float size = line.begin < line.end ? 0 : o.size;
        for (std::size_t k = line.begin; k < line.end; ++k) size = std::max(size, items[k].style.size);
        // The first line that does not fit ends the text, even if a later one is smaller. At 20
        // per line and a box of 50, the third would reach 60, so two remain. The 0.01 absorbs
        // rounding in the sums.
        if (o.truncate && o.boxHeight > 0 && out.height + font.LineHeight(size) > o.boxHeight + 0.01f) {
            lines.resize(li);
            break;
        }
        ascents.push_back(font.Ascent(size));
        heights.push_back(font.LineHeight(size));
        out.height += heights.back();
        out.width = std::max(out.width, line.width);
    }
    out.lineCount = static_cast<int>(lines.size());

    const int a = static_cast<int>(o.alignment);
    // The enum value is read as a 3 by 3 grid, row by row: 5 is column 2 and row 1, thus 1.0
    // across (right) and 0.5 down (middle). Reordering TextAnchor would break this.
    const float hAlign = (a % 3) * 0.5f, vAlign = (a / 3) * 0.5f;
    // Negative when the block is taller than the box, so centred text spills equally over top and
    // bottom.
    float y = o.boxHeight > 0 ? (o.boxHeight - out.height) * vAlign : 0;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        float x = o.boxWidth > 0 ? (o.boxWidth - line.width) * hAlign : 0;
        float baseline = y + ascents[li];
        for (std::size_t k = line.begin; k < line.end; ++k) {
            const Item& it = items[k];
            if (!IsSpace(it.c)) {
                // Control characters are not counted as missing, though they are still emitted as
                // glyphs.
                if (it.c >= 0x20 && !font.HasGlyph(it.c)) ++out.missingGlyphs;
                out.glyphs.push_back({it.c, x, baseline, it.style.size, it.style.color, it.style.bold, it.style.italic});
            }
            if (it.style.underline) {
                float thickness = std::max(1.0f, std::round(it.style.size / 14.0f));
                float uy = baseline + std::max(1.0f, it.style.size * 0.1f);
                Underline* last = out.underlines.empty() ? nullptr : &out.underlines.back();
                // Neighbouring characters extend one segment, so underlines have no seams. Exact
                // comparison works because equal sizes on one line compute identical values; a
                // change of size or colour starts a new segment.
                if (last && last->y == uy && last->thickness == thickness && last->color == it.style.color &&
                    std::fabs(last->x1 - x) < 0.01f)
                    last->x1 = x + it.advance;
                else
                    out.underlines.push_back({x, x + it.advance, uy, thickness, it.style.color});
            }
            x += it.advance;
        }
        y += heights[li];
    }
    return out;
}

}  // namespace engine
