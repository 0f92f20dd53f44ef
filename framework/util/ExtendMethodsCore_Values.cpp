/*
 * Turns text into numbers, bools, characters, strings, enums, vectors and colours, and converts
 * colours and bit positions to and from packed integers. The detail::ParseValue overloads do the
 * scalar work: they drop a "#" or "0x" marker, and the numeric ones first try a fast decimal read.
 * The type_info form of Parse picks a reader from a table at run time, after trying the type as an
 * enum. Text that cannot be read yields a default value, with a log entry for some failures. The
 * string-to-vector conversions share one buffer per thread, so its contents last only until the
 * next such call on that thread.
 */
#include "framework/util/ExtendMethodsCore_Values.h"

#include <charconv>
#include <cmath>
#include <typeindex>

#include "engine/text/Format.h"
#include "engine/text/Utf.h"
#include "framework/util/DebugLogger.h"

namespace framework::ExtendMethodsCore {

namespace {

// Passed to the TryParse and Format calls here, so that decimal points and signs do not follow the
// user's regional settings.
const engine::Culture& Invariant() { return engine::Culture::Invariant(); }

// Removes a leading "#" and then a leading "0x"/"0X"; true when either was there.
bool StripHexMarker(std::string_view& s) {
    // The two checks run in sequence, so "#0xFF" loses both markers and leaves "FF". A sign in
    // front hides the marker: "-0x10" is left as it is.
    bool hex = false;
    if (!s.empty() && s[0] == '#') {
        s.remove_prefix(1);
        hex = true;
    }
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        hex = true;
    }
    return hex;
}

// Plain decimal text ("-?[0-9]+", the common case) read at once. from_chars takes exactly that
// form for signed types and "[0-9]+" for unsigned ones, and reads it as the number style does;
// it fails on anything else and on overflow, which the general path then reads (or rejects).
template <class T>
bool ParsePlain(std::string_view s, T& out) {
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, out);
    // Both conditions matter: "12abc" reads 12 without an error but stops before the end. In that
    // case out has already been written, so callers must reset it before going on.
    return ec == std::errc() && ptr == end;
}

template <class T>
void ParseInteger(std::string_view s, T& out) {
    if (ParsePlain(s, out)) return;
    // A failed fast read may have left a partial number: "0x1F" stores the 0 and stops at the "x".
    // Clearing out removes such a leftover.
    out = 0;
    if (s.empty()) return;
    bool hex = StripHexMarker(s);
    engine::TryParse(s, hex ? m_nsHex : m_ns, Invariant(), out);
}

// The per-cent rule: "50 %" reads as 0.5. A hex marker gives 0: hex digits have no floating form.
template <class F>
void ParseFloating(std::string_view s, F& out) {
    // Plain decimal text: a sign, digits, point and exponent, no white space, thousands or per-cent.
    // from_chars reads it as the number style does; "inf" and "nan", which from_chars also takes,
    // do not start with a digit or point and go the general way, as does anything out of range.
    if (!s.empty()) {
        // Looks past a minus sign, but only if something follows it, so that "-" alone does not
        // read beyond the text.
        char first = s[0] == '-' && s.size() > 1 ? s[1] : s[0];
        if ((first >= '0' && first <= '9') || first == '.') {
            const char* end = s.data() + s.size();
            auto [ptr, ec] = std::from_chars(s.data(), end, out);
            if (ec == std::errc() && ptr == end) return;
        }
    }
    out = 0;
    if (s.empty()) return;
    if (StripHexMarker(s)) return;
    // Spaces after the per-cent sign are skipped only to find it. For "50 %" end is 4, the text is
    // cut to "50 ", and 50 * 0.01 gives 0.5.
    size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ') --end;
    bool percent = end > 0 && s[end - 1] == '%';
    if (percent) s = s.substr(0, end - 1);
    F value = 0;
    engine::TryParse(s, m_ns, Invariant(), value);
    out = percent ? value * static_cast<F>(0.01) : value;
}

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

