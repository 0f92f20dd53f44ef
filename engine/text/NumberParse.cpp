/*
 * Turns text into integers and floating-point values under a set of style flags and a culture's
 * symbols. Each TryParse overload forwards to an integer or floating template, which first tries a
 * cheap scan of plain input and falls back to ParseNumber when that declines. ParseNumber gathers
 * significant digits and a decimal scale into a ParsedNumber, from which Magnitude builds an exact
 * integer or from_chars rounds a floating value. Failure is reported by returning false, with the
 * result left at zero. Out-of-range integers fail, while out-of-range floating text succeeds as
 * infinity or zero.
 */
#include "engine/text/NumberParse.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace engine {

namespace {

constexpr int kMaxDigits = 800;  // enough to round any double correctly; the rest only counts as a tail

// The value is 0.DIGITS times ten to the power of scale. "12.5" is held as digits 125, count 3,
// scale 2, and "0.05" as digit 5, count 1, scale -1. The digits are not NUL-terminated, and only
// the first count of them are meaningful.
struct ParsedNumber {
    char digits[kMaxDigits];
    int count = 0;
    int scale = 0;
    bool negative = false;
    // Set when a digit other than zero did not fit in the buffer, so the stored digits fall short
    // of the true value.
    bool nonZeroTail = false;
};

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the position after the symbol, or null when it is not at p. An empty symbol must count
// as no match: it would consume nothing, and a loop accepting it as a group separator would never
// advance.
const char* MatchChars(const char* p, const char* end, const std::string& s) {
    if (s.empty() || static_cast<size_t>(end - p) < s.size() || std::memcmp(p, s.data(), s.size()) != 0) return nullptr;
    return p + s.size();
}

// .NET's ParseNumber: reads as much as the styles allow and leaves `p` after it.
bool ParseNumber(const char*& str, const char* end, NumberStyles styles, const Culture& c, bool integerKind,
                 ParsedNumber& n) {
    const auto has = [&](NumberStyles f) { return HasStyle(styles, f); };
    constexpr int StateSign = 1, StateParens = 2, StateDigits = 4, StateNonZero = 8, StateDecimal = 16,
                  StateCurrency = 32;
    int state = 0;
    // Cleared once the symbol has been read, so it is accepted at most once, whether before or
    // after the number.
    const std::string* currency = has(NumberStyles::AllowCurrencySymbol) ? &c.currencySymbol : nullptr;
    const char* p = str;
    const char* next;
    // Reading at the end yields NUL, which no branch below accepts, so p stops at end without a
    // bounds check in each loop.
    auto at = [&](const char* q) { return q < end ? *q : '\0'; };
    char ch = at(p);
    while (true) {
        // White space is skipped before a sign, but after one only if a currency symbol has been
        // seen: "-$ 5" can pass where "- 5" stops here and fails for lack of digits.
        if (!IsWhite(ch) || !has(NumberStyles::AllowLeadingWhite) ||
            ((state & StateSign) != 0 && (state & StateCurrency) == 0)) {
            if (has(NumberStyles::AllowLeadingSign) && (state & StateSign) == 0 &&
                ((next = MatchChars(p, end, c.positiveSign)) != nullptr ||
                 ((next = MatchChars(p, end, c.negativeSign)) != nullptr && (n.negative = true)))) {
                state |= StateSign;
                // Steps back one because the shared increment at the bottom of the loop moves on
                // again; symbols may be several bytes long.
                p = next - 1;
            } else if (ch == '(' && has(NumberStyles::AllowParentheses) && (state & StateSign) == 0) {
                state |= StateSign | StateParens;
                n.negative = true;
            } else if (currency && (next = MatchChars(p, end, *currency)) != nullptr) {
                state |= StateCurrency;
                currency = nullptr;
                p = next - 1;
            } else {
                break;
            }
        }
        ch = at(++p);
    }
    // Number of digits worth keeping. Integers drop trailing zeros, so "1200" ends with count 2
    // and scale 4, and "12.00" still has no fraction left over.
    int digEnd = 0;
    while (true) {
        if (IsDigit(ch)) {
            state |= StateDigits;
            // Leading zeros are not stored. Those after the decimal point lower the scale instead,
            // which is how "0.05" arrives at -1.
            if (ch != '0' || (state & StateNonZero) != 0) {
                if (n.count < kMaxDigits) {
                    n.digits[n.count] = ch;
                    if (ch != '0' || !integerKind) digEnd = n.count + 1;
                    n.count++;
                } else if (ch != '0') {
                    n.nonZeroTail = true;
                }
                // Counts integer digits even when the buffer is full, so the magnitude stays right
                // after digits are cut off.
                if ((state & StateDecimal) == 0) n.scale++;
                state |= StateNonZero;
            } else if ((state & StateDecimal) != 0) {
                n.scale--;
            }
        } else if (has(NumberStyles::AllowDecimalPoint) && (state & StateDecimal) == 0 &&
                   (next = MatchChars(p, end, c.decimalSeparator)) != nullptr) {
            state |= StateDecimal;
            p = next - 1;
        } else if (has(NumberStyles::AllowThousands) && (state & StateDigits) != 0 && (state & StateDecimal) == 0 &&
                   (next = MatchChars(p, end, c.groupSeparator)) != nullptr) {
            // Group sizes are not checked: with ',' as the separator, "1,2,3" reads as 123.
            p = next - 1;
        } else {
            break;
        }
        ch = at(++p);
    }
    n.count = digEnd;
    if ((state & StateDigits) == 0) {
        str = p;
        return false;
    }
    if ((ch == 'E' || ch == 'e') && has(NumberStyles::AllowExponent)) {
        // Remembers the exponent letter so that "5e" or "5e+" can go back to it. The letter is
        // then left unread, and the caller's end check decides.
        const char* temp = p;
        ch = at(++p);
        bool negExp = false;
        if ((next = MatchChars(p, end, c.positiveSign)) != nullptr) {
            ch = at(p = next);
        } else if ((next = MatchChars(p, end, c.negativeSign)) != nullptr) {
            ch = at(p = next);
            negExp = true;
        }
        if (IsDigit(ch)) {
            int exp = 0;
            do {
                exp = exp * 10 + (ch - '0');
                ch = at(++p);
                // Past 1000 the exponent is pinned to 9999 and its remaining digits are skipped,
                // which keeps exp from overflowing on a long run of digits.
                if (exp > 1000) {
                    exp = 9999;
                    while (IsDigit(ch)) ch = at(++p);
                }
            } while (IsDigit(ch));
            n.scale += negExp ? -exp : exp;
        } else {
            p = temp;
            ch = at(p);
        }
    }
    while (true) {
        if (!IsWhite(ch) || !has(NumberStyles::AllowTrailingWhite)) {
            if (has(NumberStyles::AllowTrailingSign) && (state & StateSign) == 0 &&
                ((next = MatchChars(p, end, c.positiveSign)) != nullptr ||
                 ((next = MatchChars(p, end, c.negativeSign)) != nullptr && (n.negative = true)))) {
                state |= StateSign;
                p = next - 1;
            } else if (ch == ')' && (state & StateParens) != 0) {
                // StateSign stays set, so a closing parenthesis cannot be followed by a trailing
                // sign.
                state &= ~StateParens;
            } else if (currency && (next = MatchChars(p, end, *currency)) != nullptr) {
                currency = nullptr;
                p = next - 1;
            } else {
                break;
            }
        }
        ch = at(++p);
    }
    str = p;
    // An opening parenthesis was never closed.
    if ((state & StateParens) != 0) return false;
    // All digits were zero. The sign survives for floating-point targets, so "-0" can become
    // negative zero.
    if ((state & StateNonZero) == 0) {
        n.scale = 0;
        if (integerKind && (state & StateDecimal) == 0) n.negative = false;
    }
    return true;
}

// The whole text must be used, apart from trailing NUL characters (as .NET allows).
bool AtEnd(const char* p, const char* end) {
    while (p < end && *p == '\0') ++p;
    return p == end;
}

bool ValidStyles(NumberStyles styles) {
    auto bits = static_cast<std::uint32_t>(styles);
    // Bits above the low ten are not accepted as styles.
    if (bits & ~0x3FFu) return false;
    if ((bits & 512u) && (bits & ~3u & ~512u)) return false;  // hex takes white space only
    return true;
}

// Reads bare hex digits, with no sign or prefix, and writes bits only on success.
bool ParseHex(std::string_view s, NumberStyles styles, int bitWidth, std::uint64_t& bits) {
    const char* p = s.data();
    const char* end = p + s.size();
    if (HasStyle(styles, NumberStyles::AllowLeadingWhite))
        while (p < end && IsWhite(*p)) ++p;
    std::uint64_t value = 0;
    int significant = 0;
    bool any = false;
    for (; p < end; ++p) {
        char ch = *p;
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else break;
        any = true;
        // Leading zeros do not count towards the width: for 8 bits "00FF" gives 255, while "1FF"
        // fails at its third significant digit.
        if (significant == 0 && d == 0) continue;
        if (++significant > bitWidth / 4) return false;  // overflow
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    if (!any) return false;
    if (HasStyle(styles, NumberStyles::AllowTrailingWhite))
        while (p < end && IsWhite(*p)) ++p;
    if (!AtEnd(p, end)) return false;
    bits = value;
    return true;
}

// The magnitude of an integral number; false when it has a fraction or exceeds `limit`.
bool Magnitude(const ParsedNumber& n, std::uint64_t limit, std::uint64_t& out) {
    // A scale below count leaves fractional digits: "1.5" has count 2 and scale 1 and fails, while
    // "1.5e1" has scale 2 and gives 15. More than 20 integer digits cannot fit in 64 bits.
    if (n.nonZeroTail || n.scale < n.count || n.scale > 20) return false;
    std::uint64_t v = 0;
    for (int i = 0; i < n.scale; ++i) {
        // Positions past count are the trailing zeros that were dropped or that the exponent
        // implies.
        unsigned d = i < n.count ? static_cast<unsigned>(n.digits[i] - '0') : 0;
        // Tests before multiplying, so v cannot wrap. With limit 127 and v 12, a 7 passes because
        // 120 / 10 is 12, but an 8 fails because 119 / 10 is 11. The limit must be at least 9 for
        // the subtraction to hold.
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// Plain decimal digits with an optional leading '-', the common case, read without the general scanner.
template <class T>
bool FastInteger(std::string_view s, NumberStyles styles, const Culture& c, T& result) {
    // Up to 18 digits fit in an int64 without an overflow check. False here means only that the
    // general scanner must decide. Hex styles have to be handled before this call, since digits
    // are read as decimal.
    if (s.empty() || s.size() > 18) return false;
    const char* p = s.data();
    const char* end = p + s.size();
    bool negative = false;
    if (*p == '-') {
        if (!HasStyle(styles, NumberStyles::AllowLeadingSign) || c.negativeSign != "-") return false;
        negative = true;
        ++p;
    }
    if (p == end) return false;
    std::int64_t v = 0;
    for (; p < end; ++p) {
        // Characters below '0' wrap to large unsigned values, so the single comparison rejects
        // them too.
        unsigned d = static_cast<unsigned>(*p - '0');
        if (d > 9) return false;
        v = v * 10 + d;
    }
    if (negative) v = -v;
    // The upper bound is compared as unsigned because the maximum of uint64 does not fit in an
    // int64.
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return false;  // leave it to the general path, which reports the failure
    result = static_cast<T>(v);
    return true;
}

// The result is zeroed first and assigned again only on success, so a false return leaves 0.
template <class T>
bool ParseInteger(std::string_view s, NumberStyles styles, const Culture& c, T& result) {
    result = 0;
    if (!ValidStyles(styles)) return false;
    if (HasStyle(styles, NumberStyles::AllowHexSpecifier)) {
        std::uint64_t bits = 0;
        if (!ParseHex(s, styles, 8 * sizeof(T), bits)) return false;
        // Hex text gives the bit pattern, not a magnitude: "FF" read into an int8 is -1.
        result = static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
        return true;
    }
    if (FastInteger(s, styles, c, result)) return true;
    ParsedNumber n;
    const char* p = s.data();
    const char* end = p + s.size();
    if (!ParseNumber(p, end, styles, c, true, n) || !AtEnd(p, end)) return false;
    std::uint64_t magnitude = 0;
    if constexpr (std::is_signed_v<T>) {
        // The negative side reaches one further: for int8 the limit is 127, or 128 with a minus
        // sign.
        std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (n.negative ? 1 : 0);
        if (!Magnitude(n, limit, magnitude)) return false;
        // Subtracting one before negating and one after reaches the minimum without forming its
        // positive counterpart, which a signed type cannot hold: 128 becomes -127 - 1.
        result = n.negative ? static_cast<T>(-static_cast<std::int64_t>(magnitude - 1) - 1) : static_cast<T>(magnitude);
        if (n.negative && magnitude == 0) result = 0;
    } else {
        if (!Magnitude(n, std::numeric_limits<T>::max(), magnitude)) return false;
        // A minus sign on an unsigned target is accepted only for zero: "-0" gives 0 and "-5"
        // fails.
        if (n.negative && magnitude != 0) return false;
        result = static_cast<T>(magnitude);
    }
    return true;
}

// Folds ASCII letters only; other bytes, such as those of a UTF-8 symbol, must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// "NaN", "Infinity" and "∞" with an optional sign, in any letter case.
template <class F>
bool ParseSymbol(std::string_view s, NumberStyles styles, const Culture& c, F& result) {
    if (HasStyle(styles, NumberStyles::AllowLeadingWhite))
        while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
    if (HasStyle(styles, NumberStyles::AllowTrailingWhite))
        while (!s.empty() && (IsWhite(s.back()) || s.back() == '\0')) s.remove_suffix(1);
    bool negative = false;
    std::string_view body = s;
    if (!c.negativeSign.empty() && s.starts_with(c.negativeSign)) {
        negative = true;
        body = s.substr(c.negativeSign.size());
    } else if (!c.positiveSign.empty() && s.starts_with(c.positiveSign)) {
        body = s.substr(c.positiveSign.size());
    }
    // A sign before NaN is accepted and has no effect on the result.
    if (EqualsIgnoreCase(body, c.nanSymbol) || EqualsIgnoreCase(body, "NaN")) {
        result = std::numeric_limits<F>::quiet_NaN();
        return true;
    }
    // Compared with the whole text rather than the part after the sign, because the culture's
    // symbol may include the sign itself.
    if (EqualsIgnoreCase(s, c.negativeInfinitySymbol)) {
        result = -std::numeric_limits<F>::infinity();
        return true;
    }
    if (EqualsIgnoreCase(body, c.positiveInfinitySymbol) || EqualsIgnoreCase(body, "Infinity") ||
        body == "\xE2\x88\x9E") {
        result = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
        return true;
    }
    return false;
}

// Text of the form -?D*(.D*)?([eE][+-]?D+)? with a digit in the mantissa reads the same through
// from_chars, which rounds correctly; anything else takes the general path.
template <class F>
bool FastFloating(std::string_view s, NumberStyles styles, const Culture& c, F& result) {
    const char* p = s.data();
    const char* end = p + s.size();
    // from_chars knows only '-' and '.', so this path needs the culture to use those same symbols.
    // A leading '+' is left to the general scanner, as from_chars does not take one.
    if (p < end && *p == '-') {
        if (!HasStyle(styles, NumberStyles::AllowLeadingSign) || c.negativeSign != "-") return false;
        ++p;
    }
    const char* q = p;
    int digits = 0;
    while (q < end && IsDigit(*q)) ++q, ++digits;
    if (q < end && *q == '.') {
        if (!HasStyle(styles, NumberStyles::AllowDecimalPoint) || c.decimalSeparator != ".") return false;
        ++q;
        while (q < end && IsDigit(*q)) ++q, ++digits;
    }
    // Both ".5" and "5." have a mantissa digit and pass, but "." alone does not.
    if (digits == 0) return false;
    if (q < end && (*q == 'e' || *q == 'E')) {
        if (!HasStyle(styles, NumberStyles::AllowExponent) || c.positiveSign != "+") return false;
        ++q;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q == end || !IsDigit(*q)) return false;
        while (q < end && IsDigit(*q)) ++q;
    }
    if (q != end) return false;
    auto r = std::from_chars(s.data(), end, result);
    return r.ec == std::errc() && r.ptr == end;  // out of range goes the general way
}

// Tries the direct read, then the general scanner, and last the symbol names. Hex styles are
// refused for floating-point targets.
template <class F>
bool ParseFloating(std::string_view s, NumberStyles styles, const Culture& c, F& result) {
    result = 0;
    if (!ValidStyles(styles) || HasStyle(styles, NumberStyles::AllowHexSpecifier)) return false;
    if (FastFloating(s, styles, c, result)) return true;
    result = 0;
    ParsedNumber n;
    const char* p = s.data();
    const char* end = p + s.size();
    // Words such as "NaN" fail the number scan for lack of digits, so failure is final only once
    // ParseSymbol has refused the text as well.
    if (!ParseNumber(p, end, styles, c, false, n) || !AtEnd(p, end)) return ParseSymbol(s, styles, c, result);
    if (n.count == 0) {
        result = n.negative ? -F(0) : F(0);
        return true;
    }
    // "0.DIGITS[1]e<scale>": a sticky 1 keeps the rounding of a cut-off tail correct.
    char buf[kMaxDigits + 32];
    // Rebuilds the number in a culture-free form: "12.5" becomes "0.125e2". The 32 spare bytes
    // cover the prefix, the extra digit, the 'e' and any int exponent.
    int len = 0;
    buf[len++] = '0';
    buf[len++] = '.';
    std::memcpy(buf + len, n.digits, static_cast<size_t>(n.count));
    len += n.count;
    if (n.nonZeroTail) buf[len++] = '1';
    buf[len++] = 'e';
    auto r = std::to_chars(buf + len, buf + sizeof buf, n.scale);
    F value = 0;
    auto parsed = std::from_chars(buf, r.ptr, value);
    // from_chars leaves value untouched here, so the scale tells the direction: "1e999" has scale
    // 1000 and becomes infinity, "1e-999" has scale -998 and becomes 0. Both count as success.
    if (parsed.ec == std::errc::result_out_of_range)
        value = n.scale > 0 ? std::numeric_limits<F>::infinity() : F(0);
    result = n.negative ? -value : value;
    return true;
}

}  // namespace

// Defines one plain overload per fixed-width type, which keeps the templates private to this
// source.
#define TOMEVA_INTEGER_PARSE(T)                                                               \
    bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, T& result) { \
        return ParseInteger(s, styles, culture, result);                                       \
    }
TOMEVA_INTEGER_PARSE(std::int8_t)
TOMEVA_INTEGER_PARSE(std::uint8_t)
TOMEVA_INTEGER_PARSE(std::int16_t)
TOMEVA_INTEGER_PARSE(std::uint16_t)
TOMEVA_INTEGER_PARSE(std::int32_t)
TOMEVA_INTEGER_PARSE(std::uint32_t)
TOMEVA_INTEGER_PARSE(std::int64_t)
TOMEVA_INTEGER_PARSE(std::uint64_t)
#undef TOMEVA_INTEGER_PARSE

bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, float& result) {
    // The target type picks the from_chars overload, so the text is rounded once, straight to
    // float, and not through double first.
    return ParseFloating(s, styles, culture, result);
}

bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, double& result) {
    return ParseFloating(s, styles, culture, result);
}

}  // namespace engine
