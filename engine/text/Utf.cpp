/*
 * Converts between UTF-8, UTF-16 and single code points, writing U+FFFD for malformed input
 * instead of failing. DecodeUtf8 and AppendUtf8 hold the encoding rules, and the whole-string
 * functions loop over them. Each DecodeUtf8 call moves the position on by at least one byte, so
 * those loops end on malformed text too.
 */
#include "engine/text/Utf.h"

namespace engine {

// `pos` must be below the size, as the first byte is read unchecked; the callers' loop conditions
// ensure it.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        pos++;
        return b0;
    }
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    // C0 and C1 could only begin overlong forms, and bytes above F4 would pass U+10FFFF. They and
    // stray continuation bytes fall to the last branch, which consumes one byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // A smaller second byte would encode a value below 0x800, which has a shorter form. The F0
        // limit likewise keeps values from 0x10000 up, and the F4 limit stops at 0x10FFFF.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        pos++;
        return 0xFFFD;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        if (i >= s.size()) {
            pos = i;
            return 0xFFFD;
        }
        unsigned char b = byte(i);
        unsigned char minB = k == 0 ? lo : 0x80, maxB = k == 0 ? hi : 0xBF;
        if (b < minB || b > maxB) {
            // For E2 82 41 this leaves `pos` on 41, so the text reads as one U+FFFD and then "A".
            pos = i;  // the maximal invalid prefix ends before this byte
            return 0xFFFD;
        }
        // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string SanitizeUtf8(std::string_view utf8) {
    std::string out;
    // Only a starting size: one bad byte grows to the three bytes of U+FFFD.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t start = pos;
        char32_t cp = DecodeUtf8(utf8, pos);
        if (cp == 0xFFFD && utf8.substr(start, pos - start) != "\xEF\xBF\xBD")
            AppendUtf8(out, 0xFFFD);
        else
            out.append(utf8.substr(start, pos - start));
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for every input, as no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = DecodeUtf8(utf8, pos);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // Skips the low surrogate, already used in the pair.
            ++i;
        }
        AppendUtf8(out, u);  // a lone surrogate comes out as U+FFFD
    }
    return out;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    bool ascii = true;
    // Pure ASCII has one unit for each byte, so it needs no decoding.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return utf8.size();
    // Counts through the same decoder as Utf8ToUtf16, so malformed sequences add one unit in both.
    std::size_t pos = 0;
    while (pos < utf8.size()) units += DecodeUtf8(utf8, pos) >= 0x10000 ? 2 : 1;
    return units;
}

}  // namespace engine