namespace detail {

// Accepts "true" and "false" in either case, or an integer where non-zero means true. Other text
// gives false without a log entry.
void ParseValue(std::string_view s, bool& out) {
    out = false;
    if (s.empty()) return;
    // The result is ignored here, so the marker does not switch to hex: "0x10" is later read as
    // decimal 10, hence true.
    StripHexMarker(s);
    std::string_view t = s;
    while (!t.empty() && (IsWhite(t.front()) || t.front() == '\0')) t.remove_prefix(1);
    while (!t.empty() && (IsWhite(t.back()) || t.back() == '\0')) t.remove_suffix(1);
    // Setting bit 0x20 folds an ASCII capital to its small letter ("T" 0x54 becomes "t" 0x74).
    // This works because w holds small letters only.
    auto word = [&](std::string_view w) {
        if (t.size() != w.size()) return false;
        for (size_t i = 0; i < w.size(); ++i)
            if ((t[i] | 0x20) != w[i]) return false;
        return true;
    };
    if (word("true")) {
        out = true;
    } else if (!word("false")) {
        std::int32_t number = 0;
        if (engine::TryParse(s, engine::NumberStyles::Integer, Invariant(), number)) out = number != 0;
    }
}

// Takes exactly one byte after the marker, so "#a" gives 'a'. Longer text gives '\0', as does a
// non-ASCII character, which takes several bytes in UTF-8.
void ParseValue(std::string_view s, char& out) {
    out = '\0';
    StripHexMarker(s);
    if (s.size() == 1) out = s[0];
}

// Counts UTF-16 units rather than bytes: "é" fits in one, while an emoji needs a surrogate pair
// and so gives 0.
void ParseValue(std::string_view s, char16_t& out) {
    out = 0;
    StripHexMarker(s);
    std::u16string units = engine::Utf8ToUtf16(s);
    if (units.size() == 1) out = units[0];
}

// The 8-bit types are read as numbers, not characters: "5" gives 5, unlike the char overload,
// which gives the character '5'.
void ParseValue(std::string_view s, std::int8_t& out) { ParseInteger(s, out); }
void ParseValue(std::string_view s, std::uint8_t& out) { ParseInteger(s, out); }
void ParseValue(std::string_view s, std::int16_t& out) { ParseInteger(s, out); }
void ParseValue(std::string_view s, std::uint16_t& out) { ParseInteger(s, out); }
void ParseValue(std::string_view s, std::int32_t& out) { ParseInteger(s, out); }
void ParseValue(std::string_view s, std::uint32_t& out) { ParseInteger(s, out); }
void ParseValue(std::string_view s, std::int64_t& out) { ParseInteger(s, out); }
void ParseValue(std::string_view s, std::uint64_t& out) { ParseInteger(s, out); }
void ParseValue(std::string_view s, float& out) { ParseFloating(s, out); }
void ParseValue(std::string_view s, double& out) { ParseFloating(s, out); }

// Markers are removed from plain strings too, so "#abc" is stored as "abc".
void ParseValue(std::string_view s, std::string& out) {
    StripHexMarker(s);
    out.assign(s);
}

void LogUnsupportedType(const std::string& simpleName) {
    DebugLogger::LogWarning("ExtendMethods.Parse: Try to convert unsupported type[" + simpleName + "].");
}

void LogNotEnum(const std::string& fullName, std::string_view s) {
    DebugLogger::LogError(engine::Format("ExtendMethods.ParseEnum: Type {0} is not an Enum type. str: {1}",
                                         {fullName, std::string(s)}, Invariant()));
}

// An unknown name is logged and becomes 0, even if the enum has no member of that value. An empty
// text that does not parse gives 0 silently.
std::int64_t ParseEnumValue(const engine::EnumInfo& info, std::string_view s) {
    if (auto value = info.Parse(s)) return *value;
    if (!s.empty())
        DebugLogger::LogError(engine::Format("ExtendMethods.ParseEnum: {0} is not member of enum type {1}",
                                             {std::string(s), info.fullName}, Invariant()));
    return 0;
}

// Appends to pieces without clearing it, and the pieces are views into s, so s must outlive them.
// With "," as separator, "a,,b" gives "a", "", "b" when hasEmpty is set and "a", "b" when not. An
// empty s gives one empty piece or none, by the same rule.
void Split(std::string_view s, bool hasEmpty, std::u16string_view separators, std::vector<std::string_view>& pieces) {
    if (separators.empty()) separators = std::u16string_view(defaultSeparator, 2);
    // With ASCII separators the text can be scanned byte by byte, because no byte of a multi-byte
    // UTF-8 character is below 0x80. Other separators need whole characters decoded.
    bool ascii = true;
    for (char16_t c : separators)
        if (c >= 0x80) ascii = false;
    size_t start = 0, pos = 0;
    auto cut = [&](size_t end, size_t next) {
        if (hasEmpty || end > start) pieces.push_back(s.substr(start, end - start));
        start = next;
    };
    while (pos < s.size()) {
        size_t at = pos;
        char32_t cp;
        if (ascii) {
            cp = static_cast<unsigned char>(s[pos++]);
        } else {
            cp = engine::DecodeUtf8(s, pos);
        }
        // The range test comes before the cast: a character above 0xFFFF would otherwise be cut to
        // 16 bits and could match a separator by accident.
        if (cp < 0x10000 && separators.find(static_cast<char16_t>(cp)) != std::u16string_view::npos)
            cut(at, pos);
    }
    // The last piece has no separator after it, so it is cut here. A trailing separator leaves it
    // empty.
    cut(s.size(), s.size());
}

std::string PrettyPrintTexts(const std::vector<std::string>& texts, std::string_view split) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += split;
        out += texts[i];
    }
    return out;
}

}  // namespace detail

