#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Export.h"
#include "engine/core/Object.h"
#include "engine/sdk/DeepLink.h"
#include "engine/sdk/PushSdk.h"
#include "framework/events/Singleton.h"

namespace framework {

// Connects the push-notification SDK, whose component sits on the same node, and the deep-link
// SDK: push events are logged, and a restored scene's link data goes to SdkManager::ParseUrl.
class TOMEVA_API MobtechSdkManager : public SingletonBehaviour<MobtechSdkManager> {
public:
    // Tells the push SDK that the user agreed to the privacy terms.
    void PrivacyPermissionStatus();
    // Posts a fixed local test notification.
    void SendSysNotify();

protected:
    void Start() override;

private:
    struct DeepLinkParams {
        std::optional<std::string> data;
        std::optional<std::string> startPage;
    };

    void OnRestorScene(const engine::sdk::RestoredScene& scene);
    void OnNotifyHandler(int action, const nlohmann::json& resulte);
    void OnTagsHandler(int action, const std::vector<std::string>& tags, int operation, int errorCode);
    void OnAliasHandler(int action, const std::string& alias, int operation, int errorCode);
    void OnRegIdHandler(const std::string& regId);
    void OnDemoReqHandler(bool isSuccess);

    bool inited = false;
    engine::Ref<engine::sdk::PushSdkComponent> pushComponent;
};

}  // namespace framework
