#pragma once
#include <any>
#include <functional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "engine/Export.h"
#include "engine/text/Culture.h"

namespace engine {

// The text of a boxed value, as .NET's ToString writes it: "" for an empty any, "True"/"False",
// integers in decimal, floating point as the shortest text that reads back the same ("0.1",
// "1E+20"), text as it is, a char as itself, vectors as "(1.00, 2.00)", colours as
// "RGBA(1.000, 0.000, 0.000, 1.000)", and any other type as its demangled name unless a
// formatter was registered for it.
TOMEVA_API std::string ToString(const std::any& value);

// The text of a boxed value under a format ("x2", "0.00", "F1"): numbers follow .NET's numeric
// formats, vectors and colours format each component, registered formatters receive the format,
// other values ignore it. Throws FormatException for a bad numeric format.
TOMEVA_API std::string ToString(const std::any& value, std::string_view format, const Culture& culture);

// A formatter receives the boxed value (holding its type), the format ("" for none) and the culture.
using AnyFormatter = std::function<std::string(const std::any&, std::string_view, const Culture&)>;
// Registers (or replaces) the formatter for one type. Call at start-up, before other threads format.
TOMEVA_API void RegisterAnyFormatter(std::type_index type, AnyFormatter formatter);

// Registers how values of T are written: fn(const T&) or fn(const T&, std::string_view format).
template <class T, class Fn>
void RegisterToString(Fn fn) {
    RegisterAnyFormatter(typeid(T), [fn](const std::any& value, std::string_view format, const Culture&) {
        const T& v = *std::any_cast<T>(&value);
        if constexpr (std::is_invocable_v<Fn, const T&, std::string_view>)
            return std::string(fn(v, format));
        else
            return std::string(fn(v));
    });
}

}  // namespace engine
