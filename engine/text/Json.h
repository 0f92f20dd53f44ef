#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/Export.h"

namespace engine {

// Nesting of arrays and objects that JSON from outside (web answers, Java messages, settings,
// remote configuration) may have; legitimate texts stay far below it.
inline constexpr int kJsonMaxDepth = 64;

// Reads `text` as one JSON value into `out`. False, with `out` unchanged and the reason in
// `*error` (when given), when the text is not JSON (an empty text, or a raw NUL byte anywhere,
// is not) or when its arrays and objects nest deeper than `maxDepth`. The reader stops at the
// first level too deep, so a text of nothing but "[" costs neither time nor memory beyond it.
// The reason may quote a piece of the text.
TOMEVA_API bool ParseJson(std::string_view text, nlohmann::json& out, std::string* error = nullptr,
                          int maxDepth = kJsonMaxDepth);

}  // namespace engine
