#pragma once
#include <optional>
#include <string>

#include "engine/Export.h"
#include "framework/boot/ProgressConst.h"

namespace framework {

// The launcher's bar and description rules, apart from the screen that shows them.
class TOMEVA_API LauncherBar {
public:
    // True for the stages that fill the bar at once (LoadLoginWindow, StartLoadScene).
    static bool FillsAtOnce(LauncherProgress stage);
    // Where the bar's tween ends for a stage: 1 for the stages that fill at once, otherwise
    // (stage + 1) / 8, at most 1.
    static float TargetFill(LauncherProgress stage);
    // The fill the bar jumps to when `stage` arrives after `last`: the target when the previous
    // stage was UpdateBundles (so the download's repeated arrivals hold the bar), 1 for the stages
    // that fill at once, stage / 8 otherwise. Kept within 0 to 1, as a fill amount is.
    static float ImmediateFill(LauncherProgress last, LauncherProgress stage);
    // The stage's text of ProgressConst::desc; UpdateBundles with a detail reads "text: detail".
    // A value outside the stages gives "".
    static std::string Description(LauncherProgress stage, const std::optional<std::string>& detail);
    // The whole-percent text of a fill ("{0:p0}" in the device culture: 0.375 gives "38%").
    static std::string PercentText(float fill);
};

}  // namespace framework
