#pragma once
#include "engine/Export.h"

namespace engine {
class Text;
}

namespace framework {

class AudioManager;
class Launcher;
class Main;
class UiManager;

// What BuildBootScene made.
struct BootScene {
    Main* main = nullptr;
    UiManager* ui = nullptr;
    Launcher* launcher = nullptr;  // on its inactive node until the cold update shows it
    engine::Text* error = nullptr;  // the error line, hidden until an error is shown
    AudioManager* audio = nullptr;
};

// Builds the boot scene in the active scene:
//   Main (boot controller)     children "LogViewer" (the in-game log viewer), "mapNode", "EventSystem"
//   UIRoot (UI scaler, UI root) layers "Normal", "Loading", "Dialog", "Top";
//     Loading/window_launcher  the launcher screen (inactive): "tips", "version",
//                              "Slider/fillAmount", "Slider/percent", and the tip panel
//                              "TipPanel/box/btBottom/{TextContent, TipButton, progress/fillAmount,
//                              progress/percent}" (inactive)
//     Top/ErrorLine            the boot screen's error line (inactive), in the band between the
//                              launcher's subtitle and its stage text, cut at the band's foot
//   AudioManager               music and sounds (the sound device opens with the first sound played,
//                              so a start that plays nothing never waits for it)
//   SdkManager, WechatManager, MobtechSdkManager (with the in-process push SDK),
//   LocationSdkManager          the platform bridges
// The boot controller starts with the first frame.
TOMEVA_API BootScene BuildBootScene();

}  // namespace framework
