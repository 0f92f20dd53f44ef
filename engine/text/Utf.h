#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace engine {

// UTF-8 to UTF-16; each maximal invalid sequence becomes one U+FFFD.
TOMEVA_API std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
TOMEVA_API std::string Utf16ToUtf8(std::u16string_view utf16);
// The number of UTF-16 code units Utf8ToUtf16 would produce, without building them.
TOMEVA_API std::size_t Utf16Length(std::string_view utf8);
// Appends one code point (U+FFFD for a surrogate or a value beyond U+10FFFF) as UTF-8.
TOMEVA_API void AppendUtf8(std::string& out, char32_t codePoint);
// A copy of valid UTF-8 in which each maximal invalid sequence is replaced by one U+FFFD.
TOMEVA_API std::string SanitizeUtf8(std::string_view utf8);
// Reads the code point at `pos` and advances `pos`; an invalid sequence reads as U+FFFD.
TOMEVA_API char32_t DecodeUtf8(std::string_view utf8, std::size_t& pos);

}  // namespace engine
