#pragma once
// The number parsing of ExtendMethodsCore::Parse as it stood before its fast paths, kept in the
// test tree only, so that tests and fuzz targets can compare the library against it on any input.
#include <cstdint>
#include <string_view>

namespace reference {

// Parse<T> for the integer and floating-point targets: the value, or 0 when s does not parse.
template <class T>
T ParseNumber(std::string_view s);

}  // namespace reference
