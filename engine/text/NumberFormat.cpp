/*
 * Writes integers and floating-point values as text by .NET's standard and custom format strings.
 * A value is first turned into a Number, that is decimal digits with a scale and a sign; the
 * format then decides how many digits count, RoundNumber cuts them, and a writer appends them with
 * the Culture's symbols. The writers do no rounding themselves, so RoundNumber has to run before
 * them. ParseStandard makes the choice between the two kinds of format: what it does not take as a
 * letter with a precision goes to FormatCustom.
 */
#include "engine/text/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace engine {

namespace {

// A number as decimal digits: value = 0.d1d2d3... * 10^scale. No leading zeros; zero has no digits.
struct Number {
    // Trailing zeros are dropped as well, and the scale remembers them: 1234.5 is "12345" with
    // scale 4, 1200 is "12" with scale 4, and 0.05 is "5" with scale -1.
    std::string digits;
    int scale = 0;
    bool negative = false;
    // Set for values that came from a float or double. Those keep their minus sign when they round
    // to zero; integers lose it.
    bool floating = false;
    bool exact = false;  // the digits are every digit of the value, none rounded away
};

// Digits of a binary floating-point value, printed by to_chars in scientific form.
void FromScientific(const char* first, const char* last, Number& n) {
    n.digits.clear();
    const char* e = std::find(first, last, 'e');
    for (const char* p = first; p < e; ++p)
        if (*p >= '0' && *p <= '9') n.digits.push_back(*p);
    int exponent = 0;
    // std::from_chars does not accept a leading '+', so it is stepped over: "e+03" reads as 3 and
    // "e-05" as -5.
    if (e < last) std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), last, exponent);
    // Scientific form has one digit before the point and Number has none, so the scale is one
    // higher than the exponent: 1.2345e+03 becomes "12345" with scale 4.
    n.scale = exponent + 1;
    while (!n.digits.empty() && n.digits.back() == '0') n.digits.pop_back();
    // Zero is printed as "0e+00" and would otherwise be left with scale 1.
    if (n.digits.empty()) n.scale = 0;
}

// Shortest digits that read back as the same value (float digits for a float).
template <class F>
Number ShortestDigits(F value) {
    Number n;
    n.floating = true;
    // signbit also sees the sign of -0.0, which a comparison with zero would miss. The digits are
    // printed from the absolute value, so no '-' gets into the buffer.
    n.negative = std::signbit(value);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    FromScientific(buf, r.ptr, n);
    return n;
}

// Every digit of the exact binary value (a double has at most 767 significant digits).
Number ExactDigits(double value) {
    Number n;
    n.floating = true;
    n.negative = std::signbit(value);
    n.exact = true;
    char buf[800];
    // 770 places after the point make 771 significant digits, more than a double can have, so
    // nothing is rounded. With the point and an exponent such as "e-308" that is 777 characters,
    // which fit the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 770);
    FromScientific(buf, r.ptr, n);
    return n;
}

// Digits rounded to `precision` significant digits, as .NET reads a value for custom formats.
Number SignificantDigits(double value, int precision) {
    Number n;
    n.floating = true;
    n.negative = std::signbit(value);
    char buf[64];
    // to_chars counts the digits after the point, and one more stands before it; hence the minus
    // one.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, precision - 1);
    FromScientific(buf, r.ptr, n);
    return n;
}

Number IntegerDigits(std::uint64_t magnitude, bool negative) {
    Number n;
    n.negative = negative;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    n.digits.assign(buf, r.ptr);
    if (magnitude == 0) n.digits.clear();
    // Taken before the trailing zeros go, since it counts the places before the decimal point:
    // 1200 has four.
    n.scale = static_cast<int>(n.digits.size());
    while (!n.digits.empty() && n.digits.back() == '0') n.digits.pop_back();
    return n;
}

