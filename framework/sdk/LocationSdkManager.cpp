/*
 * Asks a Java plugin for the phone's area and passes the outcome to one stored receiver. Awake
 * binds the plugin's message names to member functions, GetLocation stores the receiver and starts
 * the plugin call, and a later Java message ends in Tell. Only GetAdminAreaSuccess fills
 * m_location, and once that is non-empty GetLocation answers from it without calling Java.
 */
#include "framework/sdk/LocationSdkManager.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/java/JavaMessages.h"
#include "framework/sdk/SdkManager.h"
#include "framework/util/DebugLogger.h"

namespace framework {

static const engine::ComponentRegistration kRegistration = engine::ComponentRegistry::Register<LocationSdkManager>("LocationSdkManager");

void LocationSdkManager::Awake() {
    SingletonBehaviour<LocationSdkManager>::Awake();
    if (IsRefusedDuplicate()) return;
    using Self = LocationSdkManager;
    for (const auto& entry : {std::pair{"GetLocationFail", &Self::GetLocationFail},
                              std::pair{"GetLocationSuccess", &Self::GetLocationSuccess},
                              std::pair{"GetAdminAreaFail", &Self::GetAdminAreaFail},
                              std::pair{"GetAdminAreaSuccess", &Self::GetAdminAreaSuccess}}) {
        // Copied out of the entry because the registered closure outlives the temporary table this
        // loop walks.
        auto handler = entry.second;
        engine::java::JavaMessages::Register(this, entry.first, [this, handler](const std::string& text) { (this->*handler)(text); });
    }
}

void LocationSdkManager::Start() {
    if (inited) return;
    if (!SdkManager::NoJavaSide()) EnsurePlugin();
    inited = true;
}

void LocationSdkManager::EnsurePlugin() {
    // The object is made once and then reused. GetLocation calls this too, so a request made
    // before Start still has a plugin to talk to.
    if (_pluginClass) return;
    _pluginClass = engine::java::JavaClass::Find(std::string(androidPackage) + "." + androidClass).New();
}

void LocationSdkManager::GetLocation(std::function<void(bool, const std::string&)> onLocation) {
    OnLocation = std::move(onLocation);
    if (m_location.empty()) {
        EnsurePlugin();
        DebugLogger::Log("LocationManager GetLocation");
        _pluginClass.Call("getLocationLL");
    } else {
        DebugLogger::Log("LocationManager GetLocation IsGetLocationSuccess");
        Tell(true, m_location);
    }
}

void LocationSdkManager::Tell(bool success, const std::string& text) {
    // Calls a copy, so a receiver that calls GetLocation again may replace OnLocation while it is
    // still running. An empty receiver is skipped.
    if (auto receiver = OnLocation) receiver(success, text);
}

void LocationSdkManager::GetLocationFail(const std::string& error) {
    DebugLogger::LogError("定位不可用");
    Tell(false, error);
}

void LocationSdkManager::GetLocationSuccess(const std::string& /*location*/) {}

void LocationSdkManager::GetAdminAreaFail(const std::string& /*error*/) {
    DebugLogger::LogError("定位异常");
    Tell(false, "定位异常");
}

void LocationSdkManager::GetAdminAreaSuccess(const std::string& location) {
    // Kept before telling, so a receiver that asks again at once is answered from here. An empty
    // text leaves later requests going to the plugin.
    m_location = location;
    Tell(true, location);
}

}  // namespace framework
