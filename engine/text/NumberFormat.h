#pragma once
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Export.h"
#include "engine/text/Culture.h"
#include "engine/text/FormatException.h"

namespace engine {

// Numeric formatting with .NET's rules: the standard formats D, N, F, P, X, E, G and R with an
// optional precision ("N2", "x8"), and custom formats ("0.00", "#,##0.##", "0%", "0.0E+0", with
// sections separated by ';'). An empty format is "G". Throws FormatException for an unknown
// standard specifier or a precision above 999, and for D or X on a floating-point value.
TOMEVA_API std::string FormatSigned(std::int64_t value, int byteWidth, std::string_view format,
                                    const Culture& culture);
TOMEVA_API std::string FormatUnsigned(std::uint64_t value, std::string_view format, const Culture& culture);
TOMEVA_API std::string FormatDouble(double value, std::string_view format, const Culture& culture);
TOMEVA_API std::string FormatSingle(float value, std::string_view format, const Culture& culture);

// One entry point for every arithmetic type except bool and the character types.
template <class T>
    requires std::is_arithmetic_v<T>
std::string FormatNumber(T value, std::string_view format, const Culture& culture = Culture::Current()) {
    if constexpr (std::is_same_v<T, float>) {
        return FormatSingle(value, format, culture);
    } else if constexpr (std::is_floating_point_v<T>) {
        return FormatDouble(static_cast<double>(value), format, culture);
    } else if constexpr (std::is_signed_v<T>) {
        return FormatSigned(static_cast<std::int64_t>(value), static_cast<int>(sizeof(T)), format, culture);
    } else {
        return FormatUnsigned(static_cast<std::uint64_t>(value), format, culture);
    }
}

}  // namespace engine