// Keeps `pos` digits. The exact digits of a binary floating-point value are rounded as .NET
// rounds them at a precision: correctly, and a value exactly halfway goes to the even digit.
// Integers, and floating-point digits already cut to a precision (custom formats), round half
// away from zero.
void RoundNumber(Number& n, int pos) {
    auto& d = n.digits;
    int size = static_cast<int>(d.size());
    int i = 0;
    while (i < pos && i < size) ++i;
    // `pos` may be zero or negative when the first digit lies beyond the places shown. At zero the
    // first digit can still round up; below zero the loop keeps nothing, `i` differs from `pos`,
    // and the value becomes zero.
    bool up = i == pos && i < size && d[i] >= '5';
    // Trailing zeros are already gone, so a 5 that is the last digit is exactly half. 0.125 to two
    // places stays 0.12 because 2 is even, while 0.375 goes to 0.38. With no digit kept, the digit
    // before counts as an even 0, so 0.5 to no places gives 0.
    if (up && n.exact && d[i] == '5' && i + 1 == size) up = i > 0 && (d[i - 1] - '0') % 2 == 1;  // a tie
    if (up) {
        while (i > 0 && d[i - 1] == '9') --i;
        if (i > 0) {
            d[i - 1]++;
        } else {
            // The carry ran past the first digit, so the result is a single 1 one place higher.
            // 999.9 to no places becomes "1" with scale 4, which is 1000; 0.006 to two places goes
            // from scale -2 to -1, which is 0.01.
            n.scale++;
            d.assign(1, '1');
            i = 1;
        }
    } else {
        while (i > 0 && d[i - 1] == '0') --i;
    }
    if (i == 0) {
        // Restores the form that zero has everywhere here, no digits and scale 0; the writers rely
        // on it.
        n.scale = 0;
        if (!n.floating) n.negative = false;  // integers have no negative zero
    }
    d.resize(static_cast<size_t>(i));
}

// Past the stored digits come the zeros that Number dropped, so "12" with scale 4 is written as
// 1200.
char DigitAt(const Number& n, size_t i) { return i < n.digits.size() ? n.digits[i] : '0'; }

// An exponent of 4 with three digits at least is written "E+004". A negative exponent gets its
// sign whatever positiveSign says.
void FormatExponent(std::string& out, const Culture& c, int value, char expChar, int minDigits, bool positiveSign) {
    out += expChar;
    if (value < 0) {
        out += c.negativeSign;
        value = -value;
    } else if (positiveSign) {
        out += c.positiveSign;
    }
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - digits.size(), '0');
    out += digits;
}

// Integer part (grouped or not), then `decimals` fraction digits.
void FormatFixed(std::string& out, const Number& n, int decimals, const Culture& c, bool group) {
    int digPos = n.scale;
    size_t di = 0;
    if (digPos > 0) {
        std::string integer;
        for (int k = 0; k < digPos; ++k) integer += DigitAt(n, di++);
        if (group && !c.groupSizes.empty() && !c.groupSeparator.empty()) {
            // Separators from the right, group sizes read as .NET does (the last size repeats, 0 stops).
            std::vector<size_t> cuts;
            size_t total = 0;
            size_t gi = 0;
            int size = c.groupSizes[0];
            while (size > 0) {
                total += static_cast<size_t>(size);
                // Stops at the front of the number as well as past it, so that 123456 becomes
                // "123,456" with no separator before the 1.
                if (total >= integer.size()) break;
                cuts.push_back(integer.size() - total);
                if (gi + 1 < c.groupSizes.size()) size = c.groupSizes[++gi];
            }
            size_t start = 0;
            // The cuts were collected from right to left, so they are walked backwards to copy the
            // text from the left.
            for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
                out.append(integer, start, *it - start);
                out += c.groupSeparator;
                start = *it;
            }
            out.append(integer, start, std::string::npos);
        } else {
            out += integer;
        }
    } else {
        out += '0';
    }
    if (decimals > 0) {
        out += c.decimalSeparator;
        // A negative scale means zeros between the point and the first digit: 0.005 has scale -2
        // and gets two. The minimum keeps them within the places asked for.
        if (digPos < 0) {
            int zeros = std::min(-digPos, decimals);
            out.append(static_cast<size_t>(zeros), '0');
            decimals -= zeros;
        }
        while (decimals-- > 0) out += DigitAt(n, di++);
    }
}

void FormatScientific(std::string& out, const Number& n, int digits, const Culture& c, char expChar) {
    out += n.digits.empty() ? '0' : n.digits[0];
    // `digits` counts the one before the point too, so a 1 means there is no fraction and no
    // separator.
    if (digits != 1) out += c.decimalSeparator;
    for (int k = 1; k < digits; ++k) out += DigitAt(n, static_cast<size_t>(k));
    // One digit stands before the point, so the exponent is one less than the scale: 1234.5 with
    // three digits is "1.23E+003". Zero has scale 0 and would show an exponent of -1, so it is
    // given 0.
    FormatExponent(out, c, n.digits.empty() ? 0 : n.scale - 1, expChar, 3, true);
}

