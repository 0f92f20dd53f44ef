#pragma once
#include <functional>
#include <stack>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"
#include "framework/events/Singleton.h"

namespace engine {
class EventSystem;
class UiScaler;
}  // namespace engine

namespace framework {

class Launcher;

// The one UI root: it finds the layers every window goes under, the launcher screen, the map node
// and the input event system when it is created, and keeps them for the rest of the run. It also
// switches all UI input, shows the top banner and keeps a copy of the window-name stack.
class TOMEVA_API UiManager : public SingletonBehaviour<UiManager> {
public:
    std::string TypeName() const override { return "UiManager"; }

    engine::Node* uiRoot() const { return m_uiRoot.Get(); }
    engine::Node* map() const { return m_map.Get(); }
    engine::Node* normal() const { return m_normal.Get(); }
    engine::Node* loading() const { return m_loading.Get(); }
    engine::Node* dialog() const { return m_dialog.Get(); }
    engine::Node* top() const { return m_top.Get(); }
    Launcher* launcher() const { return m_launcher.Get(); }
    engine::UiScaler* scaler() const { return m_scaler.Get(); }
    engine::EventSystem* eventSystem() const { return m_eventSystem.Get(); }

    // Whether UI input is on; setting a new value switches the input event system with it.
    bool enableInput() const { return m_enableInput; }
    void SetEnableInput(bool value);

    // Shows or hides the banner node, when the scene gave one.
    void ShowTop(bool show);

    // The copy of the latest window-name stack, top first.
    std::vector<std::string> stackWindow;
    // For the game code to call with its current stack of window names.
    std::function<void(const std::stack<std::string>&)> stackChanged;
    // The banner node; may be absent.
    engine::Ref<engine::Node> TopBanner;

protected:
    void Awake() override;

private:
    void OnStackChanged(const std::stack<std::string>& stack);

    engine::Ref<engine::Node> m_uiRoot;
    engine::Ref<engine::Node> m_map;
    engine::Ref<engine::Node> m_normal;
    engine::Ref<engine::Node> m_loading;
    engine::Ref<engine::Node> m_dialog;
    engine::Ref<engine::Node> m_top;
    engine::Ref<Launcher> m_launcher;
    engine::Ref<engine::UiScaler> m_scaler;
    engine::Ref<engine::EventSystem> m_eventSystem;
    bool m_enableInput = true;
};

}  // namespace framework
