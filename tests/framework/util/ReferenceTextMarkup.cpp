/*
 * Rewrites square-bracket tags as angle-bracket markup through a fixed series of literal and
 * pattern replacements. Every step works on the result of the one before, so their order is part
 * of the behaviour. Blank input gives an empty string, and an exception ends the series and
 * returns the text as the last completed step left it.
 */
#include "tests/framework/util/ReferenceTextMarkup.h"

#include <cstdint>

#include "engine/text/Regex.h"
#include "engine/text/Utf.h"
#include "tests/framework/util/ReferenceValueParse.h"

namespace reference {

namespace {

struct Patterns {
    engine::Regex m_regTagColor{R"(\[([a-fA-F0-9]{6})\])"};
    engine::Regex m_regTagSize{R"(\[(?:s(\d+%?))\])"};
    engine::Regex m_regTagFont{R"(\[font=(?:([^\],]*))\])"};
    engine::Regex m_regTagFontMaterial{R"(\[font=(?:([^\],]*)),\s*mat=(?:([^\]]*))\])"};
    engine::Regex m_regTagSprite{R"(\[sprite=(?:([^\],]*)),\s*name=(?:([^\]]*))\])"};
    engine::Regex m_regTagSpriteIndex{R"(\[sprite=(?:([^\],]*)),\s*index=(?:(\d*))\])"};
    engine::Regex m_regTagBlod{R"(\[(b|B)\])"};
    engine::Regex m_regTagItalics{R"(\[(i|I)\])"};
    engine::Regex m_regTagUnderLine{R"(\[(u|U)\])"};
    // Group 1 is the escape with its backslash and group 2 just the 0x part. The optional
    // backslash in front lies outside group 1, which is how the caller detects it.
    engine::Regex m_regEscape{R"(\\?(\\(0x[a-fA-F0-9]{2})))"};
};

// The patterns are compiled on the first call and shared afterwards; C++ makes this initialisation
// thread-safe.
const Patterns& P() {
    static const Patterns patterns;
    return patterns;
}

bool IsWhiteSpace(char16_t c) { return (c >= 9 && c <= 13) || c == 32; }

// Plain ASCII is settled byte by byte. The first byte of 0x80 or above causes the whole text to be
// decoded once and checked against the wider set of Unicode spaces.
bool IsBlank(std::string_view s) {
    for (char c : s)
        if (!(c == ' ' || (c >= '\t' && c <= '\r'))) {
            if (static_cast<unsigned char>(c) < 0x80) return false;
            std::u16string units = engine::Utf8ToUtf16(s);
            for (char16_t u : units)
                if (!(IsWhiteSpace(u) || u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
                      u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000))
                    return false;
            return true;
        }
    return true;
}

// The search goes on behind each match in the source, so inserted text is not searched again. The
// searched text must not be empty, or the position would not advance.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    size_t pos = s.find(from);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    size_t last = 0;
    for (; pos != std::string::npos; pos = s.find(from, last)) {
        out.append(s, last, pos - last);
        out += to;
        last = pos + from.size();
    }
    out.append(s, last, std::string::npos);
    s.swap(out);
}

void ReplacePattern(std::string& s, std::string_view mustContain, const engine::Regex& re,
                    std::string_view replacement) {
    // A cheap search for a fixed part of the tag avoids running the pattern on text that cannot
    // match.
    if (s.find(mustContain) == std::string::npos) return;
    s = re.Replace(s, replacement);
}

}  // namespace

std::string ParseStringTags(std::string_view input) {
    if (IsBlank(input)) return {};
    const Patterns& p = P();
    std::string s(input);
    try {
        ReplaceAll(s, "\\n", "\n");
        ReplaceAll(s, "[-]", "</color>");
        ReplacePattern(s, "[", p.m_regTagColor, "<color=#$1>");
        ReplaceAll(s, "[s]", "</size>");
        ReplaceAll(s, "[/s]", "</size>");
        ReplacePattern(s, "[s", p.m_regTagSize, "<size=$1>");
        ReplaceAll(s, "[font]", "</font>");
        // The name may not contain a comma, so a tag that also has a material does not match here
        // and is left for the two-part pattern below.
        ReplacePattern(s, "[font=", p.m_regTagFont, "<font=\"$1\">");
        ReplaceAll(s, "[/font]", "</font>");
        ReplacePattern(s, "[font=", p.m_regTagFontMaterial, "<font=\"$1\" material=\"$2\">");
        ReplacePattern(s, "[sprite=", p.m_regTagSprite, "<sprite=\"$1\" name=\"$2\">");
        ReplacePattern(s, "[sprite=", p.m_regTagSpriteIndex, "<sprite=\"$1\" index=\"$2\">");
        ReplaceAll(s, "[/b]", "</b>");
        ReplacePattern(s, "[", p.m_regTagBlod, "<b>");
        ReplaceAll(s, "[/i]", "</i>");
        ReplacePattern(s, "[", p.m_regTagItalics, "<i>");
        ReplaceAll(s, "[/u]", "</u>");
        ReplacePattern(s, "[", p.m_regTagUnderLine, "<u>");
        if (s.find("\\0x") != std::string::npos) {
            s = p.m_regEscape.Replace(s, [](const engine::RegexMatch& m) {
                // A longer match than group 1 means a second backslash stood in front. Such an
                // escape is returned unchanged.
                if (m.Length() != m.Group(1).size()) return std::string(m.Value());
                std::string out;
                // For example, \0x41 is read as 65 and becomes the letter A.
                engine::AppendUtf8(out, static_cast<char16_t>(ParseNumber<std::int32_t>(m.Group(2)) & 0xFF));
                return out;
            });
        }
    } catch (...) {
    }
    return s;
}

}  // namespace reference
