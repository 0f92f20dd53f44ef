#include "framework/util/ExtendMethodsCore_Text.h"

#include "engine/text/Format.h"
#include "engine/text/Regex.h"
#include "engine/text/Utf.h"
#include "framework/util/ExtendMethodsCore_Collections.h"
#include "framework/util/ExtendMethodsCore_Values.h"

namespace framework::ExtendMethodsCore {

namespace {

// The markup patterns, compiled once on first use and shared read-only.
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
    engine::Regex m_regEscape{R"(\\?(\\(0x[a-fA-F0-9]{2})))"};
    engine::Regex m_regTagVar{R"(\[(?:v([NGP]))\])"};
    engine::Regex m_regUnicode{R"(\\[uU](.{4}))", engine::Regex::Singleline};
};

const Patterns& P() {
    static const Patterns patterns;
    return patterns;
}

bool IsBlank(std::string_view s) {
    for (char c : s)
        if (!(c == ' ' || (c >= '\t' && c <= '\r'))) {
            // Non-ASCII white space (U+00A0, U+3000, ...) also counts as blank, as .NET reads it.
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

// A pattern step; skipped at once when the text lacks the literal every match starts with.
void ReplacePattern(std::string& s, std::string_view mustContain, const engine::Regex& re,
                    std::string_view replacement) {
    if (s.find(mustContain) == std::string::npos) return;
    s = re.Replace(s, replacement);
}

void AppendUnit(std::string& out, char16_t unit) { engine::AppendUtf8(out, unit); }

}  // namespace

std::string ParseStringTags(std::string_view input) {
    if (IsBlank(input)) return {};
    const Patterns& p = P();
    std::string s(input);
    // Each step works on the result of the one before; a step that throws leaves the text so far.
    try {
        ReplaceAll(s, "\\n", "\n");
        ReplaceAll(s, "[-]", "</color>");
        ReplacePattern(s, "[", p.m_regTagColor, "<color=#$1>");
        ReplaceAll(s, "[s]", "</size>");
        ReplaceAll(s, "[/s]", "</size>");
        ReplacePattern(s, "[s", p.m_regTagSize, "<size=$1>");
        ReplaceAll(s, "[font]", "</font>");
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
                if (m.Length() != m.Group(1).size()) return std::string(m.Value());  // "\\0x41" stays
                std::string out;
                AppendUnit(out, static_cast<char16_t>(Parse<std::int32_t>(m.Group(2)) & 0xFF));
                return out;
            });
        }
    } catch (...) {
    }
    return s;
}

std::string ParseStringVars(std::string_view s, const ParseVarCallback& onParseVar, int& varCount) {
    varCount = 0;
    if (!onParseVar) return std::string(s);
    if (IsBlank(s)) return {};
    int filled = 0;
    try {
        std::string out = P().m_regTagVar.Replace(s, [&](const engine::RegexMatch& m) {
            ++filled;
            return onParseVar(std::string(m.Group(1)));
        });
        varCount = filled;
        return out;
    } catch (...) {
        return std::string(s);
    }
}

std::string ParseStringVars(std::string_view s, const ParseVarCallback& onParseVar) {
    int count = 0;
    return ParseStringVars(s, onParseVar, count);
}

std::string ParseStringTagsAndVars(std::string_view s, const ParseVarCallback& onParseVar) {
    return ParseStringVars(ParseStringTags(s), onParseVar);
}

std::string ToUnicode(std::string_view normalStr, bool isIgnoreSpace, bool isUpperCaseU) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    std::u16string units = engine::Utf8ToUtf16(normalStr);
    out.reserve(units.size() * 6);
    for (char16_t u : units) {
        if (isIgnoreSpace && u == u' ') {
            out += ' ';
            continue;
        }
        out += '\\';
        out += isUpperCaseU ? 'U' : 'u';
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
    }
    return out;
}