void FormatGeneral(std::string& out, const Number& n, int maxDigits, const Culture& c, char expChar) {
    int digPos = n.scale;
    bool scientific = false;
    // 0.0001 has scale -3 and is still written out; 0.00001 has scale -4 and becomes "1E-05". On
    // the large side, a number with more integer places than maxDigits turns scientific.
    if (digPos > maxDigits || digPos < -3) {
        digPos = 1;
        scientific = true;
    }
    size_t di = 0;
    if (digPos > 0) {
        for (int k = 0; k < digPos; ++k) out += DigitAt(n, di++);
    } else {
        out += '0';
    }
    // Only the digits that exist are written, without padding zeros, so a whole number gets no
    // decimal separator.
    if (di < n.digits.size() || digPos < 0) {
        out += c.decimalSeparator;
        for (; digPos < 0; ++digPos) out += '0';
        out.append(n.digits, di, std::string::npos);
    }
    if (scientific) FormatExponent(out, c, n.scale - 1, expChar, 2, true);
}

void FormatPercent(std::string& out, const Number& n, int decimals, const Culture& c) {
    static const char* const positive[] = {"# %", "#%", "%#", "% #"};
    static const char* const negative[] = {"-# %", "-#%", "-%#", "%-#", "%#-", "#-%",
                                           "#%-",  "-% #", "# %-", "% #-", "% -#", "#- %"};
    // The pattern fields are plain ints that a caller may set to any number; clamping keeps the
    // index inside the tables. In a pattern '#' stands for the number, while '-' and '%' are
    // replaced by the culture's symbols, which may be longer than one character.
    const char* pattern = n.negative ? negative[std::clamp(c.percentNegativePattern, 0, 11)]
                                     : positive[std::clamp(c.percentPositivePattern, 0, 3)];
    for (const char* p = pattern; *p; ++p) {
        switch (*p) {
            case '#': FormatFixed(out, n, decimals, c, true); break;
            case '-': out += c.negativeSign; break;
            case '%': out += c.percentSymbol; break;
            default: out += *p;
        }
    }
}

void FormatNegativeNumber(std::string& out, const Number& n, int decimals, const Culture& c) {
    static const char* const patterns[] = {"(#)", "-#", "- #", "#-", "# -"};
    const char* pattern = n.negative ? patterns[std::clamp(c.numberNegativePattern, 0, 4)] : "#";
    for (const char* p = pattern; *p; ++p) {
        switch (*p) {
            case '#': FormatFixed(out, n, decimals, c, true); break;
            case '-': out += c.negativeSign; break;
            default: out += *p;
        }
    }
}

// A standard format is one letter with an optional precision of up to three digits.
bool ParseStandard(std::string_view format, char& letter, int& precision) {
    if (format.empty()) {
        letter = 'G';
        // A precision of -1 means that none was given, and the letter's own default is filled in
        // later.
        precision = -1;
        return true;
    }
    char ch = format[0];
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
    if (format.size() == 1) {
        letter = ch;
        precision = -1;
        return true;
    }
    // A letter followed by anything but digits is no standard format. The false return makes the
    // caller read it as a custom one.
    for (size_t i = 1; i < format.size(); ++i)
        if (format[i] < '0' || format[i] > '9') return false;
    // Precision is capped so that a format string cannot ask for gigabytes of digits.
    if (format.size() > 4) throw FormatException("Format specifier was invalid: precision above 999.");
    int value = 0;
    for (size_t i = 1; i < format.size(); ++i) value = value * 10 + (format[i] - '0');
    letter = ch;
    precision = value;
    return true;
}

