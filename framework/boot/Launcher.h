#pragma once
#include <string>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "framework/boot/ProgressConst.h"

namespace engine {
class Button;
class Image;
class Node;
class Text;
}  // namespace engine

namespace framework {

class Event_;

// The launcher screen: a progress bar with its percentage, the stage description, the content
// version and a tip panel with one button for fatal prompts. It only listens to the launcher
// events of the bus; the cold update and then the game code dispatch them.
class TOMEVA_API Launcher : public engine::Component {
public:
    std::string TypeName() const override { return "Launcher"; }

    // The last stage shown.
    LauncherProgress lastProgress() const { return m_lastProgress; }

    // The screen's parts, found below its node when it is created (empty when missing).
    engine::Text* desc() const;
    engine::Node* tip() const;
    engine::Text* tipDesc() const;
    engine::Button* sure() const;
    engine::Image* progress() const;
    engine::Text* proPercent() const;
    engine::Text* version() const;
    engine::Image* slider() const;
    engine::Text* precent() const;
    // The install flag of the tip shown last.
    bool tipInstalls() const { return m_tipInstalls; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void OnUpdateDesc(Event_* e);
    void OnUpdateVersion(Event_* e);
    void OnUpdateTip(Event_* e);
    void OnDestroyThis();
    void OnSure(bool install);
    void SetFill(float fill);
    float Fill() const;  // the main bar's fill; 0 without a bar

    engine::Ref<engine::Text> m_desc;
    engine::Ref<engine::Node> m_tip;
    engine::Ref<engine::Text> m_tipDesc;
    engine::Ref<engine::Button> m_sure;
    engine::Ref<engine::Image> m_progress;
    engine::Ref<engine::Text> m_proPercent;
    engine::Ref<engine::Text> m_version;
    engine::Ref<engine::Image> m_slider;
    engine::Ref<engine::Text> m_precent;
    // StartLoadScene at first, so that the first GetVersion counts as a change.
    LauncherProgress m_lastProgress = LauncherProgress::StartLoadScene;
    bool m_tipInstalls = false;
};

}  // namespace framework
