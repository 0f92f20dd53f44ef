#include "framework/util/ExtendMethodsCore_Collections.h"

#include <locale.h>
#include <wctype.h>

#include "engine/text/Utf.h"
#include "framework/util/DebugLogger.h"

namespace framework::ExtendMethodsCore {

namespace detail {

void LogIndexOutOfRange(int count, int index) {
    DebugLogger::LogWarning("Index out of range, count:[" + std::to_string(count) + "], index:[" +
                            std::to_string(index) + "]");
}

void LogArrayNullOrEmpty(int index) {
    DebugLogger::LogWarning("Array is null or empty, index:[" + std::to_string(index) + "]");
}

namespace {

// Case tables of the invariant Unicode locale, independent of the process's global locale.
// Null when the C library has none; case mapping then covers ASCII only.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at s[i] and advances i. A byte that does not start a well-formed
// sequence yields kInvalid and advances by one, so the caller can keep it as it is.
char32_t Next(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return kInvalid;
    }
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return kInvalid;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not well-formed.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kInvalid;
    }
    i += len;
    return cp;
}

char32_t Upper(char32_t cp) {
    if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
    locale_t l = UnicodeLocale();
    return l ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), l)) : cp;
}

char32_t Lower(char32_t cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
    locale_t l = UnicodeLocale();
    return l ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), l)) : cp;
}

}  // namespace

bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t i0 = i, j0 = j;
        char32_t x = Next(a, i), y = Next(b, j);
        if (x == kInvalid || y == kInvalid) {
            // Malformed bytes match only the very same byte.
            if (x != y || a[i0] != b[j0]) return false;
            continue;
        }
        if (x != y && Upper(x) != Upper(y)) return false;
    }
    return i == a.size() && j == b.size();
}

std::string ToLowerText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t cp = Next(s, i);
        if (cp == kInvalid)
            out += s[start];
        else
            engine::AppendUtf8(out, Lower(cp));
    }
    return out;
}

}  // namespace detail

namespace {

bool Equal(std::string_view a, std::string_view b, bool ignoreCase) {
    return ignoreCase ? detail::EqualsOrdinalIgnoreCase(a, b) : a == b;
}

}  // namespace

bool Contains(std::span<const std::string> arr, std::string_view value, bool ignoreCase) {
    for (const std::string& entry : arr)
        if (Equal(entry, value, ignoreCase)) return true;
    return false;
}

bool Contains(const std::vector<std::string>* list, std::string_view value, bool ignoreCase) {
    return IndexOf(list, value, ignoreCase) >= 0;
}

int IndexOf(const std::vector<std::string>* list, std::string_view value, bool ignoreCase) {
    if (!list) return -1;
    for (std::size_t i = 0; i < list->size(); ++i)
        if (Equal((*list)[i], value, ignoreCase)) return detail::Count(i);
    return -1;
}

void AddRange(std::vector<std::string>* list, std::span<const std::string> elements, bool lower) {
    if (!list) return;
    for (const std::string& e : elements) {
        if (!lower)
            list->push_back(e);
        else if (!e.empty())
            list->push_back(detail::ToLowerText(e));
    }
}

}  // namespace framework::ExtendMethodsCore