// The standard formats shared by integers and floating point (all but D, X and R).
std::string FormatStandard(Number n, char letter, int precision, int generalDigits, const Culture& c) {
    std::string out;
    switch (letter) {
        case 'F':
        case 'f':
        case 'N':
        case 'n': {
            if (precision < 0) precision = c.numberDecimalDigits;
            // The scale is the count of digits before the point, so this keeps `precision` digits
            // after it: 1234.567 with F2 keeps 4 + 2 digits and gives 1234.57.
            RoundNumber(n, n.scale + precision);
            if (letter == 'F' || letter == 'f') {
                // A floating-point value that rounded to zero still has its sign: -0.001 with F2
                // gives "-0.00".
                if (n.negative) out += c.negativeSign;
                FormatFixed(out, n, precision, c, false);
            } else {
                FormatNegativeNumber(out, n, precision, c);
            }
            return out;
        }
        case 'E':
        case 'e': {
            if (precision < 0) precision = 6;
            // The precision of E counts the digits after the point; from here on it counts the
            // leading digit as well.
            ++precision;
            RoundNumber(n, precision);
            if (n.negative) out += c.negativeSign;
            FormatScientific(out, n, precision, c, letter);
            return out;
        }
        case 'G':
        case 'g': {
            int maxDigits = precision > 0 ? precision : generalDigits;
            RoundNumber(n, maxDigits);
            if (n.negative) out += c.negativeSign;
            FormatGeneral(out, n, maxDigits, c, letter == 'G' ? 'E' : 'e');
            return out;
        }
        case 'P':
        case 'p': {
            if (precision < 0) precision = c.percentDecimalDigits;
            // Multiplies by 100 by moving the point: 0.4567 goes from scale 0 to 2 and reads
            // 45.67. This comes before the rounding, so the places are those of the percentage.
            // Zero keeps scale 0.
            if (!n.digits.empty()) n.scale += 2;
            RoundNumber(n, n.scale + precision);
            FormatPercent(out, n, precision, c);
            return out;
        }
        default:
            throw FormatException("Format specifier was invalid.");
    }
}

// Returns the offset at which a section starts, passing over semicolons that are quoted or
// escaped. In "0.0;(0.0);zero" section 1 starts at 4 and section 2 at 10. A section that is absent
// or empty gives 0, so the first section serves instead.
int FindSection(std::string_view f, int section) {
    if (section == 0) return 0;
    size_t src = 0;
    while (true) {
        if (src >= f.size()) return 0;
        char ch = f[src++];
        switch (ch) {
            case '\'':
            case '"':
                while (src < f.size() && f[src++] != ch) {
                }
                break;
            case '\\':
                if (src < f.size()) ++src;
                break;
            case ';':
                if (--section != 0) break;
                if (src < f.size() && f[src] != ';') return static_cast<int>(src);
                return 0;
            default: break;
        }
    }
}

