/*
 * Looks up the fixed layers of the UI in Awake and keeps references to them for the accessors. The
 * layers hang below this component's own node, while the map and the event system are searched for
 * below the node of Main. Later calls work on what was kept and skip the step when a reference is
 * empty.
 */
#include "framework/ui/UiManager.h"

#include "engine/ui/EventSystem.h"
#include "engine/ui/UiScaler.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "engine/core/ComponentRegistry.h"
#include "framework/util/ExtendMethodsCore_Hierarchy.h"

namespace framework {

namespace {

const engine::ComponentRegistration kUiManager = engine::ComponentRegistry::Register<UiManager>("UiManager");

// A node by path below `node`; a missing one is logged as the component lookups log it.
engine::Node* Layer(engine::Node* node, std::string_view path) {
    engine::Node* found = node ? node->Find(path) : nullptr;
    if (!found) ExtendMethodsCore::detail::LogGetNodeNull("Node", path);
    return found;
}

}  // namespace

void UiManager::Awake() {
    SingletonBehaviour<UiManager>::Awake();  // claims Instance or refuses a duplicate; the rest runs either way
    engine::Node& root = GetNode();
    m_uiRoot = &root;
    // Without a Main instance `boot` is null, and Layer then logs the map as missing instead of
    // following the pointer.
    engine::Node* boot = Main::Instance() ? &Main::Instance()->GetNode() : nullptr;
    m_map = Layer(boot, "mapNode");
    m_normal = Layer(&root, "Normal");
    m_loading = Layer(&root, "Loading");
    m_dialog = Layer(&root, "Dialog");
    m_top = Layer(&root, "Top");
    m_launcher = ExtendMethodsCore::GetComponent<Launcher>(&root, "Loading/window_launcher");
    m_eventSystem = ExtendMethodsCore::GetComponent<engine::EventSystem>(boot, "EventSystem");
    // The function object can be copied and outlive this component, so it holds a Ref and checks
    // it at each call.
    stackChanged = [self = engine::Ref<UiManager>(this)](const std::stack<std::string>& stack) {
        if (UiManager* ui = self.Get()) ui->OnStackChanged(stack);
    };
    m_scaler = root.GetComponent<engine::UiScaler>();
}

void UiManager::SetEnableInput(bool value) {
    if (value == m_enableInput) return;
    // The flag changes even when no event system was found.
    m_enableInput = value;
    if (engine::EventSystem* events = m_eventSystem.Get()) events->SetEnabled(value);
}

void UiManager::ShowTop(bool show) {
    if (engine::Node* banner = TopBanner.Get()) banner->SetActive(show);
}

void UiManager::OnStackChanged(const std::stack<std::string>& stack) {
    stackWindow.clear();
    // std::stack can't be iterated, so a copy is emptied: "A" pushed before "B" gives {"B", "A"}.
    std::stack<std::string> copy = stack;  // walked from the top down
    for (; !copy.empty(); copy.pop()) stackWindow.push_back(copy.top());
}

}  // namespace framework
