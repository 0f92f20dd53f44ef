#pragma once
// Text helpers: the bracket markup of game texts turned into rich-text tags, variable slots,
// backslash-u notation, ASCII case and character classes, padding, failure-proof formatting and
// case-insensitive comparison. Texts are UTF-8; "characters" are UTF-16 code units.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"

namespace framework::ExtendMethodsCore {

// Bracket markup ("[ff0000]red[-]", "[s24]", "[b]", "[font=X, mat=Y]", "\0x41") to rich-text tags.
// Empty or white-space-only text gives "".
TOMEVA_API std::string ParseStringTags(std::string_view s);

// Receives the slot's letter ("N", "G" or "P") and returns the text to insert.
using ParseVarCallback = std::function<std::string(const std::string&)>;

// Replaces each "[vN]", "[vG]", "[vP]" by onParseVar's text. No callback: s unchanged. Empty or
// white-space-only s gives "". When a call throws, s comes back unchanged.
TOMEVA_API std::string ParseStringVars(std::string_view s, const ParseVarCallback& onParseVar);
// As above; varCount receives the number of slots filled (0 when s comes back unchanged).
TOMEVA_API std::string ParseStringVars(std::string_view s, const ParseVarCallback& onParseVar, int& varCount);
// Markup first, then the slots of the result.
TOMEVA_API std::string ParseStringTagsAndVars(std::string_view s, const ParseVarCallback& onParseVar);

// "\u0041" for each UTF-16 unit (a space stays a space with isIgnoreSpace); "\U" with isUpperCaseU.
TOMEVA_API std::string ToUnicode(std::string_view normalStr, bool isIgnoreSpace = true, bool isUpperCaseU = false);
// "\uXXXX" / "\UXXXX" with four hex digits back to characters; other sequences stay as written.
TOMEVA_API std::string UnicodeDecode(std::string_view unicodeStr);

// The first character in upper / lower case when it is an ASCII letter.
TOMEVA_API std::string FirstUpper(std::string_view s);
TOMEVA_API std::string FirstLower(std::string_view s);
// The leading capitalised word in lower case: "XMLParser" -> "xmlParser", "HELLO" -> "hello".
TOMEVA_API std::string FirstWordLower(std::string_view s);

// ASCII-only character helpers on one UTF-16 code unit.
constexpr char16_t ToUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
constexpr char16_t ToLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
constexpr bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
constexpr bool IsNumber(char16_t c) { return c >= u'0' && c <= u'9'; }
constexpr bool IsWord(char16_t c) { return IsNumber(c) || IsUpper(c) || (c >= u'a' && c <= u'z'); }
// Units 32-64 (space, punctuation, digits, '@'), 91-96 and 123-126.
constexpr bool IsSymbol(char16_t c) { return (c >= 32 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126); }
// 1 for A-Z, -1 for a-z, 0 otherwise.
constexpr int IsChar(char16_t c) { return IsUpper(c) ? 1 : (c >= u'a' && c <= u'z') ? -1 : 0; }
// Units 9-13 and 32 only.
constexpr bool IsWhiteSpace(char16_t c) { return (c >= 9 && c <= 13) || c == 32; }

// s with exactly `count` pad characters added on the left / right (none for count <= 0).
TOMEVA_API std::string PadStringLeft(std::string_view s, int count, char16_t pad = u' ');
TOMEVA_API std::string PadStringRight(std::string_view s, int count, char16_t pad = u' ');

// String-builder helpers; each returns the builder.
TOMEVA_API std::string& Space(std::string& sb, int count);
TOMEVA_API std::string& Tab(std::string& sb, int count);  // 4 spaces per count
// Appends context, then spaces up to `max` characters in all (never fewer than context's).
TOMEVA_API std::string& SpaceFill(std::string& sb, std::string_view context, int max);

// Composite formatting that never fails: a bad format or a missing argument gives s unchanged.
TOMEVA_API std::string Format(std::string_view s, const std::any& arg0);
TOMEVA_API std::string Format(std::string_view s, const std::any& arg0, const std::any& arg1);
TOMEVA_API std::string Format(std::string_view s, const std::any& arg0, const std::any& arg1, const std::any& arg2);
TOMEVA_API std::string Format(std::string_view s, const std::any& arg0, const std::any& arg1, const std::any& arg2,
                              const std::any& arg3);
// The array form: an empty array gives s unformatted ("{0}" and "{{" stay as written).
TOMEVA_API std::string Format(std::string_view s, std::span<const std::any> args);
inline std::string Format(std::string_view s, const std::vector<std::any>& args) {
    return Format(s, std::span<const std::any>(args));
}

// True when both are absent, or both present and equal ignoring case (ordinal).
TOMEVA_API bool EqualsIgnoreCase(std::optional<std::string_view> s, std::optional<std::string_view> ss);

}  // namespace framework::ExtendMethodsCore