// Custom formats, after .NET's NumberToStringFormat.
std::string FormatCustom(Number n, std::string_view f, const Culture& c) {
    // Section 0 is for positive numbers, 1 for negative ones and 2 for zero.
    int section = FindSection(f, n.digits.empty() ? 2 : n.negative ? 1 : 0);
    // The positions count the '#' and '0' placeholders passed so far. For "#,##0.00" the scan ends
    // with digitCount 6, decimalPos 4, firstDigit 3 (before the first '0'), lastDigit 6 (after the
    // last '0') and thousandPos 1.
    int digitCount, decimalPos, firstDigit, lastDigit, scaleAdjust, thousandPos, thousandCount;
    bool scientific, thousandSeps;
    const size_t len = f.size();
    // Measures the section before anything is written. It runs again only when rounding turned the
    // value into zero and the format has another section for that: 0.001 with "0.00;-0.00;none"
    // gives "none". The digits are empty by then, so the second pass is the last.
    while (true) {
        digitCount = 0;
        decimalPos = -1;
        firstDigit = 0x7FFFFFFF;
        lastDigit = 0;
        scientific = false;
        thousandPos = -1;
        thousandCount = 0;
        thousandSeps = false;
        scaleAdjust = 0;
        size_t src = static_cast<size_t>(section);
        char ch;
        while (src < len && (ch = f[src++]) != ';') {
            switch (ch) {
                case '#': digitCount++; break;
                case '0':
                    if (firstDigit == 0x7FFFFFFF) firstDigit = digitCount;
                    digitCount++;
                    lastDigit = digitCount;
                    break;
                case '.':
                    if (decimalPos < 0) decimalPos = digitCount;
                    break;
                case ',':
                    if (digitCount > 0 && decimalPos < 0) {
                        if (thousandPos >= 0) {
                            // Commas in a row are counted together; a comma at a later position
                            // shows that the earlier ones were for grouping.
                            if (thousandPos == digitCount) {
                                thousandCount++;
                                break;
                            }
                            thousandSeps = true;
                        }
                        thousandPos = digitCount;
                        thousandCount = 1;
                    }
                    break;
                case '%': scaleAdjust += 2; break;
                case '\'':
                case '"':
                    while (src < len && f[src++] != ch) {
                    }
                    break;
                case '\\':
                    if (src < len) src++;
                    break;
                case 'E':
                case 'e':
                    // An E is an exponent only when a 0 follows, directly or after a sign;
                    // otherwise it is plain text.
                    if ((src < len && f[src] == '0') ||
                        (src + 1 < len && (f[src] == '+' || f[src] == '-') && f[src + 1] == '0')) {
                        while (++src < len && f[src] == '0') {
                        }
                        scientific = true;
                    }
                    break;
                default:
                    // U+2030 per mille, three bytes in UTF-8 (E2 80 B0).
                    if (static_cast<unsigned char>(ch) == 0xE2 && src + 1 < len &&
                        static_cast<unsigned char>(f[src]) == 0x80 && static_cast<unsigned char>(f[src + 1]) == 0xB0)
                        scaleAdjust += 3;
                    break;
            }
        }
        if (decimalPos < 0) decimalPos = digitCount;
        if (thousandPos >= 0) {
            // Commas right before the decimal point each divide by 1000, so 1234567 with "0,,"
            // gives "1". Commas between digits ask for group separators instead.
            if (thousandPos == decimalPos)
                scaleAdjust -= thousandCount * 3;
            else
                thousandSeps = true;
        }
        if (!n.digits.empty()) {
            n.scale += scaleAdjust;
            // Scientific output shows one digit per placeholder. Otherwise all the integer digits
            // stay, plus one for each placeholder after the point: 1234.567 with "0.0" keeps 4 + 2
            // - 1 = 5 digits and gives 1234.6.
            int pos = scientific ? digitCount : n.scale + digitCount - decimalPos;
            RoundNumber(n, pos);
            if (n.digits.empty()) {
                int zeroSection = FindSection(f, 2);
                if (zeroSection != section) {
                    section = zeroSection;
                    continue;
                }
            }
        } else {
            if (!n.floating) n.negative = false;
            n.scale = 0;
        }
        break;
    }

    // From here positions are measured from the decimal point: 1 is the units place, 0 the first
    // decimal. For "#,##0.00" firstDigit becomes 1 and lastDigit -2, so a zero is forced in the
    // units and in two decimals.
    firstDigit = firstDigit < decimalPos ? decimalPos - firstDigit : 0;
    lastDigit = lastDigit > decimalPos ? decimalPos - lastDigit : 0;
    int digPos, adjust;
    if (scientific) {
        digPos = decimalPos;
        adjust = 0;
    } else {
        // digPos is the place of the next digit to write. A positive adjust counts the digits that
        // have no placeholder of their own: 1234 with "0" has three. A negative one counts the
        // placeholders to the left of the number: 7 with "000" has two.
        digPos = n.scale > decimalPos ? n.scale : decimalPos;
        adjust = n.scale - decimalPos;
    }

    std::vector<int> sepPos;
    if (thousandSeps) {
        if (c.groupSeparator.empty() || c.groupSizes.empty()) {
            thousandSeps = false;
        } else {
            size_t gi = 0;
            int groupTotal = c.groupSizes[0];
            int groupSize = groupTotal;
            // With a negative adjust this comes back to the number's own scale, so empty '#'
            // places call for no separators; zeros forced by firstDigit do.
            int totalDigits = digPos + (adjust < 0 ? adjust : 0);
            int numDigits = firstDigit > totalDigits ? firstDigit : totalDigits;
            while (numDigits > groupTotal && groupSize != 0) {
                // Each entry is the number of integer digits to the right of a separator: seven
                // digits in groups of three give 3 and 6. Writing goes from the left, so the
                // entries are used from the last one back.
                sepPos.push_back(groupTotal);
                if (gi + 1 < c.groupSizes.size()) groupSize = c.groupSizes[++gi];
                groupTotal += groupSize;
            }
        }
    }
    int sepCtr = static_cast<int>(sepPos.size()) - 1;

    std::string out;
    size_t di = 0;
    auto nextDigit = [&]() -> char { return di < n.digits.size() ? n.digits[di++] : '\0'; };
    auto hasDigit = [&]() { return di < n.digits.size(); };
    auto maybeSeparator = [&]() {
        // Runs after a digit is written but before digPos moves on, hence the plus one: with a
        // separator due at 6, it follows the digit at place 7.
        if (thousandSeps && digPos > 1 && sepCtr >= 0 && digPos == sepPos[static_cast<size_t>(sepCtr)] + 1) {
            out += c.groupSeparator;
            sepCtr--;
        }
    };
    bool decimalWritten = false;
    size_t src = static_cast<size_t>(section);
    char ch;
    while (src < len && (ch = f[src++]) != ';') {
        if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
            // Surplus digits go out before the first placeholder or the point, so 1234 with "0" is
            // written whole. Zeros stand in for trailing ones that Number dropped.
            while (adjust > 0) {
                char d = nextDigit();
                out += d ? d : '0';
                maybeSeparator();
                digPos--;
                adjust--;
            }
        }
        switch (ch) {
            case '#':
            case '0': {
                char d;
                if (adjust < 0) {
                    adjust++;
                    // The number has no digit at this place: a '0' here, or one further left,
                    // forces a zero, while a '#' with none before it writes nothing.
                    d = digPos <= firstDigit ? '0' : '\0';
                } else {
                    d = hasDigit() ? nextDigit() : digPos > lastDigit ? '0' : '\0';
                }
                if (d) {
                    out += d;
                    maybeSeparator();
                }
                digPos--;
                break;
            }
            case '.':
                if (digPos != 0 || decimalWritten) break;
                // The point is written only if something follows it, either a forced zero or a
                // remaining digit: 5 with "0.##" gives "5".
                if (lastDigit < 0 || (decimalPos < digitCount && hasDigit())) {
                    out += c.decimalSeparator;
                    decimalWritten = true;
                }
                break;
            case '%': out += c.percentSymbol; break;
            case ',': break;
            case '\'':
            case '"':
                while (src < len && f[src] != ch) out += f[src++];
                if (src < len) src++;
                break;
            case '\\':
                if (src < len) out += f[src++];
                break;
            case 'E':
            case 'e': {
                bool positiveSign = false;
                int minDigits = 0;
                if (scientific) {
                    if (src < len && f[src] == '0') {
                        minDigits++;
                    } else if (src + 1 < len && f[src] == '+' && f[src + 1] == '0') {
                        positiveSign = true;
                    } else if (src + 1 < len && f[src] == '-' && f[src + 1] == '0') {
                    } else {
                        out += ch;
                        break;
                    }
                    while (++src < len && f[src] == '0') minDigits++;
                    if (minDigits > 10) minDigits = 10;
                    // decimalPos digits stand before the point, so the exponent makes up the rest:
                    // 1234 with "0.0E+0" has scale 4 less 1 and gives "1.2E+3".
                    int exp = n.digits.empty() ? 0 : n.scale - decimalPos;
                    FormatExponent(out, c, exp, ch, minDigits, positiveSign);
                    // Just one exponent is written; a later E in the section is copied as text.
                    scientific = false;
                } else {
                    out += ch;
                    if (src < len) {
                        if (f[src] == '+' || f[src] == '-') out += f[src++];
                        while (src < len && f[src] == '0') out += f[src++];
                    }
                }
                break;
            }
            default:
                if (static_cast<unsigned char>(ch) == 0xE2 && src + 1 < len &&
                    static_cast<unsigned char>(f[src]) == 0x80 && static_cast<unsigned char>(f[src + 1]) == 0xB0) {
                    out += c.perMilleSymbol;
                    src += 2;
                } else {
                    out += ch;
                }
                break;
        }
    }
    // A section chosen for negative numbers shows the sign in its own way: "0;(0)" writes -5 as
    // "(5)". Only the first section gets the sign put in front.
    if (n.negative && section == 0 && !out.empty()) out.insert(0, c.negativeSign);
    return out;
}

