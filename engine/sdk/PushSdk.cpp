/*
 * Registers the two push component types by name and passes scripted events on to the slots the
 * listening code has filled. An event whose slot is empty is dropped, because calling an empty
 * std::function throws std::bad_function_call.
 */
#include "engine/sdk/PushSdk.h"

#include "engine/core/ComponentRegistry.h"

namespace engine::sdk {

// The registration runs as a side effect of initializing these constants; nothing here reads them
// afterwards.
static const ComponentRegistration kPushSdk = ComponentRegistry::Register<PushSdkComponent>("PushSdkComponent");
static const ComponentRegistration kInProcessPushSdk =
    ComponentRegistry::Register<InProcessPushSdk, PushSdkComponent>("InProcessPushSdk");

void InProcessPushSdk::RaiseNotify(int action, const nlohmann::json& result) {
    if (onNotify) onNotify(action, result);
}
void InProcessPushSdk::RaiseTags(int action, const std::vector<std::string>& tags, int operation, int errorCode) {
    if (onTags) onTags(action, tags, operation, errorCode);
}
void InProcessPushSdk::RaiseAlias(int action, const std::string& alias, int operation, int errorCode) {
    if (onAlias) onAlias(action, alias, operation, errorCode);
}
void InProcessPushSdk::RaiseRegId(const std::string& regId) {
    if (onRegId) onRegId(regId);
}
void InProcessPushSdk::RaiseDemoReq(bool isSuccess) {
    if (onDemoReq) onDemoReq(isSuccess);
}

}  // namespace engine::sdk
