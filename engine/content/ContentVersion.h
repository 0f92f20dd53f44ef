#pragma once
#include <optional>
#include <string_view>

#include "engine/Export.h"

namespace engine::content {

// Orders two content versions of dot-separated decimal numbers part by part ("1.10" is above
// "1.9"; a missing part counts 0, so "1.1" equals "1.1.0"): below 0 when `a` is older, 0 when they
// are equal, above 0 when `a` is newer. None when either is not such a version.
TOMEVA_API std::optional<int> CompareContentVersions(std::string_view a, std::string_view b);

// "X.Y.Z": exactly three whole decimal numbers of at most 2147483647 each, as a published content
// version and the application version are written.
TOMEVA_API bool IsContentVersion(std::string_view version);

}  // namespace engine::content