std::string FormatHex(std::uint64_t bits, char letter, int precision) {
    const char* alphabet = letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[16];
    int count = 0;
    // Takes four bits at a time from the low end, so the digits come out reversed and are copied
    // backwards below. Running at least once gives "0" for zero, and 64 bits fill the 16
    // characters at most.
    do {
        buf[count++] = alphabet[bits & 0xF];
        bits >>= 4;
    } while (bits != 0);
    std::string out;
    if (precision > count) out.append(static_cast<size_t>(precision - count), '0');
    while (count > 0) out += buf[--count];
    return out;
}

// Shared by the signed and unsigned forms; `bits` is the value's two's complement in its width.
std::string FormatIntegerNumber(const Number& n, std::uint64_t bits, int maxDigitsOfType, std::string_view format,
                                const Culture& c) {
    char letter;
    int precision;
    if (!ParseStandard(format, letter, precision)) return FormatCustom(n, format, c);
    switch (letter) {
        case 'D':
        case 'd': {
            std::string digits = n.digits;
            // Puts back the trailing zeros of an integer. The subtraction cannot wrap, because an
            // integer's scale is at least its number of stored digits.
            digits.append(static_cast<size_t>(n.scale) - digits.size(), '0');
            if (digits.empty()) digits = "0";
            std::string out = n.negative ? c.negativeSign : "";
            if (precision > static_cast<int>(digits.size())) out.append(static_cast<size_t>(precision) - digits.size(), '0');
            return out + digits;
        }
        case 'X':
        case 'x': return FormatHex(bits, letter, precision);
        case 'G':
        case 'g':
            // Without a precision an integer is written in full, never in scientific form; "D"
            // carries no precision, so the call does not repeat itself.
            if (precision <= 0) return FormatIntegerNumber(n, bits, maxDigitsOfType, "D", c);
            return FormatStandard(n, letter, precision, maxDigitsOfType, c);
        default: return FormatStandard(n, letter, precision, maxDigitsOfType, c);
    }
}

