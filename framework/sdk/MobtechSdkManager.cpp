/*
 * Listens to the push component on its own node and to the deep-link SDK, and turns their
 * callbacks into log lines. Start does the wiring once, and in the editor it hooks up nothing. A
 * restored scene is the one event that goes further: its "data" value is passed to SdkManager,
 * which keeps it and notifies the game code. The two public methods go the other way, into the
 * push component, and do nothing when the node has none.
 */
#include "framework/sdk/MobtechSdkManager.h"

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"
#include "framework/sdk/SdkManager.h"
#include "framework/sdk/SdkJson.h"
#include "framework/util/DebugLogger.h"

namespace framework {

static const engine::ComponentRegistration kRegistration = engine::ComponentRegistry::Register<MobtechSdkManager>("MobtechSdkManager");

namespace {

std::string JsonText(const nlohmann::json& j) { return detail::SdkJsonText(j); }

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

}  // namespace

void MobtechSdkManager::Start() {
    // Looked up before both early returns, so the public methods can reach the component in the
    // editor too, where no handlers are attached.
    pushComponent = GetNode().GetComponent<engine::sdk::PushSdkComponent>();
    if (inited) return;
    if (engine::Application::isEditor()) {
        inited = true;
        return;
    }
    engine::sdk::DeepLink::Sdk().AddRestoreSceneHandler([this](const engine::sdk::RestoredScene& s) { OnRestorScene(s); },
                                                        this);
    if (auto* push = pushComponent.Get()) {
        // The push component may outlive this one on the node: each handler checks first.
        engine::Ref<MobtechSdkManager> self(this);
        push->onNotify = [self](int action, const nlohmann::json& r) {
            if (self) self->OnNotifyHandler(action, r);
        };
        push->onTags = [self](int action, const std::vector<std::string>& tags, int operation, int errorCode) {
            if (self) self->OnTagsHandler(action, tags, operation, errorCode);
        };
        push->onAlias = [self](int action, const std::string& alias, int operation, int errorCode) {
            if (self) self->OnAliasHandler(action, alias, operation, errorCode);
        };
        push->onDemoReq = [self](bool isSuccess) {
            if (self) self->OnDemoReqHandler(isSuccess);
        };
        push->onRegId = [self](const std::string& regId) {
            if (self) self->OnRegIdHandler(regId);
        };
    } else {
        DebugLogger::LogError("MobtechSdkManager: node " + GetNode().name() +
                              " carries no push SDK component (engine::sdk::PushSdkComponent); push events stay unheard");
    }
    inited = true;
}

// Reads the two known keys and forwards only "data". For example, {"data":"a b","startPage":3}
// gives data "a b" and startPage "3", and ParseUrl then keeps "a+b" as the link.
void MobtechSdkManager::OnRestorScene(const engine::sdk::RestoredScene& scene) {
    std::string text = JsonText(scene.params);
    DeepLinkParams params;
    // Parameters that are an array, a plain value or null leave both fields unset, and the scene
    // is then handled like one without data.
    if (scene.params.is_object()) {
        auto read = [&](const char* key) -> std::optional<std::string> {
            auto it = scene.params.find(key);
            // A missing key and an explicit JSON null are treated alike, so neither ends up as the
            // text "null".
            if (it == scene.params.end() || it->is_null()) return std::nullopt;
            return it->is_string() ? it->get<std::string>() : JsonText(*it);  // a number or table as its JSON text
        };
        params.data = read("data");
        params.startPage = read("startPage");
    }
    DebugLogger::LogWarning("path:" + scene.path);
    DebugLogger::LogWarning("params:" + text);
    DebugLogger::LogWarning("params:" + params.data.value_or(""));
    // Called even when the scene has no data: ParseUrl("") then empties ShareUrl and still
    // notifies the callback, so the receiver must cope with an empty link.
    if (SdkManager* bridge = SdkManager::Instance()) bridge->ParseUrl(params.data.value_or(""));
    else DebugLogger::LogError("MobtechSdkManager: no SdkManager in the scene to take the restored link");
}

void MobtechSdkManager::OnNotifyHandler(int action, const nlohmann::json& resulte) {
    DebugLogger::Log("OnNotifyHandler");
    switch (static_cast<engine::sdk::PushAction>(action)) {
        case engine::sdk::PushAction::CustomMessage: DebugLogger::Log("CoutomMessage:" + JsonText(resulte)); break;
        case engine::sdk::PushAction::MessageReceived: DebugLogger::Log("MessageRecvice:" + JsonText(resulte)); break;
        case engine::sdk::PushAction::MessageOpened: DebugLogger::Log("MessageOpened:" + JsonText(resulte)); break;
        // Other action values leave just the first log line, so a new kind of push event is
        // harmless here until it gets its own case.
        default: break;
    }
}

void MobtechSdkManager::OnTagsHandler(int action, const std::vector<std::string>& tags, int operation, int errorCode) {
    std::string joined;
    // The comma goes before every tag but the first: {"a","b"} becomes "a,b", and an empty list
    // gives an empty text.
    for (std::size_t i = 0; i < tags.size(); ++i) joined += (i ? "," : "") + tags[i];
    DebugLogger::Log("OnTagsHandler  action:" + std::to_string(action) + " tags:" + joined +
                     " operation:" + std::to_string(operation) + "errorCode:" + std::to_string(errorCode));
}

void MobtechSdkManager::OnAliasHandler(int action, const std::string& alias, int operation, int errorCode) {
    DebugLogger::Log("OnAliasHandler action:" + std::to_string(action) + " alias:" + alias +
                     " operation:" + std::to_string(operation) + "errorCode:" + std::to_string(errorCode));
}

void MobtechSdkManager::OnRegIdHandler(const std::string& regId) { DebugLogger::Log("OnRegIdHandler-regId:" + regId); }

void MobtechSdkManager::OnDemoReqHandler(bool isSuccess) {
    DebugLogger::Log(std::string("OnDemoReqHandler:") + TrueFalse(isSuccess));
}

void MobtechSdkManager::PrivacyPermissionStatus() {
    // Consent given while there is no push component is not remembered, so this has to be called
    // once Start has found it.
    if (auto* push = pushComponent.Get()) push->SetPrivacyConsent(true);
}

void MobtechSdkManager::SendSysNotify() {
    engine::sdk::LocalNotification n;
    n.content = "Text";
    n.title = "title";
    n.extras = {{"key1", "value1"}, {"key2", "value1"}};
    n.timestamp = 180000;
    if (auto* push = pushComponent.Get()) push->PostLocalNotification(n);
}

}  // namespace framework
