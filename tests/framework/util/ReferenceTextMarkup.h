#pragma once
// The bracket markup conversion of ExtendMethodsCore::ParseStringTags as it stood before its
// single-scan rewrite: nineteen ordered passes, the pattern ones through engine::Regex. Kept in the
// test tree only, so that tests and fuzz targets can compare the library against it on any input.
#include <string>
#include <string_view>

namespace reference {

std::string ParseStringTags(std::string_view s);

}  // namespace reference
