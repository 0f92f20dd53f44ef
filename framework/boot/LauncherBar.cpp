/*
 * Stateless rules that turn a stage and its predecessor into fills and texts; the caller jumps to
 * ImmediateFill, then tweens to TargetFill, and must remember the last stage itself.
 */
#include "framework/boot/LauncherBar.h"

#include <algorithm>
#include <any>
#include <cstdint>

#include "engine/text/Format.h"

namespace framework {

namespace {

// Indexed by stage number: stage 1 reads desc entry 3. The nine entries match the 0 to 8 check in
// Description, so extend both together.
constexpr int kDescIndex[] = {0, 3, 5, 6, 7, 8, 9, 10, 11};

int Number(LauncherProgress stage) { return static_cast<std::int32_t>(stage); }

}  // namespace

bool LauncherBar::FillsAtOnce(LauncherProgress stage) {
    return stage == LauncherProgress::LoadLoginWindow || stage == LauncherProgress::StartLoadScene;
}

float LauncherBar::TargetFill(LauncherProgress stage) {
    if (FillsAtOnce(stage)) return 1.0f;
    // A number of 8 would give 9/8, which the clamp lowers to 1.
    return std::clamp((Number(stage) + 1) / 8.0f, 0.0f, 1.0f);
}

float LauncherBar::ImmediateFill(LauncherProgress last, LauncherProgress stage) {
    if (last == LauncherProgress::UpdateBundles) return TargetFill(stage);
    if (FillsAtOnce(stage)) return 1.0f;
    return std::clamp(Number(stage) / 8.0f, 0.0f, 1.0f);
}

std::string LauncherBar::Description(LauncherProgress stage, const std::optional<std::string>& detail) {
    int n = Number(stage);
    if (n < 0 || n > 8) return "";
    const std::string& text = ProgressConst::desc[kDescIndex[n]];
    if (stage == LauncherProgress::UpdateBundles && detail)
        return engine::Format("{0}: {1}", {std::any(text), std::any(*detail)});
    return text;
}

std::string LauncherBar::PercentText(float fill) { return engine::Format("{0:p0}", {std::any(fill)}); }

}  // namespace framework