namespace {

// Gives each Parse<T> the same signature, so that the table in Parse can hold them as plain
// function pointers.
template <class T>
std::any Boxed(std::string_view s) {
    return std::any(Parse<T>(s));
}

}  // namespace

std::any Parse(std::string_view s, const std::type_info& type) {
    using Parser = std::any (*)(std::string_view);
    static const std::pair<std::type_index, Parser> parsers[] = {
        {typeid(bool), &Boxed<bool>},
        {typeid(char), &Boxed<char>},
        {typeid(char16_t), &Boxed<char16_t>},
        {typeid(std::int8_t), &Boxed<std::int8_t>},
        {typeid(std::uint8_t), &Boxed<std::uint8_t>},
        {typeid(std::int16_t), &Boxed<std::int16_t>},
        {typeid(std::uint16_t), &Boxed<std::uint16_t>},
        {typeid(std::int32_t), &Boxed<std::int32_t>},
        {typeid(std::uint32_t), &Boxed<std::uint32_t>},
        {typeid(std::int64_t), &Boxed<std::int64_t>},
        {typeid(std::uint64_t), &Boxed<std::uint64_t>},
        {typeid(float), &Boxed<float>},
        {typeid(double), &Boxed<double>},
        {typeid(std::string), &Boxed<std::string>},
    };
    // Enum types are not in the table, so they are looked up first and boxed by their own
    // EnumInfo.
    if (engine::FindEnumInfo(type)) return ParseEnum(s, type);
    for (const auto& [t, parser] : parsers)
        if (t == std::type_index(type)) return parser(s);
    // An empty text gives the default before the type is looked at, so it logs nothing.
    if (!s.empty()) detail::LogUnsupportedType(engine::SimpleName(type));
    return {};
}

std::any ParseEnum(std::string_view s, const std::type_info& type) {
    const engine::EnumInfo* info = engine::FindEnumInfo(type);
    if (!info) {
        detail::LogNotEnum(engine::DemangledName(type), s);
        return {};
    }
    // The box function turns the 64-bit number into the enum's own type, so a failed name still
    // returns a filled any holding 0. Only a type that is no enum returns an empty one.
    return info->box(detail::ParseEnumValue(*info, s));
}

