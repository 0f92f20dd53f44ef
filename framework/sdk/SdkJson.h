#pragma once
// Internal to framework/sdk: promises nothing to the game code.
#include <string>

#include <nlohmann/json.hpp>

namespace framework::detail {

// Nesting kept when an SDK's JSON is written out; deeper values are written as null.
inline constexpr int kMaxSdkJsonDepth = 64;

// The JSON text of a value an SDK handed over (a link's parameters, a push payload), for log lines
// and for the game code. It never throws: invalid UTF-8 is replaced. The JSON writer recurses once
// per level, so a value nested deeper than kMaxSdkJsonDepth (a hostile link can nest without end)
// is cut there rather than overflowing the stack.
std::string SdkJsonText(const nlohmann::json& j);

}  // namespace framework::detail
