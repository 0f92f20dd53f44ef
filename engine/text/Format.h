#pragma once
#include <any>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/Export.h"
#include "engine/text/Culture.h"
#include "engine/text/FormatException.h"
#include "engine/text/NumberFormat.h"

namespace engine {

// Composite formatting with .NET's rules: "{index[,alignment][:format]}", "{{" and "}}" for braces.
// Each argument is written by ToString(value, format, culture). Throws FormatException for a bad
// format string or an index beyond the arguments.
TOMEVA_API std::string Format(std::string_view format, std::span<const std::any> args,
                              const Culture& culture = Culture::Current());

inline std::string Format(std::string_view format, std::initializer_list<std::any> args,
                          const Culture& culture = Culture::Current()) {
    return Format(format, std::span<const std::any>(args.begin(), args.size()), culture);
}

}  // namespace engine