namespace {

// The shared buffer of the string-to-vector conversions; one per thread, refilled on each call.
std::vector<float>& VectorParseCache() {
    thread_local std::vector<float> m_vectorParseCache = [] {
        std::vector<float> v;
        v.reserve(4);
        return v;
    }();
    return m_vectorParseCache;
}

// Returns the shared buffer itself. A caller must copy the components out before anything else on
// this thread parses a vector, as the ToVector functions do.
const std::vector<float>& ParseComponents(std::string_view s) {
    return ParseString<float>(s, VectorParseCache(), true, u",");
}

template <class T>
float At(std::span<const T> v, size_t i) {
    // Missing components read as 0 and extra ones are ignored: {1, 2} becomes the Vector3 (1, 2,
    // 0).
    return i < v.size() ? static_cast<float>(v[i]) : 0.0f;
}

}  // namespace

engine::Vector2 ToVector2(std::span<const int> v) { return {At(v, 0), At(v, 1)}; }
engine::Vector2 ToVector2(std::span<const float> v) { return {At(v, 0), At(v, 1)}; }
engine::Vector2 ToVector2(std::span<const double> v) { return {At(v, 0), At(v, 1)}; }
engine::Vector3 ToVector3(std::span<const int> v) { return {At(v, 0), At(v, 1), At(v, 2)}; }
engine::Vector3 ToVector3(std::span<const float> v) { return {At(v, 0), At(v, 1), At(v, 2)}; }
engine::Vector3 ToVector3(std::span<const double> v) { return {At(v, 0), At(v, 1), At(v, 2)}; }

engine::Vector2 ToVector2(std::string_view s) {
    std::span<const float> c = ParseComponents(s);
    return {At(c, 0), At(c, 1)};
}

engine::Vector3 ToVector3(std::string_view s) {
    std::span<const float> c = ParseComponents(s);
    return {At(c, 0), At(c, 1), At(c, 2)};
}

engine::Vector4 ToVector4(std::string_view s) {
    std::span<const float> c = ParseComponents(s);
    return {At(c, 0), At(c, 1), At(c, 2), At(c, 3)};
}

// Red is in the highest byte and alpha in the lowest: 0xFF8000FF gives red 1, green 128/255 (about
// 0.5), blue 0 and alpha 1.
engine::Color ToColor(std::uint32_t packed) {
    auto channel = [&](int shift) { return static_cast<float>((packed >> shift) & 0xFF) / 255.0f; };
    return {channel(24), channel(16), channel(8), channel(0)};
}

// The cast keeps the bits, so a negative number is just one whose red byte is 128 or more; -1 is
// opaque white.
engine::Color ToColor(std::int32_t packed) { return ToColor(static_cast<std::uint32_t>(packed)); }

engine::Color ToColor(std::string_view s) { return ToColor(Parse<std::int32_t>(s)); }

namespace {

// The integer part of c * 255, low 8 bits. NaN and values beyond the int range read as .NET's
// x86 conversion leaves them (0x80000000), so their low byte is 0 and nothing is undefined.
int ChannelByte(float c) {
    float scaled = c * 255.0f;
    // Written as a negated range test because comparisons with NaN are false, which sends NaN to
    // the 0 branch too.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
    // Truncates and wraps rather than rounding or clamping: 0.5 gives 127, and 1.5 gives 382,
    // whose low byte is 126.
    return static_cast<int>(scaled) & 0xFF;
}

}  // namespace

// Uses the same byte order as ToColor. The shifts are done unsigned because a red byte of 128 or
// more reaches the sign bit.
std::int32_t ToInt(const engine::Color& c) {
    std::uint32_t packed = (static_cast<std::uint32_t>(ChannelByte(c.r)) << 24) |
                           (static_cast<std::uint32_t>(ChannelByte(c.g)) << 16) |
                           (static_cast<std::uint32_t>(ChannelByte(c.b)) << 8) | static_cast<std::uint32_t>(ChannelByte(c.a));
    return static_cast<std::int32_t>(packed);
}