std::string UnicodeDecode(std::string_view s) {
    if (IsBlank(s)) return std::string(s);
    if (s.find("\\u") == std::string_view::npos && s.find("\\U") == std::string_view::npos) return std::string(s);
    // Built as UTF-16 so that two escaped halves of a surrogate pair join into one character.
    std::u16string out;
    size_t last = 0;
    P().m_regUnicode.ForEach(s, [&](const engine::RegexMatch& m) {
        std::uint16_t code = 0;
        out += engine::Utf8ToUtf16(s.substr(last, m.Index() - last));
        if (engine::TryParse(m.Group(1), engine::NumberStyles::HexNumber, engine::Culture::Invariant(), code))
            out += static_cast<char16_t>(code);
        else
            out += engine::Utf8ToUtf16(m.Value());
        last = m.Index() + m.Length();
        return true;
    });
    out += engine::Utf8ToUtf16(s.substr(last));
    return engine::Utf16ToUtf8(out);
}

std::string FirstUpper(std::string_view s) {
    std::string out(s);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
}

std::string FirstLower(std::string_view s) {
    std::string out(s);
    if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] + 32);
    return out;
}

std::string FirstWordLower(std::string_view s) {
    if (s.empty()) return {};
    std::u16string u = engine::Utf8ToUtf16(s);
    if (u.size() == 1) return FirstLower(s);
    for (size_t i = 1; i + 1 < u.size(); ++i) {
        if (IsUpper(u[i]) && !IsUpper(u[i + 1])) {
            std::string head = engine::Utf16ToUtf8(std::u16string_view(u).substr(0, i));
            return detail::ToLowerText(head) + engine::Utf16ToUtf8(std::u16string_view(u).substr(i));
        }
    }
    return detail::ToLowerText(s);
}

std::string PadStringLeft(std::string_view s, int count, char16_t pad) {
    std::string out;
    for (int i = 0; i < count; ++i) AppendUnit(out, pad);
    out += s;
    return out;
}

std::string PadStringRight(std::string_view s, int count, char16_t pad) {
    std::string out(s);
    for (int i = 0; i < count; ++i) AppendUnit(out, pad);
    return out;
}

std::string& Space(std::string& sb, int count) {
    if (count > 0) sb.append(static_cast<size_t>(count), ' ');
    return sb;
}

std::string& Tab(std::string& sb, int count) {
    if (count > 0) sb.append(4 * static_cast<size_t>(count), ' ');
    return sb;
}

std::string& SpaceFill(std::string& sb, std::string_view context, int max) {
    sb += context;
    size_t length = engine::Utf16Length(context);
    if (max > 0 && static_cast<size_t>(max) > length) sb.append(static_cast<size_t>(max) - length, ' ');
    return sb;
}

namespace {

std::string SafeFormat(std::string_view s, std::span<const std::any> args) {
    try {
        return engine::Format(s, args);
    } catch (...) {
        return std::string(s);
    }
}

}  // namespace

std::string Format(std::string_view s, const std::any& arg0) {
    const std::any args[] = {arg0};
    return SafeFormat(s, args);
}

std::string Format(std::string_view s, const std::any& arg0, const std::any& arg1) {
    const std::any args[] = {arg0, arg1};
    return SafeFormat(s, args);
}

std::string Format(std::string_view s, const std::any& arg0, const std::any& arg1, const std::any& arg2) {
    const std::any args[] = {arg0, arg1, arg2};
    return SafeFormat(s, args);
}

std::string Format(std::string_view s, const std::any& arg0, const std::any& arg1, const std::any& arg2,
                   const std::any& arg3) {
    const std::any args[] = {arg0, arg1, arg2, arg3};
    return SafeFormat(s, args);
}

std::string Format(std::string_view s, std::span<const std::any> args) {
    if (args.empty()) return std::string(s);
    return SafeFormat(s, args);
}

bool EqualsIgnoreCase(std::optional<std::string_view> s, std::optional<std::string_view> ss) {
    if (!s || !ss) return !s && !ss;
    return detail::EqualsOrdinalIgnoreCase(*s, *ss);
}

}  // namespace framework::ExtendMethodsCore