template <class F>
std::string FormatFloating(F value, std::string_view format, const Culture& c, int generalPrecision,
                           int customPrecision) {
    char letter;
    int precision;
    bool standard = ParseStandard(format, letter, precision);
    // Tested before NaN and infinity, so these letters are refused for them too.
    if (standard && (letter == 'D' || letter == 'd' || letter == 'X' || letter == 'x'))
        throw FormatException("Format specifier was invalid.");
    if (std::isnan(value)) return c.nanSymbol;
    if (std::isinf(value)) return value > 0 ? c.positiveInfinitySymbol : c.negativeInfinitySymbol;
    // Limiting the digits first hides binary noise: the double 0.1 + 0.2 is read as 0.3 at 15
    // digits.
    if (!standard) return FormatCustom(SignificantDigits(static_cast<double>(value), customPrecision), format, c);
    if (letter == 'R' || letter == 'r') {
        letter = letter == 'R' ? 'G' : 'g';
        precision = -1;
    }
    if ((letter == 'G' || letter == 'g') && precision <= 0) {
        Number n = ShortestDigits(value);
        // Large enough that the shortest digits are not rounded again. The lower bound also sets
        // where scientific form starts: 100 has the single digit "1", and a limit of 1 would print
        // it as "1E+02".
        int maxDigits = std::max(static_cast<int>(n.digits.size()), generalPrecision);
        return FormatStandard(std::move(n), letter, maxDigits, maxDigits, c);
    }
    return FormatStandard(ExactDigits(static_cast<double>(value)), letter, precision, generalPrecision, c);
}

}  // namespace

std::string FormatSigned(std::int64_t value, int byteWidth, std::string_view format, const Culture& culture) {
    // Negated as an unsigned number, because the magnitude of the smallest int64 does not fit in
    // an int64.
    std::uint64_t magnitude = value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    std::uint64_t bits = static_cast<std::uint64_t>(value);
    // Cuts the sign extension to the type's width, so -1 in two bytes prints as FFFF in hex. Eight
    // bytes need no mask, and shifting by 64 would be undefined.
    if (byteWidth < 8) bits &= (std::uint64_t{1} << (8 * byteWidth)) - 1;
    static const int maxDigits[] = {0, 3, 5, 0, 10, 0, 0, 0, 19};
    return FormatIntegerNumber(IntegerDigits(magnitude, value < 0), bits, maxDigits[std::clamp(byteWidth, 1, 8)], format,
                               culture);
}

std::string FormatUnsigned(std::uint64_t value, std::string_view format, const Culture& culture) {
    return FormatIntegerNumber(IntegerDigits(value, false), value, 20, format, culture);
}

std::string FormatDouble(double value, std::string_view format, const Culture& culture) {
    return FormatFloating(value, format, culture, 15, 15);
}

std::string FormatSingle(float value, std::string_view format, const Culture& culture) {
    return FormatFloating(value, format, culture, 7, 7);
}

}  // namespace engine