// Two digits per channel, alpha last: (1, 0.5, 0, 1) gives "#FF7F00FF", or "#ff7f00ff" with lower.
std::string ToHex(const engine::Color& c, bool lower) {
    return engine::Format(lower ? "#{0:x2}{1:x2}{2:x2}{3:x2}" : "#{0:X2}{1:X2}{2:X2}{3:X2}",
                          {ChannelByte(c.r), ChannelByte(c.g), ChannelByte(c.b), ChannelByte(c.a)}, Invariant());
}

// The range is checked before the shift, since shifting by a negative count or by the full width
// is undefined. Positions outside it read as not set.
bool BitMask(std::int32_t check, int bit) {
    return bit >= 0 && bit < 32 && (static_cast<std::uint32_t>(check) >> bit & 1u) != 0;
}

bool BitMask(std::int64_t check, int bit) {
    return bit >= 0 && bit < 64 && (static_cast<std::uint64_t>(check) >> bit & 1u) != 0;
}

// Returns a changed copy: 5 with bit 1 set is 7, and 5 with bit 0 cleared is 4. A position out of
// range returns check unchanged.
std::int32_t BitMask(std::int32_t check, int bit, bool value) {
    if (bit < 0 || bit >= 32) return check;
    std::uint32_t m = 1u << bit;
    auto u = static_cast<std::uint32_t>(check);
    return static_cast<std::int32_t>(value ? u | m : u & ~m);
}

std::int64_t BitMask(std::int64_t check, int bit, bool value) {
    if (bit < 0 || bit >= 64) return check;
    std::uint64_t m = std::uint64_t{1} << bit;
    auto u = static_cast<std::uint64_t>(check);
    return static_cast<std::int64_t>(value ? u | m : u & ~m);
}

// True as soon as one flag is set, false for an empty list. Positions wrap modulo 32 here, so 33
// tests bit 1, whereas the setting form below skips them.
bool BitMasks(std::int32_t mask, std::span<const int> flags) {
    for (int flag : flags)
        if (BitMask(mask, flag & 31)) return true;
    return false;
}

std::int32_t BitMasks(std::int32_t check, bool value, std::span<const int> flags) {
    for (int flag : flags)
        if (flag >= 0 && flag < 32) check = BitMask(check, flag, value);
    return check;
}

// Gives the position of the single set bit, so 8 gives 3, or -1 when no bit or more than one is
// set.
int Unique(std::int64_t mask) {
    auto u = static_cast<std::uint64_t>(mask);
    // Taking u & (u - 1) removes the lowest set bit; anything left means there was another.
    // Excluding 0 also guarantees that the loop below ends.
    if (u == 0 || (u & (u - 1)) != 0) return -1;
    int n = 0;
    while ((u & 1u) == 0) {
        u >>= 1;
        ++n;
    }
    return n;
}

// Goes through the unsigned type so that bit 31 is not sign-extended. Widened directly, a mask
// with only that bit would have 33 bits set and give -1 instead of 31.
int Unique(std::int32_t mask) { return Unique(static_cast<std::int64_t>(static_cast<std::uint32_t>(mask))); }

// The position wraps modulo 32, so 33 gives the mask 2; the long form wraps modulo 64.
std::int32_t ToMask(int flag) { return static_cast<std::int32_t>(1u << (flag & 31)); }

std::int64_t ToLongMask(int flag) { return static_cast<std::int64_t>(std::uint64_t{1} << (flag & 63)); }

// Sets one bit per number in the list: 1 and 3 give 10. Repeats change nothing, and numbers
// outside 0 to 31 are skipped, not wrapped as in the int form.
std::int32_t ToMask(std::string_view s) {
    std::uint32_t mask = 0;
    for (int bit : ParseString<std::int32_t>(s))
        if (bit >= 0 && bit < 32) mask |= 1u << bit;
    return static_cast<std::int32_t>(mask);
}

// The 1 must be 64 bits wide before the shift, or positions from 32 up would be undefined.
std::int64_t ToLongMask(std::string_view s) {
    std::uint64_t mask = 0;
    for (int bit : ParseString<std::int32_t>(s))
        if (bit >= 0 && bit < 64) mask |= std::uint64_t{1} << bit;
    return static_cast<std::int64_t>(mask);
}

}  // namespace framework::ExtendMethodsCore
