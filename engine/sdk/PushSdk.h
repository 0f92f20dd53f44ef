#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Export.h"
#include "engine/core/Component.h"

namespace engine::sdk {

// Kinds of notification event the push SDK reports.
enum class PushAction : int { CustomMessage = 0, MessageReceived = 1, MessageOpened = 2 };

// A local notification to post.
struct LocalNotification {
    std::string content;
    std::string title;
    nlohmann::json extras = nlohmann::json::object();  // string keys and values
    std::int64_t timestamp = 0;
};

// The push-notification SDK's component, on the node of the code that listens to it. It calls
// the handler in each slot on the main thread when that kind of event comes; setting a slot
// replaces what it held.
class TOMEVA_API PushSdkComponent : public Component {
public:
    using NotifyHandler = std::function<void(int action, const nlohmann::json& result)>;
    using TagsHandler = std::function<void(int action, const std::vector<std::string>& tags, int operation, int errorCode)>;
    using AliasHandler = std::function<void(int action, const std::string& alias, int operation, int errorCode)>;
    using RegIdHandler = std::function<void(const std::string& regId)>;
    using DemoReqHandler = std::function<void(bool isSuccess)>;

    NotifyHandler onNotify;
    TagsHandler onTags;
    AliasHandler onAlias;
    DemoReqHandler onDemoReq;
    RegIdHandler onRegId;

    virtual void SetPrivacyConsent(bool agreed) = 0;
    virtual void PostLocalNotification(const LocalNotification& notification) = 0;
};

// The in-process push SDK: events are scripted through the Raise calls, and what the code asked
// of the SDK is recorded.
class TOMEVA_API InProcessPushSdk : public PushSdkComponent {
public:
    void SetPrivacyConsent(bool agreed) override { consents.push_back(agreed); }
    void PostLocalNotification(const LocalNotification& notification) override { posted.push_back(notification); }

    // Each calls its slot when set.
    void RaiseNotify(int action, const nlohmann::json& result);
    void RaiseTags(int action, const std::vector<std::string>& tags, int operation, int errorCode);
    void RaiseAlias(int action, const std::string& alias, int operation, int errorCode);
    void RaiseRegId(const std::string& regId);
    void RaiseDemoReq(bool isSuccess);

    std::vector<bool> consents;
    std::vector<LocalNotification> posted;
};

}  // namespace engine::sdk
