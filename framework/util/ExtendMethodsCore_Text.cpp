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

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// \s on ASCII text: space and \t..\r.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The bracket markup steps 2 to 18, each over the whole text in turn. Only needed when brackets
// nest ("[font=[b]"), where one step's match can hide or join another's.
void ConvertByPasses(std::string& s) {
    const Patterns& p = P();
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
}

// The font-with-material and sprite forms: "[tag=a, key=b]" (white space allowed after the comma,
// "a" up to the first comma) becomes "<tag=\"a\" attribute=\"b\">"; false when inner is not of it.
bool ConvertPair(std::string_view inner, std::string_view tag, std::string_view key, std::string_view attribute,
                 bool digitsOnly, std::string& out) {
    if (inner.size() <= tag.size() || !inner.starts_with(tag) || inner[tag.size()] != '=') return false;
    inner.remove_prefix(tag.size() + 1);
    size_t comma = inner.find(',');
    if (comma == std::string_view::npos) return false;
    std::string_view first = inner.substr(0, comma);
    size_t at = comma + 1;
    while (at < inner.size() && IsSpace(inner[at])) ++at;
    std::string_view rest = inner.substr(at);
    if (!rest.starts_with(key)) return false;
    std::string_view second = rest.substr(key.size());
    if (digitsOnly)
        for (char c : second)
            if (!IsDigit(c)) return false;
    out.append("<").append(tag).append("=\"").append(first).append("\" ");
    out.append(attribute).append("=\"").append(second).append("\">");
    return true;
}

// One ASCII "[...]" token with no bracket inside: appends the tag of the first markup step that
// takes it, in step order, or returns false when none does.
bool ConvertAsciiToken(std::string_view inner, std::string& out) {
    auto is = [&](std::string_view literal) { return inner == literal; };
    if (is("-")) return out += "</color>", true;
    if (inner.size() == 6 && IsHexDigit(inner[0]) && IsHexDigit(inner[1]) && IsHexDigit(inner[2]) &&
        IsHexDigit(inner[3]) && IsHexDigit(inner[4]) && IsHexDigit(inner[5]))
        return out.append("<color=#").append(inner).append(">"), true;
    if (is("s") || is("/s")) return out += "</size>", true;
    if (inner.size() >= 2 && inner[0] == 's') {
        size_t end = inner.size() - (inner.back() == '%' ? 1 : 0);
        bool digits = end > 1;
        for (size_t i = 1; i < end && digits; ++i) digits = IsDigit(inner[i]);
        if (digits) return out.append("<size=").append(inner.substr(1)).append(">"), true;
    }
    if (is("font") || is("/font")) return out += "</font>", true;
    if (inner.starts_with("font=") && inner.find(',') == std::string_view::npos)
        return out.append("<font=\"").append(inner.substr(5)).append("\">"), true;
    if (ConvertPair(inner, "font", "mat=", "material", false, out)) return true;
    if (ConvertPair(inner, "sprite", "name=", "name", false, out)) return true;
    if (ConvertPair(inner, "sprite", "index=", "index", true, out)) return true;
    if (is("/b")) return out += "</b>", true;
    if (is("b") || is("B")) return out += "<b>", true;
    if (is("/i")) return out += "</i>", true;
    if (is("i") || is("I")) return out += "<i>", true;
    if (is("/u")) return out += "</u>", true;
    if (is("u") || is("U")) return out += "<u>", true;
    return false;
}

// A token with non-ASCII text can only be a size, font or sprite form (their \d, \s and [^...]
// read Unicode and reject invalid UTF-8), so those patterns decide it, in step order.
bool ConvertUnicodeToken(std::string_view token, std::string& out) {
    const Patterns& p = P();
    const std::pair<const engine::Regex*, std::string_view> steps[] = {
        {&p.m_regTagSize, "<size=$1>"},
        {&p.m_regTagFont, "<font=\"$1\">"},
        {&p.m_regTagFontMaterial, "<font=\"$1\" material=\"$2\">"},
        {&p.m_regTagSprite, "<sprite=\"$1\" name=\"$2\">"},
        {&p.m_regTagSpriteIndex, "<sprite=\"$1\" index=\"$2\">"},
    };
    for (const auto& [re, replacement] : steps) {
        if (!re->IsMatch(token)) continue;
        out += re->Replace(token, replacement);
        return true;
    }
    return false;
}

