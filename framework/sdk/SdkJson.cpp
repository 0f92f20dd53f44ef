#include "framework/sdk/SdkJson.h"

namespace framework::detail {

namespace {

// True when j holds containers more than `levels` deep; stops looking as soon as it knows, so the
// recursion never goes deeper than levels + 1.
bool DeeperThan(const nlohmann::json& j, int levels) {
    if (!j.is_structured()) return false;
    if (levels == 0) return true;
    for (const auto& item : j)
        if (DeeperThan(item, levels - 1)) return true;
    return false;
}

// A copy of j whose containers below `levels` are null.
nlohmann::json Cut(const nlohmann::json& j, int levels) {
    if (!j.is_structured()) return j;
    if (levels == 0) return nullptr;
    nlohmann::json out = j.is_object() ? nlohmann::json::object() : nlohmann::json::array();
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = Cut(it.value(), levels - 1);
    else
        for (const auto& item : j) out.push_back(Cut(item, levels - 1));
    return out;
}

std::string Text(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::string SdkJsonText(const nlohmann::json& j) {
    if (!DeeperThan(j, kMaxSdkJsonDepth)) return Text(j);
    return Text(Cut(j, kMaxSdkJsonDepth));
}

}  // namespace framework::detail
