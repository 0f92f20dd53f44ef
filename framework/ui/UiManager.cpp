#include "framework/ui/UiManager.h"

#include "engine/ui/EventSystem.h"
#include "engine/ui/UiScaler.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "framework/boot/BootUi.h"

namespace framework {

void UiManager::Awake() {
    SingletonBehaviour<UiManager>::Awake();  // claims Instance or refuses a duplicate; the rest runs either way
    engine::Node& root = GetNode();
    m_uiRoot = &root;
    engine::Node* boot = Main::Instance() ? &Main::Instance()->GetNode() : nullptr;
    m_map = boot ? boot_ui::PartNode(*boot, "mapNode") : nullptr;
    m_normal = boot_ui::PartNode(root, "Normal");
    m_loading = boot_ui::PartNode(root, "Loading");
    m_dialog = boot_ui::PartNode(root, "Dialog");
    m_top = boot_ui::PartNode(root, "Top");
    m_launcher = boot_ui::Part<Launcher>(root, "Loading/window_launcher");
    m_eventSystem = boot ? boot_ui::Part<engine::EventSystem>(*boot, "EventSystem") : nullptr;
    stackChanged = [self = engine::Ref<UiManager>(this)](const std::stack<std::string>& stack) {
        if (UiManager* ui = self.Get()) ui->OnStackChanged(stack);
    };
    m_scaler = root.GetComponent<engine::UiScaler>();
}

void UiManager::SetEnableInput(bool value) {
    if (value == m_enableInput) return;
    m_enableInput = value;
    if (engine::EventSystem* events = m_eventSystem.Get()) events->SetEnabled(value);
}

void UiManager::ShowTop(bool show) {
    if (engine::Node* banner = TopBanner.Get()) banner->SetActive(show);
}

void UiManager::OnStackChanged(const std::stack<std::string>& stack) {
    stackWindow.clear();
    std::stack<std::string> copy = stack;  // walked from the top down
    for (; !copy.empty(); copy.pop()) stackWindow.push_back(copy.top());
}

}  // namespace framework