// Markup steps 2 to 18 in one scan. Every one of them matches a whole "[...]" with no "]" inside
// and writes no bracket, so while no "[" opens inside another, each token is converted by the
// first step that takes it and the steps cannot see each other's output. False (s untouched) for
// nested brackets.
bool ConvertTokens(std::string& s) {
    size_t open = s.find('[');
    if (open == std::string::npos) return true;
    std::string out;
    size_t last = 0;
    while (open != std::string::npos) {
        size_t close = s.find(']', open + 1);
        if (close == std::string::npos) break;  // nothing after an unclosed "[" can match
        std::string_view token(s.data() + open, close - open + 1);
        if (token.find('[', 1) != std::string_view::npos) return false;
        if (out.capacity() == 0) out.reserve(s.size() + s.size() / 4);
        size_t mark = out.size();
        out.append(s, last, open - last);
        std::string_view inner = token.substr(1, token.size() - 2);
        bool converted = IsAscii(inner) ? ConvertAsciiToken(inner, out) : ConvertUnicodeToken(token, out);
        if (converted)
            last = close + 1;
        else
            out.resize(mark);
        open = s.find('[', close + 1);
    }
    if (last == 0) return true;
    out.append(s, last, std::string::npos);
    s.swap(out);
    return true;
}

// Markup escape: "\0x41" becomes "A" (the code read with Parse); "\\0x41" stays as written.
void ReplaceEscapes(std::string& s) {
    const size_t n = s.size();
    auto escapeAt = [&](size_t i) {
        return i + 4 < n && s[i] == '\\' && s[i + 1] == '0' && s[i + 2] == 'x' && IsHexDigit(s[i + 3]) &&
               IsHexDigit(s[i + 4]);
    };
    std::string out;
    size_t last = 0;
    for (size_t i = s.find('\\'); i != std::string::npos;) {
        if (i + 1 < n && s[i + 1] == '\\' && escapeAt(i + 1)) {
            i = s.find('\\', i + 6);  // doubled: left as it is
        } else if (escapeAt(i)) {
            out.append(s, last, i - last);
            AppendUnit(out, static_cast<char16_t>(HexValue(s[i + 3]) * 16 + HexValue(s[i + 4])));
            last = i + 5;
            i = s.find('\\', last);
        } else {
            i = s.find('\\', i + 1);
        }
    }
    if (last == 0) return;
    out.append(s, last, std::string::npos);
    s.swap(out);
}

}  // namespace

std::string ParseStringTags(std::string_view input) {
    if (IsBlank(input)) return {};
    std::string s(input);
    // The steps work in order, each on the result of the one before; a step that throws leaves the
    // text so far.
    try {
        ReplaceAll(s, "\\n", "\n");
        if (!ConvertTokens(s)) ConvertByPasses(s);
        ReplaceEscapes(s);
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
    // "\\[uU](.{4})" over UTF-16 units, as the four characters are units (an emoji counts two).
    // Working in UTF-16 also lets two escaped halves of a surrogate pair join into one character.
    const std::u16string in = engine::Utf8ToUtf16(s);
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        if (in[i] != u'\\' || i + 5 >= in.size() || (in[i + 1] != u'u' && in[i + 1] != u'U')) {
            out += in[i++];
            continue;
        }
        // Hex digits and number white space are ASCII; any other unit makes the four unreadable.
        std::string four;
        for (size_t k = i + 2; k < i + 6; ++k) four += in[k] < 0x80 ? static_cast<char>(in[k]) : '\x80';
        std::uint16_t code = 0;
        if (engine::TryParse(four, engine::NumberStyles::HexNumber, engine::Culture::Invariant(), code))
            out += static_cast<char16_t>(code);
        else
            out.append(in, i, 6);
        i += 6;
    }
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
