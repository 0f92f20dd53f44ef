#pragma once
#include <cstdint>
#include <string_view>

#include "engine/Export.h"
#include "engine/text/Culture.h"

namespace engine {

// Which parts a number's text may have, with .NET's values.
enum class NumberStyles : std::uint32_t {
    None = 0,
    AllowLeadingWhite = 1,
    AllowTrailingWhite = 2,
    AllowLeadingSign = 4,
    AllowTrailingSign = 8,
    AllowParentheses = 16,
    AllowDecimalPoint = 32,
    AllowThousands = 64,
    AllowExponent = 128,
    AllowCurrencySymbol = 256,
    AllowHexSpecifier = 512,
    Integer = 7,
    HexNumber = 515,
    Number = 111,
    Float = 167,
    Currency = 383,
    Any = 511,
};

constexpr NumberStyles operator|(NumberStyles a, NumberStyles b) {
    return static_cast<NumberStyles>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr NumberStyles operator&(NumberStyles a, NumberStyles b) {
    return static_cast<NumberStyles>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool HasStyle(NumberStyles styles, NumberStyles flag) { return (styles & flag) == flag; }

// .NET's Parse rules: white space is " " and \t..\r; a hexadecimal style takes hex digits only
// (no sign, no "0x") and fills the type's bits, so "FFFFFFFF" reads as -1 for int32. Integers fail
// on overflow and on a non-zero fraction ("1.5"); "1.0" and "1e3" read with the matching styles.
// Floating point reads the nearest value; beyond the range it gives infinity, as .NET Core does,
// and "NaN" / "Infinity" (any case) are read too. On failure the result is set to 0 and false is
// returned. A hex style combined with other than the white-space flags fails.
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, std::int8_t& result);
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, std::uint8_t& result);
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, std::int16_t& result);
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, std::uint16_t& result);
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, std::int32_t& result);
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, std::uint32_t& result);
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, std::int64_t& result);
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, std::uint64_t& result);
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, float& result);
TOMEVA_API bool TryParse(std::string_view s, NumberStyles styles, const Culture& culture, double& result);

// With .NET's default styles: Integer for integers, Float | AllowThousands for floating point.
template <class T>
bool TryParse(std::string_view s, T& result, const Culture& culture = Culture::Current()) {
    constexpr NumberStyles styles = std::is_floating_point_v<T> ? NumberStyles::Float | NumberStyles::AllowThousands
                                                                : NumberStyles::Integer;
    return TryParse(s, styles, culture, result);
}

}  // namespace engine
