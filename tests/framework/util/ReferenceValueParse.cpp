/*
 * Turns text into a number by one of two routes that ParseNumber picks from the target type at
 * compile time. The integer route reads marked text as hexadecimal; the floating-point route gives
 * 0 for marked text and accepts a trailing percent sign. Both share StripHexMarker and set their
 * output to 0 before anything can return early.
 */
#include "tests/framework/util/ReferenceValueParse.h"

#include "engine/text/Culture.h"
#include "engine/text/NumberParse.h"

#include <type_traits>

namespace reference {

namespace {

constexpr engine::NumberStyles kDefaultStyle = static_cast<engine::NumberStyles>(239);

// Shortens the caller's view as well as answering. The checks run in turn, so "#0xFF" loses both
// markers and leaves "FF".
bool StripHexMarker(std::string_view& s) {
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

template <class T>
void ParseInteger(std::string_view s, T& out) {
    out = 0;
    if (s.empty()) return;
    bool hex = StripHexMarker(s);
    engine::TryParse(s, hex ? engine::NumberStyles::HexNumber : kDefaultStyle, engine::Culture::Invariant(), out);
}

template <class F>
void ParseFloating(std::string_view s, F& out) {
    out = 0;
    if (s.empty()) return;
    if (StripHexMarker(s)) return;
    // Trailing spaces are skipped only to find a percent sign: "50% " is cut to "50" and scaled to
    // 0.5, while "50 " reaches TryParse with its space.
    size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ') --end;
    bool percent = end > 0 && s[end - 1] == '%';
    if (percent) s = s.substr(0, end - 1);
    F value = 0;
    engine::TryParse(s, kDefaultStyle, engine::Culture::Invariant(), value);
    out = percent ? value * static_cast<F>(0.01) : value;
}

}  // namespace

template <class T>
T ParseNumber(std::string_view s) {
    T value{};
    if constexpr (std::is_floating_point_v<T>)
        ParseFloating(s, value);
    else
        ParseInteger(s, value);
    return value;
}

// The template's body is visible only here, so a target type without a line below fails to link.
template std::int8_t ParseNumber<std::int8_t>(std::string_view);
template std::uint8_t ParseNumber<std::uint8_t>(std::string_view);
template std::int16_t ParseNumber<std::int16_t>(std::string_view);
template std::uint16_t ParseNumber<std::uint16_t>(std::string_view);
template std::int32_t ParseNumber<std::int32_t>(std::string_view);
template std::uint32_t ParseNumber<std::uint32_t>(std::string_view);
template std::int64_t ParseNumber<std::int64_t>(std::string_view);
template std::uint64_t ParseNumber<std::uint64_t>(std::string_view);
template float ParseNumber<float>(std::string_view);
template double ParseNumber<double>(std::string_view);

}  // namespace reference
